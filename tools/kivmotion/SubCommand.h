// How a sub-command of the kivmotion tool declares its command line.
//
// Each sub-command lives in its own file and provides one declare function:
// it adds the sub-command's positionals and options to the CLI11 sub-app it is
// given and returns the job that runs once they are parsed. The table in
// Commands.cpp lists every sub-command once; adding one is one row there and
// one declaration here.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "kivmotion/math/Vector2.h"

// The job of a parsed sub-command: does the work, returns the exit status.
// Owns whatever the options were parsed into.
using CommandJob = std::function<int()>;

// One row of the tool's command table.
struct SubCommand {
  const char* name;      // the word after "kivmotion"
  const char* summary;   // one line for the command list
  const char* synopsis;  // what follows "usage: kivmotion NAME " in usage lines
  CommandJob (*declare)(CLI::App& command);
};

CommandJob DeclareInfo(CLI::App& command);

// The file and load settings every sub-command that loads a KivMotion file
// takes: FILE, --images DIR, --scale X[,Y].
struct LoadOptions {
  std::string file;
  std::string images = "Images/";  // folder prefix of the sheet image
  kivmotion::Vector2 scale = kivmotion::Vector2(1, 1);
};

// Adds FILE (required), --images and --scale to `command`, parsed into
// `options`, which must outlive the parse.
void AddLoadOptions(CLI::App& command, LoadOptions& options);

// A validator for options whose value is text that `accepts` checks: refuses
// anything else with "NAME takes WANTS, not "VALUE"".
CLI::Validator Accepting(const std::string& wants, std::function<bool(const std::string&)> accepts);

// A usage error found after parsing (a value that does not fit another one):
// thrown from a job's checks before it does any work, reported like CLI11's
// own errors with the usage line and exit status 2.
class UsageError : public CLI::ParseError {
 public:
  explicit UsageError(const std::string& message)
      : CLI::ParseError("UsageError", message, CLI::ExitCodes::ValidationError) {}
};
