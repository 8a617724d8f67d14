// Tests of Playhead: every frame it shows is the pose a player has after
// that many updates, whichever way the frame was reached.
#include "tools/kivmotion/stage/Playhead.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kivmotion/core/Globals.h"
#include "kivmotion/playback/Actor.h"
#include "tools/kivmotion/cli/ToolTestSupport.h"

using namespace kivmotion;

namespace {

class PlayheadTest : public testing::Test {
 protected:
  void SetUp() override {
    ConsoleCapture quiet;  // the sheets are not there; the poses need none
    ASSERT_TRUE(tiny.Load_TXT(SourceDir() + "/kivmotion/motion/testdata/tiny.txt", Vector2(1, 1)));
    ASSERT_TRUE(
        stick.Load_TXT(SourceDir() + "/kivmotion/motion/testdata/stick.txt", Vector2(1, 1)));
  }

  // The pose of a fresh player after `updates` updates.
  KivPlayer Played(KivMotion& motion, int32_t number, int updates, bool flip = false,
                   float speed = 1.0f) {
    KivPlayer player("", origin, &motion, &distort);
    player.playSpeed = speed;
    player.animationIndex = number;
    player.Replay(flip, true);
    for (int n = 0; n < updates; ++n) {
      player.Update();
    }
    return player;
  }

  static void ExpectSamePose(const KivPlayer& got, const KivPlayer& expected) {
    EXPECT_EQ(got.key1, expected.key1);
    EXPECT_EQ(got.key2, expected.key2);
    EXPECT_EQ(memcmp(&got.timer, &expected.timer, sizeof got.timer), 0)
        << got.timer << " vs " << expected.timer;
    EXPECT_EQ(got.finished, expected.finished);
    ASSERT_EQ(got.finals.size(), expected.finals.size());
    for (int slot = 0; slot < expected.slotCount; ++slot) {
      const Final& a = got.finals[static_cast<size_t>(slot)];
      const Final& b = expected.finals[static_cast<size_t>(slot)];
      EXPECT_EQ(a.hidden, b.hidden) << slot;
      EXPECT_EQ(a.order, b.order) << slot;
      if (!b.hidden) {
        EXPECT_EQ(a.simpleDraw, b.simpleDraw) << slot;
        // Each form writes its own fields only.
        if (b.simpleDraw) {
          EXPECT_EQ(memcmp(&a.position, &b.position, sizeof a.position), 0) << slot;
          EXPECT_EQ(memcmp(&a.rotation, &b.rotation, sizeof a.rotation), 0) << slot;
        } else {
          EXPECT_EQ(memcmp(a.corners, b.corners, sizeof a.corners), 0) << slot;
        }
      }
    }
  }

