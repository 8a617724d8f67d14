// Tests of the KivMotion model and its loader: the file format's behaviour on
// well-formed files, its listed failures, and the rules for malformed input.
#include "kivmotion/motion/KivMotion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/Log.h"
#include "kivmotion/motion/internal/FileNames.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// One part group as the format writes it.
std::vector<std::string> Group(int part, int order, const std::string& pos,
                               const std::string& rot = "0", const std::string& alpha = "1") {
  // The six lines come in this fixed order, so a test can address a field by its offset from the
  // PART line: K_SCALE is at +2, K_ROT +3, K_POS +4 and K_ALPHA +5. The cases of malformed input
  // count lines on the same basis.
  return {"PART," + std::to_string(part),
          "ORDER," + std::to_string(order),
          "K_SCALE,1,1",
          "K_ROT," + rot,
          "K_POS," + pos,
          "K_ALPHA," + alpha};
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  // The range must come from another vector: inserting a vector's own elements into itself is
  // undefined. Callers that repeat a block therefore copy it out first and append the copy.
  lines.insert(lines.end(), more.begin(), more.end());
}

// A small single file that loads; its line numbers are used by the cases of
// malformed input below:
//   1-4 header, 5-9 part 0, 10-14 part 1, 15-18 animation "idle",
//   19-32 key 0 (groups at 21 and 27), 33-46 key 1 (groups at 35 and 41).
std::vector<std::string> BaseLines() {
  std::vector<std::string> lines = {
      "SPRITESHEET_FILENAME,sheet.png",
      "TOTAL_NUM_PARTS,2",
      "ROOT_INDEX,0",
      "TOTAL_NUM_ANIMATIONS,1",
      "PART_INDEX,0",
      "PART_NAME,body",
      "PART_RECTANGLE,0,0,4,8",
      "LOCAL_POINTS_M1M2M3M4,-2,-4,2,-4,2,4,-2,4",
      "PART_PARENT,-1",
      "PART_INDEX,1",
      "PART_NAME,head",
      "PART_RECTANGLE,4,0,4,4",
      "LOCAL_POINTS_M1M2M3M4,-2,-4,2,-4,2,0,-2,0",
      "PART_PARENT,0",
      "ANIMATION_NAME,idle",
      "ANIMATION_NUMBER,0",
      "ANIMATION_KEY_COUNT,2",
      "LOOPING,",
      "KEY,0",
      "TIME,0",
  };
  // Each key writes its groups in the same sequence, and a group's position within the key picks
  // its row in the model. The second group of key 1 is thus found at keys[1][1], row first and key
  // second.
  Append(lines, Group(0, 0, "0,0"));
  Append(lines, Group(1, 1, "0,-4"));
  Append(lines, {"KEY,1", "TIME,500"});
  // Rotation and alpha differ from the default in one group each, so a value stored in the wrong
  // row or under the wrong key shows up in SingleFileFillsTheWholeModel.
  Append(lines, Group(0, 0, "0,0", "0.5"));
  Append(lines, Group(1, 1, "0,-4", "0", "0.5"));
  return lines;
}

// One rig of a combined file with one two-key animation "idle".
std::vector<std::string> Section(const std::string& sheet, int firstSlot, int parts) {
  // ROOT_INDEX and PART_PARENT count from the rig's own first part, while PART_INDEX below is a
  // slot of the whole file. A section takes 11 + 15 * parts lines, so one with 3 parts has 56.
  std::vector<std::string> lines = {"SPRITESHEET_FILENAME," + sheet,
                                    "TOTAL_NUM_PARTS," + std::to_string(parts), "ROOT_INDEX,1",
                                    "TOTAL_NUM_ANIMATIONS,1"};
  for (int i = 0; i < parts; ++i) {
    Append(lines, {"PART_INDEX," + std::to_string(firstSlot + i),
                   "PART_NAME,p" + std::to_string(firstSlot + i), "PART_PARENT,0"});
  }
  Append(lines, {"ANIMATION_NAME,idle", "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,2"});
  for (int key = 0; key < 2; ++key) {
    Append(lines, {"KEY," + std::to_string(key), "TIME," + std::to_string(key * 100)});
    for (int i = 0; i < parts; ++i) {
      // Part numbers run against the group order, so that reading a group's position in place of
      // its PART value gives a wrong result. With 5 parts, group 1 names part 3.
      Append(lines, Group(parts - 1 - i, i, "1,2"));
    }
  }
  return lines;
}

// Fixture shared by all the tests. It points the global images folder at a temporary one holding a
// small sheet, and keeps one motion that successive loads in a test reuse, so leftovers of an
// earlier load would be noticed.
class KivMotionTest : public testing::Test {
 protected:
  void SetUp() override {
    // imagesFolder is a global, so its old value is kept here and put back in TearDown. Otherwise
    // later tests in the same process would look for sheets in a folder of this test.
    savedImagesFolder = imagesFolder;
    imagesFolder = folder.Path("Images/");
    // 8 by 4 pixels need exactly 32 colours. The width of 8 is what tests compare with to tell
    // that the sheet was loaded; a sheet that is missing gives 0.
    folder.WritePng("Images/sheet.png", 8, 4, std::vector<uint32_t>(32, Rgba(1, 2, 3, 255)));
  }
  void TearDown() override { imagesFolder = savedImagesFolder; }

  // Loads text written to a file of the given name; returns the result and
  // keeps what was printed in `console`.
  bool Load(const std::string& text, const std::string& name = "x.txt",
            Vector2 scale = Vector2(1, 1)) {
    // The path is kept in the fixture because messages begin with it; tests build the expected
    // text from it after calling Load.
    path = folder.Write(name, text);
    // The capture spans the load alone, and console is overwritten by each call, so a test that
    // loads twice sees only what the last load printed.
    ConsoleCapture capture;
    const bool loaded = motion.Load_TXT(path, scale);
    console = capture.Take();
    return loaded;
  }

  // Members are destroyed in reverse order of declaration, so the motion goes before the folder
  // and the canvas. Keep the canvas ahead of the motion when adding members.
  SoftwareCanvas canvas{16, 16};
  TempFolder folder;
  KivMotion motion;
  std::string path;
  std::string console;
  std::string savedImagesFolder;
};

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

