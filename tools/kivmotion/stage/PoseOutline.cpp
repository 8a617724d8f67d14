/*
 * Works out where a player's pose lands in target pixels and answers questions about the result.
 * OutlinePose walks the finals back to front and gives each visible part four corners and a pivot,
 * computed by RectangleCorners for rectangles or taken from the final's own corners for quads. Hit
 * tests, centres and label placing read only those outlines, never the player. No state is kept
 * between calls, so outlines must be made again after the pose changes.
 */
#include "tools/kivmotion/stage/PoseOutline.h"

#include <algorithm>
#include <cmath>

using namespace kivmotion;

namespace {

// The rectangle as the draw builds it: truncated destination and centre,
// turned about the centre by the Final's rotation.
void RectangleCorners(const KivPlayer& player, const Final& final, const SpritePart& part,
                      PartOutline& outline) {
  const Vector2 pos = final.position + player.position;
  const float left = std::trunc(pos.x);
  const float top = std::trunc(pos.y);
  // Scaled first, then cut to whole pixels: 15 pixels at scale 0.5 cover 7.
  const float width = std::trunc(part.size.x * final.scale.x);
  const float height = std::trunc(part.size.y * final.scale.y);
  const Vector2 centre(left + std::trunc(final.center.x), top + std::trunc(final.center.y));
  const Vector2 box[4] = {Vector2(left, top), Vector2(left + width, top),
                          Vector2(left + width, top + height), Vector2(left, top + height)};
  const float c = std::cos(final.rotation);
  const float s = std::sin(final.rotation);
  // With flip, j ^ 1 swaps 0 with 1 and 2 with 3, so left and right change places while top and
  // bottom stay.
  for (int j = 0; j < 4; ++j) {
    // A mirrored rectangle shows the picture's left edge on its right.
    const Vector2 d = box[player.flip ? j ^ 1 : j] - centre;
    outline.corners[j] = Vector2(centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c);
  }
  outline.pivot = centre;
}

}  // namespace

std::vector<PartOutline> OutlinePose(const KivPlayer& player, float fraction) {
  std::vector<PartOutline> outlines;
  if (!player.playing || player.motion == nullptr) {
    return outlines;
  }
  const KivAnimation& animation =
      player.motion->animations[static_cast<size_t>(player.animationIndex)];
  // The quad renderer places character space at the whole pixel of the origin.
  const Vector2 quadOrigin(std::trunc(player.position.x), std::trunc(player.position.y));
  for (int entry = 0; entry < player.slotCount; ++entry) {
    // The order at index `entry` names the slot drawn at that position; it is not the draw
    // position of slot `entry`.
    const int slot = player.finals[static_cast<size_t>(entry)].order;
    const Final& final = player.finals[static_cast<size_t>(slot)];
    if (final.hidden) {
      continue;
    }
    PartOutline outline;
    outline.slot = slot;
    outline.drawIndex = static_cast<int>(outlines.size());
    outline.part = final.part;
    // At alpha 0.88 or below even a part with simpleDraw off counts as a rectangle. The viewer's
    // PartDetails tests the same limit, so the two must change together.
    outline.quad = !final.simpleDraw && static_cast<double>(final.alpha) > 0.88;
    const SpritePart& part = player.motion->parts[static_cast<size_t>(final.part)];
    if (!outline.quad) {
      RectangleCorners(player, final, part, outline);
    } else {
      for (int j = 0; j < 4; ++j) {
        outline.corners[j] = final.corners[j] + quadOrigin;
      }
      const Key& k1 = animation.keys[static_cast<size_t>(slot)][static_cast<size_t>(player.key1)];
      const Key& k2 = animation.keys[static_cast<size_t>(slot)][static_cast<size_t>(player.key2)];
      Vector2 pivot = Lerp(k1.position, k2.position, fraction) + animation.offset;
      // Mirrored about the character's origin, so after the animation's offset is added and before
      // the target origin is.
      if (player.flip) {
        pivot.x = -pivot.x;
      }
      outline.pivot = pivot + quadOrigin;
    }
    outlines.push_back(outline);
  }
  return outlines;
}

bool OutlineContains(const PartOutline& outline, Vector2 point) {
  // Crossings of a ray to the right: odd inside, for any four corners.
  bool inside = false;
  for (int i = 0, j = 3; i < 4; j = i++) {
    const Vector2 a = outline.corners[i];
    const Vector2 b = outline.corners[j];
    // The first test skips level edges, which keeps the division away from zero, and counts a
    // corner shared by two edges consistently.
    if ((a.y > point.y) != (b.y > point.y) &&
        point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

Vector2 OutlineCentre(const PartOutline& outline) {
  Vector2 sum(0, 0);
  for (const Vector2& corner : outline.corners) {
    sum = sum + corner;
  }
  return sum * 0.25f;
}

std::vector<LabelBox> PlaceLabels(const std::vector<PartOutline>& outlines,
                                  const std::vector<Vector2>& sizes,
                                  const std::function<Vector2(Vector2)>& toScreen) {
  std::vector<LabelBox> placed;
  for (size_t n = std::min(outlines.size(), sizes.size()); n-- > 0;) {
    const Vector2 centre = toScreen(OutlineCentre(outlines[n]));
    const Vector2 half = sizes[n] * 0.5f;
    const LabelBox box{n, centre - half, centre + half};
    // Strict comparisons: boxes that only touch do not overlap.
    const bool overlaps = std::any_of(placed.begin(), placed.end(), [&](const LabelBox& other) {
      return box.min.x < other.max.x && other.min.x < box.max.x && box.min.y < other.max.y &&
             other.min.y < box.max.y;
    });
    if (!overlaps) {
      placed.push_back(box);
    }
  }
  // Placed front to back, returned back to front.
  std::reverse(placed.begin(), placed.end());
  return placed;
}
