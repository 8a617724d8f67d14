// Tests of Actor: the pose against KivPlayer's on the demo file, the exact
// clock, crossfades, tracks, events, the pose queries against drawn pixels,
// the per-actor look, and allocations per frame.
//
// Small motions are built by filling their tables directly, as in the
// player's tests: parts side by side on a sheet, one animation per case under
// the prefix "Sheet".
#include "kivmotion/playback/Actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/playback/KivPlayer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// Each case fills or loads a KivMotion's tables, makes Actors over it, moves them with Update or
// Seek and then checks the pose, the events, the log or the canvas. Fixtures hold the motion; the
// free helpers either build one by hand or compare two poses bit for bit. Tables are changed
// before the actor that plays them is made. A pose is expected to be current only after an Update
// or a Seek, which is why Update(0) follows many calls to Play. The images folder is a global
// shared with other tests, so the fixture that changes it puts it back.
const std::string kPrefix = "Sheet";
// One frame at sixty per second, in milliseconds: 1000 / 60.
constexpr float kFrame = 16.666666f;

// The environment variable, when set, wins over the path built into the program, so a test binary
// can run against a source tree that has moved.
std::string SourceFolder() {
  const char* from = std::getenv("KIVMOTION_SOURCE_DIR");
  return from != nullptr ? from : KIVMOTION_SOURCE_FOLDER;
}

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. Comparing
// the results is stricter than == on floats: 0.0 and -0.0 differ, while two NaNs of the same
// pattern are equal.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Float fields compared by their bits.
#define EXPECT_SAME_FLOAT(a, b) EXPECT_EQ(Bits(a), Bits(b)) << (a) << " vs " << (b)
// The do/while (0) makes the two checks one statement, so the macro also works under an unbraced
// if. Its arguments are expanded more than once: pass nothing with side effects.
#define EXPECT_SAME_VECTOR(a, b)     \
  do {                               \
    EXPECT_SAME_FLOAT((a).x, (b).x); \
    EXPECT_SAME_FLOAT((a).y, (b).y); \
  } while (0)

// The fields of a Final that its drawing form reads, bit for bit.
void ExpectSameFinal(const Final& actor, const Final& player) {
  // Order and visibility are compared even for a hidden slot; the remaining fields are not,
  // because a hidden slot draws nothing and they may hold different leftovers.
  EXPECT_EQ(actor.order, player.order);
  EXPECT_EQ(actor.hidden, player.hidden);
  if (actor.hidden || player.hidden) {
    return;
  }
  EXPECT_EQ(actor.part, player.part);
  EXPECT_SAME_FLOAT(actor.alpha, player.alpha);
  // An ASSERT, since the form decides which fields mean anything below. It leaves only this
  // helper: the caller goes on with its next slot, and must look at HasFailure to stop.
  ASSERT_EQ(actor.simpleDraw, player.simpleDraw);
  if (actor.simpleDraw) {
    EXPECT_SAME_VECTOR(actor.position, player.position);
    EXPECT_SAME_VECTOR(actor.scale, player.scale);
    EXPECT_SAME_VECTOR(actor.center, player.center);
    EXPECT_SAME_FLOAT(actor.rotation, player.rotation);
  } else {
    for (int j = 0; j < 4; ++j) {
      EXPECT_SAME_VECTOR(actor.corners[j], player.corners[j]);
    }
  }
}

// The slot counts must agree before the loop, as it indexes both Finals with the count of the
// first.
void ExpectSamePose(const Actor& a, const Actor& b) {
  ASSERT_EQ(a.SlotCount(), b.SlotCount());
  for (int i = 0; i < a.SlotCount(); ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    ExpectSameFinal(a.Finals()[static_cast<size_t>(i)], b.Finals()[static_cast<size_t>(i)]);
  }
}

// ---------------------------------------------------------------------------
// Hand-made motions
// ---------------------------------------------------------------------------

SpritePart MakePart(SDL_Rect rect, Vector2 pivot, Vector2 size, const std::string& name) {
  SpritePart part;
  part.name = name;
  part.rect = rect;
  part.pivot = pivot;
  part.size = size;
  // Corners relative to the pivot, in the order top left, top right, bottom right, bottom left. A
  // 4 x 4 part with its pivot at (2, 2) gets (-2, -2), (2, -2), (2, 2), (-2, 2). A key's
  // vertexOffsets use the same order, so index 2 moves the bottom right corner.
  part.localPoints[0] = Vector2(-pivot.x, -pivot.y);
  part.localPoints[1] = Vector2(size.x - pivot.x, -pivot.y);
  part.localPoints[2] = Vector2(size.x - pivot.x, size.y - pivot.y);
  part.localPoints[3] = Vector2(-pivot.x, size.y - pivot.y);
  return part;
}

// Parts "p0", "p1", ... of 4 x 4 sheet pixels side by side, pivots at their
// centres, drawn size x size.
void AddParts(KivMotion& motion, int count, float size = 4) {
  // The size changes only how large a part is drawn; its rectangle on the sheet stays 4 x 4. Names
  // and rectangles start again from 0 at each call, so a second call on one motion would repeat
  // them.
  for (int i = 0; i < count; ++i) {
    motion.parts.push_back(MakePart(SDL_Rect{4 * i, 0, 4, 4}, Vector2(size / 2, size / 2),
                                    Vector2(size, size), "p" + std::to_string(i)));
  }
  motion.part_count = static_cast<int32_t>(motion.parts.size());
}

// An animation over every part, one key per time, each key active, opaque,
// unscaled, unturned at (0, 0), slot i drawing part i with order i.
int AddAnimation(KivMotion& motion, const std::string& name, std::vector<int32_t> times,
                 bool looping) {
  KivAnimation animation;
  animation.name = name;
  animation.keyCount = static_cast<int32_t>(times.size());
  animation.keyTimes = times;
  animation.looping = looping;
  // The animation spans the parts present now, so AddParts has to come first; parts added later
  // would have no rows of keys here.
  animation.firstPart = 0;
  animation.endPart = motion.part_count;
  // Keys are stored by slot, then by key: keys[slot][k] belongs to keyTimes[k], and each row needs
  // as many keys as there are times.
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
  motion.total_animations = number + 1;
  // Animations are looked up by sheet prefix and name joined, as in "Sheetfrom", and the value is
  // the index into the animations. The number is therefore taken before the push_back.
  motion.dictionary[kPrefix + name] = number;
  motion.max_rig_parts = std::max(motion.max_rig_parts, motion.part_count);
  return number;
}

