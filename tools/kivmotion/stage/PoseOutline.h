// PoseOutline: where each part of a player's pose lands on its target, for
// the viewer's outlines, pivots, draw order and hit tests.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/playback/KivPlayer.h"

// One drawn part, in target pixels, as KivPlayer::Draw places it.
struct PartOutline {
  int slot = 0;       // index of its Final (the key group)
  int drawIndex = 0;  // position in the draw sequence, 0 the back
  int part = 0;       // index into the motion's parts
  bool quad = false;  // drawn as a corner-distorted quad, not a rectangle
  // The picture's corners, top-left, top-right, bottom-right, bottom-left of
  // its sheet rectangle before any mirror.
  kivmotion::Vector2 corners[4];
  kivmotion::Vector2 pivot;  // where the part's pivot lands
};

// The outlines of the parts the player's last update left to draw, back to
// front; empty when it is not playing. `fraction` is the update's
// interpolation fraction (Playhead::fraction), which places a quad's pivot.
std::vector<PartOutline> OutlinePose(const kivmotion::KivPlayer& player, float fraction);

// True when the point (target pixels) lies inside the outline.
bool OutlineContains(const PartOutline& outline, kivmotion::Vector2 point);

// The middle of an outline: the mean of its four corners, in target pixels.
kivmotion::Vector2 OutlineCentre(const PartOutline& outline);

// A label's box, in screen pixels, for outline `outline` (an index).
struct LabelBox {
  size_t outline = 0;
  kivmotion::Vector2 min, max;
};

// Places one label per outline, `sizes[i]` (screen pixels) centred on the
// middle of outline i as `toScreen` maps target pixels to the screen. Parts
// nearer the front are placed first; a label whose box would overlap one
// already placed is left out, so that the labels shown can all be read.
// The boxes placed, in the order of the outlines.
std::vector<LabelBox> PlaceLabels(
    const std::vector<PartOutline>& outlines, const std::vector<kivmotion::Vector2>& sizes,
    const std::function<kivmotion::Vector2(kivmotion::Vector2)>& toScreen);
