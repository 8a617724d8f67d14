// Tests of the edit commands: each edit and its undo on the demo file and on
// small rigs, long random runs undone and redone, posing along the parent
// tree against its formula, and refusals that change nothing.
#include "tools/kivmotion/edit/Edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "tools/kivmotion/edit/EditDocument.h"
#include "tools/kivmotion/edit/EditTestSupport.h"

using namespace kivmotion;

namespace {

using Make = std::function<EditPointer(const KivMotion&, std::string&)>;

// Looks the number up by name on each call, since edits that add or delete animations can shift
// it. A miss is recorded with the reason but does not stop the test: -1 is returned and goes on
// into the caller.
int32_t Anim(const KivMotion& motion, const char* name) {
  std::string problem;
  const int32_t number = FindAnimation(motion, name, problem);
  EXPECT_GE(number, 0) << problem;
  return number;
}

// Finds the part inside the rig that the animation plays, so a part name used in two rigs resolves
// to the right one. The result is the file-wide slot the Make functions take, not the index within
// the rig.
int32_t PartOf(const KivMotion& motion, const char* animation, const char* part) {
  std::string problem;
  const int32_t slot = FindPart(motion, RigOf(motion, Anim(motion, animation)), part, problem);
  EXPECT_GE(slot, 0) << problem;
  return slot;
}

// One row of the table test. The edit is kept as a function because a command can only be made
// from a model that is already loaded, and each case loads its own.
struct EditCase {
  const char* name;
  bool demo;  // on the demo file, else on the chain rig
  Make make;
};

// CopyPose fills its argument and returns a bool; this wraps it so that a pose can be written
// inline in a Make call. A failed copy is recorded and the pose is returned as it stands.
Pose PoseOf(const KivMotion& motion, const char* animation, int key) {
  Pose pose;
  std::string problem;
  EXPECT_TRUE(CopyPose(motion, Anim(motion, animation), key, pose, problem)) << problem;
  return pose;
}

// The table is built on the first call and then shared by reference. The lambdas capture nothing
// and find their animations and parts in the model passed in. Every case must be an edit that is
// accepted and really changes something, as the test asserts both; refusals belong in the test for
// them further down.
const std::vector<EditCase>& EditCases() {
  static const std::vector<EditCase> cases = {
      {"move", false,
       [](const KivMotion& m, std::string& p) {
         // In the chain rig c hangs from b and b from a, so this one edit shifts two groups of key
         // 1, b and c, and undo has to restore both.
         return MakeMove(m, 0, 1, PartOf(m, "idle", "b"), Vector2(3, -4), false, p);
       }},
      {"move alone", false,
       [](const KivMotion& m, std::string& p) {
         // The same delta with `alone` set: c keeps its place although it hangs from b.
         return MakeMove(m, 0, 0, PartOf(m, "idle", "b"), Vector2(3, -4), true, p);
       }},
      {"rotate the demo's arm", true,
       [](const KivMotion& m, std::string& p) {
         return MakeRotate(m, Anim(m, "KivSheetwalk"), 3,
                           PartOf(m, "KivSheetwalk", "upper_arm_near"), 0.7f, false, p);
       }},
      {"rotate alone", false,
       [](const KivMotion& m, std::string& p) {
         return MakeRotate(m, 0, 0, PartOf(m, "idle", "a"), -1.5f, true, p);
       }},
      {"scale", false,
       [](const KivMotion& m, std::string& p) {
         return MakeScale(m, 0, 1, PartOf(m, "idle", "c"), Vector2(2, 0.5f), p);
       }},
      {"corner", false,
       [](const KivMotion& m, std::string& p) {
         // Corner 2 is M3, as corners count from 0.
         return MakeCorner(m, 0, 1, PartOf(m, "idle", "c"), 2, Vector2(1, -1), p);
       }},
      {"alpha", true,
       [](const KivMotion& m, std::string& p) {
         return MakeAlpha(m, Anim(m, "BirchSheetidle"), 0, PartOf(m, "BirchSheetidle", "crown"),
                          0.25f, p);
       }},
      {"hide", true,
       [](const KivMotion& m, std::string& p) {
         return MakeShown(m, Anim(m, "KivSheetidle"), 2, PartOf(m, "KivSheetidle", "head"), false,
                          p);
       }},
      {"order up", false,
       [](const KivMotion& m, std::string& p) {
         return MakeOrder(m, 0, 0, PartOf(m, "idle", "a"), true, p);
       }},
      {"order down", true,
       [](const KivMotion& m, std::string& p) {
         return MakeOrder(m, Anim(m, "KivSheetidle"), 0, PartOf(m, "KivSheetidle", "head"), false,
                          p);
       }},
      {"key insert", true,
       [](const KivMotion& m, std::string& p) {
         // 77 must fall strictly between two key times of the walk; on a key or past the last one
         // the edit would be refused and the case would fail.
         return MakeKeyInsert(m, Anim(m, "KivSheetwalk"), 77, p);
       }},
      {"key delete", true,
       [](const KivMotion& m, std::string& p) {
         return MakeKeyDelete(m, Anim(m, "KivSheetwalk"), 5, p);
       }},
      {"key time", false,
       [](const KivMotion& m, std::string& p) { return MakeKeyTime(m, 0, 1, 900, p); }},
      {"key duplicate to the end", false,
       [](const KivMotion& m, std::string& p) { return MakeKeyDuplicate(m, 0, 0, 800, p); }},
      {"key duplicate between", true,
       [](const KivMotion& m, std::string& p) {
         // Key 0 is copied to 1 ms, so the copy lands between key 0 and the old key 1, and every
         // later key moves up one index. The case before it covers a copy behind the last key,
         // where none moves.
         return MakeKeyDuplicate(m, Anim(m, "BirchSheetidle"), 0, 1, p);
       }},
      {"pose paste into another animation", true,
       [](const KivMotion& m, std::string& p) {
         // The pose comes from key 4 of the walk and lands on key 1 of the blink. This is accepted
         // because both animations belong to one rig; the same kind of pose is refused on the
         // birch.
         return MakePosePaste(m, Anim(m, "KivSheetblink"), 1, PoseOf(m, "KivSheetwalk", 4), p);
       }},
      {"loop off", false,
       [](const KivMotion& m, std::string& p) { return MakeLoop(m, 0, false, p); }},
      {"animation new", true,
       [](const KivMotion& m, std::string& p) {
         // The animation passed in only chooses the section. The new one goes behind the last of
         // that section, so animations that follow it in the file get a higher number.
         return MakeAnimationNew(m, Anim(m, "BirchSheetidle"), "wave", p);
       }},
      {"animation rename", true,
       [](const KivMotion& m, std::string& p) {
         // A rename has to move the dictionary entry along with the name, and undo has to bring
         // the old entry back.
         return MakeAnimationRename(m, Anim(m, "KivSheetwalk"), "stroll", p);
       }},
      {"animation duplicate", true,
       [](const KivMotion& m, std::string& p) {
         return MakeAnimationDuplicate(m, Anim(m, "KivSheetidle"), "idle2", p);
       }},
      {"animation delete", true,
       [](const KivMotion& m, std::string& p) {
         // Allowed because the birch section also has a blink; the last animation of a section
         // would be refused.
         return MakeAnimationDelete(m, Anim(m, "BirchSheetidle"), p);
       }},
      {"part add to the first rig", true,
       [](const KivMotion& m, std::string& p) {
         // The rect spans y from 20 to 26 and the pivot lies at y = 26, so the case also shows
         // that a pivot on the far edge counts as inside. The parent slot is found through the
         // idle and used with the blink, which works because both share the rig.
         PartSpec spec{
             "leaf", {100, 20, 10, 6}, Vector2(103, 26), PartOf(m, "BirchSheetidle", "crown")};
         return MakePartAdd(m, Anim(m, "BirchSheetblink"), spec, p);
       }},
      {"part add to the last rig", true,
       [](const KivMotion& m, std::string& p) {
         // The opposite corner case: the pivot is the rect's top left corner, and with parent -1
         // the part hangs from nothing.
         PartSpec spec{"hat", {0, 0, 12, 9}, Vector2(0, 0), -1};
         return MakePartAdd(m, Anim(m, "KivSheetwalk"), spec, p);
       }},
      {"part delete in the first rig", true,
       [](const KivMotion& m, std::string& p) {
         // Slots are file-wide, so taking a part out of the first rig also concerns the slots and
         // parent numbers of the rig behind it, not just its own.
         return MakePartDelete(m, Anim(m, "BirchSheetidle"), PartOf(m, "BirchSheetidle", "eyes"),
                               p);
       }},
      {"part delete with children", true,
       [](const KivMotion& m, std::string& p) {
         // The parts that hang from the deleted one must be given its parent, and undo must hang
         // them back where they were.
         return MakePartDelete(m, Anim(m, "KivSheetidle"), PartOf(m, "KivSheetidle", "forearm_far"),
                               p);
       }},
      {"part delete in a single file", false,
       [](const KivMotion& m, std::string& p) {
         // Here b sits in the middle of the chain: once it is gone c hangs directly from a.
         return MakePartDelete(m, 0, PartOf(m, "idle", "b"), p);
       }},
  };
  return cases;
}

// The caller owns the returned model and must delete it; the test below puts it straight into a
// unique_ptr. The chain file is written again on each call, the demo file is only read.
KivMotion* Loaded(bool demo, TempFolder& folder) {
  auto* motion = new KivMotion();
  LoadForTest(*motion, demo ? DemoFile() : folder.Write("chain.txt", ChainFile()));
  return motion;
}

// Takes each case through apply, save and reload, undo and redo. The untouched model is a second
// load rather than the edited one remembered, so that no state is shared between the two sides of
// the comparison.
TEST(Edits, EachEditChangesTheModelAndItsUndoGivesItBackToTheBit) {
  TempFolder folder;
  for (const EditCase& edit : EditCases()) {
    SCOPED_TRACE(edit.name);
    std::unique_ptr<KivMotion> original(Loaded(edit.demo, folder));
    std::unique_ptr<KivMotion> motion(Loaded(edit.demo, folder));
    EditDocument document(*motion);
    std::string problem;
    ASSERT_TRUE(document.Apply(edit.make(*motion, problem), problem)) << problem;
    // ModelDifference gives an empty text for equal models. Without this check an edit that does
    // nothing would pass the undo check below.
    EXPECT_FALSE(ModelDifference(*original, *motion).empty()) << "nothing changed";
    EXPECT_TRUE(document.Modified());
    // Kept for the redo check at the end, because the undo in between takes the model back to the
    // start.
    const std::string edited = TextOf(*motion);

    // Saved and loaded, the edited model is the same to the bit.
    const std::string saved = folder.Path("saved.txt");
    ASSERT_TRUE(motion->Save_TXT(saved, &problem)) << problem;
    KivMotion reloaded;
    LoadForTest(reloaded, saved);
    // Fails when an edit leaves the tables in a shape the loader would not produce, even if the
    // model looks right in memory.
    EXPECT_EQ(ModelDifference(*motion, reloaded), "");

    ASSERT_TRUE(document.Undo());
    EXPECT_EQ(ModelDifference(*original, *motion), "");
    EXPECT_FALSE(document.Modified());
    ASSERT_TRUE(document.Redo());
    // Redo is compared by text, undo above by the stricter ModelDifference.
    EXPECT_EQ(TextOf(*motion), edited);
  }
}

// A random edit of any kind with random arguments; most are refused, which
// the run also checks.
EditPointer RandomEdit(const KivMotion& m, std::mt19937& rng, Pose& copied, std::string& p) {
  // Both ends are included, and low must not exceed high, which is why the cases below guard
  // against empty ranges.
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  const auto real = [&] { return std::uniform_real_distribution<float>(-3, 3)(rng); };
  // Keeps pick from being asked for the range 0 to -1. No reason is set here, so a run that ever
  // emptied the file would fail in RandomRun's check for one.
  if (m.total_animations == 0) {
    return nullptr;
  }
  const int32_t anim = pick(0, m.total_animations - 1);
  const KivAnimation& a = m.animations[static_cast<size_t>(anim)];
  const Rig rig = RigOf(m, anim);
  const int32_t key = pick(0, a.keyCount);  // one past the end now and then
  // An empty rig would give the range 0 to -1, so slot 0 stands in for a part.
  const int32_t part = rig.Count() > 0 ? rig.first + pick(0, rig.Count() - 1) : 0;
  // Reaches up to 200 ms past the last key, so that key times and copies can also land behind the
  // end, while an insert there must be refused.
  const int32_t time = pick(0, a.keyTimes.back() + 200);
  // Cases 0 to 18 each name one kind of edit; 19 falls to the default, a second rotation that
  // always carries the parts below.
  switch (pick(0, 19)) {
    case 0:
      return MakeMove(m, anim, key, part, Vector2(real(), real()), pick(0, 1), p);
    case 1:
      return MakeRotate(m, anim, key, part, real(), pick(0, 1), p);
    case 2:
      return MakeScale(m, anim, key, part, Vector2(real(), real()), p);
    case 3:
      return MakeCorner(m, anim, key, part, pick(0, 3), Vector2(real(), real()), p);
    case 4:
      // The value lies between -3 and 3 and only 0 to 1 is an opacity, so about five in six of
      // these are refused.
      return MakeAlpha(m, anim, key, part, real(), p);
    case 5:
      return MakeShown(m, anim, key, part, pick(0, 1), p);
    case 6:
      return MakeOrder(m, anim, key, part, pick(0, 1), p);
    case 7:
      return MakeKeyInsert(m, anim, time, p);
    case 8:
      return MakeKeyDelete(m, anim, key, p);
    case 9:
      return MakeKeyTime(m, anim, key, time, p);
    case 10:
      return MakeKeyDuplicate(m, anim, key, time, p);
    case 11:
      // The source key is clamped because `key` may be one past the end, which cannot be copied.
      // The paste gets the unclamped key and an animation drawn anew, so it can meet a missing key
      // or another rig. If the copy fails, its reason is already in `p` and null passes it on.
      if (CopyPose(m, anim, std::min(key, a.keyCount - 1), copied, p)) {
        return MakePosePaste(m, pick(0, m.total_animations - 1), key, copied, p);
      }
      return nullptr;
    case 12:
      return MakeLoop(m, anim, pick(0, 1), p);
    case 13:
      // Just ten names are drawn from, so a long run soon asks for a name that is taken and meets
      // that refusal too.
      return MakeAnimationNew(m, anim, "new" + std::to_string(pick(0, 9)), p);
    case 14:
      return MakeAnimationRename(m, anim, "named" + std::to_string(pick(0, 9)), p);
    case 15:
      return MakeAnimationDuplicate(m, anim, "copy" + std::to_string(pick(0, 9)), p);
    case 16:
      return MakeAnimationDelete(m, anim, p);
    case 17: {
      // The parent is a part of the rig about half the time and none otherwise. The pivot starts
      // at the origin, as it can only be chosen once the random rect is known.
      PartSpec spec{"p" + std::to_string(pick(0, 99)),
                    {pick(0, 50), pick(0, 50), 4, 4},
                    Vector2(0, 0),
                    rig.Count() > 0 && pick(0, 1) ? part : -1};
      // Offsets 0 to 4 on a rect 4 wide keep the pivot within its edges: with rect.x = 10 it falls
      // on 10 to 14.
      spec.pivot = Vector2(static_cast<float>(spec.rect.x + pick(0, 4)),
                           static_cast<float>(spec.rect.y + pick(0, 4)));
      return MakePartAdd(m, anim, spec, p);
    }
    case 18:
      return MakePartDelete(m, anim, part, p);
    default:
      return MakeRotate(m, anim, key, part, real(), false, p);
  }
}

// Every step undone gives `original` back, also in the fields the canonical
// text leaves out; every step redone gives the end again.
void RandomRun(KivMotion& motion, const KivMotion& original, uint32_t seed, int steps) {
  // From here on the model may only change through the document; a change made past it would not
  // be undone, and the comparison with `original` would fail.
  EditDocument document(motion);
  std::mt19937 rng(seed);
  Pose copied;
  int applied = 0;
  for (int step = 0; step < steps; ++step) {
    std::string problem;
    EditPointer edit = RandomEdit(motion, rng, copied, problem);
    // A null edit is an expected outcome, but it must say why. `problem` is new in each step, so a
    // reason left from an earlier step cannot hide a missing one.
    if (edit == nullptr) {
      EXPECT_FALSE(problem.empty()) << "a refusal without a reason, step " << step;
      continue;
    }
    // Once Make has returned a command, Apply has to accept it. A failure here leaves this helper
    // only; the calling test goes on with its next seed or rig.
    ASSERT_TRUE(document.Apply(std::move(edit), problem)) << problem;
    ++applied;
  }
  // Guards against a run that proves little because nearly everything was refused: of 300 steps
  // more than 75 must have been applied.
  EXPECT_GT(applied, steps / 4);
  const std::string end = TextOf(motion);
  // Undo returns false when no step is left, so this loop goes back to the loaded state, provided
  // the history keeps every step of the run.
  while (document.Undo()) {
  }
  EXPECT_EQ(ModelDifference(original, motion), "");
  EXPECT_FALSE(document.Modified());
  while (document.Redo()) {
  }
  EXPECT_EQ(TextOf(motion), end);
}

TEST(Edits, RandomRunsOnTheDemoUndoToTheStartAndRedoToTheEnd) {
  // Fixed seeds repeat the same run each time, and the trace names the seed that failed.
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    KivMotion motion;
    LoadForTest(motion, DemoFile());
    KivMotion original;
    LoadForTest(original, DemoFile());
    RandomRun(motion, original, seed, 300);
  }
}