TEST_F(KivMotionTest, SplitKeepsEveryPieceBetweenCommas) {
  struct Case {
    const char* line;
    std::vector<std::string> pieces;
  };
  // A trailing comma yields an empty last piece and spaces are kept, but a line without a comma
  // yields nothing at all, not even the line itself. That lets a caller tell "KEY," (two pieces)
  // from "KEY" (none).
  const Case cases[] = {
      {"KEY,3", {"KEY", "3"}},
      {"LOOPING,", {"LOOPING", ""}},
      {",a,,b", {"", "a", "", "b"}},
      {"PART_NAME, arm ", {"PART_NAME", " arm "}},
      {"no comma", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The vector starts with an element to show that Split appends and does not clear. A caller
    // that reuses a vector has to empty it between lines.
    std::vector<std::string> pieces = {"kept"};
    Split(c.line, ',', pieces);
    std::vector<std::string> expected = {"kept"};
    Append(expected, c.pieces);
    EXPECT_EQ(pieces, expected);
  }
}

TEST_F(KivMotionTest, BaseNameDropsFoldersAndTheLastExtension) {
  struct Case {
    const char* path;
    const char* baseName;
    const char* extension;
  };
  // Both slash styles end a folder name, whatever the platform, and only the last dot after the
  // last slash starts the extension. So "dir.v2/NoDot" has none, while "trailing." has an
  // extension made of the dot alone.
  const Case cases[] = {
      {"art/BirchSheet.png", "BirchSheet", ".png"},
      {"C:\\art\\KivSheet.png", "KivSheet", ".png"},
      {"mixed/dir\\name.tar.gz", "name.tar", ".gz"},
      {"NoDot", "NoDot", ""},
      {"dir.v2/NoDot", "NoDot", ""},
      {"trailing.", "trailing", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetBaseName(c.path), c.baseName);
    std::string name = c.path;
    // Starts out non-empty to show that the extension is overwritten even when the path has none.
    // The name argument goes in as the full path and comes out as the base name.
    std::string extension = "old";
    SplitFileName(name, extension);
    EXPECT_EQ(name, c.baseName);
    EXPECT_EQ(extension, c.extension);
  }
}

// ---------------------------------------------------------------------------
// Model operations
// ---------------------------------------------------------------------------

TEST_F(KivMotionTest, ScaleToScreenTurnsAnOldScreenScaleIntoOneForTheScreen) {
  Vector2 v(0.86f, 0.86f);
  motion.ScaleToScreen(v, 1024, 768);
  // EXPECT_EQ compares floats exactly, so the expected value is computed in the order that
  // matches: screen size times scale, then divided by 800 or 600. Here 1024 * 0.86 / 800 and 768 *
  // 0.86 / 600 both give 1.1008.
  EXPECT_EQ(v.x, 1024.0f * 0.86f / 800.0f);
  EXPECT_EQ(v.y, 768.0f * 0.86f / 600.0f);
  EXPECT_NEAR(v.x, 1.1008f, 1e-6f);
  EXPECT_NEAR(v.y, 1.1008f, 1e-6f);
}

TEST_F(KivMotionTest, ResetOfAnObjectThatNeverLoadedLeavesItUsable) {
  // The second call checks that resetting an already reset object does no harm, and the load at
  // the end that the object still works afterwards.
  motion.Reset();
  motion.Reset();
  EXPECT_EQ(motion.sheet.texture, nullptr);
  EXPECT_TRUE(Load(Join(BaseLines())));
}

TEST_F(KivMotionTest, AnimationNotInTheDictionaryPrintsAndGivesZero) {
  ConsoleCapture capture;
  // Nothing has been loaded, so the dictionary is empty. The 0 returned is also the index of the
  // first animation; only the printed line tells a miss from a hit.
  EXPECT_EQ(motion.GetAnimationIndex("", "idle"), 0);
  EXPECT_EQ(capture.Take(), "\nAnimation not found in dictionary.\n");
}

// ---------------------------------------------------------------------------
// Well-formed files
// ---------------------------------------------------------------------------

TEST_F(KivMotionTest, SingleFileFillsTheWholeModel) {
  ASSERT_TRUE(Load(Join(BaseLines())));
  EXPECT_EQ(console, "");
  EXPECT_EQ(Problem, "0 errors");
  EXPECT_EQ(motion.sheet.getWidth(), 8);
  // The stored name is the path in the images folder, not the bare name written in the file.
  EXPECT_EQ(motion.sheetFile, imagesFolder + "sheet.png");
  EXPECT_EQ(motion.part_count, 2);
  EXPECT_EQ(motion.max_rig_parts, 2);
  EXPECT_EQ(motion.total_animations, 1);
  ASSERT_EQ(motion.parts.size(), 2u);
  const SpritePart& head = motion.parts[1];
  EXPECT_EQ(head.name, "head");
  EXPECT_EQ(head.rect.x, 4);
  EXPECT_EQ(head.rect.w, 4);
  EXPECT_EQ(head.parent, 0);
  EXPECT_EQ(motion.parts[0].parent, -1);
  // The pivot is the first local point negated: that point is -2,-4 for the head, which gives 2,4.
  EXPECT_EQ(head.pivot, Vector2(2, 4));
  EXPECT_EQ(head.localPoints[2], Vector2(2, 0));
  EXPECT_EQ(head.size, Vector2(4, 4));

  ASSERT_EQ(motion.animations.size(), 1u);
  const KivAnimation& idle = motion.animations[0];
  EXPECT_EQ(idle.name, "idle");
  EXPECT_EQ(idle.keyCount, 2);
  EXPECT_TRUE(idle.looping);
  EXPECT_EQ(idle.keyTimes, (std::vector<int32_t>{0, 500}));
  // firstPart and endPart form a half-open range of part slots, so a rig of 2 parts starting at
  // slot 0 has 0 and 2. The root is given as a slot too.
  EXPECT_EQ(idle.firstPart, 0);
  EXPECT_EQ(idle.endPart, 2);
  EXPECT_EQ(idle.rootPart, 0);
  ASSERT_EQ(idle.keys.size(), 2u);
  ASSERT_EQ(idle.keys[1].size(), 2u);
  // The first index is the group's row and the second the key. This is the head's group in key 1,
  // the one written with alpha 0.5; the rotation of 0.5 checked below belongs to the body's row.
  const Key& key = idle.keys[1][1];
  EXPECT_EQ(key.part, 1);
  EXPECT_EQ(key.order, 1);
  EXPECT_TRUE(key.active);
  EXPECT_EQ(key.alpha, 0.5f);
  EXPECT_EQ(key.position, Vector2(0, -4));
  EXPECT_EQ(idle.keys[0][1].rotation, 0.5f);
  EXPECT_EQ(motion.dictionary, (std::unordered_map<std::string, int32_t>{{"idle", 0}}));
  EXPECT_EQ(motion.GetAnimationIndex("", "idle"), 0);
}

TEST_F(KivMotionTest, LoadScaleMultipliesPixelLengthsOnly) {
  std::vector<std::string> lines = BaseLines();
  // The second corner gets a height of its own, -4.5, so that the pivot can be seen to come from
  // the first corner: the pivot's y is 4 * 3 = 12, while the second corner scales to -13.5.
  lines[7] = "LOCAL_POINTS_M1M2M3M4,-2,-4,2,-4.5,2,4,-2,4";
  lines[22] = "K_SCALE,1.5,0.25";
  lines[23] = "K_ROT,0.75";
  lines[24] = "K_POS,10,-20";
  lines[25] = "K_ALPHA,0.5";
  // Index 26 is right after K_ALPHA of key 0's first group and before the next PART line, so the
  // offsets belong to part 0. The edits above come first because this insertion shifts all later
  // indices.
  lines.insert(lines.begin() + 26,
               {"K_VERT_OFF1,1,2", "K_VERT_OFF2,3,4", "K_VERT_OFF3,5,6", "K_VERT_OFF4,7,8"});
  // The two factors differ so that mixed-up axes would show. Position 10,-20 becomes 20,-60 and
  // offset 7,8 becomes 14,24, while scale, rotation, alpha and key times keep their written
  // values.
  ASSERT_TRUE(Load(Join(lines), "x.txt", Vector2(2, 3)));
  const SpritePart& body = motion.parts[0];
  // The rectangle stays in pixels of the sheet image, since it says where to cut; the drawn size
  // is what scales, from 4 by 8 to 8 by 24.
  EXPECT_EQ(body.rect.w, 4);
  EXPECT_EQ(body.rect.h, 8);
  EXPECT_EQ(body.size, Vector2(8, 24));
  EXPECT_EQ(body.localPoints[0], Vector2(-4, -12));
  EXPECT_EQ(body.localPoints[1], Vector2(4, -13.5f));
  EXPECT_EQ(body.pivot, Vector2(4, 12));
  const Key& key = motion.animations[0].keys[0][0];
  EXPECT_EQ(key.scale, Vector2(1.5f, 0.25f));
  EXPECT_EQ(key.rotation, 0.75f);
  EXPECT_EQ(key.alpha, 0.5f);
  EXPECT_EQ(key.order, 0);
  EXPECT_EQ(key.position, Vector2(20, -60));
  EXPECT_EQ(key.vertexOffsets[0], Vector2(2, 6));
  EXPECT_EQ(key.vertexOffsets[3], Vector2(14, 24));
  EXPECT_EQ(motion.animations[0].keyTimes[1], 500);
}

TEST_F(KivMotionTest, ScaleMultipliesAfterConversionInFloat) {
  std::vector<std::string> lines = BaseLines();
  lines[24] = "K_POS,0.1,0.7";
  ASSERT_TRUE(Load(Join(lines), "x.txt", Vector2(1.1008f, 0.3f)));
  // The product is formed from two floats, as the test's name says. Multiplying in double and
  // rounding afterwards could differ in the last bit, and whole numbers like those in the test
  // above would not reveal it.
  EXPECT_EQ(motion.animations[0].keys[0][0].position, Vector2(0.1f * 1.1008f, 0.7f * 0.3f));
}

// The positional header, text kept as written, and the keys whose values are
// not read.
TEST_F(KivMotionTest, FieldsAreReadAsTheFormatSays) {
  std::vector<std::string> lines = BaseLines();
  // The second header line is known by its position, so its key may be anything.
  lines[1] = "ANY KEY,2";
  lines[10] = "PART_NAME, head ";
  lines[14] = "ANIMATION_NAME,idle ";
  // The number itself is not used: animations are numbered in the order they appear, so this one
  // still lands at index 0.
  lines[15] = "ANIMATION_NUMBER,7";
  lines[17] = "LOOPING,yes please";
  // Integers accept a leading space, a plus sign and trailing text, as this line and the next two
  // show: " 1" is 1, "500ms" is 500 and "+0" is 0.
  lines[32] = "KEY, 1";
  lines[33] = "TIME,500ms";
  lines[34] = "PART,+0";
  // Values beyond the ones a line needs are ignored; too few are an error, as the cases of
  // malformed lines show.
  lines[8] = "PART_PARENT,-1,ignored,values";
  ASSERT_TRUE(Load(Join(lines)));
  EXPECT_EQ(motion.part_count, 2);
  EXPECT_EQ(motion.parts[1].name, " head ");
  EXPECT_EQ(motion.animations[0].name, "idle ");
  EXPECT_TRUE(motion.animations[0].looping);
  EXPECT_EQ(motion.animations[0].keyTimes[1], 500);
  EXPECT_EQ(motion.animations[0].keys[0][1].part, 0);
  // The trailing space is part of the name and so of the dictionary key. A lookup of plain "idle"
  // would miss this animation.
  EXPECT_EQ(motion.dictionary.count("idle "), 1u);
  EXPECT_EQ(motion.dictionary.count("idle"), 0u);
}

// Reals must come out bit for bit as the C library's conversion gives them,
// whichever way the loader takes to read them.
TEST_F(KivMotionTest, RealsAreReadAsTheCLibraryReadsThem) {
  // Chosen by hand for the edges: signed zero, a missing digit on either side of the point, text
  // left over after the number, incomplete exponents, hexadecimal, a value below the smallest
  // normal float, integers around 2 to the 24th, and one close to the largest float.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "+1.5",
                                    " 2.25",
                                    "\t-3",
                                    "1.",
                                    ".5",
                                    "-.125",
                                    "1.2.3",
                                    "7x",
                                    "1e3",
                                    "1E-3",
                                    "2.5e+2",
                                    "1e",
                                    "0x1p3",
                                    "0x10",
                                    "1e-40",
                                    "9999999",
                                    "16777217",
                                    "0.1234567",
                                    "0.12345678",
                                    "123456.7",
                                    "1.0000000000001",
                                    "16.777217",
                                    "1677721.7",
                                    "12345678901",
                                    "3.4028234e38"};
  // A fixed seed gives the same texts on every run, so a failure can be repeated. The low bits of
  // such a generator repeat after short periods, which is why the shift drops them; each draw then
  // has 24 bits.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  while (texts.size() < 4000) {
    // Half of the numbers have up to 8 digits and half up to 10, so that there are values on both
    // sides of what a float holds exactly.
    const uint64_t limit = next() % 2 == 0 ? 100000000u : 10000000000u;
    const uint64_t digits = (uint64_t{next()} << 24 | next()) % limit;
    const int places = static_cast<int>(next() % 12);
    std::string text = std::to_string(digits);
    if (places > 0) {
      // As many zeros as there are decimal places go in front, so that the point always has a
      // digit before it. For digits 42 and 3 places the text becomes "00042" and then "00.042".
      text.insert(0, std::string(static_cast<size_t>(places), '0'));
      text.insert(text.size() - static_cast<size_t>(places), ".");
    }
    if (next() % 2 == 0) {
      text.insert(0, "-");
    }
    if (next() % 5 == 0) {
      // The exponent runs from -20 to 19. With at most 10 digits the values stay below 1e29,
      // within the range of float, so that none of them makes the load fail as out of range.
      text += "e" + std::to_string(static_cast<int>(next() % 40) - 20);
    }
    texts.push_back(text);
  }
  // 4000 texts fill the eight local point values of 500 parts exactly. Local points are used
  // because one line carries eight reals, and the load scale of 1 leaves them unchanged.
  const size_t partCount = texts.size() / 8;
  std::vector<std::string> lines = {"SPRITESHEET_FILENAME,sheet.png",
                                    "TOTAL_NUM_PARTS," + std::to_string(partCount), "ROOT_INDEX,0",
                                    "TOTAL_NUM_ANIMATIONS,0"};
  for (size_t part = 0; part < partCount; ++part) {
    std::string points = "LOCAL_POINTS_M1M2M3M4";
    for (size_t i = 0; i < 8; ++i) {
      points += "," + texts[part * 8 + i];
    }
    Append(lines, {"PART_INDEX," + std::to_string(part), points});
  }
  ASSERT_TRUE(Load(Join(lines)));
  for (size_t i = 0; i < partCount * 8; ++i) {
    // Maps a text's number back to where it was stored. Text 13 belongs to part 1, point (13 % 8)
    // / 2 = 2, and being odd it is the y value.
    const Vector2& point = motion.parts[i / 8].localPoints[(i % 8) / 2];
    const float read = i % 2 == 0 ? point.x : point.y;
    const float expected = strtof(texts[i].c_str(), nullptr);
    // The bytes are compared because == holds -0 and 0 to be equal, and a lost sign of "-0" would
    // go unnoticed.
    EXPECT_EQ(memcmp(&read, &expected, sizeof read), 0) << texts[i] << " read as " << read;
  }
}

