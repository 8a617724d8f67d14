// Tests of KivPlayer: the clock and key pair, the pose of one slot, selection,
// and drawing a pose on SDL's software renderer with small hand-made sheets.
//
// Motions are built by filling their tables directly: a few parts, a few
// animations under the prefix "Sheet", every key of a slot drawing the part
// of the same number with the slot's own number as its order.
#include "kivmotion/playback/KivPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/render/internal/SpriteDistortState.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// Stands in front of each name AddAnimation puts in the dictionary and is passed to Init as the
// sheet name, so "walk" is stored as "Sheetwalk" and PlayAnimation("walk") finds it.
const std::string kPrefix = "Sheet";
// Compared as the whole captured console text, line breaks included, so it must match the lookup's
// message character for character.
const char* const kNotFound = "\nAnimation not found in dictionary.\n";
// The same text as the warning KivPlayer::Update logs. If one changes, the other has to change
// with it.
const char* const kTimerDiagnostic = "Error: somehow timer is less than t1 - check code for bugs\n";

// A part whose picture is rect, with its pivot at pivot from the picture's
// top-left corner and the given size at the load scale.
SpritePart MakePart(SDL_Rect rect, Vector2 pivot, Vector2 size) {
  // Corners run clockwise from the top left and are measured from the pivot. Pivot (5, 4) and size
  // (20, 10) give (-5, -4), (15, -4), (15, 6) and (-5, 6). The size may differ from rect, which
  // only selects the picture.
  SpritePart part;
  part.rect = rect;
  part.pivot = pivot;
  part.size = size;
  part.localPoints[0] = Vector2(-pivot.x, -pivot.y);
  part.localPoints[1] = Vector2(size.x - pivot.x, -pivot.y);
  part.localPoints[2] = Vector2(size.x - pivot.x, size.y - pivot.y);
  part.localPoints[3] = Vector2(-pivot.x, size.y - pivot.y);
  return part;
}

// Keeps part_count in step with the table. Add the parts before the animations that use them:
// AddAnimation makes one key track per part that exists at that moment.
void AddPart(KivMotion& motion, SDL_Rect rect, Vector2 pivot, Vector2 size) {
  motion.parts.push_back(MakePart(rect, pivot, size));
  motion.part_count = static_cast<int32_t>(motion.parts.size());
}

// Adds an animation of `slots` slots with one key per time; every key is
// active, opaque, unscaled and unturned at (0, 0). Returns its number.
int AddAnimation(KivMotion& motion, const std::string& name, std::vector<int32_t> times,
                 bool looping, int slots) {
  // The animation gets a track for every part, while slots only sets endPart and through it the
  // player's slotCount. Keep slots at or below the part count, since Update reads one track per
  // slot.
  KivAnimation animation;
  animation.name = name;
  animation.keyCount = static_cast<int32_t>(times.size());
  animation.keyTimes = times;
  animation.looping = looping;
  animation.firstPart = 0;
  animation.endPart = slots;
  animation.keys.resize(static_cast<size_t>(motion.part_count));
  for (int slot = 0; slot < motion.part_count; ++slot) {
    for (size_t k = 0; k < times.size(); ++k) {
      Key key;
      key.part = slot;
      key.order = slot;
      key.scale = Vector2(1, 1);
      key.alpha = 1;
      key.active = true;
      animation.keys[static_cast<size_t>(slot)].push_back(key);
    }
  }
  const int number = static_cast<int>(motion.animations.size());
  motion.animations.push_back(animation);
  // Init and PlayAnimation treat only numbers below total_animations as in use, so the count has
  // to follow the push.
  motion.total_animations = number + 1;
  motion.dictionary[kPrefix + name] = number;
  // The maximum only grows. Init sizes finals from it, so a player has to be bound after the
  // animation is added, or its finals may be too short for the new slots.
  if (slots > motion.max_rig_parts) {
    motion.max_rig_parts = slots;
  }
  return number;
}

Key& KeyOf(KivMotion& motion, int animation, int slot, int key) {
  // The reference points into the motion's nested vectors. Do not hold it across another
  // AddAnimation, which may move the animations.
  return motion.animations[static_cast<size_t>(animation)]
      .keys[static_cast<size_t>(slot)][static_cast<size_t>(key)];
}

void UpdateTimes(KivPlayer& player, int count) {
  // Each step is 16.666666 ms at unit speed, so 3 updates come to about 50 ms and 60 to about a
  // second.
  for (int i = 0; i < count; ++i) {
    player.Update();
  }
}

// ---------------------------------------------------------------------------
// Clock, keys and the pose of one slot (no drawing, so no SDL)
// ---------------------------------------------------------------------------

class PlayerUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    // Pivots at the top-left corner: a rectangle's position is its pivot's.
    for (int i = 0; i < 3; ++i) {
      // Three parts limit the animations built on this fixture to three slots, unless a test adds
      // parts of its own.
      AddPart(motion, SDL_Rect{0, 0, 2, 2}, Vector2(0, 0), Vector2(2, 2));
    }
  }
  // Binds the player and selects the animation, which plays in the quad form
  // wherever its opacity allows when quads is true.
  void Play(int animation, bool flip = false, bool quads = false) {
    // Init has to come first: it marks every animation in use for rectangles and would undo the
    // quad mark set on the next line. It also puts playSpeed back to 1, so tests that change the
    // speed do so after Play.
    player.Init(kPrefix, Vector2(0, 0), &motion, &distort);
    motion.animations[static_cast<size_t>(animation)].simpleDraw = !quads;
    player.PlayAnimation(motion.animations[static_cast<size_t>(animation)].name, flip);
  }

  // The player points at the motion and the renderer without owning them. Declared last, it is
  // destroyed before both.
  KivMotion motion;
  SpriteDistort distort;
  KivPlayer player;
};

