// What the tests of the kivmotion tool share: running the tool in-process
// with its output captured, and the repository's own files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/kivmotion/Commands.h"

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
