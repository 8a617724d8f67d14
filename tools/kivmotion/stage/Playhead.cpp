#include "tools/kivmotion/stage/Playhead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/kivmotion/cli/ToolSupport.h"

using namespace kivmotion;

void Playhead::Bind(KivMotion* boundMotion, SpriteDistort* distort, Vector2 origin) {
  motion = boundMotion;
  animation = -1;
  // Init resets the player; the user's speed and mirror stay.
  const float speed = player.motion != nullptr ? player.playSpeed : 1.0f;
  const bool flip = player.flip;
  player.Init("", origin, motion, distort);
  player.playSpeed = speed;
  player.flip = flip;
  ApplyForm();
}

bool Playhead::Select(const std::string& prefix, int32_t number, int frame) {
  if (motion == nullptr || number < 0 || number >= motion->total_animations) {
    return false;
  }
  player.sheetName = prefix;
  animation = number;
  MeasurePlay();
  currentFrame = std::clamp(frame, 0, lastFrame());
  Replay();
  return true;
}

bool Playhead::looping() const {
  return animation >= 0 && motion->animations[static_cast<size_t>(animation)].looping;
}

void Playhead::SetFlip(bool flip) {
  player.flip = flip;
  if (selected()) {
    Replay();
  }
}

void Playhead::SetQuads(bool quads) {
  quadForm = quads;
  ApplyForm();
  if (selected()) {
    Replay();
  }
}

void Playhead::SetSpeed(float speed) {
  // The clock, not the frame number, is what a user keeps when changing speed.
  const float ratio = player.playSpeed / speed;
  player.playSpeed = speed;
  if (selected()) {
    MeasurePlay();
    currentFrame = std::clamp(static_cast<int>((currentFrame + 1) * ratio) - 1, 0, lastFrame());
    Replay();
  }
}

void Playhead::SetExactClock(bool exactClock) {
  exact = exactClock;
  if (selected()) {
    MeasurePlay();
    currentFrame = std::clamp(currentFrame, 0, lastFrame());
    Replay();
  }
}

void Playhead::Seek(int frame) {
  if (!selected()) {
    return;
  }
  currentFrame = std::clamp(frame, 0, lastFrame());
  Replay();
}

void Playhead::StepForward() {
  if (!selected()) {
    return;
  }
  if (currentFrame < lastFrame()) {
    ++currentFrame;
    UpdateOnce();
  } else if (looping()) {
    Seek(0);
  }
}

void Playhead::StepBack() {
  if (!selected()) {
    return;
  }
  if (currentFrame > 0) {
    Seek(currentFrame - 1);
  } else if (looping()) {
    Seek(lastFrame());
  }
}

void Playhead::Advance() {
  if (!selected()) {
    return;
  }
  // Past its last frame a looping play is where frame 0 is: the update that
  // wraps leaves the clock and the keys as a fresh start does (the exact
  // clock keeps what the step went past the end, so its frames go on from
  // there).
  UpdateOnce();
  if (currentFrame < lastFrame()) {
    ++currentFrame;
  } else if (looping() && cycle < MAX_CYCLE_FRAMES) {
    currentFrame = 0;
  }
}

KivPlayer Playhead::PoseAtKey(int key) const {
  KivPlayer pose = player;
  const KivAnimation* selectedAnimation =
      selected() ? &motion->animations[static_cast<size_t>(animation)] : nullptr;
  if (selectedAnimation == nullptr || key < 0 || key >= selectedAnimation->keyCount) {
    pose.playing = false;
    return pose;
  }
  // With the clock on the key's time and no step, the fraction is 0 and every
  // channel takes the key's own value.
  pose.playing = true;
  pose.finished = false;
  pose.key1 = key;
  pose.key2 = std::min(key + 1, selectedAnimation->keyCount - 1);
  pose.timer = static_cast<float>(selectedAnimation->keyTimes[static_cast<size_t>(key)]);
  pose.Update(0.0f);
  return pose;
}

float Playhead::fraction() const {
  if (!selected()) {
    return 0.0f;
  }
  const KivAnimation& played = motion->animations[static_cast<size_t>(animation)];
  const int t1 = played.keyTimes[static_cast<size_t>(player.key1)];
  const int t2 = played.keyTimes[static_cast<size_t>(player.key2)];
  float span = static_cast<float>(t2 - t1);
  if (span <= 0.0f) {
    span = 0.0001f;
  }
  return (player.timer - static_cast<float>(t1)) / span;
}

