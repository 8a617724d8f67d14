// Actor: the exact clock, crossfades and tracks, events, the pose, queries and
// drawing through the renderer's geometry.
//
// Index
//   [SECTION] Construction and names
//   [SECTION] Play, Stop and the clock's queries
//   [SECTION] Update: clocks and events
//   [SECTION] Pose: layers mixed per slot into Final records
//   [SECTION] Queries and part pictures
//   [SECTION] Drawing
//
// The pose of one slot is the player's arithmetic, operation for operation
// and in the same order, so that an actor with one animation and no mix
// gives KivPlayer's bits; the build turns off contraction.
#include "kivmotion/playback/Actor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/LogMessage.h"
#include "kivmotion/math/internal/FloatMath.h"
#include "kivmotion/playback/internal/PoseSlot.h"
#include "kivmotion/render/internal/TextureModulation.h"

namespace kivmotion {

using internal::kHiddenAlpha;
using internal::kQuadAlphaLimit;
using internal::kSmallestSpan;
static constexpr float kPi = 3.14159274f;
static constexpr float kTwoPi = 6.28318548f;
// A step longer than this many loops delivers the events of this many and
// skips those of the rest; the clock itself stays exact.
static constexpr int kMaxLoopsPerStep = 64;
// Corners further out than this are not handed to the renderer, whose
// rasteriser works in fixed point.
static constexpr float kFarthestCorner = 16777216.0f;

namespace {

// The pose of one slot before it becomes a Final: what a layer gives, what
// a mix of two gives.
struct SlotPose {
  bool shown;
  bool quadAllowed;  // the posing animation lets the slot be a quad
  int part;
  float alpha;
  Vector2 position;  // pivot, the animation's offset not yet added
  float rotation;
  Vector2 scale;
  Vector2 offsets[4];       // corner offsets; set only where a quad is allowed
  Vector2 animationOffset;  // the animation's offset
  int order;                // in a still pose only: the draw order's entry
};

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Construction and names
// ---------------------------------------------------------------------------

Actor::Actor(const KivMotion& motion, std::string sheetName)
    : motion(&motion), sheetName(std::move(sheetName)) {
  const std::string& prefix = this->sheetName;
  for (const auto& entry : motion.dictionary) {
    // A model built by hand may count more animations in use than it has.
    if (entry.second >= 0 && entry.second < motion.total_animations &&
        static_cast<size_t>(entry.second) < motion.animations.size() &&
        entry.first.compare(0, prefix.size(), prefix) == 0) {
      names.emplace_back(entry.first.substr(prefix.size()), entry.second);
    }
  }
  std::sort(names.begin(), names.end());
  int lowest = -1;
  for (const auto& name : names) {
    if (lowest < 0 || name.second < lowest) {
      lowest = name.second;
    }
  }
  if (lowest >= 0) {
    const KivAnimation& first = motion.animations[static_cast<size_t>(lowest)];
    sectionFirst = first.firstPart;
    sectionEnd = first.endPart;
  } else {
    sectionEnd = motion.part_count;
  }
  const size_t records = static_cast<size_t>(std::max(motion.max_rig_parts, 0)) + 1;
  finals.resize(records);
  for (size_t i = 0; i < records; ++i) {
    finals[i].order = static_cast<int>(i);
  }
  pivots.resize(records);
  frozenPoses.resize(records * sizeof(SlotPose));
  for (Track& track : tracks) {
    track.in.moves.reserve(records);
    track.out.moves.reserve(records);
  }
}

int Actor::FindAnimation(std::string_view name) const {
  const auto found = std::lower_bound(
      names.begin(), names.end(), name,
      [](const std::pair<std::string, int>& entry, std::string_view n) { return entry.first < n; });
  if (found == names.end() || found->first != name) {
    return -1;
  }
  return found->second;
}

int Actor::FindPart(std::string_view partName) const {
  const int end = std::min(sectionEnd, static_cast<int>(motion->parts.size()));
  for (int p = std::max(sectionFirst, 0); p < end; ++p) {
    if (motion->parts[static_cast<size_t>(p)].name == partName) {
      return p;
    }
  }
  return -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Play, Stop and the clock's queries
// ---------------------------------------------------------------------------

namespace {

// True when the group of a slot differs between the two keys in any field.
bool KeysDiffer(const Key& a, const Key& b) {
  if (a.part != b.part || a.order != b.order || a.active != b.active || a.scale != b.scale ||
      a.rotation != b.rotation || a.position != b.position || a.alpha != b.alpha) {
    return true;
  }
  for (int j = 0; j < 4; ++j) {
    if (a.vertexOffsets[j] != b.vertexOffsets[j]) {
      return true;
    }
  }
  return false;
}

float LengthOf(const KivAnimation& animation) {
  return std::max(
      0.0f, static_cast<float>(animation.keyTimes[static_cast<size_t>(animation.keyCount - 1)]));
}

bool SameSection(const KivAnimation& a, const KivAnimation& b) {
  return a.firstPart == b.firstPart && a.endPart == b.endPart;
}

}  // namespace

bool Actor::Play(std::string_view name, const PlayOptions& playOptions) {
  const int trackIndex = playOptions.track;
  if (trackIndex < 0 || trackIndex >= kTracks) {
    Log(LogLevel::Warning, LogCategory::Playback, "Actor: there is no track %d (0 to %d)\n",
        trackIndex, kTracks - 1);
    return false;
  }
  const int index = FindAnimation(name);
  if (index < 0) {
    Log(LogLevel::Warning, LogCategory::Playback, "Actor: \"%s\" has no animation \"%.*s\"\n",
        sheetName.c_str(), static_cast<int>(name.size()), name.data());
    return false;
  }
  // A loaded motion keeps to these; one built by hand may not, and the pose
  // reads every key of the rows it plays.
  const KivAnimation& animation = motion->animations[static_cast<size_t>(index)];
  const int slots = animation.endPart - animation.firstPart;
  bool playable = animation.keyCount >= 1 &&
                  animation.keyTimes.size() >= static_cast<size_t>(animation.keyCount) &&
                  animation.firstPart >= 0 && slots >= 0 &&
                  static_cast<size_t>(slots) < finals.size() &&
                  animation.keys.size() >= static_cast<size_t>(slots);
  for (int s = 0; playable && s < slots; ++s) {
    const std::vector<Key>& row = animation.keys[static_cast<size_t>(s)];
    playable = row.size() >= static_cast<size_t>(animation.keyCount);
    for (int k = 0; playable && k < animation.keyCount; ++k) {
      const Key& key = row[static_cast<size_t>(k)];
      playable = key.part >= 0 && static_cast<size_t>(key.part) < motion->parts.size() &&
                 key.order >= 0 && key.order < slots;
    }
  }
  if (!playable) {
    Log(LogLevel::Warning, LogCategory::Playback,
        "Actor: animation \"%.*s\" of \"%s\" has no keys or keys out of range\n",
        static_cast<int>(name.size()), name.data(), sheetName.c_str());
    return false;
  }

  Track& track = tracks[static_cast<size_t>(trackIndex)];
  Layer& in = track.in;
  if (in.animation >= 0 && in.started && !in.finished && !track.interruptPending) {
    track.interruptPending = true;
    track.interruptedAnimation = in.animation;
    track.interruptedTime = in.time;
  }
  const bool mix = std::isfinite(playOptions.mixMs) && playOptions.mixMs > 0.0f;
  const int shown = in.animation >= 0 ? in.animation : track.mixing ? track.out.animation : -1;
  if (mix && trackIndex == 0 && track.mixing && shown >= 0 &&
      SameSection(motion->animations[static_cast<size_t>(shown)], animation)) {
    // A crossfade cut short: what it shows now fades out, still.
    FreezeBase();
    if (in.animation >= 0) {
      std::swap(track.out, track.in);
    }
    track.frozen = true;
  } else if (mix && in.animation >= 0 &&
             SameSection(motion->animations[static_cast<size_t>(in.animation)], animation)) {
    // The one playing fades out from where it is.
    std::swap(track.out, track.in);
    track.mixing = true;
    track.frozen = false;
  } else if (mix && in.animation < 0 &&
             (!track.mixing || track.out.animation < 0 ||
              SameSection(motion->animations[static_cast<size_t>(track.out.animation)],
                          animation))) {
    // From nothing, or from what a Stop is fading out.
    track.mixing = true;
  } else {
    track.mixing = false;
    track.frozen = false;
    track.out.animation = -1;
  }
  if (track.mixing) {
    track.mixMs = playOptions.mixMs;
    track.mixElapsed = 0;
  }

  Layer& layer = track.in;
  layer.animation = index;
  layer.time = 0;
  layer.speed =
      std::isfinite(playOptions.speed) && playOptions.speed > 0.0f ? playOptions.speed : 0.0f;
  layer.finished = false;
  layer.started = false;
  layer.nextKey = 0;
  layer.keyHint = 1;
  layer.moves.assign(static_cast<size_t>(slots), 0);
  if (trackIndex > 0) {
    for (int s = 0; s < slots; ++s) {
      const std::vector<Key>& row = animation.keys[static_cast<size_t>(s)];
      for (int k = 1; k < animation.keyCount; ++k) {
        if (KeysDiffer(row[0], row[static_cast<size_t>(k)])) {
          layer.moves[static_cast<size_t>(s)] = 1;
          break;
        }
      }
    }
  }
  ++track.serial;
  return true;
}

void Actor::Stop(int trackIndex, float mixMs) {
  if (trackIndex < 0 || trackIndex >= kTracks) {
    return;
  }
  Track& track = tracks[static_cast<size_t>(trackIndex)];
  Layer& in = track.in;
  if (in.animation < 0) {
    return;
  }
  if (in.started && !in.finished && !track.interruptPending) {
    track.interruptPending = true;
    track.interruptedAnimation = in.animation;
    track.interruptedTime = in.time;
  }
  if (std::isfinite(mixMs) && mixMs > 0.0f) {
    // A crossfade cut short fades out as it stands.
    const bool cutShort = trackIndex == 0 && track.mixing;
    if (cutShort) {
      FreezeBase();
    }
    track.frozen = cutShort;
    std::swap(track.out, track.in);
    track.mixing = true;
    track.mixMs = mixMs;
    track.mixElapsed = 0;
  } else {
    track.mixing = false;
    track.frozen = false;
    track.out.animation = -1;
  }
  track.in.animation = -1;
  ++track.serial;
}

float Actor::Time(int track) const {
  if (track < 0 || track >= kTracks) {
    return 0;
  }
  const Layer& in = tracks[static_cast<size_t>(track)].in;
  return in.animation >= 0 ? in.time : 0.0f;
}

float Actor::Length(int track) const {
  if (track < 0 || track >= kTracks) {
    return 0;
  }
  const Layer& in = tracks[static_cast<size_t>(track)].in;
  return in.animation >= 0 ? LengthOf(motion->animations[static_cast<size_t>(in.animation)]) : 0.0f;
}

bool Actor::Finished(int track) const {
  if (track < 0 || track >= kTracks) {
    return false;
  }
  const Layer& in = tracks[static_cast<size_t>(track)].in;
  return in.animation >= 0 && in.finished;
}

bool Actor::Playing(int track) const {
  return track >= 0 && track < kTracks && tracks[static_cast<size_t>(track)].in.animation >= 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Update: clocks and events
// ---------------------------------------------------------------------------

namespace {

// The first key after time: where the events go on from.
int KeyAfter(const KivAnimation& animation, float time) {
  int k = 0;
  while (k < animation.keyCount &&
         static_cast<float>(animation.keyTimes[static_cast<size_t>(k)]) <= time) {
    ++k;
  }
  return k;
}

}  // namespace

void Actor::SetListener(std::function<void(const ActorEvent&)> newListener) {
  if (delivering) {
    // The listener running now must not be destroyed under its own call: the
    // new one takes over once this Update has delivered its events.
    nextListener = std::move(newListener);
    listenerWaiting = true;
    return;
  }
  listener = std::move(newListener);
  // Keys the clock has already passed are not news to the new listener.
  for (Track& track : tracks) {
    Layer& in = track.in;
    if (in.animation >= 0 && in.started) {
      in.nextKey = KeyAfter(motion->animations[static_cast<size_t>(in.animation)], in.time);
    }
  }
}

// Moves a layer's clock on by ms; returns the clock before wrapping (time
// plus the step), which the events are found from.
static float AdvanceClock(const KivAnimation& animation, float speed, float ms, float& time,
                          bool& finished) {
  if (finished) {
    return time;
  }
  float step = speed * animation.speed * ms;
  if (!std::isfinite(step) || step < 0.0f) {
    step = 0.0f;
  }
  // The player's sum, in its order.
  const float reached = step + time;
  const float length = LengthOf(animation);
  time = reached;
  if (animation.looping) {
    if (length > 0.0f && time >= length) {
      time = std::fmod(time, length);
    } else if (length <= 0.0f) {
      time = 0.0f;
    }
  } else if (time >= length) {
    time = length;
    finished = true;
  }
  return reached;
}

void Actor::Advance(Track& track, float ms, TrackStep& step) {
  step.serial = track.serial;
  step.loops = 0;
  if (track.in.animation < 0 && !track.mixing) {
    // Most tracks of most actors: nothing on them.
    step.events = false;
    step.rate = 0.0f;
    step.before = step.reached = step.target = track.in.time;
    return;
  }
  if (track.mixing) {
    track.mixElapsed += ms;
    if (!(track.mixElapsed < track.mixMs)) {
      track.mixing = false;
      track.frozen = false;
      track.out.animation = -1;
    } else if (track.out.animation >= 0 && !track.frozen) {
      Layer& out = track.out;
      AdvanceClock(motion->animations[static_cast<size_t>(out.animation)], out.speed, ms, out.time,
                   out.finished);
    }
  }
  Layer& in = track.in;
  step.serial = track.serial;
  step.before = in.time;
  step.reached = in.time;
  step.rate = 0.0f;
  // A finished animation has nothing more to tell, unless it has not even
  // started (sought to its end before its first Update).
  step.events = in.animation >= 0 && (!in.finished || !in.started);
  if (in.animation >= 0) {
    const KivAnimation& animation = motion->animations[static_cast<size_t>(in.animation)];
    step.rate = in.speed * animation.speed;
    step.reached = AdvanceClock(animation, in.speed, ms, in.time, in.finished);
  }
  step.loops = 0;
  step.target = step.reached;
}

// The next event of a track's step, without delivering it: false when the
// step has none left. when is how far into the step it happens, in
// milliseconds of the animation's clock from where the step began (0 for a
// start or an interrupt).
bool Actor::PeekEvent(const Track& track, const TrackStep& step, ActorEvent& event,
                      double& when) const {
  const Layer& in = track.in;
  if (track.interruptPending) {
    event.kind = ActorEvent::Kind::Interrupt;
    event.animation = motion->animations[static_cast<size_t>(track.interruptedAnimation)].name;
    event.key = -1;
    event.time = track.interruptedTime;
    when = 0;
    return true;
  }
  if (!step.events || in.animation < 0) {
    return false;
  }
  const KivAnimation& animation = motion->animations[static_cast<size_t>(in.animation)];
  event.animation = animation.name;
  event.key = -1;
  if (!in.started) {
    event.kind = ActorEvent::Kind::Start;
    event.time = 0.0f;
    when = 0;
    return true;
  }
  const float length = LengthOf(animation);
  const double cycle = static_cast<double>(step.loops) * length - step.before;
  if (in.nextKey < animation.keyCount) {
    const float keyTime = static_cast<float>(animation.keyTimes[static_cast<size_t>(in.nextKey)]);
    if (keyTime <= step.target) {
      event.kind = ActorEvent::Kind::Key;
      event.key = in.nextKey;
      event.time = keyTime;
      when = cycle + keyTime;
      return true;
    }
  }
  if (!(step.target >= length) || (animation.looping && length <= 0.0f)) {
    return false;
  }
  event.kind = animation.looping ? ActorEvent::Kind::Loop : ActorEvent::Kind::End;
  event.time = length;
  when = cycle + length;
  return true;
}

// Moves a track's step past the event PeekEvent gave.
void Actor::PassEvent(Track& track, TrackStep& step, const ActorEvent& event) {
  Layer& in = track.in;
  switch (event.kind) {
    case ActorEvent::Kind::Interrupt:
      track.interruptPending = false;
      break;
    case ActorEvent::Kind::Start:
      in.started = true;
      break;
    case ActorEvent::Kind::Key:
      ++in.nextKey;
      break;
    case ActorEvent::Kind::Loop:
      in.nextKey = 0;
      step.target -= LengthOf(motion->animations[static_cast<size_t>(in.animation)]);
      if (++step.loops == kMaxLoopsPerStep) {
        step.target = in.time;
      }
      break;
    case ActorEvent::Kind::End:
      step.events = false;
      break;
  }
}

void Actor::Update(float ms) {
  if (!std::isfinite(ms) || ms < 0.0f) {
    ms = 0.0f;
  }
  TrackStep steps[kTracks];
  for (int i = 0; i < kTracks; ++i) {
    Advance(tracks[static_cast<size_t>(i)], ms, steps[i]);
  }
  if (!listener) {
    for (Track& track : tracks) {
      track.interruptPending = false;
      track.in.started = true;
    }
    Pose();
    return;
  }

  // The tracks' events merged in the order they happen within the step: at
  // the same moment, the lower track's first.
  delivering = true;
  for (;;) {
    int next = -1;
    double soonest = 0;
    ActorEvent event = {};
    for (int i = 0; i < kTracks; ++i) {
      const Track& track = tracks[static_cast<size_t>(i)];
      // A track the listener changed starts afresh at the next Update.
      if (track.serial != steps[i].serial) {
        continue;
      }
      ActorEvent candidate = {};
      double when = 0;
      if (!PeekEvent(track, steps[i], candidate, when)) {
        continue;
      }
      // In milliseconds of the step, from the animation's own clock.
      const float rate = steps[i].rate;
      const double real = rate > 0.0f && std::isfinite(rate) ? when / rate : 0.0;
      if (next < 0 || real < soonest) {
        next = i;
        soonest = real;
        event = candidate;
        event.track = i;
      }
    }
    if (next < 0) {
      break;
    }
    PassEvent(tracks[static_cast<size_t>(next)], steps[next], event);
    listener(event);
  }
  delivering = false;
  if (listenerWaiting) {
    listenerWaiting = false;
    SetListener(std::move(nextListener));
    nextListener = nullptr;
  }
  Pose();
}

void Actor::Seek(float ms, int trackIndex) {
  if (trackIndex < 0 || trackIndex >= kTracks) {
    return;
  }
  Track& track = tracks[static_cast<size_t>(trackIndex)];
  Layer& in = track.in;
  if (in.animation >= 0) {
    if (!std::isfinite(ms) || ms < 0.0f) {
      ms = 0.0f;
    }
    const KivAnimation& animation = motion->animations[static_cast<size_t>(in.animation)];
    const float length = LengthOf(animation);
    in.finished = false;
    if (animation.looping) {
      in.time = length > 0.0f ? std::fmod(ms, length) : 0.0f;
    } else if (ms >= length) {
      in.time = length;
      in.finished = true;
    } else {
      in.time = ms;
    }
    in.keyHint = 1;
    in.nextKey = KeyAfter(animation, in.time);
    ++track.serial;
  }
  Pose();
}

// ---------------------------------------------------------------------------
// [SECTION] Pose: layers mixed per slot into Final records
// ---------------------------------------------------------------------------

namespace {

// A layer's key pair and fraction for this pose.
struct Sample {
  const KivAnimation* animation = nullptr;  // null: the layer gives what lies below
  const unsigned char* moves = nullptr;     // null: it moves every slot
  const SlotPose* still = nullptr;          // a still pose, slot by slot, in place of keys
  int key1 = 0;
  int key2 = 0;
  float t = 0;
};

// The key pair around time (the second key the first at or after it) and the
// player's fraction between them; hint is where the last search ended.
void FindKeys(const KivAnimation& animation, float time, bool finished, int& hint, Sample& s) {
  const int last = animation.keyCount - 1;
  if (last == 0 || finished) {
    s.key1 = last;
    s.key2 = last;
    s.t = 0.0f;
    return;
  }
  const int32_t* times = animation.keyTimes.data();
  int k = hint;
  if (k < 1 || k > last || !(static_cast<float>(times[k - 1]) < time)) {
    k = 1;
  }
  while (k < last && static_cast<float>(times[k]) < time) {
    ++k;
  }
  hint = k;
  s.key1 = k - 1;
  s.key2 = k;
  const int32_t t1 = times[k - 1];
  const int32_t t2 = times[k];
  float span = static_cast<float>(static_cast<int64_t>(t2) - static_cast<int64_t>(t1));
  if (span <= 0.0f) {
    span = kSmallestSpan;
  }
  s.t = (time - static_cast<float>(t1)) / span;
  // Before the first key the first key holds.
  if (s.t < 0.0f) {
    s.t = 0.0f;
  }
}

}  // namespace

namespace {

// The pose a layer gives a slot, in the player's arithmetic; a layer that
// does not move the slot gives what lies below.
[[gnu::always_inline]] inline void PoseFromKeys(const Sample& s, int slot, const SlotPose& below,
                                                SlotPose& pose) {
  if (s.still != nullptr) {
    pose = s.still[slot];
    return;
  }
  if (s.animation == nullptr || (s.moves != nullptr && s.moves[slot] == 0)) {
    pose = below;
    return;
  }
  const std::vector<Key>& row = s.animation->keys[static_cast<size_t>(slot)];
  const Key& k1 = row[static_cast<size_t>(s.key1)];
  const Key& k2 = row[static_cast<size_t>(s.key2)];
  pose.part = k1.part;
  pose.shown = false;
  if (!k1.active) {
    return;
  }
  float alpha = Lerp(k1.alpha, k2.alpha, s.t);
  if (!(alpha >= kHiddenAlpha)) {
    return;
  }
  if (alpha > 1.0f) {
    alpha = 1.0f;
  }
  pose.shown = true;
  pose.alpha = alpha;
  pose.quadAllowed = !s.animation->simpleDraw;
  pose.position = Lerp(k1.position, k2.position, s.t);
  pose.rotation = Lerp(k1.rotation, k2.rotation, s.t);
  pose.scale = Lerp(k1.scale, k2.scale, s.t);
  // The corner offsets only matter to the quad form.
  if (pose.quadAllowed) {
    for (int j = 0; j < 4; ++j) {
      pose.offsets[j] = k1.vertexOffsets[j];
      if (pose.offsets[j] != k2.vertexOffsets[j]) {
        pose.offsets[j] = Lerp(pose.offsets[j], k2.vertexOffsets[j], s.t);
      }
    }
  }
  pose.animationOffset = s.animation->offset;
}

// From a to b at weight w (0 < w < 1): fields interpolated, rotation the
// shorter way round, a part shown on one side only fading.
[[gnu::always_inline]] inline void MixPoses(const SlotPose& a, const SlotPose& b, float w,
                                            SlotPose& out) {
  if (a.shown && b.shown) {
    out.shown = true;
    out.part = b.part;
    out.quadAllowed = b.quadAllowed;
    out.alpha = Lerp(a.alpha, b.alpha, w);
    out.position = Lerp(a.position, b.position, w);
    float turn = b.rotation - a.rotation;
    if (turn > kPi || turn < -kPi) {
      turn = std::remainder(turn, kTwoPi);
    }
    out.rotation = turn * w + a.rotation;
    out.scale = Lerp(a.scale, b.scale, w);
    if (out.quadAllowed) {
      // An animation drawn as rectangles has no offsets to give.
      for (int j = 0; j < 4; ++j) {
        out.offsets[j] = Lerp(a.quadAllowed ? a.offsets[j] : Vector2(), b.offsets[j], w);
      }
    }
    out.animationOffset = Lerp(a.animationOffset, b.animationOffset, w);
  } else if (b.shown) {
    out = b;
    out.alpha = Lerp(0.0f, b.alpha, w);
  } else if (a.shown) {
    out = a;
    out.alpha = Lerp(a.alpha, 0.0f, w);
  } else {
    out = b;
    return;
  }
  if (!(out.alpha >= kHiddenAlpha)) {
    out.shown = false;
  }
}

// Where a layer's keys stand for this pose; a layer of another rig than
// the base gives nothing, another's slots being other parts. still, when
// given, stands in for the keys.
template <class Layer>
[[gnu::always_inline]] inline void SampleLayer(const KivMotion& motion, const KivAnimation& base,
                                               Layer& layer, bool someSlots, const SlotPose* still,
                                               Sample& s) {
  if (layer.animation < 0) {
    return;
  }
  const KivAnimation& animation = motion.animations[static_cast<size_t>(layer.animation)];
  if (!SameSection(animation, base)) {
    return;
  }
  s.animation = &animation;
  if (still != nullptr) {
    s.still = still;
    return;
  }
  s.moves = someSlots ? layer.moves.data() : nullptr;
  FindKeys(animation, layer.time, layer.finished, layer.keyHint, s);
}

// The draw order's entry of a slot, from the sample the order follows.
int OrderOf(const Sample& s, int slot) {
  if (s.still != nullptr) {
    return s.still[slot].order;
  }
  return s.animation->keys[static_cast<size_t>(slot)][static_cast<size_t>(s.key1)].order;
}

// The still poses kept in bytes of the actor's own.
const SlotPose* StillPoses(const std::vector<unsigned char>& bytes) {
  return reinterpret_cast<const SlotPose*>(bytes.data());
}

}  // namespace

void Actor::FreezeBase() {
  Track& track = tracks[0];
  const int baseIndex = track.in.animation >= 0 ? track.in.animation : track.out.animation;
  if (baseIndex < 0) {
    return;
  }
  const KivAnimation& base = motion->animations[static_cast<size_t>(baseIndex)];
  Sample in;
  Sample out;
  SampleLayer(*motion, base, track.in, false, nullptr, in);
  if (track.mixing) {
    SampleLayer(*motion, base, track.out, false, track.frozen ? StillPoses(frozenPoses) : nullptr,
                out);
  }
  const float weight = track.mixing ? track.mixElapsed / track.mixMs : 1.0f;
  const Sample& orderFrom =
      in.animation != nullptr && (weight > 0.0f || out.animation == nullptr) ? in : out;
  SlotPose* still = reinterpret_cast<SlotPose*>(frozenPoses.data());
  SlotPose nothing{};
  const int slots = base.endPart - base.firstPart;
  for (int slot = 0; slot < slots; ++slot) {
    // Each slot reads its own old still pose before it is replaced.
    SlotPose from;
    SlotPose to;
    SlotPose mixed;
    PoseFromKeys(out, slot, nothing, from);
    PoseFromKeys(in, slot, nothing, to);
    if (weight >= 1.0f) {
      mixed = to;
    } else if (weight <= 0.0f) {
      mixed = from;
    } else {
      MixPoses(from, to, weight, mixed);
    }
    mixed.order = OrderOf(orderFrom, slot);
    still[slot] = mixed;
  }
}

void Actor::Pose() {
  // The base: track 0's animation, or the one it fades out.
  const Track& base = tracks[0];
  const int baseIndex = base.in.animation >= 0 ? base.in.animation : base.out.animation;
  if (baseIndex < 0) {
    slotCount = 0;
    return;
  }
  const KivAnimation& baseAnimation = motion->animations[static_cast<size_t>(baseIndex)];
  slotCount = baseAnimation.endPart - baseAnimation.firstPart;

  // The layers that take part, bottom first.
  struct Level {
    Sample in;
    Sample out;
    float weight;
  };
  Level levels[kTracks];
  int levelCount = 0;
  for (int i = 0; i < kTracks; ++i) {
    Track& track = tracks[static_cast<size_t>(i)];
    Level& level = levels[levelCount];
    level.in = Sample();
    level.out = Sample();
    SampleLayer(*motion, baseAnimation, track.in, i > 0, nullptr, level.in);
    if (track.mixing) {
      SampleLayer(*motion, baseAnimation, track.out, i > 0,
                  i == 0 && track.frozen ? StillPoses(frozenPoses) : nullptr, level.out);
    }
    level.weight = track.mixing ? track.mixElapsed / track.mixMs : 1.0f;
    if (level.in.animation != nullptr || level.out.animation != nullptr) {
      ++levelCount;
    }
  }
  const Level& bottom = levels[0];
  // The draw order is the incoming animation's once it shows at all.
  const Sample& orderFrom =
      bottom.in.animation != nullptr && (bottom.weight > 0.0f || bottom.out.animation == nullptr)
          ? bottom.in
          : bottom.out;

  const SpritePart* parts = motion->parts.data();
  internal::PendingQuad pending[internal::kPendingQuads];
  int pendingCount = 0;

  if (levelCount == 1 && bottom.weight >= 1.0f && bottom.in.animation != nullptr) {
    // One animation, no mix: the player's own slot pose.
    const Sample& s = bottom.in;
    const KivAnimation& animation = *s.animation;
    for (int slot = 0; slot < slotCount; ++slot) {
      const std::vector<Key>& row = animation.keys[static_cast<size_t>(slot)];
      Final& f = finals[static_cast<size_t>(slot)];
      internal::PendingQuad& q = pending[pendingCount];
      if (internal::PoseSlot(animation, parts, false, row[static_cast<size_t>(s.key1)],
                             row[static_cast<size_t>(s.key2)], s.t, f, q)) {
        pivots[static_cast<size_t>(slot)] = q.pos;
        f.rotation = q.r;
        f.scale = q.scale;
        if (++pendingCount == internal::kPendingQuads) {
          internal::PlacePending(pending, pendingCount, false, s.t);
        }
      }
    }
    internal::PlacePending(pending, pendingCount, false, s.t);
    return;
  }

  // Mixed offsets go to the corner placement as keys whose offsets are
  // equal; kept from call to call, since making 32 keys costs more than a
  // slot.
  static thread_local Key offsetKeys[internal::kPendingQuads];
  SlotPose nothing{};
  nothing.shown = false;
  nothing.part = 0;
  // Writes a slot's Final from its pose, in the player's arithmetic.
  const auto orderOf = [&](int slot) { return OrderOf(orderFrom, slot); };
  // Inlined, so that a pose made in registers stays there.
  Final* const finalRecords = finals.data();
  Vector2* const quadPivots = pivots.data();
  const auto emit = [&](int slot, const SlotPose& pose, int order) __attribute__((always_inline)) {
    Final& f = finalRecords[slot];
    f.order = order;
    f.part = pose.part;
    if (!pose.shown) {
      f.hidden = true;
      return;
    }
    f.hidden = false;
    f.alpha = pose.alpha;
    const SpritePart& part = parts[pose.part];
    Vector2 pos = pose.position;
    const Vector2 scale = pose.scale;
    f.scale = scale;
    f.rotation = pose.rotation;
    if (!(pose.quadAllowed && static_cast<double>(pose.alpha) > kQuadAlphaLimit)) {
      f.simpleDraw = true;
      pos.x = part.localPoints[0].x * scale.x + pos.x;
      pos.y = part.localPoints[0].y * scale.y + pos.y;
      pos += pose.animationOffset;
      f.position = pos;
      f.center = Vector2(part.pivot.x * scale.x, part.pivot.y * scale.y);
      return;
    }
    f.simpleDraw = false;
    pos += pose.animationOffset;
    quadPivots[slot] = pos;
    Key& offsets = offsetKeys[pendingCount];
    for (int j = 0; j < 4; ++j) {
      offsets.vertexOffsets[j] = pose.offsets[j];
    }
    internal::PendingQuad& q = pending[pendingCount];
    q.f = &f;
    q.k1 = &offsets;
    q.k2 = &offsets;
    q.part = &part;
    q.pos = pos;
    q.scale = scale;
    q.r = pose.rotation;
    q.s = 0.0f;
    q.c = 1.0f;
    if (++pendingCount == internal::kPendingQuads) {
      internal::PlacePending(pending, pendingCount, false, 0.0f);
    }
  };

  if (levelCount == 1 && bottom.weight > 0.0f && bottom.in.animation != nullptr &&
      bottom.out.animation != nullptr && bottom.out.still == nullptr) {
    // A crossfade between two animations on track 0 alone, the common case:
    // MixPoses of PoseFromKeys field by field, so that the poses stay in
    // registers.
    // Locals, which the stores into the Finals cannot be taken to change.
    const Sample& a = bottom.out;
    const Sample& b = bottom.in;
    const float w = bottom.weight;
    const bool quadsA = !a.animation->simpleDraw;
    const bool quadsB = !b.animation->simpleDraw;
    const std::vector<Key>* const rowsA = a.animation->keys.data();
    const std::vector<Key>* const rowsB = b.animation->keys.data();
    const size_t keyA1 = static_cast<size_t>(a.key1);
    const size_t keyA2 = static_cast<size_t>(a.key2);
    const size_t keyB1 = static_cast<size_t>(b.key1);
    const size_t keyB2 = static_cast<size_t>(b.key2);
    const float ta = a.t;
    const float tb = b.t;
    const Vector2 offsetMixed = Lerp(a.animation->offset, b.animation->offset, w);
    const int slots = slotCount;
    for (int slot = 0; slot < slots; ++slot) {
      const Key* const rowA = rowsA[slot].data();
      const Key* const rowB = rowsB[slot].data();
      const Key& a1 = rowA[keyA1];
      const Key& a2 = rowA[keyA2];
      const Key& b1 = rowB[keyB1];
      const Key& b2 = rowB[keyB2];
      float alphaA = Lerp(a1.alpha, a2.alpha, ta);
      float alphaB = Lerp(b1.alpha, b2.alpha, tb);
      const bool shownA = a1.active && alphaA >= kHiddenAlpha;
      const bool shownB = b1.active && alphaB >= kHiddenAlpha;
      if (!(shownA && shownB)) {
        SlotPose from;
        SlotPose to;
        SlotPose mixed;
        PoseFromKeys(a, slot, nothing, from);
        PoseFromKeys(b, slot, nothing, to);
        MixPoses(from, to, w, mixed);
        emit(slot, mixed, b1.order);
        continue;
      }
      alphaA = alphaA > 1.0f ? 1.0f : alphaA;
      alphaB = alphaB > 1.0f ? 1.0f : alphaB;
      // emit's arithmetic on locals: a pose passed through memory would
      // be read back wider than it was written, and wait for it.
      const float alpha = Lerp(alphaA, alphaB, w);
      Final& f = finalRecords[slot];
      f.order = b1.order;
      f.part = b1.part;
      if (!(alpha >= kHiddenAlpha)) {
        f.hidden = true;
        continue;
      }
      const Vector2 position =
          Lerp(Lerp(a1.position, a2.position, ta), Lerp(b1.position, b2.position, tb), w);
      const float rotationA = Lerp(a1.rotation, a2.rotation, ta);
      float turn = Lerp(b1.rotation, b2.rotation, tb) - rotationA;
      if (turn > kPi || turn < -kPi) {
        turn = std::remainder(turn, kTwoPi);
      }
      const float rotation = turn * w + rotationA;
      const Vector2 scale = Lerp(Lerp(a1.scale, a2.scale, ta), Lerp(b1.scale, b2.scale, tb), w);
      f.hidden = false;
      f.alpha = alpha;
      f.scale = scale;
      f.rotation = rotation;
      const SpritePart& part = parts[b1.part];
      Vector2 pos = position;
      if (!(quadsB && static_cast<double>(alpha) > kQuadAlphaLimit)) {
        f.simpleDraw = true;
        pos.x = part.localPoints[0].x * scale.x + pos.x;
        pos.y = part.localPoints[0].y * scale.y + pos.y;
        pos += offsetMixed;
        f.position = pos;
        f.center = Vector2(part.pivot.x * scale.x, part.pivot.y * scale.y);
        continue;
      }
      f.simpleDraw = false;
      pos += offsetMixed;
      quadPivots[slot] = pos;
      Key& offsets = offsetKeys[pendingCount];
      for (int j = 0; j < 4; ++j) {
        Vector2 from;
        if (quadsA) {
          from = a1.vertexOffsets[j];
          if (from != a2.vertexOffsets[j]) {
            from = Lerp(from, a2.vertexOffsets[j], ta);
          }
        }
        Vector2 to = b1.vertexOffsets[j];
        if (to != b2.vertexOffsets[j]) {
          to = Lerp(to, b2.vertexOffsets[j], tb);
        }
        offsets.vertexOffsets[j] = Lerp(from, to, w);
      }
      internal::PendingQuad& q = pending[pendingCount];
      q.f = &f;
      q.k1 = &offsets;
      q.k2 = &offsets;
      q.part = &part;
      q.pos = pos;
      q.scale = scale;
      q.r = rotation;
      q.s = 0.0f;
      q.c = 1.0f;
      if (++pendingCount == internal::kPendingQuads) {
        internal::PlacePending(pending, pendingCount, false, 0.0f);
      }
    }
  } else if (levelCount == 1) {
    for (int slot = 0; slot < slotCount; ++slot) {
      SlotPose from;
      SlotPose to;
      SlotPose mixed;
      PoseFromKeys(bottom.out, slot, nothing, from);
      PoseFromKeys(bottom.in, slot, nothing, to);
      if (bottom.weight <= 0.0f) {
        emit(slot, from, orderOf(slot));
      } else {
        MixPoses(from, to, bottom.weight, mixed);
        emit(slot, mixed, orderOf(slot));
      }
    }
  } else {
    for (int slot = 0; slot < slotCount; ++slot) {
      SlotPose poses[2];
      int current = 0;
      poses[0] = nothing;
      for (int i = 0; i < levelCount; ++i) {
        const Level& level = levels[i];
        const SlotPose& below = poses[current];
        SlotPose& pose = poses[current ^ 1];
        if (level.weight >= 1.0f) {
          PoseFromKeys(level.in, slot, below, pose);
        } else if (level.weight <= 0.0f) {
          PoseFromKeys(level.out, slot, below, pose);
        } else {
          SlotPose from;
          SlotPose to;
          PoseFromKeys(level.out, slot, below, from);
          PoseFromKeys(level.in, slot, below, to);
          MixPoses(from, to, level.weight, pose);
        }
        current ^= 1;
      }
      emit(slot, poses[current], orderOf(slot));
    }
  }
  internal::PlacePending(pending, pendingCount, false, 0.0f);
}

// ---------------------------------------------------------------------------
// [SECTION] Queries and part pictures
// ---------------------------------------------------------------------------

void Actor::CharacterCorners(int slot, Vector2 corners[4]) const {
  const Final& f = finals[static_cast<size_t>(slot)];
  if (!f.simpleDraw) {
    for (int j = 0; j < 4; ++j) {
      corners[j] = f.corners[j];
    }
    return;
  }
  // The rectangle SDL would turn about its centre, at sub-pixel precision.
  const SpritePart& part = motion->parts[static_cast<size_t>(f.part)];
  const float width = part.size.x * f.scale.x;
  const float height = part.size.y * f.scale.y;
  const Vector2 pivot = f.position + f.center;
  const Vector2 local[4] = {Vector2(0, 0) - f.center, Vector2(width, 0) - f.center,
                            Vector2(width, height) - f.center, Vector2(0, height) - f.center};
  float s = 0.0f;
  float c = 1.0f;
  if (f.rotation != 0.0f) {
    SinCos(f.rotation, s, c);
  }
  for (int j = 0; j < 4; ++j) {
    corners[j] = Vector2(local[j].x * c - local[j].y * s + pivot.x,
                         local[j].x * s + local[j].y * c + pivot.y);
  }
}

Vector2 Actor::ToTarget(Vector2 p) const {
  const float x = options.flip ? -p.x : p.x;
  return Vector2(x * options.scale + options.position.x, p.y * options.scale + options.position.y);
}

void Actor::TargetCorners(int slot, Vector2 corners[4]) const {
  CharacterCorners(slot, corners);
  for (int j = 0; j < 4; ++j) {
    corners[j] = ToTarget(corners[j]);
  }
}

std::optional<PartPose> Actor::Part(std::string_view partName) const {
  const int part = FindPart(partName);
  if (part < 0) {
    return std::nullopt;
  }
  PartPose pose = {};
  pose.order = -1;
  for (int i = 0; i < slotCount; ++i) {
    const int slot = finals[static_cast<size_t>(i)].order;
    const Final& f = finals[static_cast<size_t>(slot)];
    if (f.hidden || f.part != part) {
      continue;
    }
    // The topmost slot drawing the part wins.
    pose.shown = true;
    pose.order = i;
    pose.pivot = ToTarget(f.simpleDraw ? f.position + f.center : pivots[static_cast<size_t>(slot)]);
    pose.rotation = options.flip ? -f.rotation : f.rotation;
    pose.scale = f.scale * options.scale;
    Vector2 corners[4];
    TargetCorners(slot, corners);
    for (int j = 0; j < 4; ++j) {
      pose.corners[static_cast<size_t>(j)] = corners[j];
    }
    pose.alpha = f.alpha * (static_cast<float>(options.tint.a) / 255.0f);
  }
  return pose;
}

SDL_FRect Actor::Bounds() const {
  bool any = false;
  Vector2 low;
  Vector2 high;
  for (int slot = 0; slot < slotCount; ++slot) {
    if (finals[static_cast<size_t>(slot)].hidden) {
      continue;
    }
    Vector2 corners[4];
    TargetCorners(slot, corners);
    for (const Vector2& c : corners) {
      if (!any) {
        low = high = c;
        any = true;
      }
      low = Min(low, c);
      high = Max(high, c);
    }
  }
  if (!any) {
    return SDL_FRect{0, 0, 0, 0};
  }
  return SDL_FRect{low.x, low.y, high.x - low.x, high.y - low.y};
}

namespace {

float Cross(Vector2 a, Vector2 b, Vector2 p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Either winding: a mirrored part turns its corners round.
bool InTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c) {
  const float d1 = Cross(a, b, p);
  const float d2 = Cross(b, c, p);
  const float d3 = Cross(c, a, p);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

}  // namespace

int Actor::PartAt(Vector2 point) const {
  for (int i = slotCount - 1; i >= 0; --i) {
    const int slot = finals[static_cast<size_t>(i)].order;
    const Final& f = finals[static_cast<size_t>(slot)];
    if (f.hidden) {
      continue;
    }
    Vector2 c[4];
    TargetCorners(slot, c);
    if (InTriangle(point, c[0], c[1], c[2]) || InTriangle(point, c[0], c[2], c[3])) {
      return f.part;
    }
  }
  return -1;
}

bool Actor::SetPartImage(std::string_view partName, SDL_Rect sheetRect) {
  const int part = FindPart(partName);
  if (part < 0) {
    return false;
  }
  if (partRects.empty()) {
    partRects.reserve(motion->parts.size());
    for (const SpritePart& p : motion->parts) {
      partRects.push_back(p.rect);
    }
  }
  partRects[static_cast<size_t>(part)] = sheetRect;
  return true;
}

bool Actor::ResetPartImage(std::string_view partName) {
  const int part = FindPart(partName);
  if (part < 0) {
    return false;
  }
  if (!partRects.empty()) {
    partRects[static_cast<size_t>(part)] = motion->parts[static_cast<size_t>(part)].rect;
  }
  return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Drawing
// ---------------------------------------------------------------------------

SDL_Texture* Actor::SheetTexture() const { return motion->sheet.texture; }

void Actor::AppendGeometry(std::vector<SDL_Vertex>& vertices, std::vector<int>& indices) const {
  const float sheetWidth = static_cast<float>(motion->sheet.width);
  const float sheetHeight = static_cast<float>(motion->sheet.height);
  if (!(sheetWidth > 0.0f && sheetHeight > 0.0f)) {
    return;
  }
  const float tintAlpha = static_cast<float>(options.tint.a);
  for (int i = 0; i < slotCount; ++i) {
    const int slot = finals[static_cast<size_t>(i)].order;
    const Final& f = finals[static_cast<size_t>(slot)];
    if (f.hidden) {
      continue;
    }
    Vector2 c[4];
    TargetCorners(slot, c);
    bool near = true;
    for (const Vector2& p : c) {
      // Also false for NaN.
      near = near && std::fabs(p.x) < kFarthestCorner && std::fabs(p.y) < kFarthestCorner;
    }
    if (!near) {
      continue;
    }
    const SDL_Rect& rect = partRects.empty() ? motion->parts[static_cast<size_t>(f.part)].rect
                                             : partRects[static_cast<size_t>(f.part)];
    const float u0 = static_cast<float>(rect.x) / sheetWidth;
    const float v0 = static_cast<float>(rect.y) / sheetHeight;
    const float u1 = static_cast<float>(static_cast<int64_t>(rect.x) + rect.w) / sheetWidth;
    const float v1 = static_cast<float>(static_cast<int64_t>(rect.y) + rect.h) / sheetHeight;
    const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    const SDL_Color color = {options.tint.r, options.tint.g, options.tint.b,
                             static_cast<Uint8>(static_cast<int>(f.alpha * tintAlpha))};
    const int first = static_cast<int>(vertices.size());
    for (int j = 0; j < 4; ++j) {
      vertices.push_back(SDL_Vertex{SDL_FPoint{c[j].x, c[j].y}, color, uv[j]});
    }
    const int quad[6] = {0, 1, 2, 0, 2, 3};
    for (int q : quad) {
      indices.push_back(first + q);
    }
  }
}

void Actor::Draw() {
  SDL_Texture* texture = SheetTexture();
  if (texture == nullptr || renderer == nullptr) {
    return;
  }
  drawVertices.clear();
  drawIndices.clear();
  AppendGeometry(drawVertices, drawIndices);
  if (drawIndices.empty()) {
    return;
  }
  // Rectangle parts of players leave their opacity on the sheet.
  const internal::TextureModulation kept = internal::ModulationOf(texture);
  internal::SetModulation(texture, internal::TextureModulation{});
  SDL_RenderGeometry(renderer, texture, drawVertices.data(), static_cast<int>(drawVertices.size()),
                     drawIndices.data(), static_cast<int>(drawIndices.size()));
  internal::SetModulation(texture, kept);
}

void Actor::Draw(DrawList& list) const {
  SDL_Texture* texture = SheetTexture();
  if (texture == nullptr) {
    return;
  }
  list.Use(texture, SDL_BLENDMODE_BLEND);
  AppendGeometry(list.Vertices(), list.Indices());
}

}  // namespace kivmotion