TEST(Edits, RandomRunsOnSmallRigsUndoToTheStartAndRedoToTheEnd) {
  TempFolder folder;
  // The rig of one part starts where a part delete must be refused, since a rig keeps its last
  // part; the others leave room to delete, add and hang parts anew.
  const std::vector<std::vector<TestPart>> rigs = {
      {{"only", -1, 0, 0}},
      {{"a", 1, 0, 0}, {"b", 0, 3, 4}, {"c", 2, 5, 5}},
      {{"a", -1, 1, 1}, {"b", 0, 2, 2}, {"c", 1, 3, 3}, {"d", 2, 4, 4}, {"e", 0, 5, 5}}};
  uint32_t seed = 10;
  for (const auto& rig : rigs) {
    const std::string path = folder.Write("rig.txt", RigFile(rig));
    KivMotion motion;
    LoadForTest(motion, path);
    KivMotion original;
    LoadForTest(original, path);
    // The seed is raised before use, so the three rigs run with 11, 12 and 13, apart from the
    // seeds of the demo runs.
    RandomRun(motion, original, ++seed, 300);
  }
}

// ---------------------------------------------------------------------------
// Posing along the parent tree
// ---------------------------------------------------------------------------

Key GroupAt(const KivMotion& m, int32_t animation, int32_t key, int32_t part) {
  // The row that draws a part is looked up rather than taken from its slot, and the key is the
  // column. The part must have a group at that key, as the -1 of a miss would be used as an index.
  // The group is returned as a copy, so a value taken before an edit keeps the old pose.
  const int32_t row = GroupOf(m, animation, key, part);
  return m.animations[static_cast<size_t>(animation)]
      .keys[static_cast<size_t>(row)][static_cast<size_t>(key)];
}

