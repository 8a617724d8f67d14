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

#include "kivmotion/core/internal/LogMessage.h"
#include "kivmotion/math/internal/FloatMath.h"
#include "kivmotion/playback/internal/PoseSlot.h"

namespace kivmotion {

// Milliseconds per update at unit speed: 1000/60 rounded to single precision.
static constexpr float kStepMilliseconds = 16.666666f;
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

using internal::kPendingQuads;
using internal::kQuadAlphaLimit;
using internal::kSmallestSpan;
using internal::PendingQuad;
using internal::PlacePending;
using internal::PoseSlot;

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