  SoftwareCanvas canvas{16, 16};
  SpriteDistort distort;
  Vector2 origin{50, 60};
  KivMotion tiny;   // "nod": looping, keys at 0 and 500 ms
  KivMotion stick;  // "idle" looping 0..800 ms; "wave" plays once, keys at 0, 250, 500 ms
};

TEST_F(PlayheadTest, EveryWayToAFrameGivesThePoseOfThatManyUpdates) {
  Playhead playhead;
  playhead.Bind(&stick, &distort, origin);
  ASSERT_TRUE(playhead.Select("", 1));  // wave: turns, fades and pushes corners
  EXPECT_EQ(playhead.cycleFrames(), 31);
  EXPECT_TRUE(playhead.cycleFound());

  for (int frame : {0, 1, 15, 16, 29, 30}) {
    SCOPED_TRACE(frame);
    playhead.Seek(frame);
    EXPECT_EQ(playhead.frame(), frame);
    ExpectSamePose(playhead.player, Played(stick, 1, frame + 1));
  }
  // Back from 16 replays to 15; on from 15 is one more update.
  playhead.Seek(16);
  playhead.StepBack();
  EXPECT_EQ(playhead.frame(), 15);
  ExpectSamePose(playhead.player, Played(stick, 1, 16));
  playhead.StepForward();
  ExpectSamePose(playhead.player, Played(stick, 1, 17));
  playhead.Advance();
  EXPECT_EQ(playhead.frame(), 17);
  ExpectSamePose(playhead.player, Played(stick, 1, 18));
}

TEST_F(PlayheadTest, MirrorFormAndSpeedReplayToTheirFrame) {
  Playhead playhead;
  playhead.Bind(&stick, &distort, origin);
  playhead.Select("", 1, 20);
  playhead.SetFlip(true);
  EXPECT_EQ(playhead.frame(), 20);
  ExpectSamePose(playhead.player, Played(stick, 1, 21, true));

  playhead.SetQuads(true);
  for (int32_t number = 0; number < stick.total_animations; ++number) {
    EXPECT_FALSE(stick.animations[static_cast<size_t>(number)].simpleDraw);
  }
  const KivPlayer quads = playhead.player;
  playhead.SetQuads(false);
  EXPECT_TRUE(stick.animations[1].simpleDraw);
  // Frame 20 has the arm fully opaque and turned: the form shows in its Final.
  EXPECT_FALSE(quads.finals[2].simpleDraw);
  EXPECT_TRUE(playhead.player.finals[2].simpleDraw);

  // Twice the speed keeps the clock: 21 updates at 1 are 10.5 at 2.
  playhead.SetFlip(false);
  playhead.SetSpeed(2.0f);
  EXPECT_EQ(playhead.frame(), 9);
  EXPECT_EQ(playhead.cycleFrames(), 15);
  ExpectSamePose(playhead.player, Played(stick, 1, 10, false, 2.0f));
}

// With the exact clock every frame is where an Actor stands after as many
// steps of 1000/60 ms at that speed: any number of keys passed in a step, a
// loop keeping what a step went past its end, bit for bit.
TEST_F(PlayheadTest, ExactClockShowsTheAnimationsTrueTimes) {
  struct Case {
    const char* animation;
    float speed;
    bool quads;
  };
  const Case cases[] = {
      {"idle", 1.0f, false}, {"idle", 4.0f, true},  {"idle", 13.0f, false},
      {"wave", 4.0f, true},  {"wave", 0.7f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.animation) + " at " + std::to_string(c.speed));
    Playhead playhead;
    playhead.Bind(&stick, &distort, origin);
    playhead.SetQuads(c.quads);
    playhead.SetSpeed(c.speed);
    playhead.SetExactClock(true);
    // A single file's names have no prefix.
    ASSERT_TRUE(playhead.Select("", stick.dictionary.at(c.animation)));
    Actor actor(stick, "");
    PlayOptions options;
    options.speed = c.speed;
    ASSERT_TRUE(actor.Play(c.animation, options));
    int ends = -1;
    actor.SetListener([&](const ActorEvent& e) {
      if (ends < 0 && (e.kind == ActorEvent::Kind::Loop || e.kind == ActorEvent::Kind::End)) {
        ends = 0;
      }
    });
    // Three plays of a loop, one frame into the next by Advance; the first
    // play's frames also by Seek.
    const int frames = 3 * playhead.cycleFrames() + 2;
    for (int frame = 0; frame < frames; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      actor.Update(16.666666f);
      if (ends == 0) {
        ends = frame + 1;
      }
      if (frame > 0) {
        playhead.Advance();
      }
      EXPECT_EQ(playhead.player.finished, actor.Finished());
      EXPECT_FLOAT_EQ(playhead.player.timer, actor.Time());
      for (int slot = 0; slot < actor.SlotCount(); ++slot) {
        const Final& a = actor.Finals()[static_cast<size_t>(slot)];
        const Final& b = playhead.player.finals[static_cast<size_t>(slot)];
        ASSERT_EQ(a.hidden, b.hidden) << slot;
        if (!a.hidden) {
          ASSERT_EQ(a.simpleDraw, b.simpleDraw) << slot;
          EXPECT_EQ(
              memcmp(a.simpleDraw ? &a.position : a.corners, b.simpleDraw ? &b.position : b.corners,
                     a.simpleDraw ? sizeof a.position : sizeof a.corners),
              0)
              << slot;
        }
      }
      if (HasFailure()) {
        return;
      }
    }
    EXPECT_EQ(playhead.cycleFrames(), ends);
    Playhead sought;
    sought.Bind(&stick, &distort, origin);
    sought.SetQuads(c.quads);
    sought.SetSpeed(c.speed);
    sought.SetExactClock(true);
    sought.Select("", playhead.animationNumber(), playhead.lastFrame() / 2);
    Playhead stepped = sought;
    stepped.Seek(0);
    while (stepped.frame() < sought.frame()) {
      stepped.StepForward();
    }
    ExpectSamePose(stepped.player, sought.player);
  }
}