// p + R(a)(q - p) in double precision.
Vector2 Turned(Vector2 q, Vector2 p, float angle) {
  // With y pointing down this turns clockwise: (1, 0) about the origin by a quarter turn gives (0,
  // 1), which is below it on screen. Written apart from the code under test so that the two can
  // disagree.
  const double c = std::cos(static_cast<double>(angle));
  const double s = std::sin(static_cast<double>(angle));
  const double dx = q.x - p.x;
  const double dy = q.y - p.y;
  return Vector2(static_cast<float>(p.x + dx * c - dy * s),
                 static_cast<float>(p.y + dx * s + dy * c));
}

// Rotates `part` and checks every part of the rig: the turned ones by the
// formula, the rest unchanged.
void CheckRotation(KivMotion& m, int32_t animation, int32_t key, int32_t part, float angle,
                   bool alone, const std::vector<int32_t>& turned) {
  // The old groups are stored from index 0, so slot s is found at s - rig.first; in a second rig
  // the slot itself would run past the end.
  std::vector<Key> before;
  const Rig rig = RigOf(m, animation);
  for (int32_t slot = rig.first; slot < rig.end; ++slot) {
    before.push_back(GroupAt(m, animation, key, slot));
  }
  EditDocument document(m);
  std::string problem;
  ASSERT_TRUE(document.Apply(MakeRotate(m, animation, key, part, angle, alone, problem), problem))
      << problem;
  // The pivot is the old position of the rotated part. For that part the formula therefore gives
  // back its own place and only its angle changes, while the parts below swing around it.
  const Vector2 pivot = before[static_cast<size_t>(part - rig.first)].position;
  for (int32_t slot = rig.first; slot < rig.end; ++slot) {
    SCOPED_TRACE(m.parts[static_cast<size_t>(slot)].name);
    const Key& was = before[static_cast<size_t>(slot - rig.first)];
    const Key now = GroupAt(m, animation, key, slot);
    // The order of `turned` does not matter, but it must contain the rotated part itself and,
    // unless `alone`, every part below it.
    if (std::find(turned.begin(), turned.end(), slot) == turned.end()) {
      // Exact comparison: a part that is not carried must not be touched at all, not even by
      // rounding.
      EXPECT_EQ(now.position, was.position);
      EXPECT_EQ(now.rotation, was.rotation);
      continue;
    }
    const Vector2 expected = Turned(was.position, pivot, angle);
    // The tolerance allows for the model's single precision against the double precision of the
    // formula.
    EXPECT_NEAR(now.position.x, expected.x, 1e-4);
    EXPECT_NEAR(now.position.y, expected.y, 1e-4);
    EXPECT_FLOAT_EQ(now.rotation, was.rotation + angle);
    EXPECT_EQ(now.scale, was.scale);
  }
  // Puts the pose back, so that several calls in a row on one model each start from the loaded
  // file.
  document.Undo();
}

