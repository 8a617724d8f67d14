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
#include "kivmotion/motion/KivMotion.h"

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
CommandJob DeclareRender(CLI::App& command);
CommandJob DeclareView(CLI::App& command);
CommandJob DeclareConvert(CLI::App& command);
CommandJob DeclareFmt(CLI::App& command);
CommandJob DeclareEdit(CLI::App& command);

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

// Loads options.file into `motion` as the run-time does, from the sheet
// folder and at the scale the options give, with the run-time's console lines
// on standard error. Needs the process-wide renderer. False when the file did
// not load, with the loader's message (or why the file could not be opened)
// in `problem`. A caller that shows `problem` itself where the user reads the
// run-time's lines passes echoProblem false: the run-time's own copy of the
// message is then left out and its other lines still reach standard error.
bool LoadMotion(kivmotion::KivMotion& motion, const LoadOptions& options, std::string& problem,
                bool echoProblem = true);

// Loads a KivMotion text file (at scale 1 unless told) for a command that only reads and
// writes the model: the run-time's console lines are kept quiet (the sheet
// image is not needed, so its absence is no news). False when the file did
// not load, with the loader's message in `problem`.
bool LoadModel(kivmotion::KivMotion& motion, const std::string& file, std::string& problem,
               kivmotion::Vector2 scale = kivmotion::Vector2(1, 1));

// Adds an option with one value, which `apply` parses and stores; when it
// returns false the value is refused with "NAME takes WANTS, not "VALUE"".
// `typeName` stands for the value in the help (X[,Y], WxH, ...).
CLI::Option* AddParsedOption(CLI::App& command, const std::string& name,
                             const std::string& typeName, const std::string& wants,
                             std::function<bool(const std::string&)> apply,
                             const std::string& description);

// A usage error found after parsing (a value that does not fit another one):
// thrown from a job's checks before it does any work, reported like CLI11's
// own errors with the usage line and exit status 2.
class UsageError : public CLI::ParseError {
 public:
  explicit UsageError(const std::string& message)
      : CLI::ParseError("UsageError", message, CLI::ExitCodes::ValidationError) {}
};