// The reference points into nested vectors. Adding another animation may move them, so use it
// before the next AddAnimation and don't keep it.
Key& KeyOf(KivMotion& motion, int animation, int slot, int key) {
  return motion.animations[static_cast<size_t>(animation)]
      .keys[static_cast<size_t>(slot)][static_cast<size_t>(key)];
}

// The demo file at the demo's load scale, on SDL's software renderer.
class DemoFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Set before loading, because the load looks for the sheet's picture in this folder.
    imagesFolder = SourceFolder() + "/data/Images/";
    ASSERT_TRUE(motion.Load_TXT(SourceFolder() + "/data/Animations/KivBreath1.txt",
                                Vector2(1.1008f, 1.1008f)));
    // The demo moves two of them; every field of the pose should follow.
    motion.animations[static_cast<size_t>(motion.dictionary.at("KivSheetidle"))].offset =
        Vector2(3.25f, -1.5f);
  }
  // Runs even when SetUp stops at its ASSERT, so the global folder is put back in either case.
  void TearDown() override { imagesFolder = "Images/"; }
  void SetQuads(bool quads) {
    for (KivAnimation& animation : motion.animations) {
      animation.simpleDraw = !quads;
    }
  }

  // Members are destroyed in reverse order, so the motion with its sheet goes before the canvas
  // whose renderer made the texture.
  SoftwareCanvas canvas;
  KivMotion motion;
};

// ---------------------------------------------------------------------------
// The pose against the player's
// ---------------------------------------------------------------------------

TEST_F(DemoFileTest, PoseIsThePlayersBitForBitWhileStepsPassAtMostOneKey) {
  struct Case {
    const char* animation;
    bool quads;
    float step;
  };
  // Each animation is played in both drawing forms, with steps that divide its key times
  // differently, so that a pose is compared at many points between keys and not just on them.
  const Case cases[] = {
      {"walk", false, kFrame}, {"walk", true, kFrame},  {"idle", false, kFrame},
      {"idle", true, 5.0f},    {"blink", true, kFrame}, {"blink", false, 7.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.animation) + (c.quads ? " as quads" : " as rectangles") + " step " +
                 std::to_string(c.step));
    KivPlayer player("KivSheet", Vector2(0, 0), &motion, nullptr);
    SetQuads(c.quads);  // after Init, which marks every animation for rectangles
    Actor actor(motion, "KivSheet");
    ASSERT_TRUE(player.PlayAnimation(c.animation, false));
    ASSERT_TRUE(actor.Play(c.animation));
    int quadSlots = 0;
    // Up to the last key, before the player drops the rest of a step.
    while (actor.Time() + c.step < actor.Length()) {
      // Both take the same step, so rounding in the two clocks builds up alike and can be compared
      // by bits. For walk, 732 ms long, the loop makes 43 frame steps and stops at about 716.7, as
      // one more would pass the end.
      player.Update(c.step);
      actor.Update(c.step);
      ASSERT_EQ(actor.SlotCount(), player.slotCount);
      for (int i = 0; i < player.slotCount; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i) + " at " + std::to_string(actor.Time()));
        ExpectSameFinal(actor.Finals()[static_cast<size_t>(i)],
                        player.finals[static_cast<size_t>(i)]);
        quadSlots += actor.Finals()[static_cast<size_t>(i)].simpleDraw ? 0 : 1;
      }
      EXPECT_SAME_FLOAT(actor.Time(), player.timer);
      // One wrong step usually spoils those after it; stopping here keeps the report to the first
      // one.
      if (HasFailure()) {
        return;
      }
    }
    // Guards against comparing the wrong form: in a quad case some slot must really have been a
    // quad, and in a rectangle case none may have been.
    EXPECT_EQ(quadSlots > 0, c.quads);
  }
}

TEST_F(DemoFileTest, PlayOnceEndsHoldingThePlayersLastPose) {
  SetQuads(true);
  KivPlayer player("KivSheet", Vector2(0, 0), &motion, nullptr);
  SetQuads(true);
  Actor actor(motion, "KivSheet");
  player.PlayAnimation("blink", false);
  actor.Play("blink");
  while (!player.finished) {
    player.Update();
  }
  // A single step far past the end, where the player took many small ones. The actor must stop on
  // the last key exactly and drop the remaining 9700 ms.
  actor.Update(10000);
  EXPECT_TRUE(actor.Finished());
  EXPECT_EQ(actor.Time(), actor.Length());
  EXPECT_EQ(actor.Length(), 300.0f);  // the time of blink's last key
  for (int i = 0; i < player.slotCount; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    ExpectSameFinal(actor.Finals()[static_cast<size_t>(i)], player.finals[static_cast<size_t>(i)]);
  }
}

TEST_F(DemoFileTest, ActorNeverWritesTheMotion) {
  SetQuads(true);
  // The motion as text is the reference, taken by a lambda called on the spot so that the string
  // can be const.
  const std::string before = [&] {
    std::string text;
    EXPECT_TRUE(motion.Write_TXT(text));
    return text;
  }();
  {
    Actor actor(motion, "KivSheet");
    actor.Play("walk");
    // The options are, in order, the crossfade in milliseconds, the track and the speed. Double
    // speed belongs to this actor's track, which is why the animation's own speed is still
    // expected to be 1 below.
    actor.Play("blink", PlayOptions{50, 1, 2});
    actor.Update(100);
    actor.Seek(30);
    actor.Draw();
  }
  std::string after;
  ASSERT_TRUE(motion.Write_TXT(after));
  EXPECT_EQ(after, before);
  for (const KivAnimation& animation : motion.animations) {
    EXPECT_FALSE(animation.simpleDraw);
    EXPECT_EQ(animation.speed, 1.0f);
  }
}