TEST(Edits, RotationCarriesEveryPartBelowAlongTheFormula) {
  TempFolder folder;
  KivMotion m;
  LoadForTest(m, folder.Write("chain.txt", ChainFile()));
  // a, b, c, d, e, f are slots 0 to 5.
  CheckRotation(m, 0, 1, 0, 0.6f, false, {0, 1, 2});
  CheckRotation(m, 0, 1, 1, -2.1f, false, {1, 2});
  CheckRotation(m, 0, 0, 1, 1.0f, true, {1});
  // Its own parent and a cycle of parents: roots, carrying nothing.
  CheckRotation(m, 0, 0, 3, 1.0f, false, {3});
  CheckRotation(m, 0, 0, 4, 1.0f, false, {4});

  KivMotion demo;
  LoadForTest(demo, DemoFile());
  const int32_t walk = Anim(demo, "KivSheetwalk");
  // Three levels deep in a rig that is not the only one of its file, where slots and rig indices
  // can differ.
  CheckRotation(
      demo, walk, 2, PartOf(demo, "KivSheetwalk", "upper_arm_far"), 0.5f, false,
      {PartOf(demo, "KivSheetwalk", "upper_arm_far"), PartOf(demo, "KivSheetwalk", "forearm_far"),
       PartOf(demo, "KivSheetwalk", "hand_far")});
}

