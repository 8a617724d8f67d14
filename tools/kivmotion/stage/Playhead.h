// Playhead: one player on a loaded motion, placed on a frame of the selected
// animation by replaying updates from its start.
//
// Frame n is the pose after n + 1 updates, as `kivmotion render` numbers its
// frames. Stepping back or seeking replays from the first key, so every frame
// shown is exactly what KivPlayer::Update gives at that point, also after the
// speed, the mirror or the drawing form changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/SpriteDistort.h"

class Playhead {
 public:
  // Frames of one play that are searched for its end; a longer play is shown
  // up to here on the timeline and plays on past it.
  static constexpr int MAX_CYCLE_FRAMES = 10000;

  // Binds the player to a motion and a quad renderer (neither owned; both must
  // outlive the playhead, and Bind must run again after the motion reloads)
  // with the character's origin at `origin`, in target pixels. Nothing is
  // selected until Select.
  void Bind(kivmotion::KivMotion* motion, kivmotion::SpriteDistort* distort,
            kivmotion::Vector2 origin);
  // Selects animation `number` (any animation in use, also one whose name
  // another took in the dictionary) with `prefix` as the player's sheet name,
  // and shows frame `frame` (clamped to the play). False when `number` is not
  // an animation in use.
  bool Select(const std::string& prefix, int32_t number, int frame = 0);

  // Each of these keeps the frame number and replays to it.
  void SetFlip(bool flip);
  void SetQuads(bool quads);   // corner-distorted quads where allowed, else rectangles
  void SetSpeed(float speed);  // the player's playSpeed, above 0
  // The exact clock (true) or the game's (false, the default). The game's
  // clock is KivPlayer::Update's: the key pair moves on by at most one key
  // per update and a loop drops what a step went past its end. The exact
  // clock keeps each frame at playSpeed x speed x 1000/60 ms more than the
  // last (a loop wrapping modulo its length and keeping the rest, a play-once
  // animation holding its last key) and poses at the key pair around that
  // time: the animation's true times at any speed, as an Actor plays it.
  void SetExactClock(bool exact);

  // Shows frame n, clamped to 0 .. lastFrame().
  void Seek(int frame);
  // One update on (the next frame) or back (a replay to the previous one). A
  // looping animation goes round: back from frame 0 is its last frame and on
  // from its last frame is frame 0. A play-once one stops at either end.
  void StepForward();
  void StepBack();
  // What playing does each 1000/60 ms: the next update, without a replay.
  void Advance();

  int frame() const { return currentFrame; }
  // Frames of one play: a looping animation's up to and including the update
  // that wraps to its first key, a play-once one's up to the update that
  // reaches its end; MAX_CYCLE_FRAMES when it is longer.
  int cycleFrames() const { return cycle; }
  int lastFrame() const { return cycle - 1; }
  // The play ends (or wraps) within MAX_CYCLE_FRAMES.
  bool cycleFound() const { return cycleEnds; }
  // The play-once animation stands at its end.
  bool atEnd() const { return !looping() && currentFrame >= lastFrame(); }
  bool looping() const;
  bool selected() const { return animation >= 0; }
  int32_t animationNumber() const { return animation; }
  const std::string& prefix() const { return player.sheetName; }
  bool flip() const { return player.flip; }
  bool quads() const { return quadForm; }
  float speed() const { return player.playSpeed; }
  bool exactClock() const { return exact; }
  // The first frame of each key of the play: where key1 reaches it, or the
  // update that wraps or ends for the keys it passes; -1 for a key the play
  // does not reach within MAX_CYCLE_FRAMES.
  const std::vector<int>& keyFrames() const { return keyStarts; }

  // The pose of key `key` of the selected animation exactly, as a player whose
  // clock stands at that key's time: for the onion skin. Not playing when
  // there is no such key.
  kivmotion::KivPlayer PoseAtKey(int key) const;
  // The interpolation fraction the last update used, as the player computes
  // it from its clock and key pair.
  float fraction() const;
  // One line on where the playhead stands, frames counted from 0 as
  // frame() counts them: "frame 2 (0 to 43)   clock 50.00 ms   keys 0 to 1
  // t 0.1000   looping"; at the end of a play-once animation it says that
  // the pose holds the last key. Empty when nothing is selected.
  std::string Status() const;

  kivmotion::KivPlayer player;  // the pose shown; read it, draw it

 private:
  // Replays from the first key to currentFrame.
  void Replay();
  // Finds cycle and keyStarts for the current selection and settings.
  void MeasurePlay();
  // Applies quadForm to every animation of the motion (Init sets rectangles).
  void ApplyForm();
  // The exact clock one update on from time: true when a play-once
  // animation reaches its end. reached is the time before a loop wraps.
  bool ExactStep(float& time, float& reached) const;
  // Poses the player at an exact time (at the end when finished).
  void PoseExactly(float time, bool finished);
  // One update of the clock in use.
  void UpdateOnce();

  kivmotion::KivMotion* motion = nullptr;
  int32_t animation = -1;
  bool quadForm = false;
  bool exact = false;
  int currentFrame = 0;
  int cycle = 1;
  bool cycleEnds = false;
  std::vector<int> keyStarts;
};