TEST_F(DemoFileTest, UnknownNamesAndTracksChangeNothing) {
  Actor actor(motion, "KivSheet");
  ASSERT_TRUE(actor.Play("walk"));
  actor.Update(100);
  // A copy, since Finals gives the actor's own poses and the later Update would change a reference
  // along with them.
  const std::vector<Final> before = actor.Finals();
  struct Case {
    const char* name;
    int track;
    const char* message;
  };
  // Names are case sensitive and an empty name is no exception. Valid tracks are 0 to 3, so 4 and
  // -1 lie just outside on either side.
  const Case cases[] = {
      {"tree", 0, "Actor: \"KivSheet\" has no animation \"tree\"\n"},
      {"Walk", 0, "Actor: \"KivSheet\" has no animation \"Walk\"\n"},
      {"", 1, "Actor: \"KivSheet\" has no animation \"\"\n"},
      {"idle", 4, "Actor: there is no track 4 (0 to 3)\n"},
      {"idle", -1, "Actor: there is no track -1 (0 to 3)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, so one refused Play must account for exactly one line.
    LogRecorder log;
    PlayOptions options;
    options.track = c.track;
    EXPECT_FALSE(actor.Play(c.name, options));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text, c.message);
  }
  // The refused calls must not have restarted or replaced the walk: its clock still stands at 100,
  // and a step of 0 gives the same pose again.
  EXPECT_EQ(actor.Time(), 100.0f);
  actor.Update(0);
  ExpectSameFinal(actor.Finals()[3], before[3]);
  // The birch tree's animations are another sheet's.
  Actor birch(motion, "BirchSheet");
  // Refused although the motion does hold a walk: the lookup joins the actor's prefix with the
  // name, and that walk is stored under "KivSheet".
  EXPECT_FALSE(birch.Play("walk"));
  EXPECT_TRUE(birch.Play("idle"));
}

// ---------------------------------------------------------------------------
// The exact clock
// ---------------------------------------------------------------------------

TEST_F(DemoFileTest, LoopLastsItsLastKeysTimeAtAnyStep) {
  const float steps[] = {1.0f, 5.0f, 16.67f, 40.0f, 400.0f};
  for (float step : steps) {
    SCOPED_TRACE("step " + std::to_string(step));
    Actor actor(motion, "KivSheet");
    ASSERT_TRUE(actor.Play("walk"));
    const float length = actor.Length();
    EXPECT_EQ(length, 732.0f);  // the time of walk's last key
    int loops = 0;
    // The comparison adds 1 for a Loop event and 0 for others.
    actor.SetListener([&](const ActorEvent& e) { loops += e.kind == ActorEvent::Kind::Loop; });
    double played = 0;
    // Stops short of 3.5 lengths, 2562 ms for walk, yet after the third wrap at 2196. With steps
    // of 400 that is six steps, 2400 ms: three loops and 204 ms into the fourth. The time left
    // over at a wrap has to be carried on, or longer steps would make longer loops. The sum is
    // kept as a double so that its own rounding stays far below the tolerance.
    while (played + step < 3.5 * length) {
      actor.Update(step);
      played += step;
    }
    EXPECT_EQ(loops, 3);
    EXPECT_NEAR(actor.Time(), std::fmod(played, static_cast<double>(length)), 0.01);
  }
}

TEST_F(DemoFileTest, SeekGivesThePoseOfPlayingThere) {
  for (bool quads : {false, true}) {
    SCOPED_TRACE(quads ? "quads" : "rectangles");
    SetQuads(quads);
    Actor played(motion, "KivSheet");
    Actor sought(motion, "KivSheet");
    played.Play("walk");
    sought.Play("walk");
    for (int i = 0; i < 230; ++i) {  // past a wrap
      played.Update(5.0f);
    }
    // After 230 steps of 5 ms the walk has played 1150 ms, so its clock stands at 1150 - 732 =
    // 418. These sums are exact in float, which lets the poses be compared by bits.
    sought.Seek(played.Time());
    ExpectSamePose(sought, played);
    // Seeking past the end wraps a loop; a play-once animation holds its end.
    sought.Seek(played.Time() + 2 * sought.Length());
    ExpectSamePose(sought, played);
    sought.Play("blink");
    sought.Seek(1e6f);
    EXPECT_TRUE(sought.Finished());
    EXPECT_EQ(sought.Time(), sought.Length());
  }
}

TEST_F(DemoFileTest, StepsThatAreNotFiniteOrNegativeCountAsZero) {
  Actor actor(motion, "KivSheet");
  actor.Play("walk");
  actor.Update(50);
  // NaN fails every ordinary comparison, so a check for negative steps alone would let it into the
  // clock, where it would stay. Infinity would leave no meaningful time to wrap.
  for (float step : {-5.0f, std::nanf(""), INFINITY, -INFINITY}) {
    actor.Update(step);
    EXPECT_EQ(actor.Time(), 50.0f);
  }
  PlayOptions still;
  // The speed multiplies the step, so a NaN here has to be caught as well: the animation stands at
  // 0 instead of moving.
  still.speed = std::nanf("");
  actor.Play("idle", still);
  actor.Update(50);
  EXPECT_EQ(actor.Time(), 0.0f);
}

// ---------------------------------------------------------------------------
// Crossfades and tracks
// ---------------------------------------------------------------------------

// Two one-key animations of three parts, frozen: "from" and "to".
class MixTest : public testing::Test {
 protected:
  void SetUp() override {
    AddParts(motion, 3);
    from = AddAnimation(motion, "from", {0, 100}, true);
    to = AddAnimation(motion, "to", {0, 100}, true);
    // Both keys get the same values, so the pose doesn't depend on the time between them and the
    // expected means can be worked out by hand.
    for (int k = 0; k < 2; ++k) {
      Key& a = KeyOf(motion, from, 0, k);
      a.position = Vector2(10, 20);
      a.rotation = 3.0f;
      a.scale = Vector2(1, 2);
      a.alpha = 0.5f;
      a.vertexOffsets[2] = Vector2(1, -1);
      Key& b = KeyOf(motion, to, 0, k);
      b.position = Vector2(30, -20);
      b.rotation = -3.0f;
      b.scale = Vector2(3, 1);
      b.alpha = 0.75f;
      // Shown by "from" only.
      KeyOf(motion, to, 1, k).active = false;
      // Drawn in another order by "to".
      KeyOf(motion, to, 0, k).order = 2;
      KeyOf(motion, to, 2, k).order = 0;
    }
  }
  // Speed 0 stops the animation's own clock but not the crossfade, which runs on the time given to
  // Update. The mix is then the only thing that changes.
  PlayOptions Frozen(float mixMs = 0) {
    PlayOptions options;
    options.speed = 0;
    options.mixMs = mixMs;
    return options;
  }

  KivMotion motion;
  int from = 0;
  int to = 0;
};

