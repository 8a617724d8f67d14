// Tests of `kivmotion edit --batch`: every kind of line on a small rig and on
// the demo file, the line a failure names, and that a failed run writes
// nothing; `--new` and its refusals.
#include "tools/kivmotion/edit/BatchEdit.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "tools/kivmotion/edit/EditTestSupport.h"

using namespace kivmotion;

namespace {

// The names in a folder, hidden ones too.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives a null dir; the condition then yields null at once and
  // the result is an empty list.
  while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  if (dir != nullptr) {
    closedir(dir);
  }
  // readdir promises no order, so the names are sorted to make two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// The indexes run animation, part row, key: in the chain rig, Group(m, 0, 2, 1) is part c at the
// second key of the first animation. The reference points into the model and is good only while
// the model lives unchanged.
const Key& Group(const KivMotion& m, int animation, int row, int key) {
  return m.animations[static_cast<size_t>(animation)]
      .keys[static_cast<size_t>(row)][static_cast<size_t>(key)];
}

// Each line kind with what it leaves in the chain rig (a <- b <- c, d, e, f),
// checked on the saved file loaded again.
struct LineCase {
  const char* name;
  std::string ops;
  // Receives the untouched input and the saved output, both freshly loaded, so a check also covers
  // writing and reading the changed value.
  std::function<void(const KivMotion& before, const KivMotion& after)> check;
};

TEST(BatchEdit, EveryLineKindChangesWhatItNames) {
  const std::vector<LineCase> cases = {
      {"move carries the children", "move b 1 2 -3\n",
       [](const KivMotion& b, const KivMotion& a) {
         // Part a is the parent of b and must stay; c hangs from b and must shift by the same (2,
         // -3).
         EXPECT_EQ(Group(a, 0, 0, 1).position, Group(b, 0, 0, 1).position);
         EXPECT_EQ(Group(a, 0, 2, 1).position, Group(b, 0, 2, 1).position + Vector2(2, -3));
       }},
      {"move alone", "move b 1 2 -3 alone\n",
       [](const KivMotion& b, const KivMotion& a) {
         EXPECT_EQ(Group(a, 0, 1, 1).position, Group(b, 0, 1, 1).position + Vector2(2, -3));
         // With alone, the child c keeps its place although its parent b moved.
         EXPECT_EQ(Group(a, 0, 2, 1).position, Group(b, 0, 2, 1).position);
       }},
      {"rotate by index", "rotate #0 0 0.5\n",
       [](const KivMotion& b, const KivMotion& a) {
         // #0 names part a by number. Its turn reaches c two levels down: the angle grows by the
         // same 0.5 and the position changes too, as c swings along with its ancestors.
         EXPECT_EQ(Group(a, 0, 2, 0).rotation, Group(b, 0, 2, 0).rotation + 0.5f);
         EXPECT_NE(Group(a, 0, 2, 0).position, Group(b, 0, 2, 0).position);
       }},
      {"rotate alone", "rotate a 0 0.5 alone\n",
       [](const KivMotion& b, const KivMotion& a) {
         EXPECT_EQ(Group(a, 0, 1, 0).rotation, Group(b, 0, 1, 0).rotation);
       }},
      {"scale", "scale c 1 2 0.5\n",
       [](const KivMotion&, const KivMotion& a) {
         EXPECT_EQ(Group(a, 0, 2, 1).scale, Vector2(2, 0.5f));
       }},
      {"corner", "corner c 1 2 3 4\n",
       [](const KivMotion&, const KivMotion& a) {
         // Corner 2 of the line is index 1 of vertexOffsets.
         EXPECT_EQ(Group(a, 0, 2, 1).vertexOffsets[1], Vector2(3, 5));
       }},
      {"alpha", "alpha d 0 0.5\n",
       [](const KivMotion&, const KivMotion& a) { EXPECT_EQ(Group(a, 0, 3, 0).alpha, 0.5f); }},
      {"hide then show", "hide d 0\nhide e 1\nshow e 1\n",
       [](const KivMotion&, const KivMotion& a) {
         EXPECT_FALSE(Group(a, 0, 3, 0).active);
         EXPECT_TRUE(Group(a, 0, 4, 1).active);
       }},
      {"order up and down", "order a 0 up\norder f 1 down\n",
       [](const KivMotion&, const KivMotion& a) {
         // Going up makes a trade places with its neighbour in the drawing order: a gets 1 and b
         // gets 0. The same happens downwards with f and e at the other end, 5 and 4.
         EXPECT_EQ(Group(a, 0, 0, 0).order, 1);
         EXPECT_EQ(Group(a, 0, 1, 0).order, 0);
         EXPECT_EQ(Group(a, 0, 4, 1).order, 5);
         EXPECT_EQ(Group(a, 0, 5, 1).order, 4);
       }},
      {"key insert, time, duplicate, delete",
       "key-insert 250\nkey-time 1 100\nkey-duplicate 0 900\nkey-delete 2\n",
       [](const KivMotion&, const KivMotion& a) {
         // Key 1 has moved to 100 and a copy of key 0 stands at 900, so key-delete 2 removes the
         // key between them.
         EXPECT_EQ(a.animations[0].keyTimes, (std::vector<int32_t>{0, 100, 900}));
       }},
      {"pose copy and paste", "pose-copy 1\npose-paste 0\n",
       [](const KivMotion& b, const KivMotion& a) {
         // Key 0 must now hold what key 1 held in the input, which shows that the pose survives
         // from one line to the next.
         EXPECT_EQ(Group(a, 0, 2, 0).position, Group(b, 0, 2, 1).position);
       }},
      {"loop off", "loop off\n",
       [](const KivMotion&, const KivMotion& a) { EXPECT_FALSE(a.animations[0].looping); }},
      {"anim new selects it", "anim-new wave\nkey-time 1 400\n",
       [](const KivMotion& b, const KivMotion& a) {
         ASSERT_EQ(a.total_animations, 2);
         EXPECT_EQ(a.animations[1].name, "wave");
         // The key-time line names no animation, so the 400 landing here proves that anim-new
         // selected the animation it made.
         EXPECT_EQ(a.animations[1].keyTimes, (std::vector<int32_t>{0, 400}));
         // Even the second key of the new animation carries the pose of the first key of idle,
         // which was selected when it was made.
         EXPECT_EQ(Group(a, 1, 2, 1).position, Group(b, 0, 2, 0).position);
       }},
      {"anim duplicate, rename, delete, select",
       "anim-duplicate run\nanim-rename sprint\nselect idle\nanim-delete\nselect sprint\nloop "
       "off\n",
       [](const KivMotion&, const KivMotion& a) {
         // The duplicate is selected and renamed before idle is deleted, so sprint is the one
         // left. It moves from number 1 to 0, and the dictionary has to follow.
         ASSERT_EQ(a.total_animations, 1);
         EXPECT_EQ(a.animations[0].name, "sprint");
         EXPECT_EQ(a.dictionary.at("sprint"), 0);
         EXPECT_FALSE(a.animations[0].looping);
       }},
      {"part add and delete", "part-add hat 8 0 6 4 11 4 c\npart-delete d\n",
       [](const KivMotion&, const KivMotion& a) {
         // Six parts, plus hat, minus d. Deleting d at slot 3 moves the later parts down by one,
         // so hat goes from 6 to 5, while its parent c at slot 2 stays where it is.
         ASSERT_EQ(a.part_count, 6);
         EXPECT_EQ(a.parts[5].name, "hat");
         EXPECT_EQ(a.parts[5].parent, 2);
         // The line gives the pivot as a point on the sheet, and the model stores it from the
         // corner of the rectangle: (11, 4) minus (8, 0) is (3, 4).
         EXPECT_EQ(a.parts[5].pivot, Vector2(3, 4));
         EXPECT_EQ(Group(a, 0, 5, 1).position, Vector2(0, 0));
         EXPECT_TRUE(Group(a, 0, 5, 1).active);
       }},
      {"undo and redo",
       "loop off\nalpha a 0 0\nundo\nundo\nredo\n# a comment, then a blank line\n\n",
       [](const KivMotion&, const KivMotion& a) {
         // Two undos take back the alpha and then the loop; the single redo brings back only the
         // loop, so alpha is 1 again.
         EXPECT_FALSE(a.animations[0].looping);
         EXPECT_EQ(Group(a, 0, 0, 0).alpha, 1.0f);
       }},
  };
  for (const LineCase& line : cases) {
    SCOPED_TRACE(line.name);
    // Each case gets a folder of its own, so no output of an earlier case can be mistaken for this
    // one's.
    TempFolder folder;
    const std::string file = folder.Write("chain.txt", ChainFile());
    const std::string out = folder.Path("out.txt");
    const ToolRun run =
        Kivmotion({"edit", file, "--batch", folder.Write("ops", line.ops), "--output", out});
    // Stops the test here, since a failed run leaves no output to load.
    ASSERT_EQ(run.status, 0) << run.err;
    KivMotion before;
    LoadForTest(before, file);
    KivMotion after;
    LoadForTest(after, out);
    line.check(before, after);
  }
}

TEST(BatchEdit, TheDemoFileTakesEditsInEachSection) {
  TempFolder folder;
  const std::string out = folder.Path("demo.txt");
  const ToolRun run = Kivmotion(
      {"edit", DemoFile(), "--batch",
       folder.Write("ops",
                    "select KivSheetwalk\nrotate upper_arm_far 3 0.4\n"
                    "select BirchSheetblink\nanim-new sway\npart-add leaf 0 0 4 4 2 2 crown\n"),
       "--output", out});
  ASSERT_EQ(run.status, 0) << run.err;
  KivMotion after;
  LoadForTest(after, out);
  EXPECT_EQ(after.part_count, 27);
  // The line says only sway; the saved name also carries the prefix of the section whose animation
  // was selected.
  EXPECT_EQ(after.dictionary.count("BirchSheetsway"), 1u);
  EXPECT_EQ(after.dictionary.at("KivSheetwalk"), 4);
}

TEST(BatchEdit, AFailedLineIsNamedAndNothingIsWritten) {
  const struct {
    const char* ops;
    const char* message;
  } cases[] = {
      {"loop off\nmove nope 0 1 1\n", "ops:2: the rig has no part \"nope\"\n"},
      {"key-delete 1\n", "ops:1: an animation keeps at least two keys\n"},
      {"\n\nanim-rename a,b\n",
       "ops:3: the name \"a,b\" has a comma, which ends a field of the file\n"},
      {"key-time 1 0\n",
       "ops:1: key 1 must lie strictly between 0 ms and any later time, not at 0 ms\n"},
      {"move a 0 1\n", "ops:1: move takes 4 to 5 values, not 3\n"},
      {"rotate a 0 fast\n", "ops:1: rotate takes a number, not \"fast\"\n"},
      {"fly a\n", "ops:1: unknown edit \"fly\"\n"},
      {"select run\n", "ops:1: there is no animation \"run\" (the file has idle)\n"},
      {"undo\n", "ops:1: there is nothing to undo\n"},
      {"pose-paste 0\n", "ops:1: no pose was copied (pose-copy KEY first)\n"},
      {"anim-new \"half\n", "ops:1: a quoted word is not closed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ops);
    TempFolder folder;
    const std::string file = folder.Write("chain.txt", ChainFile());
    const std::string ops = folder.Write("ops", c.ops);
    // Listed after the input and the ops file are written, so whatever name the runs add, a hidden
    // temporary one included, shows up as a difference.
    const std::vector<std::string> namesBefore = FolderNames(folder.root);
    ToolRun run = Kivmotion({"edit", file, "--batch", ops});
    EXPECT_EQ(run.status, 1);
    // The reason starts with the path of the ops file as it was given, hence the folder in front
    // of the expected text.
    EXPECT_EQ(run.err, folder.root + "/" + c.message);
    // The same ops once more with an output path, because a failed run must not create that file
    // either.
    run = Kivmotion({"edit", file, "--batch", ops, "--output", folder.Path("out.txt")});
    EXPECT_EQ(run.status, 1);
    // In the first case the loop off line had already been applied in memory; the unchanged file
    // shows that it never reached the disk.
    EXPECT_EQ(ReadFile(file), ChainFile());
    EXPECT_EQ(FolderNames(folder.root), namesBefore);
  }
}

TEST(BatchEdit, NewMakesAFileThatLoadsAndTakesParts) {
  TempFolder folder;
  // The new model has no animation, so the part lines run with the selection at -1, and head still
  // has to find body as its parent. The key-time line then works on idle because anim-new selected
  // it.
  const std::string file = folder.Path("fresh.txt");
  ToolRun run = Kivmotion({"edit", "--new", file, "--sheet", "Fresh.png", "--batch",
                           folder.Write("ops",
                                        "part-add body 0 0 10 20 5 20 -1\n"
                                        "part-add head 10 0 8 8 14 8 body\nanim-new idle\n"
                                        "key-time 1 600\nrotate body 1 0.2\n")});
  ASSERT_EQ(run.status, 0) << run.err;
  KivMotion made;
  LoadForTest(made, file);
  EXPECT_EQ(made.part_count, 2);
  EXPECT_EQ(made.total_animations, 1);
  EXPECT_EQ(made.animations[0].keyTimes, (std::vector<int32_t>{0, 600}));
  // Row 1 is head, though the line turns body: the child takes over its parent's 0.2.
  EXPECT_FLOAT_EQ(Group(made, 0, 1, 1).rotation, 0.2f);

  // An existing file is never replaced by a new one.
  run = Kivmotion(
      {"edit", "--new", file, "--sheet", "Other.png", "--batch", folder.Write("none", "")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("exists already"), std::string::npos) << run.err;
  KivMotion again;
  LoadForTest(again, file);
  EXPECT_EQ(again.part_count, 2);
}

TEST(BatchEdit, OptionsThatDoNotGoTogetherAreUsageErrors) {
  TempFolder folder;
  const std::string file = folder.Write("chain.txt", ChainFile());
  // An empty ops file is a valid batch that changes nothing, so the status 2 below comes from the
  // options and not from an edit line.
  const std::string ops = folder.Write("ops", "");
  const std::vector<std::vector<std::string>> lines = {
      {"edit", "--new", folder.Path("n.txt")},
      {"edit", file, "--sheet", "x.png", "--batch", ops},
      {"edit", file, "--output", folder.Path("o.txt")},
      {"edit", file, "--batch", ops, "--scale", "2"},
      {"edit"},
  };
  for (const auto& line : lines) {
    EXPECT_EQ(Kivmotion(line).status, 2) << line.back();
  }
  EXPECT_EQ(ReadFile(file), ChainFile());
}

}  // namespace
