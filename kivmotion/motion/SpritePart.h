// SpritePart: one body part of a rig, a rectangle of the sprite sheet placed
// around its pivot.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "kivmotion/math/Vector2.h"

namespace kivmotion {

struct SpritePart {
  std::string name;              // PART_NAME; empty by default
  SDL_Rect rect = {0, 0, 0, 0};  // picture in the sheet, sheet pixels, unscaled
  // Where the pivot lies from the picture's top-left corner (-M1), in pixels
  // at the load scale.
  Vector2 pivot;
  int32_t parent = -1;  // file-wide slot of the parent part, -1 for none; playback ignores it
  // Corners M1 top-left, M2 top-right, M3 bottom-right, M4 bottom-left of the
  // picture relative to the pivot, in pixels at the load scale.
  Vector2 localPoints[4];
  Vector2 size;  // rect width and height at the load scale
};

}  // namespace kivmotion