TEST_F(MixTest, CrossfadeRunsFromTheOutgoingPoseToTheIncomingOne) {
  Actor alone(motion, kPrefix);
  alone.Play("from", Frozen());
  alone.Update(0);
  Actor target(motion, kPrefix);
  target.Play("to", Frozen());
  target.Update(0);

  Actor actor(motion, kPrefix);
  actor.Play("from", Frozen());
  actor.Update(0);
  actor.Play("to", Frozen(100));
  // At the very start of the fade the pose must equal the outgoing one in each bit, draw order
  // included; the slightest difference would show as a jump.
  actor.Update(0);
  ExpectSamePose(actor, alone);

  actor.Update(50);
  const Final& a = alone.Finals()[0];
  const Final& b = target.Finals()[0];
  const Final& half = actor.Finals()[0];
  // Halfway through 100 ms each value is the mean: alpha (0.5 + 0.75) / 2, scale (1 + 3) / 2 by (2
  // + 1) / 2. The rotations 3 and -3 are only about 0.283 apart across pi, so the middle is 3 +
  // 0.1416, whereas a plain mean would give 0 and spin the part right round.
  EXPECT_NEAR(half.alpha, 0.625f, 1e-5);
  EXPECT_NEAR(half.scale.x, 2.0f, 1e-5);
  EXPECT_NEAR(half.scale.y, 1.5f, 1e-5);
  // Rotation across +-pi the short way: through pi, not through 0.
  EXPECT_NEAR(std::fabs(half.rotation), 3.14159265f, 1e-5);
  // In the rectangle form, position plus center is the point the part turns about, so the pivot is
  // compared through that sum.
  const Vector2 meanPivot = (a.position + a.center + b.position + b.center) * 0.5f;
  EXPECT_NEAR(actor.Part("p0")->pivot.x, meanPivot.x, 1e-4);
  EXPECT_NEAR(actor.Part("p0")->pivot.y, meanPivot.y, 1e-4);
  // Shown on one side only: it fades.
  EXPECT_FALSE(actor.Finals()[1].hidden);
  // This slot has alpha 1 in "from" and is inactive in "to", so at half weight it is drawn at 0.5
  // and not cut off at once.
  EXPECT_NEAR(actor.Finals()[1].alpha, 0.5f, 1e-5);
  // Draw order is the incoming one's.
  EXPECT_EQ(actor.Finals()[0].order, 2);

  actor.Update(50);
  ExpectSamePose(actor, target);
  EXPECT_TRUE(actor.Finals()[1].hidden);
}

TEST_F(MixTest, CrossfadeCutShortFadesOutWhatItShowedWithoutAJump) {
  const int third = AddAnimation(motion, "third", {0, 100}, true);
  for (int k = 0; k < 2; ++k) {
    KeyOf(motion, third, 0, k).position = Vector2(-8, 4);
    KeyOf(motion, third, 0, k).alpha = 0.25f;
  }
  Actor alone(motion, kPrefix);
  alone.Play("third", Frozen());
  alone.Update(0);
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop" : "Play");
    Actor actor(motion, kPrefix);
    actor.Play("from", Frozen());
    actor.Play("to", Frozen(100));
    actor.Update(50);
    // Copying an actor copies its pose and its state of play, so this one keeps the half-mixed
    // pose while the original goes on.
    Actor halfway = actor;
    if (stop) {
      actor.Stop(0, 100);
    } else {
      actor.Play("third", Frozen(100));
    }
    actor.Update(0);
    ExpectSamePose(actor, halfway);
    actor.Update(50);
    // The fade now starts from the mixed alpha of 0.625. Stopping halves it to 0.3125; going to
    // "third", at 0.25, gives 0.4375.
    const float mean = stop ? halfway.Finals()[0].alpha * 0.5f
                            : (halfway.Finals()[0].alpha + alone.Finals()[0].alpha) * 0.5f;
    EXPECT_NEAR(actor.Finals()[0].alpha, mean, 1e-6);
    if (!stop) {
      // Cut short again, from a still pose: still no jump.
      Actor again = actor;
      again.Play("from", Frozen(100));
      again.Update(0);
      ExpectSamePose(again, actor);
    }
    // Completes the second fade. The copy made above took its own Play, so this actor's fade was
    // not disturbed.
    actor.Update(50);
    if (stop) {
      EXPECT_EQ(actor.SlotCount(), 0);
    } else {
      ExpectSamePose(actor, alone);
    }
  }
}

TEST_F(MixTest, QuadCornersAndOffsetsMixToTheirMeans) {
  for (KivAnimation& animation : motion.animations) {
    animation.simpleDraw = false;
  }
  // The turns are taken out because corners of a turning part move on arcs, and their halfway
  // points would not be the plain means checked here.
  for (int k = 0; k < 2; ++k) {
    KeyOf(motion, from, 0, k).alpha = 1;
    KeyOf(motion, from, 0, k).rotation = 0;
    KeyOf(motion, to, 0, k).alpha = 1;
    KeyOf(motion, to, 0, k).rotation = 0;
    KeyOf(motion, to, 0, k).vertexOffsets[2] = Vector2(5, 3);
  }
  Actor alone(motion, kPrefix);
  alone.Play("from", Frozen());
  alone.Update(0);
  Actor target(motion, kPrefix);
  target.Play("to", Frozen());
  target.Update(0);
  Actor actor(motion, kPrefix);
  actor.Play("from", Frozen());
  actor.Play("to", Frozen(80));
  actor.Update(40);
  for (int j = 0; j < 4; ++j) {
    const Vector2 mean = (alone.Finals()[0].corners[j] + target.Finals()[0].corners[j]) * 0.5f;
    EXPECT_NEAR(actor.Finals()[0].corners[j].x, mean.x, 1e-5);
    EXPECT_NEAR(actor.Finals()[0].corners[j].y, mean.y, 1e-5);
  }
}

TEST_F(MixTest, StopFadesOutAndPlayFromNothingFadesIn) {
  Actor actor(motion, kPrefix);
  actor.Play("from", Frozen(100));
  actor.Update(25);
  // With nothing to fade from, the weight scales the alpha alone: 0.5 * 25 / 100 = 0.125. When the
  // fade is complete the value must be exactly 0.5, with no rounding left over.
  EXPECT_NEAR(actor.Finals()[0].alpha, 0.125f, 1e-6);
  actor.Update(75);
  EXPECT_EQ(actor.Finals()[0].alpha, 0.5f);
  actor.Stop(0, 100);
  // Playing turns false as soon as Stop is called, while the pose is still drawn until its fade is
  // over. Only then do the slots and the bounds become empty.
  EXPECT_FALSE(actor.Playing());
  actor.Update(50);
  EXPECT_NEAR(actor.Finals()[0].alpha, 0.25f, 1e-6);
  actor.Update(50);
  EXPECT_EQ(actor.SlotCount(), 0);
  EXPECT_EQ(actor.Bounds().w, 0.0f);
}