TEST(Edits, AMoveCarriesEveryPartBelowByTheSameDelta) {
  TempFolder folder;
  KivMotion m;
  LoadForTest(m, folder.Write("chain.txt", ChainFile()));
  EditDocument document(m);
  std::string problem;
  // Copies taken before the edits, at key 1, of a, b and c.
  const Key before[3] = {GroupAt(m, 0, 1, 0), GroupAt(m, 0, 1, 1), GroupAt(m, 0, 1, 2)};
  ASSERT_TRUE(document.Apply(MakeMove(m, 0, 1, 1, Vector2(2.5f, -1), false, problem), problem));
  EXPECT_EQ(GroupAt(m, 0, 1, 0).position, before[0].position);
  EXPECT_EQ(GroupAt(m, 0, 1, 1).position, before[1].position + Vector2(2.5f, -1));
  EXPECT_EQ(GroupAt(m, 0, 1, 2).position, before[2].position + Vector2(2.5f, -1));
  // Scale stays with the part.
  ASSERT_TRUE(document.Apply(MakeScale(m, 0, 1, 0, Vector2(2, 3), problem), problem));
  // The factors multiply a scale of (1, 1), so the result equals them; b hangs from a and still
  // keeps (1, 1).
  EXPECT_EQ(GroupAt(m, 0, 1, 0).scale, Vector2(2, 3));
  EXPECT_EQ(GroupAt(m, 0, 1, 1).scale, Vector2(1, 1));
}