TEST_F(KivMotionTest, CarriageReturnsBelongToTheLineEnding) {
  std::string text;
  for (const std::string& line : BaseLines()) {
    // If the carriage return stayed on the line, the names would end in it and both checks below
    // would miss: the part would be "head\r" and the dictionary key "idle\r".
    text += line + "\r\n";
  }
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(motion.parts[1].name, "head");
  EXPECT_EQ(motion.GetAnimationIndex("", "idle"), 0);
}

TEST_F(KivMotionTest, AnimationWithoutLoopingLinePlaysOnce) {
  std::vector<std::string> lines = BaseLines();
  // Index 17 is the LOOPING line. Its presence alone turns looping on, whatever its value, so
  // without it the flag stays false.
  lines.erase(lines.begin() + 17);
  ASSERT_TRUE(Load(Join(lines)));
  EXPECT_FALSE(motion.animations[0].looping);
}

TEST_F(KivMotionTest, CombinedFilePrefixesNamesAndOffsetsSectionIndices) {
  // The last two values are the part slots, 17, and the animations, 2, of the whole file. The
  // sections use slots 0 to 3 and 12 to 16, so the slots between them belong to no rig.
  std::vector<std::string> lines = {"COMBO_FILENAME,sheet.png,x,y,17,2"};
  Append(lines, Section("C:\\art\\BirchSheet.png", 0, 4));
  Append(lines, Section("art/KivSheet.png", 12, 5));
  ASSERT_TRUE(Load(Join(lines)));
  EXPECT_EQ(console, "");
  EXPECT_EQ(motion.part_count, 17);
  // The larger of the two rigs, 4 and 5 parts, not the 17 slots of the file.
  EXPECT_EQ(motion.max_rig_parts, 5);
  EXPECT_EQ(motion.total_animations, 2);
  // The image comes from the COMBO_FILENAME line. The sheet names of the sections point to no
  // existing file here; their base names serve as prefixes of the animation names.
  EXPECT_EQ(motion.sheet.getWidth(), 8);
  EXPECT_EQ(motion.dictionary,
            (std::unordered_map<std::string, int32_t>{{"BirchSheetidle", 0}, {"KivSheetidle", 1}}));
  EXPECT_EQ(motion.GetAnimationIndex("KivSheet", "idle"), 1);
  {
    ConsoleCapture capture;
    // In a combined file a lookup without the prefix misses, and the 0 it gives is the index of
    // BirchSheet's animation.
    EXPECT_EQ(motion.GetAnimationIndex("", "idle"), 0);
    EXPECT_EQ(capture.Take(), "\nAnimation not found in dictionary.\n");
  }
  const KivAnimation& kiv = motion.animations[1];
  EXPECT_EQ(kiv.firstPart, 12);
  EXPECT_EQ(kiv.endPart, 17);
  EXPECT_EQ(kiv.rootPart, 13);
  // Each animation has a row for every part slot of the file, not just for the 5 parts of its rig.
  // The group's position within a key still counts from row 0, whatever slot the rig starts at.
  ASSERT_EQ(kiv.keys.size(), 17u);
  // Group 1 of each key names relative part 3.
  EXPECT_EQ(kiv.keys[1][0].part, 15);
  EXPECT_EQ(kiv.keys[1][1].part, 15);
  // Indices written relative to the section are stored as slots of the file: parent 0 becomes 12 +
  // 0, and the root checked above 12 + 1 = 13.
  EXPECT_EQ(motion.parts[14].parent, 12);
  EXPECT_EQ(motion.parts[14].name, "p14");
  EXPECT_EQ(motion.animations[0].endPart, 4);
}

TEST_F(KivMotionTest, DeclaringMoreAnimationsThanTheBodyHasLowersTheCount) {
  std::vector<std::string> lines = BaseLines();
  lines[3] = "TOTAL_NUM_ANIMATIONS,3";
  // Copies everything from the ANIMATION_NAME line on before anything is appended, which gives a
  // complete second animation.
  std::vector<std::string> second(lines.begin() + 14, lines.end());
  second[0] = "ANIMATION_NAME,walk";
  Append(lines, second);
  ASSERT_TRUE(Load(Join(lines)));
  EXPECT_EQ(motion.total_animations, 2);
  // The table keeps its declared size of 3 although total_animations drops to 2. Loops over
  // animations have to end at total_animations; the entry after it was never filled.
  EXPECT_EQ(motion.animations.size(), 3u);
  EXPECT_EQ(motion.GetAnimationIndex("", "walk"), 1);
}