TEST_F(MixTest, AnimationsWithKeysOutOfRangeAreRefused) {
  struct Case {
    const char* name;
    std::function<void(KivMotion&)> spoil;
    const char* refused = "to";
  };
  // Each case breaks one rule that reading the keys relies on: parts within the table, orders
  // within the slots, full rows, enough times, at least one key. Index 1 is "to", the second
  // animation added, and it is the one that Play must refuse.
  const Case cases[] = {
      {"a part past the table", [](KivMotion& m) { m.animations[1].keys[2][1].part = 7; }},
      {"a negative part", [](KivMotion& m) { m.animations[1].keys[0][0].part = -1; }},
      {"an order past the slots", [](KivMotion& m) { m.animations[1].keys[1][0].order = 3; }},
      {"a row too short", [](KivMotion& m) { m.animations[1].keys[2].pop_back(); }},
      {"fewer times than keys", [](KivMotion& m) { m.animations[1].keyTimes.pop_back(); }},
      {"no keys", [](KivMotion& m) { m.animations[1].keyCount = 0; }},
      {"more slots than the rig", [](KivMotion& m) { m.animations[1].endPart = 4; }},
      {"a dictionary past the animations",
       [](KivMotion& m) {
         // The declared total is raised along with the entry, so comparing with total_animations
         // would accept index 9. Only the real size of the vector, 2, shows that it is out of
         // range.
         m.dictionary[kPrefix + "ghost"] = 9;
         m.total_animations = 10;
       },
       "ghost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivMotion spoilt;
    AddParts(spoilt, 3);
    AddAnimation(spoilt, "from", {0, 100}, true);
    AddAnimation(spoilt, "to", {0, 100}, true);
    c.spoil(spoilt);
    Actor actor(spoilt, kPrefix);
    LogRecorder log;
    EXPECT_FALSE(actor.Play(c.refused));
    EXPECT_EQ(log.lines.size(), 1u);
    // A refusal must leave the actor usable: the sound animation of the same motion still plays
    // with its three slots.
    EXPECT_TRUE(actor.Play("from"));
    actor.Update(50);
    EXPECT_EQ(actor.SlotCount(), 3);
  }
}

TEST_F(MixTest, AnimationOfAnotherSectionSwitchesAtOnce) {
  KivAnimation other = motion.animations[static_cast<size_t>(to)];
  other.name = "other";
  other.endPart = 2;
  other.keys.resize(2);
  for (int k = 0; k < 2; ++k) {
    // The copied keys of slot 0 carry order 2, which would be past the end in an animation of two
    // slots and have Play refuse it.
    other.keys[0][static_cast<size_t>(k)].order = 0;
  }
  motion.animations.push_back(other);
  // The old total is the index of the animation just added, so the increment comes after its use.
  motion.dictionary[kPrefix + "other"] = motion.total_animations++;
  Actor actor(motion, kPrefix);
  actor.Play("from", Frozen());
  // A fade is asked for, but the two animations span different ranges of parts and their slots
  // can't be paired. The full 0.75 after 10 ms shows the switch; a running fade would give 0.5 *
  // 0.9 + 0.75 * 0.1 = 0.525.
  actor.Play("other", Frozen(100));
  actor.Update(10);
  EXPECT_EQ(actor.SlotCount(), 2);
  EXPECT_EQ(actor.Finals()[0].alpha, 0.75f);
}

TEST_F(DemoFileTest, BlinkOverWalkLeavesEveryOtherPartAtTheWalksPose) {
  Actor walking(motion, "KivSheet");
  Actor blinking(motion, "KivSheet");
  walking.Play("walk");
  blinking.Play("walk");
  PlayOptions overlay;
  overlay.track = 1;
  ASSERT_TRUE(blinking.Play("blink", overlay));
  const KivAnimation& blink =
      motion.animations[static_cast<size_t>(motion.dictionary.at("KivSheetblink"))];
  std::vector<bool> moved(static_cast<size_t>(walking.Finals().size()));
  for (int s = 0; s < blink.endPart - blink.firstPart; ++s) {
    for (const Key& key : blink.keys[static_cast<size_t>(s)]) {
      // A slot counts as moved when a later key differs from its first one. Slots that blink holds
      // still throughout are expected to stay with the walk, whatever values those keys hold.
      const Key& first = blink.keys[static_cast<size_t>(s)][0];
      moved[static_cast<size_t>(s)] = moved[static_cast<size_t>(s)] ||
                                      key.rotation != first.rotation ||
                                      key.position != first.position || key.alpha != first.alpha ||
                                      key.active != first.active || key.scale != first.scale;
    }
  }
  int differing = 0;
  // Thirty frames make 500 ms, past blink's 300, so the loop covers both the blink itself and its
  // held end.
  for (int frame = 0; frame < 30; ++frame) {
    walking.Update(kFrame);
    blinking.Update(kFrame);
    for (int s = 0; s < walking.SlotCount(); ++s) {
      SCOPED_TRACE("slot " + std::to_string(s) + " frame " + std::to_string(frame));
      const Final& w = walking.Finals()[static_cast<size_t>(s)];
      const Final& b = blinking.Finals()[static_cast<size_t>(s)];
      if (!moved[static_cast<size_t>(s)]) {
        ExpectSameFinal(b, w);
      } else if (w.hidden != b.hidden || Bits(w.position.x) != Bits(b.position.x) ||
                 Bits(w.position.y) != Bits(b.position.y) || Bits(w.alpha) != Bits(b.alpha)) {
        ++differing;
      }
    }
  }
  // The blink shows.
  EXPECT_GT(differing, 0);
  // A play-once animation that has ended stays on its track holding its last pose, so it is
  // finished and playing at the same time, until Stop or another Play.
  EXPECT_TRUE(blinking.Finished(1));
  EXPECT_TRUE(blinking.Playing(1));
  // Stopped, the walk takes every part back.
  blinking.Stop(1);
  walking.Update(kFrame);
  blinking.Update(kFrame);
  ExpectSamePose(blinking, walking);
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

std::string Describe(const ActorEvent& e) {
  // Indexed by the value of the event's kind, so the names must stay in the order of that
  // enumeration.
  static const char* const kinds[] = {"Start", "Key", "Loop", "End", "Interrupt"};
  std::string text = std::string(kinds[static_cast<int>(e.kind)]) + " " + std::string(e.animation);
  if (e.kind == ActorEvent::Kind::Key) {
    text += " " + std::to_string(e.key);
  }
  char time[32];
  // The %g form drops trailing zeros, giving "@100" for 100.0, which keeps the expected lists
  // short. Track 0 is left out of the text for the same reason.
  std::snprintf(time, sizeof time, " @%g", static_cast<double>(e.time));
  if (e.track != 0) {
    text += " track " + std::to_string(e.track);
  }
  return text + time;
}

class EventTest : public testing::Test {
 protected:
  void SetUp() override {
    AddParts(motion, 1);
    AddAnimation(motion, "once", {0, 100, 200}, false);
    AddAnimation(motion, "loop", {0, 100, 200}, true);
    actor.emplace(motion, kPrefix);
    actor->SetListener([this](const ActorEvent& e) { events.push_back(Describe(e)); });
  }
  // Moving into the returned vector leaves the member empty, so each call gives only what was
  // heard since the last one.
  std::vector<std::string> Take() { return std::move(events); }

  KivMotion motion;
  std::optional<Actor> actor;  // made once the motion has its animations
  std::vector<std::string> events;
};

TEST_F(EventTest, SequencesInTimeOrder) {
  using Steps = std::vector<float>;
  struct Case {
    const char* name;
    const char* animation;
    Steps steps;
    std::vector<std::string> events;
  };
  // Start and key 0 are told at the first Update, even one of 0 ms. The play-once steps add up to
  // 210 at the fourth, which is held at 200, and the fifth brings no second End. The loop steps
  // total 610, three laps and 10 ms. At each wrap the last key, the loop and the new lap's key 0
  // are all told, in that order.
  const Case cases[] = {
      {"play-once",
       "once",
       {50, 50, 50, 60, 40},
       {"Start once @0", "Key once 0 @0", "Key once 1 @100", "Key once 2 @200", "End once @200"}},
      {"loop over three wraps",
       "loop",
       {150, 150, 150, 160},
       {"Start loop @0", "Key loop 0 @0", "Key loop 1 @100", "Key loop 2 @200", "Loop loop @200",
        "Key loop 0 @0", "Key loop 1 @100", "Key loop 2 @200", "Loop loop @200", "Key loop 0 @0",
        "Key loop 1 @100", "Key loop 2 @200", "Loop loop @200", "Key loop 0 @0"}},
      {"long step passing several keys",
       "loop",
       {0, 450},
       {"Start loop @0", "Key loop 0 @0", "Key loop 1 @100", "Key loop 2 @200", "Loop loop @200",
        "Key loop 0 @0", "Key loop 1 @100", "Key loop 2 @200", "Loop loop @200", "Key loop 0 @0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(actor->Play(c.animation));
    for (float step : c.steps) {
      actor->Update(step);
    }
    EXPECT_EQ(Take(), c.events);
    // One actor serves all the cases. Stopping it and throwing away what it tells keeps an
    // Interrupt of this case out of the next one's list.
    actor->Stop(0);
    actor->Update(0);
    Take();
  }
}

TEST_F(EventTest, PlayInterruptsWhatPlaysAndTheListenerMayPlay) {
  actor->Play("loop");
  actor->Update(50);
  actor->Play("once");
  actor->Play("loop");  // replaces "once" before it started: no news of it
  actor->Update(120);
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"Start loop @0", "Key loop 0 @0", "Interrupt loop @50",
                                      "Start loop @0", "Key loop 0 @0", "Key loop 1 @100"}));
  // From the listener: the end of one starts the next, at the next Update.
  actor->SetListener([this](const ActorEvent& e) {
    events.push_back(Describe(e));
    if (e.kind == ActorEvent::Kind::End) {
      actor->Play("loop");
    }
  });
  // The step of 250 ends "once" at 200, and the listener's Play happens inside that Update. The
  // remaining 50 ms are not given to the new loop: it starts with the next Update and stands at
  // 10, as the Interrupt further down confirms.
  actor->Play("once");
  actor->Update(250);
  actor->Update(10);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Interrupt loop @120", "Start once @0",
                                              "Key once 0 @0", "Key once 1 @100", "Key once 2 @200",
                                              "End once @200", "Start loop @0", "Key loop 0 @0"}));
  // Stop interrupts too; a finished animation is not interrupted.
  actor->Stop(0);
  actor->Update(10);
  EXPECT_EQ(Take(), (std::vector<std::string>{"Interrupt loop @10"}));
}

