// PlayExtent: the box that the drawn parts of an animation cover over a run
// of frames, for framing it: render's --fit and the extents info prints.
#pragma once

#include "kivmotion/math/Vector2.h"
#include "tools/kivmotion/stage/Playhead.h"

// In pixels from the character's origin, x to the right and y down, at the
// load scale; whole pixels, the drawn box rounded outwards.
struct PlayExtent {
  bool empty = true;  // no part was drawn in any frame
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Over frames 0 to frames - 1 of the animation the playhead has selected,
// with its speed, mirror and drawing form, as KivPlayer::Draw places every
// shown part's picture (transparent pixels of a picture included). The
// playhead itself does not move. Empty when nothing is selected.
PlayExtent MeasurePlayExtent(const Playhead& playhead, int frames);
