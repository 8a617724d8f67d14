#include "tools/kivmotion/stage/PlayExtent.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/kivmotion/cli/ToolSupport.h"
#include "tools/kivmotion/stage/PoseOutline.h"

using namespace kivmotion;

PlayExtent MeasurePlayExtent(const Playhead& playhead, int frames) {
  PlayExtent extent;
  if (!playhead.selected()) {
    return extent;
  }
  Playhead trial = playhead;
  // The trial's messages would repeat those of the frames drawn.
  RuntimeLogRedirect quiet(nullptr);
  trial.Seek(0);
  double left = std::numeric_limits<double>::infinity();
  double top = left;
  double right = -left;
  double bottom = -left;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0) {
      trial.Advance();
    }
    const Vector2 origin = trial.player.position;
    for (const PartOutline& outline : OutlinePose(trial.player, trial.fraction())) {
      for (const Vector2& corner : outline.corners) {
        const double x = double{corner.x} - origin.x;
        const double y = double{corner.y} - origin.y;
        // A corner that is not finite lands nowhere on the frame.
        if (std::isfinite(x) && std::isfinite(y)) {
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
      }
    }
  }
  if (!(left <= right) || !(top <= bottom)) {
    return extent;
  }
  // Whole pixels, kept inside what an int holds so that a part scaled past
  // any frame still gives a box (one no frame can hold).
  const auto whole = [](double value) { return static_cast<int>(std::clamp(value, -1e9, 1e9)); };
  extent.empty = false;
  extent.left = whole(std::floor(left));
  extent.top = whole(std::floor(top));
  extent.right = whole(std::ceil(right));
  extent.bottom = whole(std::ceil(bottom));
  return extent;
}
