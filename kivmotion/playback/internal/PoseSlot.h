// The pose of one slot between two keys, in the player's arithmetic: shared
// by KivPlayer and Actor so that both give the same bits.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kivmotion/math/Vector2.h"
#include "kivmotion/math/internal/FloatMath.h"
#include "kivmotion/motion/KivAnimation.h"
#include "kivmotion/motion/SpritePart.h"
#include "kivmotion/playback/Final.h"

namespace kivmotion {
namespace internal {

// A part at or below this opacity is drawn through SDL, whose alpha
// modulation shows it; the quad fill writes texels opaque or not at all.
constexpr double kQuadAlphaLimit = 0.88;
// Below this opacity a part is not drawn at all.
constexpr float kHiddenAlpha = 0.02f;
// The span used when two keys share one time, so that the fraction stays finite.
constexpr float kSmallestSpan = 0.0001f;

// A slot in the quad form whose corners are still to be turned and placed.
// The corners wait until a group of them has been gathered, so that their
// sines and cosines, each a long chain of dependent operations, are taken
// one after another and overlap in the processor.
struct PendingQuad {
  Final* f;
  const Key* k1;
  const Key* k2;
  const SpritePart* part;
  Vector2 pos;    // the slot's position, moved by the animation's offset
  Vector2 scale;  // its interpolated scale
  float r;        // its interpolated rotation
  float s, c;     // sine and cosine of r (1 and 0 when r is 0)
};
constexpr int kPendingQuads = 32;
static_assert(sizeof(Vector2) == 2 * sizeof(float), "corners are read and written as floats");

// Writes the four corners of a pending quad at fraction t: each corner
// scaled, turned about and moved to the position, then pushed by its offset
// (interpolated when the two keys' offsets differ) and mirrored last. The
// SSE form does the four corners at once with the same operations in the
// same order, so the values are the same bits.
inline void PlaceCorners(const PendingQuad& q, bool flip, float t) {
#if defined(__SSE2__)
  const float* points = &q.part->localPoints[0].x;
  const __m128 points01 = _mm_loadu_ps(points);
  const __m128 points23 = _mm_loadu_ps(points + 4);
  const __m128 cx = _mm_mul_ps(_mm_shuffle_ps(points01, points23, _MM_SHUFFLE(2, 0, 2, 0)),
                               _mm_set1_ps(q.scale.x));
  const __m128 cy = _mm_mul_ps(_mm_shuffle_ps(points01, points23, _MM_SHUFFLE(3, 1, 3, 1)),
                               _mm_set1_ps(q.scale.y));
  const __m128 posX = _mm_set1_ps(q.pos.x);
  const __m128 posY = _mm_set1_ps(q.pos.y);
  __m128 x;
  __m128 y;
  if (q.r != 0.0f) {
    const __m128 c = _mm_set1_ps(q.c);
    const __m128 s = _mm_set1_ps(q.s);
    x = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(cx, c), posX), _mm_mul_ps(cy, s));
    y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, s), posY), _mm_mul_ps(cy, c));
  } else {
    x = _mm_add_ps(posX, cx);
    y = _mm_add_ps(posY, cy);
  }
  const float* first = &q.k1->vertexOffsets[0].x;
  const float* second = &q.k2->vertexOffsets[0].x;
  const __m128 first01 = _mm_loadu_ps(first);
  const __m128 first23 = _mm_loadu_ps(first + 4);
  const __m128 second01 = _mm_loadu_ps(second);
  const __m128 second23 = _mm_loadu_ps(second + 4);
  const __m128 ax = _mm_shuffle_ps(first01, first23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 ay = _mm_shuffle_ps(first01, first23, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 bx = _mm_shuffle_ps(second01, second23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 by = _mm_shuffle_ps(second01, second23, _MM_SHUFFLE(3, 1, 3, 1));
  // Vector2 inequality: either component differs, or is NaN.
  const __m128 differ = _mm_or_ps(_mm_cmpneq_ps(ax, bx), _mm_cmpneq_ps(ay, by));
  const __m128 tt = _mm_set1_ps(t);
  const __m128 lerpX = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(bx, ax), tt), ax);
  const __m128 lerpY = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(by, ay), tt), ay);
  const __m128 ox = _mm_or_ps(_mm_and_ps(differ, lerpX), _mm_andnot_ps(differ, ax));
  const __m128 oy = _mm_or_ps(_mm_and_ps(differ, lerpY), _mm_andnot_ps(differ, ay));
  x = _mm_add_ps(x, ox);
  y = _mm_add_ps(y, oy);
  if (flip) {
    x = _mm_xor_ps(x, _mm_set1_ps(-0.0f));
  }
  float* corners = &q.f->corners[0].x;
  _mm_storeu_ps(corners, _mm_unpacklo_ps(x, y));
  _mm_storeu_ps(corners + 4, _mm_unpackhi_ps(x, y));