TEST(Edits, AnInsertedKeyHoldsThePosePlaybackShowsThere) {
  TempFolder folder;
  KivMotion m;
  LoadForTest(m, folder.Write("chain.txt", ChainFile()));
  EditDocument document(m);
  std::string problem;
  ASSERT_TRUE(document.Apply(MakeKeyInsert(m, 0, 125, problem), problem)) << problem;
  const KivAnimation& a = m.animations[0];
  ASSERT_EQ(a.keyCount, 3);
  // The neighbours are at 0 and 500 ms, so 125 ms lies at t = 125 / 500 = 0.25, the fraction used
  // in all the values expected below.
  EXPECT_EQ(a.keyTimes, (std::vector<int32_t>{0, 125, 500}));
  const Key& k1 = a.keys[2][0];
  const Key& mid = a.keys[2][1];
  const Key& k2 = a.keys[2][2];
  // Written in the order (k2 - k1) * t + k1 because the comparison is exact; another order of the
  // same sum could round differently.
  EXPECT_EQ(mid.position, Vector2((k2.position.x - k1.position.x) * 0.25f + k1.position.x,
                                  (k2.position.y - k1.position.y) * 0.25f + k1.position.y));
  EXPECT_EQ(mid.rotation, (k2.rotation - k1.rotation) * 0.25f + k1.rotation);
  EXPECT_EQ(mid.vertexOffsets[1], Vector2(0, 0.25f));
  // Order and part cannot be blended and come from the earlier key.
  EXPECT_EQ(mid.order, k1.order);
  EXPECT_EQ(mid.part, k1.part);
}

TEST(Edits, ADragIsOneStep) {
  TempFolder folder;
  KivMotion m;
  LoadForTest(m, folder.Write("chain.txt", ChainFile()));
  const std::string start = TextOf(m);
  EditDocument document(m);
  std::string problem;
  for (int step = 0; step < 20; ++step) {
    // The last argument joins the step to the one before it. Each rotation is made from the model
    // as the previous one left it, so twenty times 0.05 adds up to about 1 radian.
    ASSERT_TRUE(document.Apply(MakeRotate(m, 0, 0, 0, 0.05f, false, problem), problem, true));
  }
  // One undo must take back all twenty turns, not only the last.
  EXPECT_EQ(document.UndoSteps(), 1u);
  document.Undo();
  EXPECT_EQ(TextOf(m), start);
}

