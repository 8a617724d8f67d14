// Lint: what `kivmotion info` warns about in a KivMotion file that loads.
//
// The loader accepts some files that play badly: key times that go down,
// keys of a rig without parts, two groups of a key with the same ORDER, part
// pictures outside the sheet, parts scaled far past the screen, animations
// that share a name, animations declared but never filled, groups without a
// K_SCALE line or with one field twice, parents that form no tree. Stored files may
// rely on loading as they do, so these are warnings, not load failures.
// docs/format.md lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kivmotion/motion/KivMotion.h"

// A part is flagged when K_SCALE draws it wider than this many times the
// demo's 1024 x 768 screen, or higher.
constexpr int LINT_SCREEN_WIDTH = 1024;
constexpr int LINT_SCREEN_HEIGHT = 768;
constexpr int LINT_SCREEN_MULTIPLE = 4;

struct LintWarning {
  int64_t line = 0;     // line of the file, counted from 1
  std::string message;  // what is wrong, without the file and line
};

// The warnings for `file`, which has just loaded into `motion` (at the load
// scale it was loaded with), in the order of their lines. The model keeps no
// line numbers, so the file is read once more to find the lines the
// warnings point at; that pass keeps only the lines of what it may point at,
// and warnings are found in the model. The sheet is checked only when its
// image was loaded. A file that can no longer be read gives its warnings at
// line 0.
std::vector<LintWarning> LintMotion(const kivmotion::KivMotion& motion, const std::string& file);