TEST_F(EventTest, ListenerThatReplacesItselfHearsTheRestOfTheStep) {
  int second = 0;
  // The running listener is replaced from inside its own call. It must stay alive until the step
  // is over, since it and its captures are still in use; the new one hears nothing before the next
  // Update.
  actor->SetListener([this, &second](const ActorEvent& e) {
    events.push_back(Describe(e));
    actor->SetListener([&second](const ActorEvent&) { ++second; });
  });
  actor->Play("loop");
  actor->Update(150);
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"Start loop @0", "Key loop 0 @0", "Key loop 1 @100"}));
  EXPECT_EQ(second, 0);
  actor->Update(100);
  EXPECT_EQ(second, 3);  // key 2, the loop, key 0
  EXPECT_TRUE(Take().empty());
}

TEST_F(EventTest, TracksEventsComeInTheOrderTheyHappen) {
  actor->Play("loop");
  PlayOptions twice;
  twice.track = 1;
  // At double speed this track reaches its key at 100 after 50 ms of the step, and its end after
  // 100 ms. Events are therefore sorted by when they fall in the step, not by the animation's own
  // time.
  twice.speed = 2;
  actor->Play("once", twice);
  actor->Update(150);
  // At 50 ms of the step track 1 reaches its key 1; at 100 both reach a key,
  // the lower track's first.
  EXPECT_EQ(Take(), (std::vector<std::string>{"Start loop @0", "Key loop 0 @0",
                                              "Start once track 1 @0", "Key once 0 track 1 @0",
                                              "Key once 1 track 1 @100", "Key loop 1 @100",
                                              "Key once 2 track 1 @200", "End once track 1 @200"}));
  // Sought to its end before its first Update, an animation still starts.
  actor->Play("once");
  // The seek is held at the end, 200. Keys jumped over are not told, but Start and End still come
  // as a pair.
  actor->Seek(1000);
  actor->Update(10);
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"Interrupt loop @150", "Start once @0", "End once @200"}));
}

