// EditWindow: `kivmotion edit FILE` in the viewer's window, with editing on.
#pragma once

#include <string>

#include "kivmotion/math/Vector2.h"

// Opens the window on `file` (sheet from the `images` folder, loaded at
// `scale`) and runs it until it closes; the exit status. Saving needs scale
// 1. While there are unsaved edits their model is kept in RecoveryPath(file),
// at most every 5 s; a later session offers to restore it.
int RunEditWindow(const std::string& file, const std::string& images, kivmotion::Vector2 scale);

// ".NAME.recovery" beside the file NAME.
std::string RecoveryPath(const std::string& file);