TEST_F(KivMotionTest, SecondAnimationOfTheSameNameIsReachedOnlyByNumber) {
  std::vector<std::string> lines = BaseLines();
  lines[3] = "TOTAL_NUM_ANIMATIONS,2";
  std::vector<std::string> second(lines.begin() + 14, lines.end());
  // Offset 3 in the block is the LOOPING line. A key that is not known is skipped without an
  // error, so this animation ends up not looping.
  second[3] = "NOTE,plays once";  // an unknown key in place of LOOPING
  Append(lines, second);
  ASSERT_TRUE(Load(Join(lines)));
  EXPECT_EQ(motion.dictionary.size(), 1u);
  // The first entry under a name stays in the dictionary when the name comes again. The second
  // animation is still complete in the table at index 1.
  EXPECT_EQ(motion.GetAnimationIndex("", "idle"), 0);
  EXPECT_EQ(motion.animations[1].name, "idle");
  EXPECT_FALSE(motion.animations[1].looping);
}

TEST_F(KivMotionTest, SheetImageIsLookedUpByFileNameInTheImagesFolder) {
  struct Case {
    const char* sheetField;
    int width;
    const char* printed;
  };
  const std::string missing = imagesFolder + "gone.png";
  const Case cases[] = {
      {"sheet.png", 8, ""},
      {"C:\\art\\sheet.png", 8, ""},
      {"../elsewhere/sheet.png", 8, ""},
      {"gone.png", 0, "Unable to load image "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheetField);
    std::vector<std::string> lines = BaseLines();
    // Any folder in the field is dropped, with either kind of slash, and only the file name is
    // looked up in the images folder. "../elsewhere/sheet.png" therefore finds the sheet of the
    // fixture.
    lines[0] = std::string("SPRITESHEET_FILENAME,") + c.sheetField;
    // A missing image does not fail the load or set Problem: the model is complete but has no
    // texture, and only a printed line tells of it.
    ASSERT_TRUE(Load(Join(lines)));
    EXPECT_EQ(motion.sheet.getWidth(), c.width);
    // rfind with position 0 tests whether the text starts with the given one. The rest of the line
    // is left open because it holds the path and the image library's reason.
    EXPECT_EQ(console.rfind(c.printed, 0), 0u) << console;
    EXPECT_EQ(Problem, "0 errors");
  }
  // The case that names the missing file must stay last, since these checks look at what the final
  // load left behind.
  EXPECT_EQ(motion.sheetFile, missing);
  EXPECT_EQ(motion.sheet.texture, nullptr);
}

TEST_F(KivMotionTest, LoadingAgainReleasesTheFirstFile) {
  std::vector<std::string> lines = {"COMBO_FILENAME,sheet.png,x,y,17,2"};
  Append(lines, Section("BirchSheet.png", 0, 4));
  Append(lines, Section("KivSheet.png", 12, 5));
  ASSERT_TRUE(Load(Join(lines), "first.txt"));
  ASSERT_NE(motion.sheet.texture, nullptr);
  std::vector<std::string> second = BaseLines();
  // The second file names a missing sheet on purpose: a texture that is still there after the load
  // could only be the first file's.
  second[0] = "SPRITESHEET_FILENAME,gone.png";
  ASSERT_TRUE(Load(Join(second), "second.txt"));
  EXPECT_EQ(motion.sheet.texture, nullptr);
  EXPECT_EQ(motion.part_count, 2);
  EXPECT_EQ(motion.parts.size(), 2u);
  EXPECT_EQ(motion.max_rig_parts, 2);
  EXPECT_EQ(motion.animations.size(), 1u);
  EXPECT_EQ(motion.dictionary, (std::unordered_map<std::string, int32_t>{{"idle", 0}}));
}

// Keys the file never writes stay hidden default keys: a player skips them.
TEST_F(KivMotionTest, KeysAndGroupsTheFileLeavesOutStayHidden) {
  std::vector<std::string> lines = BaseLines();
  lines[16] = "ANIMATION_KEY_COUNT,3";
  // Three keys are declared, but the text ends after group 0 of key 1. So row 1 lacks key 1 and
  // both rows lack key 2, whose time stays 0.
  lines.erase(lines.begin() + 40, lines.end());  // key 1 keeps only its group 0
  ASSERT_TRUE(Load(Join(lines)));
  const KivAnimation& idle = motion.animations[0];
  EXPECT_TRUE(idle.keys[0][1].active);
  EXPECT_FALSE(idle.keys[1][1].active);
  EXPECT_FALSE(idle.keys[0][2].active);
  EXPECT_EQ(idle.keys[1][2].order, 0);
  EXPECT_EQ(idle.keyTimes[2], 0);
}

// ---------------------------------------------------------------------------
// Failures the format lists
// ---------------------------------------------------------------------------

