// Tests of the KivMotion writer: the exact round trip (every repository file,
// hand-made corner cases, random files), the canonical form, the refusals and
// the file replacement of Save_TXT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/Log.h"
#include "kivmotion/core/internal/ReplaceFile.h"
#include "kivmotion/motion/KivMotion.h"
#include "tests/support/ModelDifference.h"
#include "tests/support/RandomKivMotionFile.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// The repository, from the environment or else as it was when built.
std::string SourceDir() {
  const char* dir = std::getenv("KIVMOTION_SOURCE_DIR");
  return dir != nullptr ? dir : KIVMOTION_SOURCE_FOLDER;
}

// Keeps the run-time's log lines instead of printing them.
class LogCapture {
 public:
  LogCapture() {
    SetLogHandler([this](LogLevel, LogCategory, std::string_view text) { lines += text; });
  }
  ~LogCapture() { SetLogHandler(nullptr); }
  std::string lines;
};

class KivMotionWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    savedImagesFolder = imagesFolder;
    imagesFolder = folder.Path("Images/");
    Problem = "0 errors";
  }
  void TearDown() override { imagesFolder = savedImagesFolder; }

  // Loads text from a file of the given name into target.
  bool Load(KivMotion& target, const std::string& text, Vector2 scale = Vector2(1, 1),
            const std::string& name = "in.txt") {
    const std::string path = folder.Write(name, text);
    LogCapture quiet;
    return target.Load_TXT(path, scale);
  }

  // Writes `first`, loads the text back, and expects the same model and, from
  // the second model, the same text. Returns the text.
  std::string ExpectRoundTrip(const KivMotion& first, bool compareSizes = true) {
    std::string text;
    std::string problem;
    EXPECT_TRUE(first.Write_TXT(text, &problem)) << problem;
    KivMotion second;
    EXPECT_TRUE(Load(second, text, Vector2(1, 1), "saved.txt")) << second.lastProblem << "\n"
                                                                << text;
    EXPECT_EQ(ModelDifference(first, second, compareSizes), "") << text;
    std::string again;
    EXPECT_TRUE(second.Write_TXT(again));
    EXPECT_EQ(again, text);
    return text;
  }

  SoftwareCanvas canvas{16, 16};
  TempFolder folder;
  std::string savedImagesFolder;
};

// ---------------------------------------------------------------------------
// Round trip
// ---------------------------------------------------------------------------

TEST_F(KivMotionWriterTest, EveryRepositoryFileRoundTripsAtEveryScale) {
  std::vector<std::string> files;
  for (const char* folderName : {"/kivmotion/motion/testdata", "/data/Animations"}) {
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + folderName)) {
      if (entry.path().extension() == ".txt") {
        files.push_back(entry.path().string());
      }
    }
  }
  ASSERT_GE(files.size(), 4u);
  for (const std::string& file : files) {
    for (const Vector2 scale : {Vector2(1, 1), Vector2(1.1008f, 0.75f)}) {
      SCOPED_TRACE(file + " at scale " + std::to_string(scale.x));
      KivMotion first;
      {
        LogCapture quiet;
        ASSERT_TRUE(first.Load_TXT(file, scale)) << first.lastProblem;
      }
      // Sizes follow from the rectangle and the scale of the load.
      ExpectRoundTrip(first, scale == Vector2(1, 1));
    }
  }
}

TEST_F(KivMotionWriterTest, RandomFilesRoundTripExactly) {
  RandomKivMotionFile generator(20240613);
  int loaded = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string text = generator.Make();
    KivMotion first;
    if (!Load(first, text)) {
      continue;
    }
    ++loaded;
    SCOPED_TRACE("file " + std::to_string(i) + ":\n" + text);
    ExpectRoundTrip(first);
    if (HasFailure()) {
      break;
    }
  }
  // The generator keeps to the loader's rules; a change that made most of
  // its files fail would leave this test testing nothing.
  EXPECT_GT(loaded, 900);
}

