// Helpers shared by the sub-commands of the kivmotion tool.
#pragma once

#include <string>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivAnimation.h"

// While it lives, the run-time's console lines go to standard error, so that
// standard output holds only what the tool itself prints.
class RuntimeLogToStderr {
 public:
  RuntimeLogToStderr();
  ~RuntimeLogToStderr();
  RuntimeLogToStderr(const RuntimeLogToStderr&) = delete;
  RuntimeLogToStderr& operator=(const RuntimeLogToStderr&) = delete;
};

// "X" (both scales X) or "X,Y": finite reals written in full. False for
// anything else.
bool ParseScale(const std::string& text, kivmotion::Vector2& scale);

// The folder as a prefix: a slash is added unless it ends with one (or is
// empty, the working directory).
std::string FolderPrefix(std::string folder);

// The shortest decimal text that reads back to the same float.
std::string FloatText(float value);

// Length of one play of the animation in milliseconds: its last key's time
// (0 for an animation without keys).
int32_t AnimationDuration(const kivmotion::KivAnimation& animation);