std::string Playhead::Status() const {
  if (!selected()) {
    return std::string();
  }
  char line[256];
  const char* const more = cycleFound() ? "" : "+";
  if (player.finished) {
    // The clock has passed the last key: the pose holds that key, and the
    // fraction of a pair of one key means nothing.
    snprintf(line, sizeof line,
             "frame %d (0 to %d%s)   clock %.2f ms   finished: holds key %d, the last",
             currentFrame, lastFrame(), more, static_cast<double>(player.timer), player.key1);
  } else {
    snprintf(line, sizeof line,
             "frame %d (0 to %d%s)   clock %.2f ms   keys %d to %d   t %.4f   %s", currentFrame,
             lastFrame(), more, static_cast<double>(player.timer), player.key1, player.key2,
             static_cast<double>(fraction()), looping() ? "looping" : "plays once");
  }
  return line;
}

void Playhead::Replay() {
  player.animationIndex = animation;
  player.Replay(player.flip, true);
  if (exact) {
    float time = 0.0f;
    float reached = 0.0f;
    bool finished = false;
    for (int update = 0; update <= currentFrame && !finished; ++update) {
      finished = ExactStep(time, reached);
    }
    PoseExactly(time, finished);
    return;
  }
  for (int update = 0; update <= currentFrame; ++update) {
    player.Update();
  }
}

bool Playhead::ExactStep(float& time, float& reached) const {
  const KivAnimation& played = motion->animations[static_cast<size_t>(animation)];
  const float length =
      std::max(0.0f, static_cast<float>(played.keyTimes[static_cast<size_t>(played.keyCount - 1)]));
  // The player's own sum, in its order.
  reached = player.playSpeed * played.speed * 16.666666f + time;
  time = reached;
  if (time < length) {
    return false;
  }
  if (!played.looping) {
    time = length;
    return true;
  }
  time = length > 0.0f ? std::fmod(time, length) : 0.0f;
  return false;
}

void Playhead::PoseExactly(float time, bool finished) {
  const KivAnimation& played = motion->animations[static_cast<size_t>(animation)];
  const int last = played.keyCount - 1;
  player.finished = false;
  if (finished || last < 1) {
    player.key1 = last;
    player.key2 = last;
    player.timer = static_cast<float>(played.keyTimes[static_cast<size_t>(last)]);
  } else {
    // The second key is the first at or after the clock, as the player's
    // pair stands while no step passes more than one key.
    int key = 1;
    while (key < last && static_cast<float>(played.keyTimes[static_cast<size_t>(key)]) < time) {
      ++key;
    }
    player.key1 = key - 1;
    player.key2 = key;
    player.timer = time;
  }
  player.Update(0.0f);
  player.finished = finished;
}

void Playhead::UpdateOnce() {
  if (!exact) {
    player.Update();
    return;
  }
  if (player.finished) {
    return;
  }
  float time = player.timer;
  float reached = time;
  const bool finished = ExactStep(time, reached);
  PoseExactly(time, finished);
}

void Playhead::MeasurePlay() {
  KivPlayer trial = player;
  trial.animationIndex = animation;
  trial.Replay(player.flip, true);
  const KivAnimation& played = motion->animations[static_cast<size_t>(animation)];
  keyStarts.assign(static_cast<size_t>(std::max(played.keyCount, 0)), -1);
  cycle = MAX_CYCLE_FRAMES;
  cycleEnds = false;
  // The trial's messages (a clock below its first key) would repeat those of
  // the frames shown.
  RuntimeLogRedirect quiet(nullptr);
  if (exact) {
    // A key starts on the first frame whose clock reaches its time; the play
    // ends (or wraps) on the frame whose step reaches the last key's.
    float time = 0.0f;
    float reached = 0.0f;
    for (int frame = 0; frame < MAX_CYCLE_FRAMES; ++frame) {
      const bool finished = ExactStep(time, reached);
      for (int key = 0; key < played.keyCount; ++key) {
        int& start = keyStarts[static_cast<size_t>(key)];
        if (start < 0 && static_cast<float>(played.keyTimes[static_cast<size_t>(key)]) <= reached) {
          start = frame;
        }
      }
      if (finished || time < reached) {
        cycle = frame + 1;
        cycleEnds = true;
        break;
      }
    }
    return;
  }
  for (int frame = 0; frame < MAX_CYCLE_FRAMES; ++frame) {
    trial.Update();
    const bool wrapped = trial.key1 == 0 && trial.timer == 0.0f;
    // The update that wraps or ends has passed the keys the clock went by,
    // though key1 never names the last key of a looping animation.
    const int reached = wrapped || trial.finished ? played.keyCount - 1 : trial.key1;
    for (int key = 0; key <= reached; ++key) {
      int& start = keyStarts[static_cast<size_t>(key)];
      start = start < 0 ? frame : start;
    }
    if (wrapped || trial.finished) {
      cycle = frame + 1;
      cycleEnds = true;
      break;
    }
  }
}

void Playhead::ApplyForm() {
  if (motion == nullptr) {
    return;
  }
  for (int32_t number = 0; number < motion->total_animations; ++number) {
    motion->animations[static_cast<size_t>(number)].simpleDraw = !quadForm;
  }
}
