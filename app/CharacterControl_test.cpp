/*
 * Drives the keyboard control against a real player and a small hand-built motion, with an array
 * standing in for SDL's keyboard state. Each test holds or releases keys, runs whole frames in the
 * demo's order and then reads the player and the control. The expected floats are compared
 * exactly, so they depend on the order and number of the additions in the code.
 */
#include "app/CharacterControl.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/render/SpriteDistort.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// A one-part rig with looping "idle" and "walk" and a play-once "blink",
// each of two keys 1000 ms apart, under the prefix KivSheet.
class CharacterControlTest : public testing::Test {
 protected:
  void SetUp() override {
    motion.part_count = 1;
    motion.max_rig_parts = 1;
    motion.parts.resize(1);
    const char* names[] = {"idle", "walk", "blink"};
    // The dictionary maps prefix plus name to the index in animations, so "KivSheetwalk" gives 1.
    // The player is initialised with the same prefix, which lets PlayAnimation take the bare name.
    for (int i = 0; i < 3; ++i) {
      KivAnimation animation;
      animation.name = names[i];
      animation.keyCount = 2;
      animation.looping = i != 2;
      animation.keyTimes = {0, 1000};
      animation.keys.assign(1, std::vector<Key>(2));
      animation.firstPart = 0;
      animation.endPart = 1;
      motion.animations.push_back(animation);
      motion.dictionary[std::string("KivSheet") + names[i]] = i;
    }
    motion.total_animations = 3;
    player.Init("KivSheet", Vector2(0, 0), &motion, &distort);
    control.characterPosition = Vector2(492, 354);
    keys.fill(0);
  }

  // One frame of the demo's control: speed and walking, then selection and
  // the update.
  void Frame() {
    // Selection reads the state and position that this call sets, so swapping the two would show a
    // key press one frame late.
    control.controlSpeedAndWalking(keys.data(), player, rescale);
    control.selectAndUpdate(keys.data(), player);
  }
  void Hold(SDL_Scancode key) { keys[key] = 1; }
  void Release(SDL_Scancode key) { keys[key] = 0; }
  int Index(const char* name) { return motion.dictionary[std::string("KivSheet") + name]; }

  KivMotion motion;
  SpriteDistort distort;
  KivPlayer player;
  CharacterControl control;
  Vector2 rescale{1.1008f, 1.1008f};
  std::array<Uint8, SDL_NUM_SCANCODES> keys{};
};

TEST_F(CharacterControlTest, WRaisesPlaySpeedToJustAboveTwoAndStops) {
  Hold(SDL_SCANCODE_W);
  for (int frame = 0; frame < 10; ++frame) {
    Frame();
  }
  // Ten rounded additions of 0.1f to 1.0f end just above 2, so the "< 2.0f" check fails and the
  // next five frames change nothing.
  EXPECT_EQ(player.playSpeed, 2.0000002f);
  for (int frame = 0; frame < 5; ++frame) {
    Frame();
  }
  EXPECT_EQ(player.playSpeed, 2.0000002f);
}

TEST_F(CharacterControlTest, QLowersPlaySpeedToJustBelowPointFourAndStops) {
  Hold(SDL_SCANCODE_Q);
  for (int frame = 0; frame < 6; ++frame) {
    Frame();
  }
  // After five steps the speed is still about 0.5 and passes the "> 0.4f" check; the sixth takes
  // it just below 0.4, where the check stops it.
  EXPECT_EQ(player.playSpeed, 0.39999992f);
  Frame();
  EXPECT_EQ(player.playSpeed, 0.39999992f);
}

TEST_F(CharacterControlTest, FirstFramePlaysIdle) {
  // Starting "walk" by hand makes sure that "idle" comes from the frame itself: previousState is
  // still 0, which differs from STANDING.
  player.PlayAnimation("walk", false);
  Frame();
  EXPECT_EQ(player.animationIndex, Index("idle"));
  EXPECT_TRUE(player.playing);
  EXPECT_EQ(control.previousState, STANDING);
}

TEST_F(CharacterControlTest, ArrowsWalkAndTurn) {
  struct Case {
    const char* name;
    bool left, right;
    float dx;
    bool facingRight;
  };
  // About 3.63 pixels at play speed 1, built from the same float factors as the code so that the
  // exact comparison holds.
  const float step = 3.3f * 1.1008f * 1.0f;
  const Case cases[] = {
      {"right", false, true, step, true},
      {"left", true, false, -step, false},
      {"both: right wins", true, true, step, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keys.fill(0);
    keys[SDL_SCANCODE_LEFT] = c.left;
    keys[SDL_SCANCODE_RIGHT] = c.right;
    // Without this reset the later cases would still have WALKING as previous state, and the frame
    // would not call PlayAnimation for them.
    control.previousState = STANDING;
    control.characterPosition = Vector2(492, 354);
    Frame();
    EXPECT_EQ(control.state, WALKING);
    EXPECT_EQ(control.characterPosition.x, 492.0f + c.dx);
    EXPECT_EQ(control.characterPosition.y, 354.0f);
    EXPECT_EQ(control.facingRight, c.facingRight);
    EXPECT_EQ(player.flip, c.facingRight);
    EXPECT_EQ(player.animationIndex, Index("walk"));
    EXPECT_EQ(player.position, control.characterPosition);
  }
}

TEST_F(CharacterControlTest, WalkingStepFollowsPlaySpeed) {
  // Neither Q nor W is held, so the speed stays at 2 and the step doubles to about 7.27 pixels.
  player.playSpeed = 2.0f;
  Hold(SDL_SCANCODE_RIGHT);
  Frame();
  EXPECT_EQ(control.characterPosition.x, 492.0f + 3.3f * 1.1008f * 2.0f);
}

TEST_F(CharacterControlTest, ReleasingTheArrowsPlaysIdleInTheSameFrame) {
  Hold(SDL_SCANCODE_RIGHT);
  Frame();
  Frame();
  EXPECT_EQ(player.animationIndex, Index("walk"));
  Release(SDL_SCANCODE_RIGHT);
  Frame();
  EXPECT_EQ(control.state, STANDING);
  EXPECT_EQ(player.animationIndex, Index("idle"));
  // Turning shows at once: the facing stays as it was when standing.
  EXPECT_TRUE(player.flip);
}

TEST_F(CharacterControlTest, HoldingBRestartsBlinkEveryFrame) {
  Frame();
  Hold(SDL_SCANCODE_B);
  const float oneStep = 1.0f * 1.0f * 16.666666f;
  for (int frame = 0; frame < 5; ++frame) {
    Frame();
    EXPECT_EQ(player.animationIndex, Index("blink"));
    // Each frame restarts the blink and then advances it by one update, so the timer stays at one
    // step instead of adding up.
    EXPECT_EQ(player.timer, oneStep) << "frame " << frame;
    EXPECT_EQ(player.key1, 0);
  }
  EXPECT_EQ(control.state, STANDING);
  // Releasing B lets the blink run on; nothing selects idle until the
  // movement state changes.
  Release(SDL_SCANCODE_B);
  Frame();
  EXPECT_EQ(player.animationIndex, Index("blink"));
  // With B up, nothing restarts the animation, and this update adds a second step to the timer.
  EXPECT_EQ(player.timer, oneStep + oneStep);
}

}  // namespace