#else
  const bool turned = q.r != 0.0f;
  for (int j = 0; j < 4; ++j) {
    const Vector2 cj(q.part->localPoints[j].x * q.scale.x, q.part->localPoints[j].y * q.scale.y);
    Vector2 corner;
    if (turned) {
      corner = Vector2(cj.x * q.c + q.pos.x - cj.y * q.s, cj.x * q.s + q.pos.y + cj.y * q.c);
    } else {
      corner = Vector2(q.pos.x + cj.x, q.pos.y + cj.y);
    }
    Vector2 o = q.k1->vertexOffsets[j];
    if (o != q.k2->vertexOffsets[j]) {
      o = Lerp(o, q.k2->vertexOffsets[j], t);
    }
    corner += o;
    if (flip) {
      corner.x = -corner.x;
    }
    q.f->corners[j] = corner;
  }
#endif
}

// Turns and places the gathered quads; empties the group.
inline void PlacePending(PendingQuad* pending, int& count, bool flip, float t) {
  for (int i = 0; i < count; ++i) {
    PendingQuad& q = pending[i];
    if (q.r != 0.0f) {
      SinCos(q.r, q.s, q.c);
    }
  }
  for (int i = 0; i < count; ++i) {
    PlaceCorners(pending[i], flip, t);
  }
  count = 0;
}

// Writes the pose of one slot between its keys k1 and k2 at fraction t; a
// slot in the quad form gets its corners later, from PlacePending. True
// when the slot was added to pending.
inline bool PoseSlot(const KivAnimation& animation, const SpritePart* parts, bool flip,
                     const Key& k1, const Key& k2, float t, Final& f, PendingQuad& pending) {
  f.order = k1.order;
  if (!k1.active) {
    f.hidden = true;
    return false;
  }
  f.hidden = false;
  f.part = k1.part;
  const SpritePart& part = parts[f.part];

  f.alpha = Lerp(k1.alpha, k2.alpha, t);
  if (f.alpha < kHiddenAlpha) {
    f.hidden = true;
    return false;
  }
  if (f.alpha > 1.0f) {
    f.alpha = 1.0f;
  }

  Vector2 pos = Lerp(k1.position, k2.position, t);
  const float r = Lerp(k1.rotation, k2.rotation, t);
  const Vector2 scale = Lerp(k1.scale, k2.scale, t);

  const bool quad = !animation.simpleDraw && static_cast<double>(f.alpha) > kQuadAlphaLimit;
  if (!quad) {
    f.simpleDraw = true;
    if (!flip) {
      pos.x = part.localPoints[0].x * scale.x + pos.x;
      pos.y = part.localPoints[0].y * scale.y + pos.y;
      pos += animation.offset;
      f.rotation = r;
      f.center = Vector2(part.pivot.x * scale.x, part.pivot.y * scale.y);
    } else {
      pos.x = -pos.x;
      pos.x = (-part.localPoints[1].x) * scale.x + pos.x;
      pos.y = part.localPoints[0].y * scale.y + pos.y;
      pos += animation.offset;
      f.rotation = -r;
      f.center = Vector2(part.localPoints[1].x * scale.x, part.pivot.y * scale.y);
    }
    f.position = pos;
    f.scale = scale;
    return false;
  }

  // The corner offsets only matter to the quad form.
  f.simpleDraw = false;
  pos += animation.offset;
  // Field by field: a whole record built elsewhere and copied in would be
  // read back before its parts are written through.
  pending.f = &f;
  pending.k1 = &k1;
  pending.k2 = &k2;
  pending.part = &part;
  pending.pos = pos;
  pending.scale = scale;
  pending.r = r;
  pending.s = 0.0f;
  pending.c = 1.0f;
  return true;
}

}  // namespace internal
}  // namespace kivmotion