// The three file-name failures and the unexpected first line replace any
// earlier problem and print nothing.
TEST_F(KivMotionTest, FileNameFailuresReplaceTheProblemSilently) {
  // The dot belongs to the folder, so this path has no extension. The file exists and its content
  // is good, which shows that the name alone gets it refused.
  const std::string noExtension = folder.Write("dir.v2/kivfile", Join(BaseLines()));
  const std::string mixedCase = folder.Write("x.Txt", Join(BaseLines()));
  const std::string firstLine = folder.Write("first.txt", "FOO,sheet.png\nTOTAL_NUM_PARTS,0\n");
  const std::string noComma = folder.Write("nocomma.txt", "just text\r\nmore\n");
  // A long first key is quoted only in part.
  const std::string longKey =
      folder.Write("longkey.txt", std::string(MAX_QUOTED_LENGTH, 'K') + "LONG,sheet.png\n");
  struct Case {
    std::string path;
    std::string problem;
  };
  // Extensions are accepted in all lower or all upper case, but not mixed. The missing .TXT file
  // gets as far as "File not found", so the extension is checked before the file is looked for.
  const Case cases[] = {
      {mixedCase, "Load_TXT filename extension must be .txt  file: " + mixedCase},
      {noExtension, "Load_TXT filename extension must be .txt  file: " + noExtension},
      {folder.Path("missing.txt"), "File not found: " + folder.Path("missing.txt")},
      {folder.Path("MISSING.TXT"), "File not found: " + folder.Path("MISSING.TXT")},
      {firstLine, "Data=FOOUnexpected first line while loading .TXT KivMotion file: " + firstLine},
      {noComma,
       "Data=just textUnexpected first line while loading .TXT KivMotion file: " + noComma},
      {longKey, "Data=" + std::string(MAX_QUOTED_LENGTH, 'K') +
                    "...Unexpected first line while loading .TXT KivMotion file: " + longKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // These failures overwrite an earlier problem, unlike the read errors and malformed lines
    // tested further down, which leave it in place.
    Problem = "earlier problem";
    ConsoleCapture capture;
    EXPECT_FALSE(motion.Load_TXT(c.path, Vector2(1, 1)));
    EXPECT_EQ(capture.Take(), "");
    EXPECT_EQ(Problem, c.problem);
    EXPECT_EQ(motion.lastProblem, c.problem);
  }
}

TEST_F(KivMotionTest, MissingHeaderLinesAreAReadError) {
  struct Case {
    const char* name;
    std::string text;
    std::string earlierProblem;
    std::string problem;
    std::string printed;
  };
  // The header has four lines, so a file that ends after the third stops short just as an empty
  // one does.
  const std::string header3 = "SPRITESHEET_FILENAME,sheet.png\nTOTAL_NUM_PARTS,2\nROOT_INDEX,0\n";
  const Case cases[] = {
      {"empty file", "", "0 errors", "file read error", "\"file read error\"\n"},
      {"empty file after a problem", "", "1 earlier", "1 earlier", ""},
      {"three-line header", header3, "0 errors", "file read error", "\"file read error\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "0 errors" stands for no problem yet. Only from that state does a read error set Problem and
    // print; with an earlier problem both stay as they are, and lastProblem alone gets the new
    // reason.
    Problem = c.earlierProblem;
    EXPECT_FALSE(Load(c.text));
    EXPECT_EQ(Problem, c.problem);
    EXPECT_EQ(console, c.printed);
    EXPECT_EQ(motion.lastProblem, "file read error");
  }
}

TEST_F(KivMotionTest, PartIndexAtThePartCountFailsAndKeepsWhatWasRead) {
  std::vector<std::string> lines = BaseLines();
  // With 2 parts the valid indices are 0 and 1, so 2 is the first bad one. This failure has a
  // fixed text without file and line, whereas a negative index is reported with both.
  lines[9] = "PART_INDEX,2";
  EXPECT_FALSE(Load(Join(lines)));
  EXPECT_EQ(Problem, "Kiv file integrity problem: part index p>=part_count");
  EXPECT_EQ(console, "\"Kiv file integrity problem: part index p>=part_count\"\n");
  EXPECT_EQ(motion.lastProblem, Problem);
  // A failed load does not clear the model: part 0, the table sizes and the sheet remain. Callers
  // have to go by the result, not by whether the model is empty.
  EXPECT_EQ(motion.parts[0].name, "body");
  EXPECT_EQ(motion.parts.size(), 2u);
  EXPECT_EQ(motion.total_animations, 1);
  EXPECT_EQ(motion.sheet.getWidth(), 8);
}

TEST_F(KivMotionTest, MoreAnimationsThanDeclaredFailOnTheExtraOne) {
  std::vector<std::string> lines = BaseLines();
  lines[3] = "TOTAL_NUM_ANIMATIONS,3";
  // Taken as a copy before the loop, so that each round appends one animation. The base file's own
  // and three more make four where three are declared, and the fourth fails.
  const std::vector<std::string> animation(lines.begin() + 14, lines.end());
  for (int i = 0; i < 3; ++i) {
    Append(lines, animation);
  }
  EXPECT_FALSE(Load(Join(lines)));
  EXPECT_EQ(Problem, "Error: animation index a>=total_animations");
  EXPECT_EQ(console, "\"Error: animation index a>=total_animations\"\n");
  EXPECT_EQ(motion.lastProblem, Problem);
  // The declared count is kept here, and the third animation is complete, since the error arises
  // only at the start of the fourth.
  EXPECT_EQ(motion.total_animations, 3);
  EXPECT_EQ(motion.animations[2].keyTimes[1], 500);
}

// ---------------------------------------------------------------------------
// Malformed input
// ---------------------------------------------------------------------------

// An edit of the base file: the line at `line` (1-based) is replaced, or, with
// insert, the text goes in before it; an empty replacement list removes it.
struct Edit {
  // Edits are applied in turn, so an earlier insertion or removal shifts the lines that later
  // edits in the same list refer to.
  int line;
  std::vector<std::string> text;
  bool insert = false;
};

std::vector<std::string> Edited(const std::vector<Edit>& edits) {
  std::vector<std::string> lines = BaseLines();
  for (const Edit& edit : edits) {
    // Worked out anew for each edit, because inserting into or erasing from the vector makes older
    // iterators invalid.
    const auto at = lines.begin() + (edit.line - 1);
    if (edit.insert) {
      // Tested first, so an insertion never counts as a removal. A list holding one empty string
      // inserts or sets a blank line, which is not the same as an empty list.
      lines.insert(at, edit.text.begin(), edit.text.end());
    } else if (edit.text.empty()) {
      lines.erase(at);
    } else {
      *at = edit.text[0];
    }
  }
  return lines;
}

TEST_F(KivMotionTest, MalformedLinesFailWithFileAndLine) {
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    std::string message;  // after "<file>:"
    Vector2 scale = Vector2(1, 1);
    size_t keepLines = 0;  // when not 0, the file ends after this many lines
  };
  // One character past the limit on names. The sheet name case drops four of them and adds ".png",
  // which gives the same length.
  const std::string longName(MAX_NAME_LENGTH + 1, 'n');
  // With "K_ROT," in front the line stays 4 bytes below the cap on line length. The value itself
  // is then what fails, and not the line.
  const std::string longValue(MAX_LINE_LENGTH - 10, '7');
  // What a message shows of a value that is cut, before the three dots. A value of exactly this
  // length is quoted whole, as the pair of cases with letters shows.
  const std::string quoted(MAX_QUOTED_LENGTH, '7');
  const std::string letters(MAX_QUOTED_LENGTH, 'q');
  // "\xC3\xA9" is one UTF-8 character; it is not cut in two.
  const std::string straddling = std::string(MAX_QUOTED_LENGTH - 1, 'a') + "\xC3\xA9zzz";
  // Each case breaks one rule of an otherwise good file, and the number in the message is the line
  // in the edited text. The ranges follow from the base file: 2 parts and 2 keys give "0 to 1".
  // For the load scale, 3e38 fits a float but 3e38 * 2 does not.
  const Case cases[] = {
      // Lines that cannot be split or lack values.
      {"sheet line without value",
       {{1, {"SPRITESHEET_FILENAME"}}},
       "1: SPRITESHEET_FILENAME needs 1 value"},
      {"header line without comma", {{3, {"ROOT_INDEX"}}}, "3: line has no comma"},
      {"body line without comma", {{24, {"K_ROT"}}}, "24: line has no comma"},
      {"blank line", {{20, {""}, true}}, "20: line has no comma"},
      {"K_POS with one value", {{25, {"K_POS,1"}}}, "25: K_POS needs 2 values"},
      {"rectangle with three values",
       {{7, {"PART_RECTANGLE,0,0,4"}}},
       "7: PART_RECTANGLE needs 4 values"},
      {"seven local points",
       {{8, {"LOCAL_POINTS_M1M2M3M4,1,2,3,4,5,6,7"}}},
       "8: LOCAL_POINTS_M1M2M3M4 needs 8 values"},
      {"K_VERT_OFF3 with one value",
       {{27, {"K_VERT_OFF3,1"}, true}},
       "27: K_VERT_OFF3 needs 2 values"},
      // Numbers.
      {"letters for a real", {{25, {"K_POS,1,abc"}}}, "25: K_POS value 2 \"abc\" is not a number"},
      {"empty integer",
       {{2, {"TOTAL_NUM_PARTS,"}}},
       "2: TOTAL_NUM_PARTS value \"\" is not a number"},
      {"sign without digits", {{19, {"KEY,-"}}}, "19: KEY value \"-\" is not a number"},
      // Values quoted in messages are cut to a prefix.
      {"a value at the quoting limit",
       {{25, {"K_POS,1," + letters}}},
       "25: K_POS value 2 \"" + letters + "\" is not a number"},
      {"one byte past it",
       {{25, {"K_POS,1," + letters + "r"}}},
       "25: K_POS value 2 \"" + letters + "...\" is not a number"},
      {"a long value",
       {{24, {"K_ROT," + longValue}}},
       "24: K_ROT value \"" + quoted + "...\" is out of range"},
      {"a cut before a character of two bytes",
       {{19, {"KEY," + straddling}}},
       "19: KEY value \"" + straddling.substr(0, MAX_QUOTED_LENGTH - 1) + "...\" is not a number"},
      {"integer past int32",
       {{34, {"TIME,2147483648"}}},
       "34: TIME value \"2147483648\" is out of range"},
      {"real past float", {{24, {"K_ROT,1e39"}}}, "24: K_ROT value \"1e39\" is out of range"},
      {"infinite real", {{26, {"K_ALPHA,inf"}}}, "26: K_ALPHA value \"inf\" is out of range"},
      {"nan", {{23, {"K_SCALE,1,nan"}}}, "23: K_SCALE value 2 \"nan\" is out of range"},
      {"real past float at the load scale",
       {{25, {"K_POS,3e38,0"}}},
       "25: K_POS value 1 \"3e38\" is out of range at the load scale",
       Vector2(2, 1)},
      // Counts and table sizes.
      {"negative part count",
       {{2, {"TOTAL_NUM_PARTS,-1"}}},
       "2: TOTAL_NUM_PARTS -1 is outside 0 to 10000"},
      {"part count past the limit",
       {{2, {"TOTAL_NUM_PARTS,10001"}}},
       "2: TOTAL_NUM_PARTS 10001 is outside 0 to 10000"},
      {"negative animation count",
       {{4, {"TOTAL_NUM_ANIMATIONS,-1"}}},
       "4: animation count -1 is outside 0 to 10000"},
      {"one key",
       {{17, {"ANIMATION_KEY_COUNT,1"}}},
       "17: ANIMATION_KEY_COUNT 1 is outside 2 to 10000"},
      {"negative key count",
       {{17, {"ANIMATION_KEY_COUNT,-3"}}},
       "17: ANIMATION_KEY_COUNT -3 is outside 2 to 10000"},
      {"key count past the limit",
       {{17, {"ANIMATION_KEY_COUNT,10001"}}},
       "17: ANIMATION_KEY_COUNT 10001 is outside 2 to 10000"},
      {"key count given twice",
       {{18, {"ANIMATION_KEY_COUNT,2"}, true}},
       "18: ANIMATION_KEY_COUNT given twice in one animation"},
      {"rig larger than the file",
       {{15, {"TOTAL_NUM_PARTS,3"}, true}},
       "15: TOTAL_NUM_PARTS 3 is outside 0 to 2"},
      {"name past the limit",
       {{15, {"ANIMATION_NAME," + longName}}},
       "15: ANIMATION_NAME is longer than 256 characters"},
      {"sheet name past the limit",
       {{1, {"SPRITESHEET_FILENAME," + longName.substr(4) + ".png"}}},
       "1: SPRITESHEET_FILENAME is longer than 256 characters"},
      // Indices outside their tables.
      {"negative PART_INDEX", {{10, {"PART_INDEX,-1"}}}, "10: PART_INDEX -1 is negative"},
      {"KEY past the key count", {{33, {"KEY,2"}}}, "33: KEY 2 is outside 0 to 1"},
      {"negative KEY", {{33, {"KEY,-1"}}}, "33: KEY -1 is outside 0 to 1"},
      {"more groups than parts",
       {{33, {"PART,0"}, true}},
       "33: more PART groups in KEY 0 than the rig's 2 parts"},
      {"PART past the rig", {{27, {"PART,2"}}}, "27: PART 2 is outside the rig's parts 0 to 1"},
      {"negative PART", {{27, {"PART,-1"}}}, "27: PART -1 is outside the rig's parts 0 to 1"},
      {"ORDER past the rig", {{28, {"ORDER,2"}}}, "28: ORDER 2 is outside 0 to 1"},
      {"negative ORDER", {{28, {"ORDER,-1"}}}, "28: ORDER -1 is outside 0 to 1"},
      {"ROOT_INDEX past the rig", {{3, {"ROOT_INDEX,2"}}}, "3: ROOT_INDEX 2 is outside 0 to 1"},
      {"PART_PARENT past the rig",
       {{14, {"PART_PARENT,2"}}},
       "14: PART_PARENT 2 is outside -1 to 1"},
      {"PART_PARENT below -1", {{14, {"PART_PARENT,-2"}}}, "14: PART_PARENT -2 is outside -1 to 1"},
      {"negative TIME", {{34, {"TIME,-5"}}}, "34: TIME -5 is negative"},
      // Lines before the block they belong to.
      {"part line before PART_INDEX",
       {{5, {"PART_NAME,x"}, true}},
       "5: PART_NAME before the first PART_INDEX line"},
      {"LOOPING before any animation",
       {{5, {"LOOPING,"}, true}},
       "5: LOOPING before the first ANIMATION_NUMBER line"},
      {"ANIMATION_KEY_COUNT before any animation",
       {{15, {"ANIMATION_KEY_COUNT,2"}, true}},
       "15: ANIMATION_KEY_COUNT before the first ANIMATION_NUMBER line"},
      {"group line before any animation",
       {{5, {"K_POS,1,2"}, true}},
       "5: K_POS before the first ANIMATION_NUMBER line"},
      {"KEY before the key count",
       {{17, {"KEY,0"}, true}},
       "17: KEY before the animation's ANIMATION_KEY_COUNT line"},
      {"PART before the key count",
       {{17, {"PART,0"}, true}},
       "17: PART before the animation's ANIMATION_KEY_COUNT line"},
      {"ORDER before the key's first PART",
       {{21, {"ORDER,0"}, true}},
       "21: ORDER before the key's first PART line"},
      {"NOT_ACTIVE right after KEY",
       {{35, {"NOT_ACTIVE,"}, true}},
       "35: NOT_ACTIVE before the key's first PART line"},
      {"animation without key count",
       {},
       "16: animation 0 \"idle\" has no ANIMATION_KEY_COUNT line",
       Vector2(1, 1),
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = Edited(c.edits);
    if (c.keepLines != 0) {
      // Cuts the file off after the ANIMATION_NUMBER line. The missing key count can then only be
      // noticed at the end of the file, and the message names the last line read, 16.
      lines.resize(c.keepLines);
    }
    // The previous case left its message in Problem, and an earlier problem would keep this one
    // from being stored and printed.
    Problem = "0 errors";
    EXPECT_FALSE(Load(Join(lines), "x.txt", c.scale));
    const std::string message = path + ":" + c.message;
    EXPECT_EQ(Problem, message);
    EXPECT_EQ(console, "\"" + message + "\"\n");
    EXPECT_EQ(motion.lastProblem, message);
  }
}

TEST_F(KivMotionTest, MalformedCombinedFilesFailWithFileAndLine) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string message;
  };
  std::vector<std::string> pastSlots = {"COMBO_FILENAME,sheet.png,x,y,6,2"};
  Append(pastSlots, Section("A.png", 0, 3));  // lines 2 to 57
  Append(pastSlots, Section("B.png", 3, 3));
  pastSlots[58] = "TOTAL_NUM_PARTS,4";  // slots 3 to 6 of 6
  // The rig has one part, but key tables get a row for each of the file's 10000 slots: 10000 * 420
  // keys of 68 bytes are about 285 MB, far past the 64 MB budget.
  std::vector<std::string> tooManyKeys = {"COMBO_FILENAME,sheet.png,x,y,10000,1",
                                          "SPRITESHEET_FILENAME,A.png", "TOTAL_NUM_PARTS,1",
                                          "ANIMATION_NUMBER,0", "ANIMATION_KEY_COUNT,420"};
  const Case cases[] = {
      {"header without the counts",
       {"COMBO_FILENAME,sheet.png,x,y,4"},
       "1: COMBO_FILENAME needs 5 values"},
      {"header without a comma", {"COMBO_FILENAME"}, "1: COMBO_FILENAME needs 5 values"},
      {"negative part count",
       {"COMBO_FILENAME,sheet.png,x,y,-4,1"},
       "1: COMBO_FILENAME part count -4 is outside 0 to 10000"},
      {"animation count past the limit",
       {"COMBO_FILENAME,sheet.png,x,y,4,10001"},
       "1: COMBO_FILENAME animation count 10001 is outside 0 to 10000"},
      {"rig past the part slots", pastSlots,
       "72: the rig's part slots 3 to 6 run past the file's 6 part slots"},
      {"key tables past the limit", tooManyKeys,
       "5: ANIMATION_KEY_COUNT 420 takes the load past its budget of 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem = "0 errors";
    EXPECT_FALSE(Load(Join(c.lines)));
    const std::string message = path + ":" + c.message;
    EXPECT_EQ(Problem, message);
    EXPECT_EQ(console, "\"" + message + "\"\n");
    EXPECT_EQ(motion.lastProblem, message);
  }
}

TEST_F(KivMotionTest, MalformedLineAfterAnEarlierProblemKeepsTheEarlierOne) {
  // Anything but "0 errors" counts as an earlier problem. The reason of this load is then found
  // only in lastProblem, and nothing is printed.
  Problem = "1 earlier";
  EXPECT_FALSE(Load(Join(Edited({{25, {"K_POS,1"}}}))));
  EXPECT_EQ(Problem, "1 earlier");
  EXPECT_EQ(console, "");
  EXPECT_EQ(motion.lastProblem, path + ":25: K_POS needs 2 values");
}

// Problem keeps the first problem of the run; each object keeps the reason
// of its own last load, and a load that succeeds clears it.
TEST_F(KivMotionTest, EveryFailedLoadKeepsItsOwnMessage) {
  Problem = "0 errors";
  EXPECT_FALSE(Load(Join(Edited({{25, {"K_POS,1"}}}))));
  const std::string first = path + ":25: K_POS needs 2 values";
  EXPECT_EQ(motion.lastProblem, first);
  EXPECT_FALSE(Load(""));
  EXPECT_EQ(motion.lastProblem, "file read error");
  EXPECT_EQ(Problem, first);
  EXPECT_EQ(console, "");

  // A second object shows that lastProblem belongs to the object while Problem is shared. A
  // missing file is one of the failures that replace Problem, so the first message is gone from
  // there afterwards.
  KivMotion other;
  EXPECT_FALSE(other.Load_TXT(folder.Path("gone.txt"), Vector2(1, 1)));
  EXPECT_EQ(other.lastProblem, "File not found: " + folder.Path("gone.txt"));
  EXPECT_EQ(motion.lastProblem, "file read error");

  // Success empties lastProblem but leaves Problem alone, so code that wants to know how this load
  // went must not look at Problem.
  EXPECT_TRUE(Load(Join(BaseLines())));
  EXPECT_EQ(motion.lastProblem, "");
  EXPECT_EQ(Problem, "File not found: " + folder.Path("gone.txt"));
}

// ---------------------------------------------------------------------------
// Hostile files: bounded memory and time, special files
// ---------------------------------------------------------------------------

// What a load in a child process gave: its result, Problem, the motion's
// lastProblem and the console.
struct ChildLoad {
  ChildRun run;
  bool loaded = false;
  std::string problem;
  std::string lastProblem;
  std::string console;
};

// Loads path in a child process, so that a load that hangs, aborts or takes
// too much memory fails the test instead of ending it.
ChildLoad LoadInChild(const std::string& path, double timeoutSeconds = 20.0) {
  // The child shares no memory with the test after the fork, so everything to be checked has to
  // come back as text in the run's output.
  ChildLoad load;
  load.run = RunInChild(
      [&path] {
        std::string console;
        // Gathers the log in the child, since output caught there by a capture in the parent's
        // memory would not reach the test. The handler refers to a local string and so is of use
        // only while this function runs.
        SetLogHandler(
            [&console](LogLevel, LogCategory, std::string_view text) { console += text; });
        Problem = "0 errors";
        KivMotion motion;
        const bool loaded = motion.Load_TXT(path, Vector2(1, 1));
        // Null characters separate the fields because paths and console text may hold line feeds
        // and quotes but no nulls. The order here has to match the one in which the pieces are
        // taken apart below.
        return std::string(loaded ? "1" : "0") + '\0' + Problem + '\0' + motion.lastProblem + '\0' +
               console;
      },
      timeoutSeconds);
  std::vector<std::string> pieces;
  std::stringstream out(load.run.output);
  for (std::string piece; std::getline(out, piece, '\0');) {
    pieces.push_back(piece);
  }
  // getline gives no piece for empty text after the last separator, so an empty console leaves
  // three pieces. An empty lastProblem still counts, as a separator follows it.
  if (pieces.size() == 3) {
    pieces.emplace_back();  // nothing on the console
  }
  // With any other number of pieces, as when the child died early, the fields keep their defaults,
  // and loaded is false. Tests therefore check run.finished before they trust a failed load.
  if (pieces.size() == 4) {
    load.loaded = pieces[0] == "1";
    load.problem = pieces[1];
    load.lastProblem = pieces[2];
    load.console = pieces[3];
  }
  return load;
}

// Peak memory a child took beyond what the test process held when it forked.
long GrowthKilobytes(const ChildRun& run) { return run.peakKilobytes - run.parentPeakKilobytes; }

TEST_F(KivMotionTest, LinesLongerThanTheCapFailWithoutBeingRead) {
  // Together with "X," in front this makes a line of exactly MAX_LINE_LENGTH bytes.
  const std::string longest(MAX_LINE_LENGTH - 2, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "<file>:"; empty when the file loads
  };
  const std::vector<std::string> base = BaseLines();
  const auto withLine = [&base](size_t at, const std::string& line, const char* end = "\n") {
    std::vector<std::string> lines = base;
    lines.insert(lines.begin() + static_cast<long>(at), line);
    std::string text = Join(lines);
    if (std::string(end) != "\n") {
      text.pop_back();
      text += end;
    }
    return text;
  };
  // The carriage return does not count toward the cap, as it is part of the line ending. The last
  // case shows that the cap also holds where no line feed ever comes; the base file has 46 lines,
  // so that line is 47.
  const Case cases[] = {
      {"a line at the cap is skipped as an unknown key", withLine(20, "X," + longest), ""},
      {"with a carriage return it is still at the cap", withLine(20, "X," + longest + "\r"), ""},
      {"one byte more fails", withLine(20, "X," + longest + "y"), "21: line too long"},
      {"a long first line", "SPRITESHEET_FILENAME," + std::string(MAX_LINE_LENGTH, 's') + "\n",
       "1: line too long"},
      {"a long last line without a line feed", Join(base) + "X," + longest + "yy",
       std::to_string(base.size() + 1) + ": line too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem = "0 errors";
    const bool loaded = Load(c.text);
    if (c.message.empty()) {
      EXPECT_TRUE(loaded);
      EXPECT_EQ(Problem, "0 errors");
      continue;
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Problem, path + ":" + c.message);
    EXPECT_EQ(console, "\"" + path + ":" + c.message + "\"\n");
  }
}

TEST_F(KivMotionTest, AFileOfGigabytesWithoutALineFeedFailsAtOnce) {
  // Sparse: it takes no room on the disk.
  const std::string huge = folder.Path("zeros.txt");
  { std::ofstream create(huge); }
  // 8 GiB of zero bytes without a line feed, so the whole file is a single line. A loader that
  // first looked for the line's end would have to read all of it.
  std::filesystem::resize_file(huge, uint64_t{8} << 30);
  const ChildLoad load = LoadInChild(huge);
  ASSERT_TRUE(load.run.finished);
  EXPECT_EQ(load.run.exitStatus, 0);
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.problem, huge + ":1: line too long");
  // 32 MB is a small fraction of the file, which shows that the line was given up at the cap and
  // not collected in memory.
  EXPECT_LT(GrowthKilobytes(load.run), 32 * 1024);
  EXPECT_LT(load.run.seconds, 10.0);
}

// Files a few hundred bytes long that ask for more than the budget, and the
// shapes that come nearest to it.
TEST_F(KivMotionTest, EveryTableCountsTowardOneLoadBudget) {
  const std::string budget =
      " takes the load past its budget of " + std::to_string(MAX_LOAD_BYTES) + " bytes";
  const auto combo = [](int slots, int animations, int keyCount, int opened) {
    std::string text = "COMBO_FILENAME,sheet.png,x,y," + std::to_string(slots) + "," +
                       std::to_string(animations) + "\n";
    for (int i = 0; i < opened; ++i) {
      text += "ANIMATION_NAME,a" + std::to_string(i) + "\nANIMATION_NUMBER,0\n" +
              "ANIMATION_KEY_COUNT," + std::to_string(keyCount) + "\n";
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    int64_t lowestFailingLine;  // the budget is met at this line or later
  };
  // At 68 bytes a key, 99 keys in 10000 slots take 67.3 million bytes, just over the budget. Times
  // take 4 bytes a key, so 10000 keys cost 40000 bytes and the budget lasts for at most 1677
  // animations. Two keys in 10000 slots cost 1.36 MB, so fewer than 50 of the 100 tables fit.
  const Case cases[] = {
      // 10000 slots x 90 keys of 68 bytes is 61 MB: it fits.
      {"one table near the budget", combo(10000, 1, 90, 1), true, 0},
      {"one table past the budget", combo(10000, 1, 99, 1), false, 4},
      {"a 150-byte file asking for 285 MB", combo(10000, 1, 419, 1), false, 4},
      // The key times are counted too, also where there are no part slots.
      {"no part slots, 10000 animations of 10000 keys", combo(0, 10000, 10000, 10000), false,
       1 + 3 * 1500},
      // A row per part slot and animation, each its own block.
      {"many small tables", combo(10000, 10000, 2, 100), false, 1 + 3 * 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Problem = "0 errors";
    ASSERT_EQ(Load(c.text), c.loads);
    if (c.loads) {
      continue;
    }
    ASSERT_EQ(Problem.rfind(path + ":", 0), 0u) << Problem;
    const std::string where = Problem.substr(path.size() + 1);
    // stoll reads the leading digits and stops at the colon after the line number.
    const int64_t line = std::stoll(where);
    EXPECT_GE(line, c.lowestFailingLine);
    EXPECT_EQ(line % 3, 1) << "fails on an ANIMATION_KEY_COUNT line";
    EXPECT_NE(where.find(": ANIMATION_KEY_COUNT "), std::string::npos) << where;
    EXPECT_EQ(where.substr(where.size() - budget.size()), budget);

    // Measured alone, the load stays within the budget and some slack for the
    // allocator, the sanitizers included.
    const ChildLoad load = LoadInChild(path);
    ASSERT_TRUE(load.run.finished);
    EXPECT_FALSE(load.loaded);
    // Twice the budget plus 32 MB, which is 160 MB in all. The file asking for 285 MB would go
    // past this if its table were allocated before being counted.
    EXPECT_LT(GrowthKilobytes(load.run), 2 * MAX_LOAD_BYTES / 1024 + 32 * 1024);
  }
}

// The heaviest files of the fuzzer's largest size (the demo's file, 132 KB)
// that load: each shape spends the whole budget or all the bytes on the most
// costly lines, one also with the largest sheet image. They load in 0.07 s
// and 55 MB, and 0.25 s and 70 MB under the sanitizers; the largest image
// adds 0.25 s and 150 MB. The bounds leave room for slow machines.
TEST_F(KivMotionTest, TheHeaviestFilesOfTheFuzzersSizeLoadQuicklyInBoundedMemory) {
  constexpr size_t size = 132 * 1024;
  // Stops 64 bytes short of the size so that the last piece added still fits. Pieces have to stay
  // about that short; the check of the text's size in the loop below catches one that does not.
  const auto fill = [](std::string text, const std::function<std::string(int)>& line) {
    for (int i = 0; text.size() < size - 64; ++i) {
      text += line(i);
    }
    return text;
  };
  // Ends in an open KEY block, so that group lines can follow directly. Its table of 10000 slots
  // by 90 keys already takes 61 MB of the budget.
  const std::string wideRig =
      "COMBO_FILENAME,sheet.png,x,y,10000,1\nSPRITESHEET_FILENAME,s.png\nTOTAL_NUM_PARTS,10000\n"
      "ROOT_INDEX,0\nANIMATION_NAME,a\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT,90\nKEY,0\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // The largest sheet image that loads.
  folder.WriteBlackPng("Images/largest.png", 4096, 4096);
  const Case cases[] = {
      {"one table of the whole budget",
       "COMBO_FILENAME,sheet.png,x,y,10000,1\nANIMATION_NAME,a\nANIMATION_NUMBER,0\n"
       "ANIMATION_KEY_COUNT,90\n"},
      {"the whole budget and the largest image",
       "COMBO_FILENAME,largest.png,x,y,10000,1\nANIMATION_NAME,a\nANIMATION_NUMBER,0\n"
       "ANIMATION_KEY_COUNT,90\n"},
      {"key times of the whole budget",
       fill("COMBO_FILENAME,sheet.png,x,y,0,10000\n",
            [](int i) {
              // 1600 animations with 10000 times of 4 bytes are 64 million bytes, close to the
              // budget of 67.1 million. The rest get the smallest key count allowed, 2, so that
              // the file can grow to its full size and still load.
              return "ANIMATION_NAME,a" + std::to_string(i) + "\nANIMATION_NUMBER,0\n" +
                     (i < 1600 ? "ANIMATION_KEY_COUNT,10000\n" : "ANIMATION_KEY_COUNT,2\n");
            })},
      {"a group line for each part of a wide rig",
       fill(wideRig,
            [](int i) { return "PART," + std::to_string(i % 10000) + "\nK_SCALE,400,400\n"; })},
      {"a dictionary entry per line",
       fill("COMBO_FILENAME,sheet.png,x,y,100,10000\nSPRITESHEET_FILENAME,s.png\n"
            "TOTAL_NUM_PARTS,100\nROOT_INDEX,0\n",
            [](int i) {
              return "ANIMATION_NAME,n" + std::to_string(i) +
                     "\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT,2\n";
            })},
      {"short lines of numbers", fill(wideRig + "PART,0\n", [](int) { return "K_POS,1e-3,2\n"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.text.size(), size);
    const std::string file = folder.Write("heavy.txt", c.text);
    // The time limit is far above the 3 seconds checked below, so a load that is merely slow ends
    // and gives a figure to compare and is not cut off.
    const ChildLoad load = LoadInChild(file, 60.0);
    ASSERT_TRUE(load.run.finished);
    EXPECT_TRUE(load.loaded) << load.lastProblem;
    EXPECT_LT(load.run.seconds, 3.0);
    EXPECT_LT(GrowthKilobytes(load.run), 512 * 1024);
  }
}

// The writer keeps to the same budget, so that what it writes loads back.
TEST_F(KivMotionTest, AModelPastTheLoadBudgetIsNotWritten) {
  ASSERT_TRUE(
      Load("COMBO_FILENAME,sheet.png,x,y,10000,1\nANIMATION_NAME,a\nANIMATION_NUMBER,0\n"
           "ANIMATION_KEY_COUNT,90\n"));
  // The keys alone take 61.2 million bytes. The total has to be larger, as rows and key times
  // count as well.
  EXPECT_GT(motion.LoadBytes(), int64_t{10000} * 90 * int64_t{sizeof(Key)});
  EXPECT_LE(motion.LoadBytes(), MAX_LOAD_BYTES);
  std::string text;
  ASSERT_TRUE(motion.Write_TXT(text));

  // Key count, key times and every row grow together, so the model stays consistent and the budget
  // is the only reason left to refuse it. 99 keys in 10000 slots are the first count whose keys
  // alone go past it.
  KivAnimation& animation = motion.animations[0];
  animation.keyCount = 99;
  animation.keyTimes.resize(99);
  for (std::vector<Key>& row : animation.keys) {
    row.resize(99);
  }
  EXPECT_GT(motion.LoadBytes(), MAX_LOAD_BYTES);
  std::string problem;
  ConsoleCapture capture;
  EXPECT_FALSE(motion.Write_TXT(text, &problem));
  EXPECT_EQ(problem, "the tables take more than the load budget of 67108864 bytes");
}

TEST_F(KivMotionTest, OnlyRegularFilesAreOpened) {
  // Each path ends in .txt, so the load gets past the check of the extension and reaches the
  // opening of the file.
  for (const SpecialFile& c : MakeSpecialFiles(folder, ".txt")) {
    SCOPED_TRACE(c.path);
    const ChildLoad load = LoadInChild(c.path, 10.0);
    ASSERT_TRUE(load.run.finished) << "the load did not end";
    EXPECT_EQ(load.run.exitStatus, 0);
    EXPECT_LT(load.run.seconds, 5.0);
    EXPECT_FALSE(load.loaded);
    // This failure does not touch Problem, even though no earlier one is set. The reason with the
    // path is in lastProblem, and the console gets only a general line.
    EXPECT_EQ(load.problem, "0 errors");
    EXPECT_EQ(load.lastProblem, "could not open file: " + c.path + " " + c.what);
    EXPECT_EQ(load.console, "\ncould not open file\n");
  }
}

TEST_F(KivMotionTest, ASpecialFileInPlaceOfTheSheetIsRefusedAndTheLoadGoesOn) {
  std::filesystem::remove(folder.Path("Images/sheet.png"));
  const std::string sheet = folder.Path("Images/sheet.png");
  // The FIFO takes the place of the real sheet under the same name. Opening one to read waits
  // until a writer comes, and none does here, so the load runs in a child with a time limit.
  ASSERT_EQ(mkfifo(sheet.c_str(), 0600), 0);
  const std::string file = folder.Write("x.txt", Join(BaseLines()));
  const ChildLoad load = LoadInChild(file, 10.0);
  ASSERT_TRUE(load.run.finished) << "the load did not end";
  // A sheet that cannot be used is treated like a missing one: it is reported on the console and
  // the model still loads.
  EXPECT_TRUE(load.loaded);
  EXPECT_EQ(load.console, "Unable to load image " + sheet + "! SDL_image Error: " + sheet +
                              " is a FIFO, not a regular file\n");
}

// ---------------------------------------------------------------------------
// Files kept in the repository
// ---------------------------------------------------------------------------

// The repository, from the environment or else as it was when built.
std::string SourceDir() {
  // The environment comes first so that a built test can be run against a source tree that has
  // moved since.
  const char* dir = std::getenv("KIVMOTION_SOURCE_DIR");
  return dir != nullptr ? dir : KIVMOTION_SOURCE_FOLDER;
}

TEST_F(KivMotionTest, ExampleOfTheFormatDocumentLoads) {
  const std::string doc = ReadFile(SourceDir() + "/docs/format.md");
  const std::string open = "```text\n";
  const size_t start = doc.find(open);
  ASSERT_NE(start, std::string::npos);
  const size_t end = doc.find("```", start + open.size());
  // The text between the two fences, with the line feed before the closing one kept, as the sample
  // file ends in one too. The example has to be the first block marked as text in the document.
  const std::string example = doc.substr(start + open.size(), end - start - open.size());
  EXPECT_EQ(example, ReadFile(SourceDir() + "/kivmotion/motion/testdata/tiny.txt"));
  ASSERT_TRUE(Load(example));
  EXPECT_EQ(motion.part_count, 2);
  EXPECT_EQ(motion.GetAnimationIndex("", "nod"), 0);
}

TEST_F(KivMotionTest, SampleFilesLoad) {
  // combined.txt has to stay last: the lookup after the loop uses the model that the final load
  // leaves, and only a combined file has names with a sheet prefix.
  for (const char* name : {"stick.txt", "tiny.txt", "combined.txt"}) {
    SCOPED_TRACE(name);
    ConsoleCapture capture;
    EXPECT_TRUE(motion.Load_TXT(SourceDir() + "/kivmotion/motion/testdata/" + name, Vector2(1, 1)));
    EXPECT_EQ(Problem, "0 errors");
  }
  EXPECT_EQ(motion.GetAnimationIndex("KivSheet", "idle"), 1);
}

}  // namespace