TEST_F(EventTest, StepOfManyLoopsIsBounded) {
  actor->Play("loop");
  // This step spans five million loops of 200 ms. Telling each of them would mean some twenty
  // million events, so the number must be capped while the clock still lands inside one loop.
  actor->Update(1e9f);
  const std::vector<std::string> seen = Take();
  EXPECT_LT(seen.size(), 400u);
  EXPECT_LT(actor->Time(), 200.0f);
}

// ---------------------------------------------------------------------------
// Queries against drawn pixels, and the per-actor look
// ---------------------------------------------------------------------------

constexpr uint32_t kRed = Rgba(255, 0, 0, 255);
constexpr uint32_t kGreen = Rgba(0, 255, 0, 255);
constexpr uint32_t kBlue = Rgba(0, 0, 255, 255);
constexpr uint32_t kWhite = Rgba(255, 255, 255, 255);

// The sheet's four blocks line up with the rectangles from AddParts, so part "p0" draws red, "p1"
// green, "p2" blue and "p3" white. An untouched canvas pixel is 0, which no opaque colour equals.
class DrawTest : public testing::Test {
 protected:
  void SetUp() override {
    // Four 4 x 4 blocks: red, green, blue, white.
    const uint32_t blocks[] = {kRed, kGreen, kBlue, kWhite};
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 4; ++y) {
      for (uint32_t colour : blocks) {
        pixels.insert(pixels.end(), 4, colour);
      }
    }
    ASSERT_TRUE(motion.sheet.loadFromFile(folder.WritePng("sheet.png", 16, 4, pixels)));
  }
  // Every pixel that is not the background.
  std::vector<Vector2> DrawnPixels() const {
    std::vector<Vector2> drawn;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (canvas.Pixel(x, y) != 0u) {
          drawn.emplace_back(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        }
      }
    }
    return drawn;
  }
  void Clear() { canvas.Fill(0); }

  static constexpr int kSize = 200;
  SoftwareCanvas canvas{kSize, kSize};
  TempFolder folder;
  KivMotion motion;
};

// Distance of p outside the convex quad (0 or less inside).
float OutsideBy(const std::array<Vector2, 4>& q, Vector2 p) {
  // Takes the largest signed distance to the four edge lines. For the square from (0, 0) to (4,
  // 4), the point (6, 2) gives 2 and the centre gives -2. Past a corner this is less than the true
  // distance: (7, 8) gives 4, not 5. An edge of no length would divide by zero.
  float worst = -1e9f;
  float area = 0;
  for (int j = 0; j < 4; ++j) {
    const Vector2 a = q[static_cast<size_t>(j)];
    const Vector2 b = q[static_cast<size_t>((j + 1) % 4)];
    area += a.x * b.y - b.x * a.y;
  }
  // The sign of the summed cross products tells which way round the corners run. A mirrored part
  // runs the other way, and without this its inside would count as outside.
  const float sign = area > 0 ? 1.0f : -1.0f;
  for (int j = 0; j < 4; ++j) {
    const Vector2 a = q[static_cast<size_t>(j)];
    const Vector2 b = q[static_cast<size_t>((j + 1) % 4)];
    const Vector2 edge = b - a;
    const float d = -sign * (edge.x * (p.y - a.y) - edge.y * (p.x - a.x)) / edge.Length();
    worst = std::max(worst, d);
  }
  return worst;
}

TEST_F(DrawTest, PartCornersAndBoundsHoldTheDrawnPixels) {
  struct Case {
    const char* name;
    bool quads;
    bool flip;
    float rotation;
    Vector2 corner;  // offset of corner 3 (quads only)
  };
  const Case cases[] = {
      {"upright rectangle", false, false, 0.0f, Vector2()},
      {"turned rectangle", false, false, 0.6f, Vector2()},
      {"turned, mirrored rectangle", false, true, -1.1f, Vector2()},
      {"turned quad", true, false, 0.6f, Vector2()},
      {"pushed, mirrored quad", true, true, 0.3f, Vector2(6, 4)},
  };
  AddParts(motion, 1, 16);
  const int animation = AddAnimation(motion, "pose", {0, 100}, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    KivAnimation& a = motion.animations[static_cast<size_t>(animation)];
    a.simpleDraw = !c.quads;
    for (int k = 0; k < 2; ++k) {
      Key& key = KeyOf(motion, animation, 0, k);
      key.rotation = c.rotation;
      key.scale = Vector2(1.5f, 1.0f);
      key.position = Vector2(4.5f, -3.25f);
      key.vertexOffsets[2] = c.corner;
    }
    Actor actor(motion, kPrefix);
    // Fractions are used on purpose, so that the queries are compared with pixels that SDL had to
    // round.
    actor.options.position = Vector2(100.3f, 90.6f);
    actor.options.scale = 2;
    actor.options.flip = c.flip;
    actor.Play("pose");
    actor.Update(0);
    actor.Draw();
    const std::optional<PartPose> pose = actor.Part("p0");
    ASSERT_TRUE(pose.has_value());
    ASSERT_TRUE(pose->shown);
    EXPECT_EQ(pose->order, 0);
    // Mirroring reverses the sense of a turn. The key's offset (4.5, -3.25) is doubled by the
    // actor's scale to (9, -6.5), and only its x changes sign with the flip.
    EXPECT_FLOAT_EQ(pose->rotation, c.flip ? -c.rotation : c.rotation);
    EXPECT_NEAR(pose->pivot.x, 100.3f + (c.flip ? -9.0f : 9.0f), 1e-4);
    EXPECT_NEAR(pose->pivot.y, 90.6f - 6.5f, 1e-4);
    const std::vector<Vector2> drawn = DrawnPixels();
    // An upright part covers 48 x 32 pixels, so a count this low would mean that little or nothing
    // was drawn and the loop below would prove nothing.
    ASSERT_GT(drawn.size(), 400u);
    const SDL_FRect bounds = actor.Bounds();
    int inside = 0;
    for (const Vector2& p : drawn) {
      // A pixel is drawn when its centre is in the quad, within SDL's rounding.
      EXPECT_LE(OutsideBy(pose->corners, p), 1.5f) << p.x << ", " << p.y;
      EXPECT_GE(p.x, bounds.x - 1);
      EXPECT_LE(p.x, bounds.x + bounds.w + 1);
      EXPECT_GE(p.y, bounds.y - 1);
      EXPECT_LE(p.y, bounds.y + bounds.h + 1);
      inside += OutsideBy(pose->corners, p) <= -1.0f;
    }
    // And every pixel well inside the quad is drawn.
    int wellInside = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        wellInside += OutsideBy(pose->corners, Vector2(x + 0.5f, y + 0.5f)) <= -1.0f;
      }
    }
    // Edge pixels depend on rounding, so only those at least 1 inside are counted. Equal counts
    // over drawn pixels and over the whole canvas mean that the quad has no holes.
    EXPECT_EQ(inside, wellInside);
    if (HasFailure()) {
      return;
    }
  }
}

