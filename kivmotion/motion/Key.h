// Key: one part group of one key frame, the pose of one part at one time.
#pragma once

#include <cstdint>

#include "kivmotion/math/Vector2.h"

namespace kivmotion {

struct Key {
  int32_t part = 0;  // file-wide index into KivMotion::parts
  // Number of the group that is drawn at the position equal to this key's
  // group slot (back to front).
  int32_t order = 0;
  Vector2 scale;             // scale factors, unscaled; (0, 0) when the file gives none
  float rotation = 0;        // radians, clockwise on screen
  Vector2 position;          // pivot position in character space, pixels at the load scale
  float alpha = 0;           // opacity, 0 transparent to 1 opaque
  Vector2 vertexOffsets[4];  // offsets of corners M1 to M4, pixels at the load scale
  bool active = false;       // the part is drawn in this key
};

}  // namespace kivmotion