// Sixty rounded steps add up to 1000.0005, just past the key at 1000. The looping case drops the
// overshoot and restarts at 0. The play-once case ends with both keys at 1, where the span is zero
// and the tiny replacement span makes the fraction run past 1, but two identical keys still
// interpolate to (100, 200).
TEST_F(PlayerUpdateTest, TwoKeyClockReachesTheMidpointAndTheLastKey) {
  struct Case {
    const char* name;
    bool looping;
    float timerAfter60;
    bool finished;
    Vector2 poseAfter60;
  };
  const Case cases[] = {
      {"looping wraps to its first pose", true, 0.0f, false, Vector2(0, 0)},
      {"play-once stops on its last key", false, 1000.0005f, true, Vector2(100, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivMotion twoKeys;
    AddPart(twoKeys, SDL_Rect{0, 0, 2, 2}, Vector2(0, 0), Vector2(2, 2));
    AddAnimation(twoKeys, "walk", {0, 1000}, c.looping, 1);
    KeyOf(twoKeys, 0, 0, 1).position = Vector2(100, 200);
    KeyOf(twoKeys, 0, 0, 1).rotation = 2.0f;
    player.Init(kPrefix, Vector2(0, 0), &twoKeys, &distort);
    player.PlayAnimation("walk", false);
    ConsoleCapture console;

    // Thirty single-precision steps stop a little short of 500, which is why the pose is expected
    // just under the midpoint and not on it.
    UpdateTimes(player, 30);
    EXPECT_EQ(player.timer, 499.99988f);
    // This reference stays good through the later updates because Update writes into finals
    // without resizing it.
    const Final& f = player.finals[0];
    EXPECT_LT(f.position.x, 50.0f);
    EXPECT_GT(f.position.x, 49.999f);
    EXPECT_LT(f.position.y, 100.0f);
    EXPECT_LT(f.rotation, 1.0f);

    UpdateTimes(player, 30);
    EXPECT_EQ(player.timer, c.timerAfter60);
    EXPECT_EQ(player.finished, c.finished);
    EXPECT_EQ(f.position, c.poseAfter60);
    EXPECT_EQ(f.rotation, c.looping ? 0.0f : 2.0f);

    // Further updates must return early once finished is set: the timer stays at 1000.0005 and the
    // key pair at 1, 1.
    UpdateTimes(player, 5);
    if (c.finished) {
      EXPECT_EQ(player.timer, c.timerAfter60);
      EXPECT_EQ(f.position, c.poseAfter60);
      EXPECT_EQ(player.key1, 1);
      EXPECT_EQ(player.key2, 1);
    }
    EXPECT_EQ(console.Take(), "");
  }
}

// The clock starts at 0 although the first key is at 100, so t1 is greater than timer and Update
// warns on each step until the key is reached. Six steps give 16.67 up to 99.99999, hence six
// messages.
TEST_F(PlayerUpdateTest, FirstKeyAfterZeroPrintsUntilTheClockReachesIt) {
  AddAnimation(motion, "late", {100, 1000}, true, 1);
  Play(0);
  ConsoleCapture console;
  // The sixth update leaves the clock at 99.99999.
  UpdateTimes(player, 6);
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    expected += kTimerDiagnostic;
  }
  EXPECT_EQ(console.Take(), expected);
  ConsoleCapture later;
  // Steps seven to nine put the clock at about 116.7, 133.3 and 150, past the first key, so
  // nothing more may be printed.
  UpdateTimes(player, 3);
  EXPECT_EQ(later.Take(), "");
}

TEST_F(PlayerUpdateTest, ZeroSpeedFreezesThePose) {
  struct Case {
    const char* name;
    float playSpeed;
    float animationSpeed;
  };
  // The step is playSpeed * speed * milliseconds, so either factor at 0 makes it 0, and adding 0
  // leaves the timer exactly as it was.
  const Case cases[] = {{"play speed 0", 0.0f, 1.0f}, {"animation speed 0", 1.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivMotion still;
    AddPart(still, SDL_Rect{0, 0, 2, 2}, Vector2(0, 0), Vector2(2, 2));
    AddAnimation(still, "sway", {0, 100}, true, 1);
    KeyOf(still, 0, 0, 1).position = Vector2(100, 0);
    player.Init(kPrefix, Vector2(0, 0), &still, &distort);
    player.PlayAnimation("sway", false);
    // Moves to about 50 ms first, so that a frozen pose can be told from one that was reset to the
    // first key.
    UpdateTimes(player, 3);
    player.playSpeed = c.playSpeed;
    // Update reads both speeds from the player and the motion on each call, so a change takes
    // effect without selecting the animation again.
    still.animations[0].speed = c.animationSpeed;
    const float timer = player.timer;
    const Vector2 pose = player.finals[0].position;
    UpdateTimes(player, 10);
    EXPECT_EQ(player.timer, timer);
    EXPECT_EQ(player.finals[0].position, pose);
  }
}

// Keys 1 and 2 share the time 10, which makes the span between them zero. Update replaces it with
// a tiny span instead of dividing by zero, and the pair is left behind on the next step.
TEST_F(PlayerUpdateTest, EqualKeyTimesUseATinySpanForOneUpdate) {
  AddAnimation(motion, "snap", {0, 10, 10, 1000}, true, 1);
  // Only x differs between keys 1 and 2, so x shows the huge fraction directly: (1 - 0) * t + 0 =
  // t. Key 3 repeats x = 1, so the next pair gives 1 at any fraction.
  KeyOf(motion, 0, 0, 2).position = Vector2(1, 0);
  KeyOf(motion, 0, 0, 3).position = Vector2(1, 0);
  // y is 7 in all four keys. A zero difference times even a huge fraction adds nothing, so y must
  // stay exactly 7.
  for (int k = 0; k < 4; ++k) {
    KeyOf(motion, 0, 0, k).position.y = 7;
  }
  Play(0);
  ConsoleCapture console;
  player.Update();  // 16.67 ms: keys 1 and 2, both at 10 ms
  EXPECT_EQ(player.key1, 1);
  EXPECT_EQ(player.key2, 2);
  // t = 6.666666 / 0.0001: far beyond the second key, yet equal values hold.
  EXPECT_EQ(player.finals[0].position.x, (16.666666f - 10.0f) / 0.0001f);
  EXPECT_EQ(player.finals[0].position.y, 7.0f);
  player.Update();  // the keys move on to 2 and 3
  EXPECT_EQ(player.key1, 2);
  EXPECT_EQ(player.key2, 3);
  EXPECT_EQ(player.finals[0].position.x, 1.0f);
  EXPECT_EQ(console.Take(), "");
}

// One update advances the pair by a single key, however far the clock has jumped. At 50 ms a step
// the clock is past all five keys after the first update, yet the last key is reached only on the
// fourth.
TEST_F(PlayerUpdateTest, KeysMoveOnByOneKeyPerUpdate) {
  AddAnimation(motion, "rush", {0, 10, 20, 30, 40}, false, 1);
  // Each key's x equals its time in milliseconds, so the pose can be read as the time it stands
  // for.
  for (int k = 0; k < 5; ++k) {
    KeyOf(motion, 0, 0, k).position = Vector2(static_cast<float>(k * 10), 0);
  }
  Play(0);
  player.playSpeed = 3.0f;  // 50 ms per update
  player.Update();
  EXPECT_EQ(player.key1, 1);
  EXPECT_EQ(player.key2, 2);
  // The fraction runs past 1 while the keys catch up: (50 - 10) / 10.
  EXPECT_FLOAT_EQ(player.finals[0].position.x, 50.0f);
  player.Update();
  EXPECT_EQ(player.key1, 2);
  EXPECT_EQ(player.key2, 3);
  EXPECT_FALSE(player.finished);
  // The third update gives the pair 3, 4. The fourth would move key2 to 5, which equals keyCount,
  // so it is held at 4 and the animation finishes with both keys on the last one.
  UpdateTimes(player, 2);
  EXPECT_TRUE(player.finished);
  EXPECT_EQ(player.key1, 4);
  EXPECT_EQ(player.key2, 4);
  EXPECT_EQ(player.finals[0].position.x, 40.0f);
}

// A 144 Hz frame: 6.944444 ms three times is, in single precision,
// 6.9444442, 13.888888 and 20.833332; the third passes the key at 20 ms.
TEST_F(PlayerUpdateTest, UpdateByMillisecondsFollowsTheClockFormula) {
  AddAnimation(motion, "step", {0, 20, 1000}, true, 1);
  // The first two keys have x equal to their time, so x follows the timer exactly until the clock
  // passes 20.
  KeyOf(motion, 0, 0, 1).position = Vector2(20, 0);
  KeyOf(motion, 0, 0, 2).position = Vector2(1000, 0);
  Play(0);
  player.Update(6.944444f);
  EXPECT_EQ(player.timer, 6.9444442f);
  player.Update(6.944444f);
  EXPECT_EQ(player.timer, 13.888888f);
  EXPECT_EQ(player.key1, 0);
  EXPECT_EQ(player.finals[0].position.x, 13.888888f);
  player.Update(6.944444f);
  EXPECT_EQ(player.timer, 20.833332f);
  EXPECT_EQ(player.key1, 1);
  EXPECT_EQ(player.key2, 2);
  // Lerp(20, 1000, (20.833332 - 20) / 980)
  EXPECT_EQ(player.finals[0].position.x, 980.0f * ((20.833332f - 20.0f) / 980.0f) + 20.0f);

  // Play speed and the animation's speed multiply the step, in that order.
  Play(0);
  // Set after Play, whose Init puts playSpeed back to 1. Then (1.5 * 0.8) * 6.944444 is about
  // 8.333333 ms a step, and three steps make 25.
  player.playSpeed = 1.5f;
  motion.animations[0].speed = 0.8f;
  for (int i = 0; i < 3; ++i) {
    player.Update(6.944444f);
  }
  EXPECT_EQ(player.timer, 25.0f);
}

TEST_F(PlayerUpdateTest, StepThatIsNegativeOrNotANumberLeavesTheClock) {
  AddAnimation(motion, "sway", {0, 100}, true, 1);
  KeyOf(motion, 0, 0, 1).position = Vector2(100, 0);
  // Update counts each of these steps as 0 but still poses the slots, so timer and pose must both
  // read 10 after it.
  const float steps[] = {-5.0f, std::nanf(""), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
  for (float step : steps) {
    SCOPED_TRACE(step);
    Play(0);
    player.Update(10.0f);
    ConsoleCapture console;
    player.Update(step);
    EXPECT_EQ(player.timer, 10.0f);
    EXPECT_EQ(player.finals[0].position.x, 10.0f);
    // A NaN added to the timer would stay there through later additions. Reaching exactly 20 with
    // the next good step shows that it never got in.
    player.Update(10.0f);
    EXPECT_EQ(player.timer, 20.0f);
    EXPECT_EQ(console.Take(), "");
  }
}

// Everything an update writes, compared bit for bit.
void ExpectSamePose(const KivPlayer& a, const KivPlayer& b) {
  // Compares bit patterns, because == would accept 0 against -0 and reject two identical NaNs. The
  // ASSERT macros only leave this helper when they fail; the calling test goes on.
  auto bits = [](float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
  };
  ASSERT_EQ(bits(a.timer), bits(b.timer));
  ASSERT_EQ(a.key1, b.key1);
  ASSERT_EQ(a.key2, b.key2);
  ASSERT_EQ(a.finished, b.finished);
  for (int i = 0; i < a.slotCount; ++i) {
    const Final& f = a.finals[static_cast<size_t>(i)];
    const Final& g = b.finals[static_cast<size_t>(i)];
    // Checked for hidden records too, because Draw reads the order of every slot, shown or not.
    // The remaining fields of a hidden record are not drawn and are skipped below.
    ASSERT_EQ(f.order, g.order);
    ASSERT_EQ(f.hidden, g.hidden);
    if (f.hidden) {
      continue;
    }
    ASSERT_EQ(f.part, g.part);
    ASSERT_EQ(bits(f.alpha), bits(g.alpha));
    ASSERT_EQ(f.simpleDraw, g.simpleDraw);
    const Vector2* fv[] = {&f.position,   &f.scale,      &f.center,    &f.corners[0],
                           &f.corners[1], &f.corners[2], &f.corners[3]};
    const Vector2* gv[] = {&g.position,   &g.scale,      &g.center,    &g.corners[0],
                           &g.corners[1], &g.corners[2], &g.corners[3]};
    // The seven vectors are position, scale, centre and the four corners. The number in a failure
    // message counts in that order from 0.
    for (size_t v = 0; v < 7; ++v) {
      ASSERT_EQ(bits(fv[v]->x), bits(gv[v]->x)) << "slot " << i << " vector " << v;
      ASSERT_EQ(bits(fv[v]->y), bits(gv[v]->y)) << "slot " << i << " vector " << v;
    }
    ASSERT_EQ(bits(f.rotation), bits(g.rotation));
  }
}

// Random key times (some equal, some starting late), speeds, loops, both
// drawing forms, mirroring and every channel of every key.
TEST_F(PlayerUpdateTest, UpdateIsUpdateBySixtiethOfASecondBitForBit) {
  // The seed is fixed so that a failing animation comes up again on the next run with the same
  // library.
  std::mt19937 random(20240611);
  auto uniform = [&random](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
  };
  // Hides the fixture's motion of the same name, so the three parts from SetUp play no role in
  // this test.
  KivMotion motion;
  for (int i = 0; i < 4; ++i) {
    AddPart(motion, SDL_Rect{0, 0, 8, 8}, Vector2(uniform(-4, 4), uniform(-4, 4)),
            Vector2(uniform(1, 20), uniform(1, 20)));
  }
  for (int n = 0; n < 40; ++n) {
    std::vector<int32_t> times;
    // About one animation in four draws a start time of 0 to 49 ms, and the gaps added below are 0
    // to 119 ms. Times therefore never decrease, but neighbours can be equal, which exercises the
    // replacement span.
    int32_t time = random() % 4 == 0 ? static_cast<int32_t>(random() % 50) : 0;
    const int keys = 2 + static_cast<int>(random() % 6);
    for (int k = 0; k < keys; ++k) {
      times.push_back(time);
      time += static_cast<int32_t>(random() % 120);
    }
    const int number = AddAnimation(motion, "a" + std::to_string(n), times, random() % 2 == 0, 4);
    KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
    animation.speed = uniform(0.1f, 3.0f);
    animation.offset = Vector2(uniform(-50, 50), uniform(-50, 50));
    for (int slot = 0; slot < 4; ++slot) {
      for (int k = 0; k < keys; ++k) {
        Key& key = KeyOf(motion, number, slot, k);
        key.active = random() % 8 != 0;
        key.order = static_cast<int>(random() % 4);
        key.position = Vector2(uniform(-300, 300), uniform(-300, 300));
        // An exact zero is given its own chance, as a random draw from -7 to 7 would hardly ever
        // hit it and the unturned corners would go untested.
        key.rotation = random() % 5 == 0 ? 0.0f : uniform(-7, 7);
        key.scale = Vector2(uniform(-2, 2), uniform(-2, 2));
        // The range runs past both ends on purpose: it covers hidden slots, rectangles, quads and
        // values above 1 that are stored as 1.
        key.alpha = uniform(-0.2f, 1.3f);
        for (Vector2& offset : key.vertexOffsets) {
          offset = random() % 2 == 0 ? Vector2(0, 0) : Vector2(uniform(-9, 9), uniform(-9, 9));
        }
      }
    }
  }
  KivPlayer byDefault;
  KivPlayer byMilliseconds;
  ConsoleCapture console;  // late first keys print their diagnostic
  for (int n = 0; n < motion.total_animations; ++n) {
    SCOPED_TRACE(n);
    const std::string name = "a" + std::to_string(n);
    const bool flip = n % 3 == 0;
    // Both players are bound before the drawing mark is set, since either Init would set it back
    // to rectangles. They can share the motion because Update only reads it.
    byDefault.Init(kPrefix, Vector2(0, 0), &motion, &distort);
    byMilliseconds.Init(kPrefix, Vector2(0, 0), &motion, &distort);
    motion.animations[static_cast<size_t>(n)].simpleDraw = n % 2 == 0;
    const float playSpeed = uniform(0.0f, 2.5f);
    for (KivPlayer* player : {&byDefault, &byMilliseconds}) {
      player->playSpeed = playSpeed;
      player->PlayAnimation(name, flip);
    }
    // At unit speed 90 frames cover about 1500 ms, beyond the latest possible last key at 49 + 6 *
    // 119 = 763 ms, so loops and finishes are compared as well.
    for (int frame = 0; frame < 90; ++frame) {
      byDefault.Update();
      byMilliseconds.Update(16.666666f);
      ExpectSamePose(byDefault, byMilliseconds);
    }
  }
}

TEST_F(PlayerUpdateTest, OpacityDecidesVisibilityAndDrawingForm) {
  struct Case {
    const char* name;
    float alpha;
    bool hidden;
    bool simpleDraw;
    float stored;
  };
  // Columns are name, alpha, hidden, simpleDraw and the stored alpha. As a double, 0.88f is about
  // 0.879999995 and so not above 0.88, while 0.8800001f is.
  const Case cases[] = {
      {"0.015 is cut", 0.015f, true, false, 0.015f},
      {"0.02 is shown", 0.02f, false, true, 0.02f},
      {"0.5 takes the rectangle", 0.5f, false, true, 0.5f},
      {"0.88 is not above 0.88 in double", 0.88f, false, true, 0.88f},
      {"just above 0.88 takes the quad", 0.8800001f, false, false, 0.8800001f},
      {"above 1 is stored as 1", 1.5f, false, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivMotion faded;
    AddPart(faded, SDL_Rect{0, 0, 2, 2}, Vector2(0, 0), Vector2(2, 2));
    AddAnimation(faded, "fade", {0, 100}, true, 1);
    // Both keys hold the same alpha, so the interpolated value is that alpha wherever the clock
    // stands.
    KeyOf(faded, 0, 0, 0).alpha = c.alpha;
    KeyOf(faded, 0, 0, 1).alpha = c.alpha;
    player.Init(kPrefix, Vector2(0, 0), &faded, &distort);
    // Marked for quads after Init, so that opacity alone decides between the two forms.
    faded.animations[0].simpleDraw = false;
    player.PlayAnimation("fade", false);
    player.Update();
    const Final& f = player.finals[0];
    EXPECT_EQ(f.hidden, c.hidden);
    EXPECT_EQ(f.alpha, c.stored);
    // A hidden slot is never drawn, so its drawing form is left unchecked and the value in the
    // first case carries no meaning.
    if (!c.hidden) {
      EXPECT_EQ(f.simpleDraw, c.simpleDraw);
    }
  }
}

// Draw takes entry i of its sequence from finals[i].order even when record i is hidden. Here slot
// 0 carries the entry that names slot 1. If hiding skipped the order, both entries would name slot
// 0 and the visible slot 1 would never be drawn.
TEST_F(PlayerUpdateTest, InactiveFirstKeyHidesTheSlotButSetsItsOrder) {
  AddAnimation(motion, "blink", {0, 100}, true, 2);
  KeyOf(motion, 0, 0, 0).active = false;
  KeyOf(motion, 0, 0, 0).order = 1;
  KeyOf(motion, 0, 1, 0).order = 0;
  Play(0);
  player.Update();
  EXPECT_TRUE(player.finals[0].hidden);
  EXPECT_EQ(player.finals[0].order, 1);
  EXPECT_FALSE(player.finals[1].hidden);
  EXPECT_EQ(player.finals[1].order, 0);
}

TEST_F(PlayerUpdateTest, RectangleFormPlacesThePictureAroundItsPivot) {
  struct Case {
    const char* name;
    bool flip;
    Vector2 position;
    Vector2 center;
    float rotation;
  };
  // Key at (100, 50), scale (2, 3), rotation 0.5, animation offset (7, -3);
  // the part spans -5 .. 15 across and -4 .. 6 down around its pivot.
  const Case cases[] = {
      {"as drawn", false, Vector2(97, 35), Vector2(10, 12), 0.5f},
      {"mirrored", true, Vector2(-123, 35), Vector2(30, 12), -0.5f},
  };
  motion.parts[0] = MakePart(SDL_Rect{0, 0, 20, 10}, Vector2(5, 4), Vector2(20, 10));
  AddAnimation(motion, "stand", {0, 100}, true, 1);
  for (int k = 0; k < 2; ++k) {
    Key& key = KeyOf(motion, 0, 0, k);
    key.position = Vector2(100, 50);
    key.scale = Vector2(2, 3);
    key.rotation = 0.5f;
    // The rectangle form takes no notice of corner offsets. This large one would show up in the
    // expected positions if it were used.
    key.vertexOffsets[0] = Vector2(9, 9);
  }
  motion.animations[0].offset = Vector2(7, -3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Play(0, c.flip);
    player.Update();
    const Final& f = player.finals[0];
    EXPECT_TRUE(f.simpleDraw);
    EXPECT_EQ(f.position, c.position);
    EXPECT_EQ(f.center, c.center);
    EXPECT_EQ(f.scale, Vector2(2, 3));
    EXPECT_EQ(f.rotation, c.rotation);
    EXPECT_EQ(f.part, 0);
  }
}

TEST_F(PlayerUpdateTest, QuadFormTurnsScalesOffsetsAndMirrorsTheCorners) {
  struct Case {
    const char* name;
    float rotation;
    bool flip;
    Vector2 corners[4];
  };
  // Pivot at (100, 50), scale (2, 3), animation offset (7, -3): the scaled
  // local points (-10, -12), (30, -12), (30, 18), (-10, 18) about (107, 47).
  // Corner offsets, added after turning: (1, 2), halfway from (0, 0) to
  // (6, -4), none, and (-4, 6).
  const Case cases[] = {
      {"unturned", 0.0f, false, {{98, 37}, {140, 33}, {137, 65}, {93, 71}}},
      {"unturned, negative zero", -0.0f, false, {{98, 37}, {140, 33}, {137, 65}, {93, 71}}},
      {"unturned, mirrored", 0.0f, true, {{-98, 37}, {-140, 33}, {-137, 65}, {-93, 71}}},
      // A quarter turn clockwise takes (dx, dy) to (-dy, dx).
      {"quarter turn", 1.5707964f, false, {{120, 39}, {122, 75}, {89, 77}, {85, 43}}},
      {"quarter turn, mirrored", 1.5707964f, true, {{-120, 39}, {-122, 75}, {-89, 77}, {-85, 43}}},
  };
  motion.parts[0] = MakePart(SDL_Rect{0, 0, 20, 10}, Vector2(5, 4), Vector2(20, 10));
  AddAnimation(motion, "bend", {0, 100}, true, 1);
  for (int k = 0; k < 2; ++k) {
    Key& key = KeyOf(motion, 0, 0, k);
    key.position = Vector2(100, 50);
    key.scale = Vector2(2, 3);
    key.vertexOffsets[0] = Vector2(1, 2);
    key.vertexOffsets[3] = Vector2(-4, 6);
  }
  // Set on the second key only, so that corner 1 has to be interpolated: halfway gives (3, -2).
  // The other corners have equal offsets in both keys.
  KeyOf(motion, 0, 0, 1).vertexOffsets[1] = Vector2(6, -4);
  motion.animations[0].offset = Vector2(7, -3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 2; ++k) {
      KeyOf(motion, 0, 0, k).rotation = c.rotation;
    }
    Play(0, c.flip, true);
    UpdateTimes(player, 3);  // the clock at 50 ms, halfway
    ASSERT_FLOAT_EQ(player.timer, 50.0f);
    const Final& f = player.finals[0];
    ASSERT_FALSE(f.simpleDraw);
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(j);
      // A tolerance is needed because three steps only come close to 50 ms and 1.5707964 only
      // close to a quarter turn.
      EXPECT_NEAR(f.corners[j].x, c.corners[j].x, 1e-3);
      EXPECT_NEAR(f.corners[j].y, c.corners[j].y, 1e-3);
    }
  }
}

// The quad form's corners exactly as defined, one operation at a time, with
// the C library's sine and cosine rounded to float.
void ReferenceCorners(const SpritePart& part, const KivAnimation& animation, const Key& k1,
                      const Key& k2, float t, bool flip, Vector2 corners[4]) {
  // The order is part of the definition: interpolate, add the animation offset, scale, turn, add
  // the corner offset, mirror. Regrouping the sums or joining two steps can change the last bit,
  // and the caller compares bits.
  Vector2 pos = Lerp(k1.position, k2.position, t);
  const float r = Lerp(k1.rotation, k2.rotation, t);
  const Vector2 scale = Lerp(k1.scale, k2.scale, t);
  pos += animation.offset;
  for (int j = 0; j < 4; ++j) {
    const Vector2 cj(part.localPoints[j].x * scale.x, part.localPoints[j].y * scale.y);
    Vector2 corner;
    // Both 0 and -0 take the unturned branch. A NaN is unequal to 0, so it goes through sine and
    // cosine and makes the corner NaN.
    if (r != 0.0f) {
      const float c = static_cast<float>(std::cos(static_cast<double>(r)));
      const float s = static_cast<float>(std::sin(static_cast<double>(r)));
      corner = Vector2(cj.x * c + pos.x - cj.y * s, cj.x * s + pos.y + cj.y * c);
    } else {
      corner = Vector2(pos.x + cj.x, pos.y + cj.y);
    }
    Vector2 o = k1.vertexOffsets[j];
    // An offset that compares equal in both keys is taken from the first key unchanged.
    // Interpolating it could alter the sign of a zero or, with a NaN or infinite fraction, the
    // value itself.
    if (o != k2.vertexOffsets[j]) {
      o = Lerp(o, k2.vertexOffsets[j], t);
    }
    corner += o;
    if (flip) {
      corner.x = -corner.x;
    }
    corners[j] = corner;
  }
}

TEST_F(PlayerUpdateTest, QuadCornersOfManySlotsAreTheDefinedBits) {
  // Seventy slots (more than one group of quads that Update turns
  // together), some hidden or in the rectangle form between them; rotations
  // of every size, both zeros and NaN; offsets equal, different, NaN or of
  // either zero in the two keys; both facings.
  constexpr int kSlots = 70;
  // Taking the top 24 bits and dividing by 16777216 (2 to the 24th) gives a float in [0, 1)
  // without rounding. The generator's sequence is fixed by the C++ standard, which the results of
  // std::uniform_real_distribution are not.
  std::mt19937 random(11u);
  auto uniform = [&random](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float specialRotations[] = {0.0f,       -0.0f,      nan,  1e-7f,     -3e-6f,
                                    1.5707964f, 3.1415927f, 1e4f, -65536.0f, 1e6f};
  const float specialOffsets[] = {0.0f, -0.0f, nan, 1.0f};
  // Drops the three parts from SetUp so that part numbers and slot numbers run together from 0 to
  // 69. The reference below looks up the part by slot number.
  motion.parts.clear();
  for (int i = 0; i < kSlots; ++i) {
    SpritePart part = MakePart(SDL_Rect{0, 0, 4, 4}, Vector2(uniform(-9, 9), uniform(-9, 9)),
                               Vector2(uniform(1, 40), uniform(1, 40)));
    motion.parts.push_back(part);
  }
  // The parts were pushed directly and not through AddPart, so the count is set by hand before
  // AddAnimation sizes its tracks from it.
  motion.part_count = kSlots;
  const int animation = AddAnimation(motion, "many", {0, 70, 150}, true, kSlots);
  motion.animations[0].offset = Vector2(uniform(-5, 5), uniform(-5, 5));
  for (int slot = 0; slot < kSlots; ++slot) {
    for (int k = 0; k < 3; ++k) {
      Key& key = KeyOf(motion, animation, slot, k);
      key.position = Vector2(uniform(-300, 300), uniform(-300, 300));
      key.scale = Vector2(uniform(0.2f, 3), uniform(0.2f, 3));
      // Slots 0, 7, 14 up to 63 take the special rotations, shifted by one for each key, so
      // neighbouring keys mix them. Slot 0 goes from 0 to -0 and then to NaN.
      key.rotation = slot % 7 == 0 ? specialRotations[(slot / 7 + k) % 10] : uniform(-20, 20);
      // Slots 5, 16, 27 and so on stay at 0.5 and become rectangles. Slots 3, 29, 42, 55 and 68
      // begin at 0.01, which hides them at the first key and lets them turn into quads as they
      // fade in. Both kinds leave gaps between the quads.
      key.alpha = slot % 11 == 5 ? 0.5f : (slot % 13 == 3 && k == 0 ? 0.01f : 1.0f);
      for (Vector2& offset : key.vertexOffsets) {
        offset = random() % 3 == 0 ? Vector2(specialOffsets[random() % 4], 2.0f)
                                   : Vector2(uniform(-6, 6), uniform(-6, 6));
      }
    }
  }
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "mirrored" : "as drawn");
    Play(animation, flip, true);
    int quads = 0;
    for (int update = 0; update < 12; ++update) {
      player.Update();
      // Repeats Update's own arithmetic on the timer and keys it has just left, so the fraction
      // has the same bits. The key times 0, 70 and 150 all differ, so no replacement span is
      // needed here.
      const float t =
          (player.timer - static_cast<float>(motion.animations[0].keyTimes[player.key1])) /
          static_cast<float>(motion.animations[0].keyTimes[player.key2] -
                             motion.animations[0].keyTimes[player.key1]);
      for (int slot = 0; slot < kSlots; ++slot) {
        const Final& f = player.finals[static_cast<size_t>(slot)];
        if (f.hidden || f.simpleDraw) {
          continue;
        }
        ++quads;
        Vector2 expected[4];
        ReferenceCorners(motion.parts[static_cast<size_t>(slot)], motion.animations[0],
                         KeyOf(motion, animation, slot, player.key1),
                         KeyOf(motion, animation, slot, player.key2), t, flip, expected);
        // Compares bytes, so that NaN corners can match and the sign of a zero counts.
        ASSERT_EQ(std::memcmp(f.corners, expected, sizeof expected), 0)
            << "slot " << slot << ", update " << update;
      }
    }
    // Guards against a loop that skipped everything. Of the 70 slots, 59 are opaque in all three
    // keys and so are quads on each of the 12 updates, which gives at least 708 per facing.
    EXPECT_GT(quads, 12 * 50);
  }
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

class PlayerSelectionTest : public PlayerUpdateTest {
 protected:
  void SetUp() override {
    // The base SetUp has to run first: its three parts give both animations their tracks, and
    // "blink" uses all three.
    PlayerUpdateTest::SetUp();
    AddAnimation(motion, "idle", {0, 100}, true, 2);
    AddAnimation(motion, "blink", {0, 50}, false, 3);
    // Any value other than 223 will do. It is set before Init so that finding 223 afterwards shows
    // that Init wrote it.
    distort.SetAlphaThreshold(212);
    player.Init(kPrefix, Vector2(0, 0), &motion, &distort);
  }
};

TEST_F(PlayerSelectionTest, AfterInitNothingPlaysUntilSelected) {
  EXPECT_EQ(player.playSpeed, 1.0f);
  EXPECT_FALSE(player.playing);
  EXPECT_FALSE(player.finished);
  EXPECT_EQ(internal::StateOf(distort).alphaThreshold, 223);
  // The largest rig here is the three slots of "blink", and Init adds one record to that.
  ASSERT_EQ(player.finals.size(), 4u);
  for (size_t i = 0; i < player.finals.size(); ++i) {
    EXPECT_TRUE(player.finals[i].hidden);
    EXPECT_EQ(player.finals[i].order, static_cast<int>(i));
  }
  player.Update();
  player.Draw();  // not playing: returns before touching the renderer
  EXPECT_EQ(player.timer, 0.0f);
  EXPECT_TRUE(player.finals[0].hidden);
}

TEST_F(PlayerSelectionTest, NoneStopsPlayingAndKeepsEverythingElse) {
  player.PlayAnimation("blink", false);
  player.Update();
  const int index = player.animationIndex;
  const int slots = player.slotCount;
  const int key1 = player.key1;
  const float timer = player.timer;
  ConsoleCapture console;
  // Passes flip as true although the animation plays unflipped, to show that "none" ignores the
  // argument.
  player.PlayAnimation("none", true);
  EXPECT_EQ(console.Take(), "");
  EXPECT_FALSE(player.playing);
  EXPECT_FALSE(player.flip);
  EXPECT_EQ(player.animationIndex, index);
  EXPECT_EQ(player.slotCount, slots);
  EXPECT_EQ(player.key1, key1);
  EXPECT_EQ(player.timer, timer);
}

TEST_F(PlayerSelectionTest, SelectionTellsWhetherTheRequestWasMet) {
  struct Case {
    const char* name;
    bool (*select)(KivPlayer&);
    bool result;
    bool playing;
    int animation;
    std::string printed;
  };
  // "idle" is animation 0 and "blink" is 1. "Sheetblink" fails because the prefix is added again,
  // making "SheetSheetblink". A lookup that fails returns false even though animation 0 then
  // plays.
  const Case cases[] = {
      {"a name in the dictionary", [](KivPlayer& p) { return p.PlayAnimation("blink", false); },
       true, true, 1, ""},
      {"a name not in it plays animation 0",
       [](KivPlayer& p) { return p.PlayAnimation("jump", false); }, false, true, 0, kNotFound},
      {"the name without the prefix",
       [](KivPlayer& p) { return p.PlayAnimation("Sheetblink", false); }, false, true, 0,
       kNotFound},
      {"none stops as asked", [](KivPlayer& p) { return p.PlayAnimation("none", false); }, true,
       false, 1, ""},
      {"Replay plays again", [](KivPlayer& p) { return p.Replay(false, true); }, true, true, 1, ""},
      {"Replay without play stops", [](KivPlayer& p) { return p.Replay(false, false); }, false,
       false, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from "blink" at about 33 ms, so a fallback to animation 0 and a restart of
    // the clock both show. Two updates stay below its last key at 50.
    player.PlayAnimation("blink", false);
    UpdateTimes(player, 2);
    ConsoleCapture console;
    EXPECT_EQ(c.select(player), c.result);
    EXPECT_EQ(console.Take(), c.printed);
    EXPECT_EQ(player.playing, c.playing);
    EXPECT_EQ(player.animationIndex, c.animation);
    if (c.playing) {
      EXPECT_EQ(player.timer, 0.0f);
    }
  }
}

TEST_F(PlayerSelectionTest, FindAnimationLooksUpUnderTheSheetPrefix) {
  struct Case {
    const char* name;
    int index;
    std::string printed;
  };
  // Index 0 is given for "none", for "idle" and for a missing name alike. Only the printed message
  // tells a missing name apart.
  const Case cases[] = {{"none", 0, ""}, {"blink", 1, ""}, {"idle", 0, ""}, {"jump", 0, kNotFound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture console;
    EXPECT_EQ(player.FindAnimation(c.name), c.index);
    EXPECT_EQ(console.Take(), c.printed);
    EXPECT_FALSE(player.playing);
  }
}

TEST_F(PlayerSelectionTest, UnknownNamePlaysTheFirstAnimationFromItsFirstKey) {
  player.PlayAnimation("blink", false);
  UpdateTimes(player, 2);
  ConsoleCapture console;
  player.PlayAnimation("jump", true);
  EXPECT_EQ(console.Take(), kNotFound);
  EXPECT_TRUE(player.playing);
  EXPECT_TRUE(player.flip);
  EXPECT_EQ(player.animationIndex, 0);
  // Two slots belong to "idle"; "blink" would have left three. The slot count has to follow the
  // animation that is really selected.
  EXPECT_EQ(player.slotCount, 2);
  EXPECT_EQ(player.key1, 0);
  EXPECT_EQ(player.key2, 1);
  EXPECT_EQ(player.timer, 0.0f);
}

TEST_F(PlayerSelectionTest, SelectingTheSameAnimationRestartsIt) {
  player.PlayAnimation("idle", false);
  UpdateTimes(player, 4);
  EXPECT_GT(player.timer, 60.0f);
  // Selecting on every frame resets the clock each time, so the animation never gets past its
  // first step of 16.666666 ms. A caller that wants it to run on must select it once.
  for (int frame = 0; frame < 5; ++frame) {
    player.PlayAnimation("idle", false);
    EXPECT_EQ(player.key1, 0);
    EXPECT_EQ(player.key2, 1);
    EXPECT_EQ(player.timer, 0.0f);
    player.Update();
    EXPECT_EQ(player.timer, 16.666666f);
  }
}

TEST_F(PlayerSelectionTest, SelectionAfterAFinishedPlayOnceAnimationPlaysIt) {
  struct Case {
    const char* name;
    void (*select)(KivPlayer&);
    int animation;
  };
  const Case cases[] = {
      {"PlayAnimation another", [](KivPlayer& p) { p.PlayAnimation("idle", false); }, 0},
      {"PlayAnimation the same", [](KivPlayer& p) { p.PlayAnimation("blink", false); }, 1},
      {"Replay", [](KivPlayer& p) { p.Replay(false, true); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.Init(kPrefix, Vector2(0, 0), &motion, &distort);
    player.PlayAnimation("blink", false);
    // Three steps only reach about 50, which is not past the key at 50, so it takes the fourth to
    // finish.
    UpdateTimes(player, 4);
    ASSERT_TRUE(player.finished);
    c.select(player);
    EXPECT_FALSE(player.finished);
    EXPECT_TRUE(player.playing);
    EXPECT_EQ(player.animationIndex, c.animation);
    // Update returns at once while finished is set. A timer that moves proves that the selection
    // cleared the flag.
    player.Update();
    EXPECT_EQ(player.timer, 16.666666f);
    EXPECT_FALSE(player.finished);
  }
}

TEST_F(PlayerSelectionTest, ReplayWithoutPlayOnlyStops) {
  player.PlayAnimation("idle", true);
  UpdateTimes(player, 2);
  const float timer = player.timer;
  // On a stop the flip argument is ignored and the clock is left alone. Both are taken over only
  // when play is true, as the second call shows.
  player.Replay(false, false);
  EXPECT_FALSE(player.playing);
  EXPECT_TRUE(player.flip);
  EXPECT_EQ(player.timer, timer);
  player.Replay(false, true);
  EXPECT_TRUE(player.playing);
  EXPECT_FALSE(player.flip);
  EXPECT_EQ(player.timer, 0.0f);
}

TEST_F(PlayerSelectionTest, SecondInitStartsFromScratch) {
  // An animation declared but not in use keeps its drawing mark.
  motion.animations.push_back(motion.animations[0]);
  player.PlayAnimation("blink", true);
  player.playSpeed = 2.0f;
  // At double speed a step is about 33.3 ms, so the second update already passes the key at 50 and
  // the third returns early.
  UpdateTimes(player, 3);
  ASSERT_TRUE(player.finished);
  for (KivAnimation& animation : motion.animations) {
    animation.simpleDraw = false;
  }
  KivMotion bigger;
  for (int i = 0; i < 5; ++i) {
    AddPart(bigger, SDL_Rect{0, 0, 2, 2}, Vector2(0, 0), Vector2(2, 2));
  }
  AddAnimation(bigger, "idle", {0, 100}, true, 5);
  player.Init("Other", Vector2(3, 4), &motion, &distort);
  EXPECT_EQ(player.sheetName, "Other");
  EXPECT_EQ(player.position, Vector2(3, 4));
  EXPECT_EQ(player.playSpeed, 1.0f);
  EXPECT_FALSE(player.playing);
  EXPECT_FALSE(player.finished);
  EXPECT_FALSE(player.flip);
  EXPECT_EQ(player.animationIndex, 0);
  EXPECT_EQ(player.slotCount, 0);
  EXPECT_EQ(player.key1, 0);
  EXPECT_EQ(player.key2, 1);
  EXPECT_EQ(player.timer, 0.0f);
  EXPECT_TRUE(motion.animations[0].simpleDraw);
  EXPECT_TRUE(motion.animations[1].simpleDraw);
  EXPECT_FALSE(motion.animations[2].simpleDraw);
  EXPECT_TRUE(player.finals[0].hidden);
  // Binding to the larger motion has to grow finals from 4 records to 6 and give the new ones
  // their own index as order.
  player.Init(kPrefix, Vector2(0, 0), &bigger, &distort);
  ASSERT_EQ(player.finals.size(), 6u);
  EXPECT_EQ(player.finals[5].order, 5);
}

// A missing name falls back to 0, but with total_animations at 0 that index names nothing.
// PlayAnimation and Replay therefore check the range before reading the table, and finals still
// gets its one extra record.
TEST_F(PlayerSelectionTest, MotionWithoutAnimationsLeavesThePlayerIdle) {
  KivMotion empty;
  player.Init(kPrefix, Vector2(0, 0), &empty, &distort);
  ASSERT_EQ(player.finals.size(), 1u);
  ConsoleCapture console;
  EXPECT_FALSE(player.PlayAnimation("idle", false));
  EXPECT_EQ(console.Take(), kNotFound);
  EXPECT_FALSE(player.playing);
  EXPECT_FALSE(player.Replay(false, true));
  EXPECT_FALSE(player.playing);
  player.Update();
  player.Draw();
  EXPECT_EQ(player.slotCount, 0);
  EXPECT_EQ(player.timer, 0.0f);
}

// ---------------------------------------------------------------------------
// Drawing, on the software renderer with a sheet of five 4 x 4 blocks
// ---------------------------------------------------------------------------

constexpr uint32_t kRed = Rgba(255, 0, 0, 255);
constexpr uint32_t kGreen = Rgba(0, 255, 0, 255);
constexpr uint32_t kBlue = Rgba(0, 0, 255, 255);
constexpr uint32_t kGrey = Rgba(200, 200, 200, 255);
constexpr uint32_t kYellow = Rgba(255, 255, 0, 255);
constexpr uint32_t kMagenta = Rgba(255, 0, 255, 255);

// The values index motion.parts, so their order must match the blocks painted and the parts added
// in SetUp.
enum SheetPart { kRedPart, kGreenPart, kBluePart, kGreyPart, kTwoTonePart };

// Most tests here write the Final records by hand, so that Draw is checked apart from Update; the
// others play a real animation. SetUp builds a sheet of 20 x 4 pixels in which part i is the block
// starting at x = 4 * i.
class PlayerDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    // Blocks side by side; the last one yellow on its left half and magenta
    // on its right half, to show mirroring.
    const uint32_t blocks[] = {kRed, kGreen, kBlue, kGrey};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 4; ++y) {
      for (uint32_t colour : blocks) {
        pixels.insert(pixels.end(), 4, colour);
      }
      pixels.insert(pixels.end(), {kYellow, kYellow, kMagenta, kMagenta});
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test draws from a sheet
    // that did not load.
    ASSERT_TRUE(motion.sheet.loadFromFile(folder.WritePng("sheet.png", 20, 4, pixels)));
    for (int i = 0; i < 5; ++i) {
      AddPart(motion, SDL_Rect{4 * i, 0, 4, 4}, Vector2(0, 0), Vector2(4, 4));
    }
    distort.Init(1024, 768, nullptr);
  }

  // Binds the player to the motion and poses `slots` slots by hand.
  void PoseByHand(Vector2 position, int slots) {
    // Has to precede Init, which sizes finals from it. Init also makes the records hidden and in
    // their own order, so nothing carries over from an earlier call.
    motion.max_rig_parts = slots;
    player.Init(kPrefix, position, &motion, &distort);
    // Sets the fields Draw depends on directly, because no animation is selected. Update must not
    // be called in this state unless the motion has an animation.
    player.playing = true;
    player.slotCount = slots;
  }
  // A rectangle of the part's picture scaled to size pixels at position.
  void Rectangle(int slot, SheetPart part, Vector2 position, Vector2 size) {
    Final& f = player.finals[static_cast<size_t>(slot)];
    f.hidden = false;
    f.simpleDraw = true;
    f.alpha = 1;
    f.part = part;
    f.position = position;
    // Draw multiplies the part's size by this scale, and the parts are 4 x 4, so a size of (20, 8)
    // becomes the scale (5, 2). A test that changes the part's size gets a different rectangle.
    f.scale = Vector2(size.x / 4, size.y / 4);
  }
  // An upright quad of the part's picture from left to right, top to bottom.
  void Quad(int slot, SheetPart part, float left, float top, float right, float bottom) {
    Final& f = player.finals[static_cast<size_t>(slot)];
    f.hidden = false;
    f.simpleDraw = false;
    f.alpha = 1;
    f.part = part;
    // The corners run clockwise from the top left, in the order of the part's localPoints. Another
    // order would twist the picture.
    f.corners[0] = Vector2(left, top);
    f.corners[1] = Vector2(right, top);
    f.corners[2] = Vector2(right, bottom);
    f.corners[3] = Vector2(left, bottom);
  }

  // Declared first and so destroyed last, after the motion and the renderer that use textures on
  // it.
  SoftwareCanvas canvas;
  TempFolder folder;
  SpriteDistort distort;
  KivMotion motion;
  KivPlayer player;
};

TEST_F(PlayerDrawTest, PlayerThatIsNotPlayingMakesNoCall) {
  PoseByHand(Vector2(100, 100), 1);
  Rectangle(0, kRedPart, Vector2(0, 0), Vector2(8, 8));
  player.playing = false;
  // Opens a batch beforehand. If Draw reached any of its End calls, begun would no longer be true.
  distort.Begin(&motion.sheet);
  player.Draw();
  EXPECT_TRUE(distort.begun);  // no End either
  EXPECT_EQ(canvas.Pixel(102, 102), 0u);
  distort.End(0, 0);
}

TEST_F(PlayerDrawTest, OrderValuesDrawBackToFront) {
  PoseByHand(Vector2(0, 0), 3);
  Rectangle(0, kRedPart, Vector2(10, 10), Vector2(8, 8));
  Rectangle(1, kGreenPart, Vector2(14, 10), Vector2(8, 8));
  Rectangle(2, kBluePart, Vector2(6, 10), Vector2(20, 8));
  // The value is the slot drawn at that place, not the slot's own rank. Reading 2, 0, 1 in turn
  // draws slot 2, then slot 0, then slot 1. At x = 16 all three overlap, so the last one drawn
  // shows there.
  player.finals[0].order = 2;
  player.finals[1].order = 0;
  player.finals[2].order = 1;
  player.Draw();
  EXPECT_EQ(canvas.Pixel(7, 12), kBlue);    // slot 2 alone, at the back
  EXPECT_EQ(canvas.Pixel(12, 12), kRed);    // slot 0 over slot 2
  EXPECT_EQ(canvas.Pixel(16, 12), kGreen);  // slot 1 in front of both
  EXPECT_EQ(canvas.Pixel(24, 12), kBlue);
}

TEST_F(PlayerDrawTest, HalfOpaqueQuarterTurnIsARectangleTurnedAboutItsPivot) {
  PoseByHand(Vector2(0, 0), 1);
  // Not marked for rectangles, but too transparent for the quad fill.
  Quad(0, kRedPart, 0, 0, 0, 0);
  Final& f = player.finals[0];
  // At or below the opacity limit Draw uses the rectangle even though simpleDraw is false. The
  // modulation is 0.5 * 255 = 127.5, cut to 127.
  f.alpha = 0.5f;
  f.rotation = 1.5707964f;
  f.position = Vector2(20, 20);
  f.scale = Vector2(2, 1);  // 8 across, 4 down
  f.center = Vector2(0, 0);
  player.Draw();
  Uint8 modulation = 0;
  SDL_GetTextureAlphaMod(motion.sheet.texture, &modulation);
  EXPECT_EQ(modulation, 127);
  // A quarter turn clockwise about (20, 20): 4 across to its left, 8 down.
  const uint32_t half = canvas.Pixel(18, 24);
  EXPECT_NEAR(static_cast<int>(half >> 24), 127, 1);
  // Alpha is in the top byte. The two middle bytes hold green and blue, which must be 0 for the
  // red part; the low byte is red and is not checked.
  EXPECT_EQ(half & 0x00ffff00u, 0u);
  EXPECT_NE(canvas.Pixel(16, 20), 0u);
  EXPECT_NE(canvas.Pixel(19, 27), 0u);
  EXPECT_EQ(canvas.Pixel(15, 24), 0u);
  EXPECT_EQ(canvas.Pixel(20, 24), 0u);
  EXPECT_EQ(canvas.Pixel(18, 19), 0u);
  EXPECT_EQ(canvas.Pixel(18, 28), 0u);
  EXPECT_FALSE(distort.begun);
}

TEST_F(PlayerDrawTest, DestinationIsTruncatedAfterAddingThePlayerPosition) {
  motion.parts[kRedPart].size = Vector2(20.6f, 30.2f);
  PoseByHand(Vector2(492, 354), 1);
  // The sums are 492 - 10.7 = 481.3 and 354 + 5.9 = 359.9, cut to 481 and 359. Cutting before the
  // addition would give 482 for x. The size (20.6, 30.2) is cut to 20 x 30, so the last pixel is
  // (500, 388).
  Rectangle(0, kRedPart, Vector2(-10.7f, 5.9f), Vector2(4, 4));
  player.Draw();  // into {481, 359, 20, 30}
  EXPECT_EQ(canvas.Pixel(481, 359), kRed);
  EXPECT_EQ(canvas.Pixel(500, 388), kRed);
  EXPECT_EQ(canvas.Pixel(480, 359), 0u);
  EXPECT_EQ(canvas.Pixel(481, 358), 0u);
  EXPECT_EQ(canvas.Pixel(501, 388), 0u);
  EXPECT_EQ(canvas.Pixel(500, 389), 0u);
}

TEST_F(PlayerDrawTest, RectangleBeyondTheIntegerRangeIsSkipped) {
  struct Case {
    const char* name;
    Vector2 position;
    Vector2 size;
  };
  // Lies above the largest int, 2147483647. Converting such a float to int is undefined in C++, so
  // Draw has to test it before the cast.
  const float huge = 3.0e9f;
  const float infinite = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"far right", Vector2(huge, 0), Vector2(8, 8)},
      {"far up", Vector2(0, -huge), Vector2(8, 8)},
      {"endlessly wide", Vector2(0, 0), Vector2(infinite, 8)},
      {"no number", Vector2(std::nanf(""), 0), Vector2(8, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Fill(0);
    PoseByHand(Vector2(100, 100), 2);
    Rectangle(0, kRedPart, c.position, c.size);
    // A normal part after the skipped one shows that Draw goes on with the remaining slots.
    Rectangle(1, kGreenPart, Vector2(10, 0), Vector2(4, 4));
    player.Draw();
    EXPECT_EQ(canvas.Pixel(111, 101), kGreen);
    EXPECT_EQ(canvas.Pixel(101, 101), 0u);
  }
}

TEST_F(PlayerDrawTest, MirroredCharacterMirrorsBothDrawingForms) {
  struct Case {
    const char* name;
    bool quads;
    bool flip;
    uint32_t left, right;  // colours near the left and right edges
    int x0;                // left edge of the 8 x 8 picture
  };
  // The part's pivot 10 right of the character's origin at (100, 100).
  const Case cases[] = {
      {"rectangle", false, false, kYellow, kMagenta, 110},
      {"rectangle, mirrored", false, true, kMagenta, kYellow, 82},
      {"quad", true, false, kYellow, kMagenta, 110},
      {"quad, mirrored", true, true, kMagenta, kYellow, 82},
  };
  const int number = AddAnimation(motion, "turn", {0, 100}, true, 1);
  for (int k = 0; k < 2; ++k) {
    Key& key = KeyOf(motion, number, 0, k);
    // AddAnimation lets slot 0 draw part 0; the two-coloured part is needed to see whether the
    // picture itself is mirrored. Scaled by 2 and placed at 10 it covers 110 to 117, and mirrored
    // about x = 100 it covers 82 to 89.
    key.part = kTwoTonePart;
    key.position = Vector2(10, 0);
    key.scale = Vector2(2, 2);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Fill(0);
    player.Init(kPrefix, Vector2(100, 100), &motion, &distort);
    motion.animations[0].simpleDraw = !c.quads;
    player.PlayAnimation("turn", c.flip);
    player.Update();
    // Makes sure that the form named in the case is the one being drawn, since both forms should
    // give the same pixels.
    ASSERT_EQ(player.finals[0].simpleDraw, !c.quads);
    player.Draw();
    EXPECT_EQ(canvas.Pixel(c.x0 + 1, 104), c.left);
    EXPECT_EQ(canvas.Pixel(c.x0 + 6, 104), c.right);
    EXPECT_EQ(canvas.Pixel(c.x0 - 2, 104), 0u);
    EXPECT_EQ(canvas.Pixel(c.x0 + 10, 104), 0u);
  }
}

TEST_F(PlayerDrawTest, RectangleBetweenQuadsClosesTheirBatch) {
  // Back to front: rectangle, quad, quad, rectangle, quad, each overlapping
  // the one before it along one row.
  PoseByHand(Vector2(100, 100), 5);
  // On the canvas the parts cover x from 100, 110, 120, 135 and 150, each 20 wide. Each
  // neighbouring pair shares a strip, and the colour in it tells which of the two was drawn later.
  Rectangle(0, kRedPart, Vector2(0, 0), Vector2(20, 10));
  Quad(1, kGreenPart, 10, 0, 30, 10);
  Quad(2, kBluePart, 20, 0, 40, 10);
  Rectangle(3, kGreyPart, Vector2(35, 0), Vector2(20, 10));
  Quad(4, kRedPart, 50, 0, 70, 10);
  player.Draw();
  // Draw ends the open batch after its loop. Without that, the last quad would not reach the
  // target.
  EXPECT_FALSE(distort.begun);
  EXPECT_EQ(canvas.Pixel(105, 105), kRed);
  // The first batch lands over the first rectangle; its second Begin
  // neither clears it nor reopens it.
  EXPECT_EQ(canvas.Pixel(113, 105), kGreen);
  EXPECT_EQ(canvas.Pixel(125, 105), kBlue);
  // ... and ends before the second rectangle, which covers it.
  EXPECT_EQ(canvas.Pixel(137, 105), kGrey);
  // The last quad is a batch of its own, over the second rectangle, and
  // the first batch is not drawn again over it.
  EXPECT_EQ(canvas.Pixel(153, 105), kRed);
  EXPECT_EQ(canvas.Pixel(160, 105), kRed);
}

TEST_F(PlayerDrawTest, WithoutSpriteDistortRectanglesDrawAndQuadsAreSkipped) {
  // Done by hand because PoseByHand binds the fixture's quad renderer, and this test needs a null
  // one.
  motion.max_rig_parts = 3;
  player.Init(kPrefix, Vector2(100, 100), &motion, nullptr);
  player.playing = true;
  player.slotCount = 3;
  Rectangle(0, kRedPart, Vector2(0, 0), Vector2(8, 8));
  Quad(1, kGreenPart, 10, 0, 18, 8);
  Rectangle(2, kBluePart, Vector2(20, 0), Vector2(8, 8));
  ConsoleCapture console;
  player.Draw();
  EXPECT_EQ(console.Take(), "");
  EXPECT_EQ(canvas.Pixel(104, 104), kRed);
  EXPECT_EQ(canvas.Pixel(114, 104), 0u);
  EXPECT_EQ(canvas.Pixel(124, 104), kBlue);

  // A played animation, all rectangles as Init marks them.
  const int number = AddAnimation(motion, "wave", {0, 100}, true, 1);
  // One update gives 30 * 16.67 / 100, about 5, so the 4-pixel part starts near x = 205 and covers
  // the pixel at 206.
  KeyOf(motion, number, 0, 1).position = Vector2(30, 0);
  player.Init(kPrefix, Vector2(200, 200), &motion, nullptr);
  EXPECT_TRUE(player.PlayAnimation("wave", false));
  player.Update();
  player.Draw();
  EXPECT_EQ(canvas.Pixel(206, 201), kRed);
}

TEST_F(PlayerDrawTest, FinishedPlayerDrawsItsLastPoseEveryFrame) {
  const int number = AddAnimation(motion, "wave", {0, 20}, false, 1);
  KeyOf(motion, number, 0, 1).position = Vector2(30, 0);
  player.Init(kPrefix, Vector2(100, 100), &motion, &distort);
  player.PlayAnimation("wave", false);
  // The second update, at about 33 ms, passes the key at 20 and finishes the animation; the third
  // changes nothing.
  UpdateTimes(player, 3);
  ASSERT_TRUE(player.finished);
  for (int frame = 0; frame < 2; ++frame) {
    // Clearing before each frame means the red pixel must come from this frame's Draw, which keeps
    // using finals after Update has stopped writing them.
    canvas.Fill(0);
    player.Update();
    player.Draw();
    EXPECT_EQ(canvas.Pixel(131, 101), kRed);
    EXPECT_EQ(canvas.Pixel(101, 101), 0u);
  }
}

TEST_F(PlayerDrawTest, UpdateAndDrawAllocateNothing) {
  const int number = AddAnimation(motion, "mixed", {0, 100, 200}, true, 4);
  for (int slot = 0; slot < 4; ++slot) {
    for (int k = 0; k < 3; ++k) {
      Key& key = KeyOf(motion, number, slot, k);
      key.position = Vector2(static_cast<float>(10 * slot), static_cast<float>(k));
      key.rotation = 0.1f * static_cast<float>(k);
      // The half-transparent slot 2 splits the quads, so each Draw closes one batch after slots 0
      // and 1 and another after slot 3.
      key.alpha = slot == 2 ? 0.5f : 1.0f;  // one rectangle among quads
    }
  }
  player.Init(kPrefix, Vector2(200, 200), &motion, &distort);
  motion.animations[0].simpleDraw = false;
  player.PlayAnimation("mixed", false);
  // Read after Init and PlayAnimation, which may allocate for finals and the name strings. The 20
  // frames cover about 333 ms, so the loop back at 200 ms is counted too.
  const long before = allocationCount;
  for (int frame = 0; frame < 20; ++frame) {
    player.Update();
    player.Draw();
  }
  EXPECT_EQ(allocationCount, before);
}

}  // namespace

// The demo's character with every K_SCALE at 400: parts tens of thousands of
// pixels wide. SDL's software renderer used to take gigabytes and seconds for
// each frame; now a frame costs what the target does (the goal is under 100
// ms and 300 MB; the bounds below leave room for slow machines).
TEST(PlayerHugePartsTest, EveryPartScaledFourHundredTimesDrawsQuickly) {
  // The environment variable, when set, takes precedence over the source folder compiled into the
  // test.
  const char* from = std::getenv("KIVMOTION_SOURCE_DIR");
  const std::string source = from != nullptr ? from : KIVMOTION_SOURCE_FOLDER;
  std::ifstream in(source + "/data/Animations/KivBreath1.txt");
  std::string text;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 only tests whether the line starts with "K_SCALE,". Such lines are
    // replaced whole, and the others are copied as they are.
    text += (line.rfind("K_SCALE,", 0) == 0 ? "K_SCALE,400,400" : line) + "\n";
  }
  TempFolder folder;
  const std::string file = folder.Write("Kiv400.txt", text);
  // Runs apart from the test process so that its peak memory can be measured and a run that takes
  // too long does not hold up the tests. The result comes back as text.
  const ChildRun child = RunInChild(
      [&] {
        SoftwareCanvas canvas(1024, 768);
        imagesFolder = source + "/data/Images/";
        KivMotion motion;
        SpriteDistort distort;
        distort.Init(1024, 768, nullptr);
        if (!motion.Load_TXT(file, Vector2(1.1008f, 1.1008f))) {
          // This text is no number, so std::stod below throws and the test fails instead of
          // passing with a time that was never measured.
          return std::string("not loaded");
        }
        KivPlayer player("KivSheet", Vector2(512, 384), &motion, &distort);
        player.PlayAnimation("idle", true);
        // Started after loading and selection, so the average covers only Update and Draw.
        const auto start = std::chrono::steady_clock::now();
        constexpr int frames = 10;
        for (int frame = 0; frame < frames; ++frame) {
          player.Update();
          player.Draw();
        }
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        return std::to_string(took.count() / frames);
      },
      120.0);
  // Checked as fatal because the output can be read as a time only if the child ran to its end.
  ASSERT_TRUE(child.finished);
  EXPECT_LT(std::stod(child.output), 1000.0) << "ms per frame";
  // AddressSanitizer holds freed blocks back for a while, SDL's scratch
  // surfaces among them.
#if defined(__SANITIZE_ADDRESS__)
  const long allowance = 2;
#else
  const long allowance = 1;
#endif
  // Takes off the parent's own peak so that only the growth counts. The limit is 300 * 1024
  // kilobytes, or 300 MB, and twice that under AddressSanitizer.
  EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, allowance * 300 * 1024);
}