TEST_F(DrawTest, PartAtFindsEachPartAtItsCentre) {
  AddParts(motion, 4, 10);
  const int animation = AddAnimation(motion, "rig", {0, 100}, true);
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 2; ++k) {
      // The pivots are at least 20 apart and the parts 10 wide, so no two overlap even when
      // turned, and each centre can belong to one part only.
      KeyOf(motion, animation, s, k).position = Vector2(20.0f * s, 5.0f * s);
      KeyOf(motion, animation, s, k).rotation = 0.2f * s;
    }
  }
  for (bool quads : {false, true}) {
    motion.animations[static_cast<size_t>(animation)].simpleDraw = !quads;
    Actor actor(motion, kPrefix);
    actor.options.position = Vector2(40, 50);
    actor.options.flip = true;
    actor.Play("rig");
    actor.Update(0);
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE("part " + std::to_string(s) + (quads ? " quads" : " rectangles"));
      const PartPose pose = *actor.Part("p" + std::to_string(s));
      Vector2 centre;
      for (const Vector2& c : pose.corners) {
        centre += c * 0.25f;
      }
      EXPECT_EQ(actor.PartAt(centre), s);
      EXPECT_EQ(actor.PartAt(pose.pivot), s);
    }
    EXPECT_EQ(actor.PartAt(Vector2(45, 80)), -1);
    EXPECT_EQ(actor.PartAt(Vector2(-1000, 0)), -1);
  }
  Actor actor(motion, kPrefix);
  // An unknown name gives no pose at all, while a known part that isn't on show gives one marked
  // as not shown.
  EXPECT_FALSE(actor.Part("p9").has_value());
  EXPECT_FALSE(actor.Part("p0")->shown);  // nothing played yet
}

TEST_F(DrawTest, TintAndPartPicturesAreEachActorsOwn) {
  AddParts(motion, 1, 8);
  AddAnimation(motion, "pose", {0, 100}, true);
  Actor tinted(motion, kPrefix);
  Actor swapped(motion, kPrefix);
  Actor plain(motion, kPrefix);
  Actor* actors[] = {&tinted, &swapped, &plain};
  for (int i = 0; i < 3; ++i) {
    actors[i]->options.position = Vector2(20.0f + 30.0f * i, 20);
    actors[i]->Play("pose");
    actors[i]->Update(0);
  }
  tinted.options.tint = SDL_Color{255, 255, 0, 255};  // red stays red; white turns yellow
  // The replaced picture goes through the tint as well: the white block times yellow comes out
  // yellow. The third actor, on the same sheet, must stay red.
  ASSERT_TRUE(tinted.SetPartImage("p0", SDL_Rect{12, 0, 4, 4}));
  ASSERT_TRUE(swapped.SetPartImage("p0", SDL_Rect{8, 0, 4, 4}));
  EXPECT_FALSE(swapped.SetPartImage("nope", SDL_Rect{0, 0, 1, 1}));
  for (Actor* actor : actors) {
    actor->Draw();
  }
  EXPECT_EQ(canvas.Pixel(20, 20), Rgba(255, 255, 0, 255));
  EXPECT_EQ(canvas.Pixel(50, 20), kBlue);
  EXPECT_EQ(canvas.Pixel(80, 20), kRed);
  // Half opacity through the tint's alpha, and back to its own picture.
  Clear();
  swapped.options.tint = SDL_Color{255, 255, 255, 128};
  ASSERT_TRUE(swapped.ResetPartImage("p0"));
  swapped.Draw();
  const uint32_t half = canvas.Pixel(50, 20);
  // The mask covers the middle two bytes, green and blue here, and the top byte is alpha. A red
  // part at alpha 128 over an empty canvas leaves about 128 there, with 2 allowed for rounding.
  EXPECT_EQ(half & 0x00ffff00u, 0u);
  EXPECT_NEAR(static_cast<int>(half >> 24), 128, 2);
  // The sheet's own modulation is left as it was.
  Uint8 alpha = 0;
  // The texture is shared by every actor on the sheet, so an alpha left on it would show through
  // in the next one drawn.
  SDL_GetTextureAlphaMod(motion.sheet.texture, &alpha);
  EXPECT_EQ(alpha, 255);
}

TEST_F(DemoFileTest, UpdateAndDrawAllocateNothing) {
  SetQuads(true);
  Actor actor(motion, "KivSheet");
  actor.options.position = Vector2(500, 400);
  int events = 0;
  actor.SetListener([&](const ActorEvent&) { ++events; });
  actor.Play("walk");
  PlayOptions overlay;
  overlay.track = 1;
  actor.Play("blink", overlay);
  actor.Update(kFrame);
  actor.Draw();
  // Started before the count is taken, so the 200 ms crossfade runs inside the measured frames.
  // The first AppendGeometry likewise gives the two vectors their storage, which clear() keeps.
  actor.Play("idle", PlayOptions{200});
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  actor.AppendGeometry(vertices, indices);
  const long before = allocationCount;
  for (int frame = 0; frame < 120; ++frame) {
    actor.Update(frame % 2 ? 40.0f : kFrame);
    actor.Draw();
    vertices.clear();
    indices.clear();
    actor.AppendGeometry(vertices, indices);
    (void)actor.Part("head");
    (void)actor.PartAt(Vector2(500, 400));
    (void)actor.Bounds();
  }
  EXPECT_EQ(allocationCount, before);
  // Shows that the listener was really called during the run, so that telling events is covered by
  // the allocation check too.
  EXPECT_GT(events, 10);
  // Each drawn part adds four vertices and six indices, two triangles sharing a diagonal.
  EXPECT_EQ(indices.size(), vertices.size() / 4 * 6);
}

}  // namespace