TEST(Edits, RefusalsGiveTheirReasonAndChangeNothing) {
  TempFolder folder;
  KivMotion m;
  LoadForTest(m, DemoFile());
  KivMotion original;
  LoadForTest(original, DemoFile());
  const int32_t walk = Anim(m, "KivSheetwalk");
  const int32_t blink = Anim(m, "KivSheetblink");
  const int32_t birch = Anim(m, "BirchSheetidle");
  KivMotion chain;
  LoadForTest(chain, folder.Write("chain.txt", ChainFile()));
  struct Refusal {
    const char* name;
    EditPointer edit;
  };
  // Infinity stands for any factor whose product no longer fits a float.
  const float kHuge = std::numeric_limits<float>::infinity();
  std::string p;
  // The pivot (9, 9) lies outside a rect that ends at 4; everything else about the part is
  // acceptable, so only the pivot can cause the refusal. The next spec does the same for the
  // comma.
  PartSpec outside{"leaf", {0, 0, 4, 4}, Vector2(9, 9), -1};
  PartSpec comma{"le,af", {0, 0, 4, 4}, Vector2(1, 1), -1};
  // All edits are made while the array is built and share `p`, which ends up with the reason of
  // one call only. So the loop below can check just that each is null.
  Refusal refusals[] = {
      {"a name with a comma", MakeAnimationRename(m, walk, "a,b", p)},
      {"a name with a line break", MakeAnimationNew(m, walk, "a\nb", p)},
      {"a name taken in the rig", MakeAnimationRename(m, walk, "idle", p)},
      {"an empty name", MakeAnimationDuplicate(m, walk, "", p)},
      {"a key below two", MakeKeyDelete(chain, 0, 1, p)},
      {"key 0", MakeKeyDelete(m, walk, 0, p)},
      {"a time out of order", MakeKeyTime(m, walk, 2, 5, p)},
      {"key 0 away from 0", MakeKeyTime(m, walk, 0, 10, p)},
      {"a time on a key", MakeKeyDuplicate(m, walk, 0, m.animations[walk].keyTimes[3], p)},
      {"a time before the key", MakeKeyDuplicate(m, walk, 3, 1, p)},
      {"a time outside the keys", MakeKeyInsert(m, walk, 999999, p)},
      {"no such key",
       MakeMove(m, walk, 999, PartOf(m, "KivSheetwalk", "head"), Vector2(1, 1), false, p)},
      {"a part of another rig",
       MakeRotate(m, birch, 0, PartOf(m, "KivSheetwalk", "head"), 1, false, p)},
      {"an opacity above 1", MakeAlpha(m, walk, 0, PartOf(m, "KivSheetwalk", "head"), 2, p)},
      {"a pose of another rig", MakePosePaste(m, birch, 0, PoseOf(m, "KivSheetwalk", 0), p)},
      {"the only animation of a rig", MakeAnimationDelete(chain, 0, p)},
      {"the rig's root", MakePartDelete(m, blink, PartOf(m, "KivSheetblink", "pelvis"), p)},
      {"a pivot outside", MakePartAdd(m, walk, outside, p)},
      {"a part name with a comma", MakePartAdd(m, walk, comma, p)},
      {"a scale past the float range",
       MakeScale(m, walk, 0, PartOf(m, "KivSheetwalk", "head"), Vector2(kHuge, kHuge), p)},
  };
  for (Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_EQ(refusal.edit, nullptr);
  }
  // Checked once after all the Make calls, which have to leave the model alone even when they
  // refuse late.
  EXPECT_EQ(ModelDifference(original, m), "");
  // Each reason, made again on its own.
  const auto reasonOf = [&](EditPointer edit) {
    // The edit is an argument, so Make has already run and written its reason to `p` when this
    // body starts; the returned copy belongs to that call.
    EXPECT_EQ(edit, nullptr);
    return p;
  };
  EXPECT_NE(reasonOf(MakeKeyTime(m, walk, 2, 5, p)).find("strictly between"), std::string::npos);
  EXPECT_NE(reasonOf(MakeAnimationRename(m, walk, "a,b", p)).find("comma"), std::string::npos);
  EXPECT_NE(
      reasonOf(MakeScale(m, walk, 0, PartOf(m, "KivSheetwalk", "head"), Vector2(kHuge, kHuge), p))
          .find("too large"),
      std::string::npos);
  std::string unknown;
  EXPECT_EQ(FindPart(m, RigOf(m, walk), "tail", unknown), -1);
  EXPECT_EQ(unknown, "the rig has no part \"tail\"");
}