// Files whose models only an exact writer gets back, each with the feature
// it needs.
TEST_F(KivMotionWriterTest, CornerCasesRoundTrip) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> single = {"SPRITESHEET_FILENAME,s.png", "TOTAL_NUM_PARTS,2",
                                           "ROOT_INDEX,1", "TOTAL_NUM_ANIMATIONS,3"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> lines = single;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  const Case cases[] = {
      {"names keep spaces and carriage returns, and may be empty",
       with({"PART_INDEX,0", "PART_NAME, arm ", "PART_INDEX,1", "PART_NAME,a\rb\r,",
             "ANIMATION_NAME,", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2",
             "ANIMATION_NAME,tail\r,", "ANIMATION_NUMBER,1", "ANIMATION_KEY_COUNT,2"})},
      {"an animation without a name line takes the previous name; equal names share an entry",
       with({"ANIMATION_NAME,idle", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2",
             "ANIMATION_NUMBER,1", "ANIMATION_KEY_COUNT,3", "ANIMATION_NAME,idle",
             "ANIMATION_NUMBER,2", "ANIMATION_KEY_COUNT,2"})},
      {"negative zero, the smallest float, hexadecimal and padded reals",
       with({"PART_INDEX,0", "LOCAL_POINTS_M1M2M3M4,-0,0,1e-45,-1e-45,0x1p-3, 7,3.4e38,-3.4e38",
             "ANIMATION_NAME,a", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2", "PART,1",
             "K_POS,-0,-0", "K_ROT,-0", "K_VERT_OFF3,0,-0"})},
      {"a part given corner points of zero has the pivot -0",
       with({"PART_INDEX,1", "LOCAL_POINTS_M1M2M3M4,0,0,0,0,0,0,0,0"})},
      {"keys visited out of order and twice; a group left half-filled",
       with({"ANIMATION_NAME,a", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,3", "KEY,2", "TIME,9",
             "PART,1", "ORDER,1", "KEY,0", "PART,0", "NOT_ACTIVE,", "KEY,2", "PART,0",
             "K_ALPHA,1"})},
      {"a rig count lowered after its root", with({"TOTAL_NUM_PARTS,1", "ANIMATION_NAME,a",
                                                   "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2"})},
      {"declared animations beyond those used",
       with({"ANIMATION_NAME,a", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2"})},
      {"no parts, no animations",
       {"SPRITESHEET_FILENAME,s.png", "TOTAL_NUM_PARTS,0", "ROOT_INDEX,0",
        "TOTAL_NUM_ANIMATIONS,0"}},
      {"sections in a single file",
       with({"SPRITESHEET_FILENAME,dir/Kiv.png", "TOTAL_NUM_PARTS,1", "PART_INDEX,1",
             "PART_PARENT,0", "ANIMATION_NAME,idle", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2",
             "PART,0", "ANIMATION_NAME,Kividle", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2"})},
      {"an empty prefix and a prefix that meets a name",
       {"COMBO_FILENAME,shared.png,,,3,3", "SPRITESHEET_FILENAME,Kiv.png", "TOTAL_NUM_PARTS,1",
        "PART_INDEX,0", "ANIMATION_NAME,idle", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2",
        "SPRITESHEET_FILENAME,", "ANIMATION_NAME,Kividle", "ANIMATION_NUMBER,0",
        "ANIMATION_KEY_COUNT,2", "SPRITESHEET_FILENAME,.png", "TOTAL_NUM_PARTS,2", "PART_INDEX,1",
        "ANIMATION_NAME,idle", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2"}},
      {"a rig without animations is the widest and has parents",
       {"COMBO_FILENAME,shared.png,,,6,1", "SPRITESHEET_FILENAME,Kiv.png", "TOTAL_NUM_PARTS,2",
        "PART_INDEX,0", "PART_INDEX,1", "PART_PARENT,0", "ANIMATION_NAME,idle",
        "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2", "SPRITESHEET_FILENAME,Prop.png",
        "TOTAL_NUM_PARTS,3", "PART_INDEX,3", "PART_NAME,crate", "PART_INDEX,4", "PART_PARENT,0",
        "PART_INDEX,5", "PART_PARENT,1"}},
      {"a parent beyond the part table, from an offset near its end",
       {"COMBO_FILENAME,shared.png,,,3,0", "SPRITESHEET_FILENAME,a.png", "TOTAL_NUM_PARTS,3",
        "PART_INDEX,2", "PART_PARENT,2", "PART_INDEX,0", "PART_PARENT,1"}},
      {"a widest rig that left only its count",
       {"COMBO_FILENAME,shared.png,,,4,0", "SPRITESHEET_FILENAME,a.png", "TOTAL_NUM_PARTS,3"}},
      {"a part written twice in two sections keeps the last lines",
       {"COMBO_FILENAME,shared.png,,,4,1", "SPRITESHEET_FILENAME,A.png", "TOTAL_NUM_PARTS,2",
        "PART_INDEX,0", "PART_NAME,first", "PART_PARENT,1", "SPRITESHEET_FILENAME,B.png",
        "TOTAL_NUM_PARTS,2", "PART_INDEX,2", "PART_INDEX,0", "PART_PARENT,1", "ANIMATION_NAME,a",
        "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2", "PART,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivMotion first;
    ASSERT_TRUE(Load(first, Join(c.lines))) << first.lastProblem;
    ExpectRoundTrip(first);
  }
}

// ---------------------------------------------------------------------------
// Canonical form
// ---------------------------------------------------------------------------

TEST_F(KivMotionWriterTest, FormatDocumentExampleIsCanonical) {
  const std::string text = ReadFile(SourceDir() + "/kivmotion/motion/testdata/tiny.txt");
  KivMotion motion;
  ASSERT_TRUE(Load(motion, text));
  std::string written;
  ASSERT_TRUE(motion.Write_TXT(written));
  EXPECT_EQ(written, text);
}

TEST_F(KivMotionWriterTest, CanonicalFormWritesTheModelNotTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"unread values go, folders go, missing lines are written, zero offsets are left out",
       {"SPRITESHEET_FILENAME,C:\\art\\s.png", "PARTS,1", "ROOT,0", "ANIMS,1", "PART_INDEX,0",
        "PART_NAME,body,extra", "PART_PIVOT,9,9", "ANIMATION_NAME,idle", "ANIMATION_NUMBER,7",
        "ANIMATION_KEY_COUNT,2", "LOOPING,yes", "KEY,0", "PART,0", "K_POS, 1.50,2e0",
        "K_VERT_OFF2,0,0", "KEY,1", "TIME,010"},
       {"SPRITESHEET_FILENAME,s.png",
        "TOTAL_NUM_PARTS,1",
        "ROOT_INDEX,0",
        "TOTAL_NUM_ANIMATIONS,1",
        "PART_INDEX,0",
        "PART_NAME,body",
        "PART_RECTANGLE,0,0,0,0",
        "PART_PARENT,-1",
        "ANIMATION_NAME,idle",
        "ANIMATION_NUMBER,0",
        "ANIMATION_KEY_COUNT,2",
        "LOOPING,",
        "KEY,0",
        "TIME,0",
        "PART,0",
        "ORDER,0",
        "K_SCALE,0,0",
        "K_ROT,0",
        "K_POS,1.5,2",
        "K_ALPHA,0",
        "KEY,1",
        "TIME,10"}},
      {"sections are named after their prefix with the shared sheet's extension",
       {"COMBO_FILENAME,shared.png,,,2,2", "SPRITESHEET_FILENAME,art/Birch.jpg",
        "TOTAL_NUM_PARTS,1", "ROOT_INDEX,0", "PART_INDEX,0", "PART_NAME,trunk",
        "ANIMATION_NAME,idle", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2",
        "SPRITESHEET_FILENAME,Kiv", "TOTAL_NUM_PARTS,1", "ROOT_INDEX,0", "PART_INDEX,1",
        "PART_NAME,body", "PART_PARENT,0", "ANIMATION_NAME,idle", "ANIMATION_NUMBER,1",
        "ANIMATION_KEY_COUNT,2"},
       {"COMBO_FILENAME,shared.png,,,2,2",
        "SPRITESHEET_FILENAME,Birch.png",
        "TOTAL_NUM_PARTS,1",
        "ROOT_INDEX,0",
        "TOTAL_NUM_ANIMATIONS,1",
        "PART_INDEX,0",
        "PART_NAME,trunk",
        "PART_RECTANGLE,0,0,0,0",
        "PART_PARENT,-1",
        "ANIMATION_NAME,idle",
        "ANIMATION_NUMBER,0",
        "ANIMATION_KEY_COUNT,2",
        "KEY,0",
        "TIME,0",
        "KEY,1",
        "TIME,0",
        "SPRITESHEET_FILENAME,Kiv.png",
        "TOTAL_NUM_PARTS,1",
        "ROOT_INDEX,0",
        "TOTAL_NUM_ANIMATIONS,1",
        "PART_INDEX,1",
        "PART_NAME,body",
        "PART_RECTANGLE,0,0,0,0",
        "PART_PARENT,0",
        "ANIMATION_NAME,idle",
        "ANIMATION_NUMBER,1",
        "ANIMATION_KEY_COUNT,2",
        "KEY,0",
        "TIME,0",
        "KEY,1",
        "TIME,0"}},
      {"a name ending in a carriage return is followed by a comma",
       {"SPRITESHEET_FILENAME,s.png", "TOTAL_NUM_PARTS,1", "ROOT_INDEX,0", "TOTAL_NUM_ANIMATIONS,0",
        "PART_INDEX,0", "PART_NAME,arm\r,"},
       {"SPRITESHEET_FILENAME,s.png", "TOTAL_NUM_PARTS,1", "ROOT_INDEX,0", "TOTAL_NUM_ANIMATIONS,0",
        "PART_INDEX,0", "PART_NAME,arm\r,", "PART_RECTANGLE,0,0,0,0", "PART_PARENT,-1"}},
      {"a root beyond a lowered rig count is written under the widest count",
       {"COMBO_FILENAME,shared.png,,,2,1", "SPRITESHEET_FILENAME,a.png", "TOTAL_NUM_PARTS,2",
        "ROOT_INDEX,1", "TOTAL_NUM_PARTS,1", "ANIMATION_NAME,x", "ANIMATION_NUMBER,0",
        "ANIMATION_KEY_COUNT,2"},
       {"COMBO_FILENAME,shared.png,,,2,1", "SPRITESHEET_FILENAME,a.png", "TOTAL_NUM_PARTS,2",
        "ROOT_INDEX,1", "TOTAL_NUM_ANIMATIONS,1", "TOTAL_NUM_PARTS,1", "ANIMATION_NAME,x",
        "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2", "KEY,0", "TIME,0", "KEY,1", "TIME,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivMotion motion;
    ASSERT_TRUE(Load(motion, Join(c.in))) << motion.lastProblem;
    std::string written;
    ASSERT_TRUE(motion.Write_TXT(written));
    EXPECT_EQ(written, Join(c.out));
  }
}

// A model made in code, as an importer would make it, with a dictionary that
// follows the sections' prefixes.
TEST_F(KivMotionWriterTest, ModelBuiltInCodeRoundTrips) {
  KivMotion motion;
  motion.sheetFile = imagesFolder + "Shared.png";
  motion.part_count = 4;
  motion.max_rig_parts = 2;
  motion.parts.resize(4);
  for (int slot = 0; slot < 4; ++slot) {
    SpritePart& part = motion.parts[static_cast<size_t>(slot)];
    part.name = "p" + std::to_string(slot);
    part.rect = {slot * 8, 0, 8, 16};
    part.localPoints[0] = Vector2(-4, -16);
    part.localPoints[1] = Vector2(4, -16);
    part.localPoints[2] = Vector2(4, 0);
    part.localPoints[3] = Vector2(-4, 0);
    part.pivot = -part.localPoints[0];
    part.size = Vector2(8, 16);
    part.parent = slot % 2 == 0 ? -1 : slot - 1;
  }
  motion.total_animations = 2;
  motion.animations.resize(2);
  for (int number = 0; number < 2; ++number) {
    KivAnimation& animation = motion.animations[static_cast<size_t>(number)];
    animation.name = "idle";
    animation.keyCount = 2;
    animation.keyTimes = {0, 400};
    animation.firstPart = 2 * number;
    animation.endPart = 2 * number + 2;
    animation.rootPart = 2 * number;
    animation.looping = number == 0;
    animation.keys.assign(4, std::vector<Key>(2));
    for (int group = 0; group < 2; ++group) {
      for (int k = 0; k < 2; ++k) {
        Key& key = animation.keys[static_cast<size_t>(group)][static_cast<size_t>(k)];
        key.part = 2 * number + group;
        key.order = 1 - group;
        key.scale = Vector2(1, 1);
        key.rotation = 0.1f * static_cast<float>(k + group);
        key.position = Vector2(0, -16.0f * static_cast<float>(group));
        key.alpha = 1;
        key.active = true;
      }
    }
  }
  motion.dictionary = {{"Birchidle", 0}, {"Kividle", 1}};
  ExpectRoundTrip(motion);
}

// ---------------------------------------------------------------------------
// Refusals
// ---------------------------------------------------------------------------

TEST_F(KivMotionWriterTest, WhatNoFileCanHoldIsRefusedAndNothingIsWritten) {
  const std::string text = ReadFile(SourceDir() + "/kivmotion/motion/testdata/tiny.txt");
  struct Case {
    const char* problem;
    void (*spoil)(KivMotion&);
  };
  const Case cases[] = {
      {"part 1 name \"a,b\" holds a comma", [](KivMotion& m) { m.parts[1].name = "a,b"; }},
      {"part 0 name holds a line break", [](KivMotion& m) { m.parts[0].name = "a\nb"; }},
      {"animation 0 \"nod,\" name \"nod,\" holds a comma",
       [](KivMotion& m) { m.animations[0].name = "nod,"; }},
      {"the sheet file name \"a,b.png\" holds a comma",
       [](KivMotion& m) { m.sheetFile = "Images/a,b.png"; }},
      {"part 0 name is longer than 256 characters",
       [](KivMotion& m) { m.parts[0].name = std::string(257, 'x'); }},
      // The loader limits the sheet's file name as it limits names.
      {"the sheet file name is longer than 256 characters",
       [](KivMotion& m) { m.sheetFile = "Images/" + std::string(253, 's') + ".png"; }},
      {"animation 0 \"nod\" key 1 group 1 K_POS is not a finite number",
       [](KivMotion& m) { m.animations[0].keys[1][1].position.y = std::nanf(""); }},
      {"animation 0 \"nod\" key 0 group 0 K_ROT is not a finite number",
       [](KivMotion& m) {
         m.animations[0].keys[0][0].rotation = std::numeric_limits<float>::infinity();
       }},
      {"part 1 corner M3 is not a finite number",
       [](KivMotion& m) { m.parts[1].localPoints[2].x = -std::numeric_limits<float>::infinity(); }},
      {"part 0 pivot is not -M1", [](KivMotion& m) { m.parts[0].pivot.x += 1; }},
      {"part 0 parent 7 is outside -1 to 2", [](KivMotion& m) { m.parts[0].parent = 7; }},
      {"animation 0 \"nod\" key 1 time -5 is negative",
       [](KivMotion& m) { m.animations[0].keyTimes[1] = -5; }},
      {"animation 0 \"nod\" keyCount 1 is outside 2 to 10000",
       [](KivMotion& m) { m.animations[0].keyCount = 1; }},
      {"animation 0 \"nod\" key 0 group 1 order 2 is outside 0 to 1",
       [](KivMotion& m) { m.animations[0].keys[1][0].order = 2; }},
      {"animation 0 \"nod\" has 2 parts, more than max_rig_parts 1",
       [](KivMotion& m) { m.max_rig_parts = 1; }},
      {"animation 1 holds data but lies beyond total_animations 1",
       [](KivMotion& m) {
         m.animations.resize(2);
         m.animations[1].name = "lost";
       }},
      {"dictionary entry \"wave\" names animation 4, which is not in use",
       [](KivMotion& m) { m.dictionary["wave"] = 4; }},
      {"dictionary entry \"a/nod\" has a prefix \"a/\" that no sheet file name gives",
       [](KivMotion& m) {
         m.dictionary = {{"a/nod", 0}};
       }},
      {"animation 0 \"nod\" has no dictionary entry", [](KivMotion& m) { m.dictionary.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    KivMotion motion;
    ASSERT_TRUE(Load(motion, text));
    c.spoil(motion);
    std::string written = "kept";
    std::string problem;
    LogCapture log;
    EXPECT_FALSE(motion.Write_TXT(written, &problem));
    EXPECT_EQ(written, "kept");
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
    EXPECT_EQ(log.lines, "Write_TXT: " + problem + "\n");

    const std::string target = folder.Write("kept.txt", "old\n");
    EXPECT_FALSE(motion.Save_TXT(target));
    EXPECT_EQ(ReadFile(target), "old\n");
  }
}

TEST_F(KivMotionWriterTest, ModelWhoseLoadFailedIsRefused) {
  KivMotion motion;
  ASSERT_FALSE(Load(motion,
                    "SPRITESHEET_FILENAME,s.png\nTOTAL_NUM_PARTS,1\nROOT_INDEX,0\n"
                    "TOTAL_NUM_ANIMATIONS,1\nPART_INDEX,0\nPART_NAME,kept\nKEY,x\n"));
  ASSERT_EQ(motion.parts[0].name, "kept");
  std::string problem;
  LogCapture quiet;
  EXPECT_FALSE(motion.Save_TXT(folder.Path("out.txt"), &problem));
  EXPECT_EQ(problem, "the model did not load: " + motion.lastProblem);
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out.txt")));
}

// ---------------------------------------------------------------------------
// Save_TXT and the file it replaces
// ---------------------------------------------------------------------------

TEST_F(KivMotionWriterTest, SaveReplacesTheFileAndKeepsItsPermissions) {
  const std::string text = ReadFile(SourceDir() + "/kivmotion/motion/testdata/stick.txt");
  KivMotion motion;
  ASSERT_TRUE(Load(motion, text));
  std::string expected;
  ASSERT_TRUE(motion.Write_TXT(expected));

  const std::string target = folder.Write("out.txt", "an older file\n");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(motion.Save_TXT(target));
  EXPECT_EQ(ReadFile(target), expected);
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // A link is followed: the file it names gets the text, the link stays.
  const std::string real = folder.Write("real.TXT", "old\n");
  const std::string link = folder.Path("link.txt");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(motion.Save_TXT(link));
  EXPECT_EQ(ReadFile(real), expected);
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  // Nothing but the files above is left in the folder.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.root)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.txt", "link.txt", "out.txt", "real.TXT"}));
}

TEST_F(KivMotionWriterTest, SaveThatCannotWriteLeavesEverythingAsItWas) {
  KivMotion motion;
  ASSERT_TRUE(Load(motion, ReadFile(SourceDir() + "/kivmotion/motion/testdata/tiny.txt")));
  ASSERT_TRUE(std::filesystem::create_directory(folder.Path("folder.txt")));
  struct Case {
    std::string target;
    std::string problem;
  };
  const Case cases[] = {
      {folder.Path("out.json"), "the file name must end in .txt or .TXT, as Load_TXT requires"},
      {folder.Path("missing/out.txt"),
       "could not create a file in \"" + folder.Path("missing/") + "\": No such file or directory"},
      {folder.Path("folder.txt"), "\"" + folder.Path("folder.txt") + "\" is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::string problem;
    LogCapture log;
    EXPECT_FALSE(motion.Save_TXT(c.target, &problem));
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(log.lines, "Save_TXT " + c.target + ": " + c.problem + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out.json")));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path("folder.txt")));
}

// A write that fails half-way (a full disk, an I/O error) must not reach the
// target: the old file stays whole and the partial new one is removed.
bool WriteHalfThenFail(int descriptor, const char* data, size_t size) {
  WriteAllBytes(descriptor, data, size / 2);
  errno = ENOSPC;
  return false;
}

TEST_F(KivMotionWriterTest, InterruptedWriteLeavesTheOldFileUntouched) {
  KivMotion motion;
  ASSERT_TRUE(Load(motion, ReadFile(SourceDir() + "/kivmotion/motion/testdata/stick.txt")));
  std::string text;
  ASSERT_TRUE(motion.Write_TXT(text));
  const std::string target = folder.Write("target.txt", "the old content\n");

  std::string problem;
  EXPECT_FALSE(ReplaceFile(target, text, problem, WriteHalfThenFail));
  EXPECT_EQ(ReadFile(target), "the old content\n");
  EXPECT_NE(problem.find("could not write"), std::string::npos) << problem;
  EXPECT_NE(problem.find("No space left on device"), std::string::npos) << problem;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.root)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);  // in.txt and target.txt

  EXPECT_TRUE(ReplaceFile(target, text, problem));
  EXPECT_EQ(ReadFile(target), text);
}

}  // namespace
