// What the tests of the kivmotion tool share: running the tool in-process
// with its output captured, and the repository's own files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/kivmotion/cli/Commands.h"

// The exit status and what one run of the tool printed.
struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs "kivmotion ARGS..." in this process.
inline ToolRun Kivmotion(const std::vector<std::string>& args) {
  ToolRun run;
  testing::internal::CaptureStderr();
  {
    ConsoleCapture out;
    run.status = RunKivmotion(args);
    run.out = out.Take();
  }
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

// The repository, from the environment or else as it was when built.
inline std::string SourceDir() {
  const char* dir = std::getenv("KIVMOTION_SOURCE_DIR");
  return dir != nullptr ? dir : KIVMOTION_SOURCE_FOLDER;
}

// Runs the tool as a process of its own through the shell, with the shell
// redirections given (for example "> /dev/full 2> err.txt"), and returns its
// exit status (-1 when it did not exit).
inline int RunToolProgram(const std::vector<std::string>& args, const std::string& redirections) {
  const auto word = [](const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
  };
  std::string command = word(KIVMOTION_TOOL_PROGRAM);
  for (const std::string& arg : args) {
    command += " " + word(arg);
  }
  const int status = std::system((command + " " + redirections).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole content of a file ("" when it cannot be read).
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