TEST(Edits, TheTitleMarkFollowsTheSavedState) {
  TempFolder folder;
  KivMotion m;
  LoadForTest(m, folder.Write("chain.txt", ChainFile()));
  EditDocument document(m);
  std::string p;
  EXPECT_FALSE(document.Modified());
  // The chain animation loops when loaded, so turning it off is a real change and makes the first
  // step.
  document.Apply(MakeLoop(m, 0, false, p), p);
  document.MarkSaved();
  EXPECT_FALSE(document.Modified());
  document.Apply(MakeLoop(m, 0, true, p), p);
  EXPECT_TRUE(document.Modified());
  document.Undo();
  // One step back is exactly the saved state, so the mark goes out without another save.
  EXPECT_FALSE(document.Modified());
  document.Undo();
  // The second undo goes behind the save: the model is as it was loaded, but the saved state has
  // looping off.
  EXPECT_TRUE(document.Modified());
  // A new edit after an undo past the save: the saved state is gone.
  document.Apply(MakeKeyTime(m, 0, 1, 700, p), p);
  EXPECT_TRUE(document.Modified());
  document.Undo();
  // Back at the loaded state, which was never the saved one. The step that led to the save was
  // dropped by the new edit, so neither undo nor redo can reach it.
  EXPECT_TRUE(document.Modified());
}

TEST(Edits, AThousandStepsHoldLittleMemory) {
  KivMotion m;
  LoadForTest(m, DemoFile());
  EditDocument document(m);
  const int32_t walk = Anim(m, "KivSheetwalk");
  const int32_t torso = PartOf(m, "KivSheetwalk", "torso");
  std::string p;
  for (int step = 0; step < 1000; ++step) {
    // Cycles through keys 0 to 19, which the walk must have. The steps are not joined, so the
    // history really holds a thousand of them.
    ASSERT_TRUE(document.Apply(MakeRotate(m, walk, step % 20, torso, 0.01f, false, p), p));
  }
  // A copy of the model per step would be its load bytes each.
  EXPECT_LT(document.HistoryBytes(), 1000 * static_cast<size_t>(m.LoadBytes()) / 20);
}

}  // namespace

namespace {

// A model built in memory to about half the load budget: one animation of
// 60 parts over 10,000 keys.
void BuildLargeModel(KivMotion& m) {
  // Fills by hand what the loader would, so the counts must agree with the tables: part_count with
  // parts, endPart with the rig, keyCount with keyTimes and with the length of each row.
  const int parts = 60;
  const int keys = MAX_KEY_COUNT;
  m.part_count = parts;
  m.max_rig_parts = parts;
  m.parts.resize(parts);
  for (int i = 0; i < parts; ++i) {
    m.parts[static_cast<size_t>(i)].name = "p" + std::to_string(i);
    m.parts[static_cast<size_t>(i)].rect = {i, 0, 1, 1};
    m.parts[static_cast<size_t>(i)].size = Vector2(1, 1);
  }
  KivAnimation a;
  a.name = "long";
  a.keyCount = keys;
  a.endPart = parts;
  for (int k = 0; k < keys; ++k) {
    // Times must rise strictly from 0; a step of 10 ms does that.
    a.keyTimes.push_back(10 * k);
  }
  // One row per part and one column per key, so row i draws part i in every key.
  a.keys.assign(parts, std::vector<Key>(static_cast<size_t>(keys)));
  for (int i = 0; i < parts; ++i) {
    for (Key& key : a.keys[static_cast<size_t>(i)]) {
      key.part = i;
      key.order = i;
      key.scale = Vector2(1, 1);
      key.alpha = 1;
      key.active = true;
    }
  }
  m.animations.push_back(std::move(a));
  m.total_animations = 1;
  // Lookup by name goes through this table, so the entry must match the animation's name and
  // number.
  m.dictionary["long"] = 0;
}

TEST(Edits, AnEditThatWouldMakeTheFileTooLargeToLoadIsTakenBack) {
  KivMotion m;
  BuildLargeModel(m);
  ASSERT_LT(m.LoadBytes(), MAX_LOAD_BYTES);
  // The two assertions pin down what the test rests on: one copy fits the budget and two do not.
  // If the limit or the size of a key changes, the test stops here instead of passing or failing
  // for another reason.
  ASSERT_GT(2 * m.LoadBytes(), MAX_LOAD_BYTES);
  EditDocument document(m);
  std::string problem;
  // The name is free and well formed, so size is the only ground for refusal.
  EXPECT_FALSE(document.Apply(MakeAnimationDuplicate(m, 0, "twice", problem), problem));
  EXPECT_NE(problem.find("larger than a file may be"), std::string::npos) << problem;
  // The count, the table and the dictionary are checked one by one, since a half-finished way back
  // could leave them out of step.
  EXPECT_EQ(m.total_animations, 1);
  EXPECT_EQ(m.animations.size(), 1u);
  EXPECT_EQ(m.dictionary.count("twice"), 0u);
  // A refused edit must leave no step behind, or the next undo would take back something that
  // never happened.
  EXPECT_FALSE(document.CanUndo());
  EXPECT_FALSE(document.Modified());
}

}  // namespace