TEST_F(PlayheadTest, LoopingPlaysGoRoundAndPlayOnceStopsAtTheEnds) {
  Playhead playhead;
  playhead.Bind(&tiny, &distort, origin);
  playhead.Select("", 0);
  ASSERT_EQ(playhead.cycleFrames(), 31);
  EXPECT_EQ(playhead.keyFrames(), (std::vector<int>{0, 30}));

  playhead.StepBack();
  EXPECT_EQ(playhead.frame(), 30);
  ExpectSamePose(playhead.player, Played(tiny, 0, 31));
  // Playing on from the wrap is a fresh start: the same pose as frame 0.
  playhead.Advance();
  EXPECT_EQ(playhead.frame(), 0);
  ExpectSamePose(playhead.player, Played(tiny, 0, 1));
  playhead.Seek(30);
  playhead.StepForward();
  EXPECT_EQ(playhead.frame(), 0);

  playhead.Bind(&stick, &distort, origin);
  playhead.Select("", 1);
  // The 15th update's clock, 250.00003 ms, passes key 1.
  EXPECT_EQ(playhead.keyFrames(), (std::vector<int>{0, 14, 30}));
  playhead.StepBack();
  EXPECT_EQ(playhead.frame(), 0);
  playhead.Seek(1000);
  EXPECT_EQ(playhead.frame(), 30);
  EXPECT_TRUE(playhead.atEnd());
  playhead.StepForward();
  playhead.Advance();
  EXPECT_EQ(playhead.frame(), 30);
  ExpectSamePose(playhead.player, Played(stick, 1, 31));
}

TEST_F(PlayheadTest, PoseAtAKeyTakesTheKeysOwnValues) {
  Playhead playhead;
  playhead.Bind(&tiny, &distort, origin);
  playhead.Select("", 0, 12);
  // The head (slot 1) turns from 0 to 0.25 radians between the keys.
  EXPECT_EQ(playhead.PoseAtKey(0).finals[1].rotation, 0.0f);
  EXPECT_EQ(playhead.PoseAtKey(1).finals[1].rotation, 0.25f);
  EXPECT_FALSE(playhead.PoseAtKey(2).playing);
  // The pose shown is not touched.
  ExpectSamePose(playhead.player, Played(tiny, 0, 13));
  EXPECT_FLOAT_EQ(playhead.fraction(), 13 * 16.666666f / 500);
}

TEST_F(PlayheadTest, StatusCountsFramesFromZeroAndSaysWhenAPlayHasFinished) {
  Playhead playhead;
  EXPECT_EQ(playhead.Status(), "");
  playhead.Bind(&stick, &distort, origin);
  playhead.Select("", 1, 2);  // wave, once: frames 0 to 30
  EXPECT_EQ(playhead.Status(),
            "frame 2 (0 to 30)   clock 50.00 ms   keys 0 to 1   t 0.2000   plays once");
  // At the end the clock is past the last key, which the pose holds.
  playhead.Seek(30);
  EXPECT_TRUE(playhead.player.finished);
  EXPECT_EQ(playhead.Status(),
            "frame 30 (0 to 30)   clock 516.67 ms   finished: holds key 2, the last");

  playhead.Bind(&tiny, &distort, origin);
  playhead.Select("", 0, 0);
  EXPECT_EQ(playhead.Status(),
            "frame 0 (0 to 30)   clock 16.67 ms   keys 0 to 1   t 0.0333   looping");
}

TEST_F(PlayheadTest, OnlyAnimationsInUseCanBeSelected) {
  Playhead playhead;
  EXPECT_FALSE(playhead.Select("", 0));  // nothing bound
  playhead.Bind(&tiny, &distort, origin);
  EXPECT_FALSE(playhead.Select("", 1));
  EXPECT_FALSE(playhead.Select("", -1));
  EXPECT_FALSE(playhead.selected());
  playhead.StepForward();  // nothing to step
  EXPECT_FALSE(playhead.player.playing);
}

}  // namespace
