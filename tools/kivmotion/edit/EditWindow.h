// EditWindow: `kivmotion edit FILE` in the viewer's window, with editing on.
#pragma once

#include <string>

#include "kivmotion/math/Vector2.h"

// Opens the window on `file` (sheet from the `images` folder, loaded at
// `scale`) and runs it until it closes; the exit status.
int RunEditWindow(const std::string& file, const std::string& images, kivmotion::Vector2 scale);
