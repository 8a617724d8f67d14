// Helpers shared by the sub-commands of the kivmotion tool.
#pragma once

#include <string>

#include "math/Vector2.h"

// While it lives, whatever the process prints to standard output goes to
// standard error instead.
class StdoutToStderr {
 public:
  StdoutToStderr();
  ~StdoutToStderr();
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int savedStdout = -1;
};

// "X" (both scales X) or "X,Y": finite reals written in full. False for
// anything else.
bool ParseScale(const std::string& text, Vector2& scale);

// The folder as a prefix: a slash is added unless it ends with one (or is
// empty, the working directory).
std::string FolderPrefix(std::string folder);

// The shortest decimal text that reads back to the same float.
std::string FloatText(float value);
