// Final: the pose of one part slot for the current frame, written by
// KivPlayer::Update and read by KivPlayer::Draw. Positions are in character
// space (pixels; the player's position is added when drawing). KivPlayer::Init
// makes every record hidden with its own index as its order, so a draw that
// reaches a record before its first update draws nothing.
#pragma once

#include "kivmotion/math/Vector2.h"

namespace kivmotion {

struct Final {
  int order = 0;           // draw-sequence entry: index of the Final drawn at this position
  int part = 0;            // index into KivMotion::parts
  float alpha = 0;         // opacity, 0.02 to 1 when shown
  Vector2 corners[4];      // quad corners, in the order of the part's localPoints
  bool hidden = true;      // not drawn this frame
  bool simpleDraw = true;  // rotated rectangle (true) or distorted quad (false)
  Vector2 position;        // top-left of the destination rectangle
  Vector2 scale;           // interpolated scale
  Vector2 center;          // rotation centre from the rectangle's top-left corner
  float rotation = 0;      // radians, clockwise on screen
};

}  // namespace kivmotion
