// KivPlayer: selection, the per-frame pose update and the pose draw.
//
// Index
//   [SECTION] Construction and Init
//   [SECTION] Selection
//   [SECTION] Update: clock, key pair and one Final per slot
//   [SECTION] Draw: back to front, rectangles through SDL, quads batched
//
// Every float operation below is written in the order the pose is defined
// by, one operation at a time; the build turns off contraction so that the
// compiler cannot fuse multiplies and adds and change the last bit.
#include "kivmotion/playback/KivPlayer.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "kivmotion/math/internal/FloatMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kivmotion/core/internal/LogMessage.h"

namespace kivmotion {

// Milliseconds per update at unit speed: 1000/60 rounded to single precision.
static constexpr float kStepMilliseconds = 16.666666f;
// A part at or below this opacity is drawn through SDL, whose alpha
// modulation shows it; the quad fill writes texels opaque or not at all.
static constexpr double kQuadAlphaLimit = 0.88;
// Below this opacity a part is not drawn at all.
static constexpr float kHiddenAlpha = 0.02f;
// The span used when two keys share one time, so that the fraction stays finite.
static constexpr float kSmallestSpan = 0.0001f;
// Radians to SDL's degrees.
static constexpr float kDegreesPerRadian = 57.29578f;
// The alpha threshold of the quad fill while players draw.
static constexpr uint8_t kPlayerAlphaThreshold = 223;

// ---------------------------------------------------------------------------
// [SECTION] Construction and Init
// ---------------------------------------------------------------------------

KivPlayer::KivPlayer(std::string sheetName, Vector2 position, KivMotion* motion,
                     SpriteDistort* spriteDistort) {
  Init(std::move(sheetName), position, motion, spriteDistort);
}

KivPlayer::~KivPlayer() { Clear(); }

void KivPlayer::Init(std::string sheetName, Vector2 position, KivMotion* motion,
                     SpriteDistort* spriteDistort) {
  animationIndex = 0;
  slotCount = 0;
  key1 = 0;
  key2 = 1;
  timer = 0;
  playSpeed = 1.0f;
  finals.clear();
  finished = false;
  playing = false;
  flip = false;
  this->sheetName = std::move(sheetName);
  this->position = position;
  this->spriteDistort = spriteDistort;
  if (spriteDistort != nullptr) {
    spriteDistort->SetAlphaThreshold(kPlayerAlphaThreshold);
  }
  this->motion = motion;
  finals.resize(static_cast<size_t>(motion->max_rig_parts) + 1);
  // A record no update has written yet draws nothing and points at itself,
  // so that a draw reaching it before its first update stays inside finals.
  for (size_t i = 0; i < finals.size(); ++i) {
    finals[i].order = static_cast<int>(i);
    finals[i].hidden = true;
  }
  for (int32_t i = 0; i < motion->total_animations; ++i) {
    motion->animations[static_cast<size_t>(i)].simpleDraw = true;
  }
}

void KivPlayer::Clear() { finals.clear(); }

// ---------------------------------------------------------------------------
// [SECTION] Selection
// ---------------------------------------------------------------------------

int KivPlayer::FindAnimation(std::string name) {
  if (name == "none") {
    return 0;
  }
  return motion->GetAnimationIndex(sheetName, std::move(name));
}

// True when the index is one of the motion's animations in use. An empty
// motion has none: the lookup's fallback 0 then names nothing.
static bool NamesAnimationInUse(const KivMotion& motion, int index) {
  return index >= 0 && index < motion.total_animations;
}

// Starts the player's selected animation from its first key.
static void StartSelected(KivPlayer& player, bool flip) {
  const KivAnimation& animation =
      player.motion->animations[static_cast<size_t>(player.animationIndex)];
  player.slotCount = animation.endPart - animation.firstPart;
  player.flip = flip;
  player.playing = true;
  // A play-once animation that ended earlier must not hold the new selection
  // on its last pose.
  player.finished = false;
  player.key1 = 0;
  player.key2 = 1;
  player.timer = 0;
}

bool KivPlayer::PlayAnimation(std::string name, bool flip) {
  if (name == "none") {
    playing = false;
    return true;
  }
  // Looked up here first so that the result can tell a found name from the
  // lookup's fallback 0; a missing name still goes through GetAnimationIndex,
  // which prints its message.
  const auto entry = motion->dictionary.find(sheetName + name);
  const bool named = entry != motion->dictionary.end();
  const int index = named ? entry->second : motion->GetAnimationIndex(sheetName, std::move(name));
  if (!NamesAnimationInUse(*motion, index)) {
    // With no animation in use there is nothing to play.
    playing = false;
    return false;
  }
  animationIndex = index;
  StartSelected(*this, flip);
  return named;
}

bool KivPlayer::Replay(bool flip, bool play) {
  if (!play || !NamesAnimationInUse(*motion, animationIndex)) {
    playing = false;
    return false;
  }
  StartSelected(*this, flip);
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Update: clock, key pair and one Final per slot
// ---------------------------------------------------------------------------

namespace {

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
void PlaceCorners(const PendingQuad& q, bool flip, float t) {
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
void PlacePending(PendingQuad* pending, int& count, bool flip, float t) {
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
bool PoseSlot(const KivAnimation& animation, const SpritePart* parts, bool flip, const Key& k1,
              const Key& k2, float t, Final& f, PendingQuad& pending) {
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

}  // namespace

void KivPlayer::Update() { Update(kStepMilliseconds); }

void KivPlayer::Update(float milliseconds) {
  if (finished || !playing) {
    return;
  }
  // A clock that went backwards, or a NaN that would stay in timer until the
  // next selection, must not move the animation.
  if (!std::isfinite(milliseconds) || milliseconds < 0.0f) {
    milliseconds = 0.0f;
  }
  const KivAnimation& animation = motion->animations[static_cast<size_t>(animationIndex)];
  int t1 = animation.keyTimes[static_cast<size_t>(key1)];
  int t2 = animation.keyTimes[static_cast<size_t>(key2)];
  // (playSpeed * speed) * milliseconds + timer, in this order.
  timer = playSpeed * animation.speed * milliseconds + timer;
  if (timer > static_cast<float>(t2)) {
    key1 = key2;
    key2 = key2 + 1;
    if (key2 >= animation.keyCount) {
      if (animation.looping) {
        key1 = 0;
        key2 = 1;
        timer = 0;
      } else {
        key2 = animation.keyCount - 1;
        finished = true;
      }
    }
    t1 = animation.keyTimes[static_cast<size_t>(key1)];
    t2 = animation.keyTimes[static_cast<size_t>(key2)];
  }
  if (static_cast<float>(t1) > timer) {
    Log(LogLevel::Warning, LogCategory::Playback,
        "Error: somehow timer is less than t1 - check code for bugs\n");
  }
  // Widened so that key times far apart cannot overflow the difference.
  float span = static_cast<float>(static_cast<int64_t>(t2) - static_cast<int64_t>(t1));
  if (span <= 0.0f) {
    span = kSmallestSpan;
  }
  const float t = (timer - static_cast<float>(t1)) / span;

  const SpritePart* parts = motion->parts.data();
  PendingQuad pending[kPendingQuads];
  int pendingCount = 0;
  for (int i = 0; i < slotCount; ++i) {
    const std::vector<Key>& track = animation.keys[static_cast<size_t>(i)];
    if (PoseSlot(animation, parts, flip, track[static_cast<size_t>(key1)],
                 track[static_cast<size_t>(key2)], t, finals[static_cast<size_t>(i)],
                 pending[pendingCount]) &&
        ++pendingCount == kPendingQuads) {
      PlacePending(pending, pendingCount, flip, t);
    }
  }
  PlacePending(pending, pendingCount, flip, t);
}

// ---------------------------------------------------------------------------
// [SECTION] Draw: back to front, rectangles through SDL, quads batched
// ---------------------------------------------------------------------------

void KivPlayer::Draw() {
  if (!playing) {
    return;
  }
  Texture& sheet = motion->sheet;
  const SDL_RendererFlip flipValue = flip ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
  for (int i = 0; i < slotCount; ++i) {
    const Final& f = finals[static_cast<size_t>(finals[static_cast<size_t>(i)].order)];
    if (f.hidden) {
      continue;
    }
    const SpritePart& part = motion->parts[static_cast<size_t>(f.part)];
    if (!(f.simpleDraw || static_cast<double>(f.alpha) <= kQuadAlphaLimit)) {
      if (spriteDistort == nullptr) {
        continue;
      }
      spriteDistort->Begin(&sheet);
      spriteDistort->TransformedDraw(part.rect, f.corners[0], f.corners[1], f.corners[2],
                                     f.corners[3], f.alpha, 0);
      continue;
    }
    // Quads drawn before this part must end up behind it.
    if (spriteDistort != nullptr) {
      spriteDistort->End(position.x, position.y);
    }
    const float modulation = f.alpha * 255.0f;
    const Vector2 pos = f.position + position;
    const float width = part.size.x * f.scale.x;
    const float height = part.size.y * f.scale.y;
    // SDL takes whole pixels: a part whose rectangle lies beyond the int
    // range (keys far off, or extrapolated past the float range) is skipped
    // rather than converted.
    if (!ConvertsToInt(modulation) || !ConvertsToInt(pos.x) || !ConvertsToInt(pos.y) ||
        !ConvertsToInt(width) || !ConvertsToInt(height) || !ConvertsToInt(f.center.x) ||
        !ConvertsToInt(f.center.y)) {
      continue;
    }
    sheet.setAlpha(static_cast<Uint8>(static_cast<int>(modulation)));
    const SDL_Point center = {static_cast<int>(f.center.x), static_cast<int>(f.center.y)};
    const SDL_Rect dest = {static_cast<int>(pos.x), static_cast<int>(pos.y),
                           static_cast<int>(width), static_cast<int>(height)};
    const float degrees = f.rotation * kDegreesPerRadian;
    sheet.renderRotatedTo(&dest, static_cast<double>(degrees), &part.rect, &center, flipValue);
  }
  if (spriteDistort != nullptr) {
    spriteDistort->End(position.x, position.y);
  }
}

}  // namespace kivmotion
