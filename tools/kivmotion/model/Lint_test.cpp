// Tests of the warnings of `kivmotion info`: one small mistaken file per
// warning, the line each points at, and how --json and --strict carry them.
#include "tools/kivmotion/model/Lint.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tools/kivmotion/cli/ToolTestSupport.h"

namespace {

using Json = nlohmann::json;

// One key of a two-part rig: KEY, TIME, then for each part a group with its
// ORDER and K_SCALE.
std::string KeyText(int key, int time, int order0 = 0, int order1 = 1,
                    const std::string& scale0 = "1,1") {
  // The parts come out in file order, group 0 for part 0 and group 1 for part 1, so a key made
  // here is always 8 lines long. The defaults give the groups ORDER 0 and 1 and a scale of 1,1,
  // which no case expects a warning for; a test changes one argument to plant one mistake.
  std::ostringstream text;
  // Only group 0 takes its scale from the caller. Group 1 stays at 1,1, so a bad scale0 gives one
  // warning per key, not two.
  text << "KEY," << key << "\nTIME," << time << "\nPART,0\nORDER," << order0 << "\nK_SCALE,"
       << scale0 << "\nPART,1\nORDER," << order1 << "\nK_SCALE,1,1\n";
  return text.str();
}

// keyCount is written as given and is not compared with the keys in the text. Cases use that to
// declare 3 keys and supply 2. ANIMATION_NUMBER is 0 for each animation made here, even a second
// one in the same file, which the warnings still call animation 1.
std::string AnimationText(const std::string& name, int keyCount, const std::string& keys) {
  return "ANIMATION_NAME," + name + "\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT," +
         std::to_string(keyCount) + "\n" + keys;
}

// Two keys at times 0 and 250 with default groups: the animation that cases use when their mistake
// lies elsewhere, in the parts or in the declared count.
std::string Idle() { return AnimationText("idle", 2, KeyText(0, 0) + KeyText(1, 250)); }

// A single file of `parts` parts (0 to 2) cut from a 6 x 5 sheet, declaring
// `declared` animations.
std::string SingleFile(const std::string& animations, int declared = 1, int parts = 2,
                       const std::string& secondRect = "3,0,3,5") {
  std::string text = "SPRITESHEET_FILENAME,sheet.png\nTOTAL_NUM_PARTS," + std::to_string(parts) +
                     "\nROOT_INDEX,0\nTOTAL_NUM_ANIMATIONS," + std::to_string(declared) + "\n";
  // With no parts, neither block is written and TOTAL_NUM_PARTS,0 stands alone, which makes the
  // rig without parts that one case needs.
  if (parts > 0) {
    text += "PART_INDEX,0\nPART_NAME,body\nPART_RECTANGLE,0,0,3,5\n";
  }
  // secondRect is used only when there are two parts. The default 3,0,3,5 is the right half of the
  // 6 x 5 sheet, beside the left half that part 0 takes.
  if (parts > 1) {
    text += "PART_INDEX,1\nPART_NAME,head\nPART_RECTANGLE," + secondRect + "\n";
  }
  return text + animations;
}

// The file with a PART_PARENT line after each of its two parts' rectangle.
std::string WithParents(std::string text, int body, int head) {
  // The rectangle line is the anchor because it differs between the two parts. The text must hold
  // both lines exactly as spelled here, so it has to come from SingleFile with two parts and the
  // default second rectangle.
  for (const auto& [rect, parent] :
       {std::pair<std::string, int>{"PART_RECTANGLE,0,0,3,5\n", body},
        std::pair<std::string, int>{"PART_RECTANGLE,3,0,3,5\n", head}}) {
    // The search runs afresh on the text as already changed, so the line inserted for the body
    // cannot throw off the place for the head. The anchor includes its newline, so the new line
    // starts right after it.
    const size_t at = text.find(rect) + rect.size();
    text.insert(at, "PART_PARENT," + std::to_string(parent) + "\n");
  }
  return text;
}

// Number of the `occurrence`-th line (from 1) that reads `line`.
int64_t LineOf(const std::string& text, const std::string& line, int occurrence = 1) {
  std::istringstream lines(text);
  std::string read;
  for (int64_t number = 1; std::getline(lines, read); ++number) {
    // Whole lines are compared, so "KEY,1" does not match "KEY,10" or a longer line that contains
    // it. The count goes down only on a match, because && skips the decrement otherwise.
    if (read == line && --occurrence == 0) {
      return number;
    }
  }
  // Reaching this point means the test names a line its own text lacks. The failure is recorded
  // without stopping, since the fatal gtest macros cannot be used in a function that returns a
  // value, and -1 matches no line number.
  ADD_FAILURE() << "no line " << line;
  return -1;
}

// A warning is located by its text and occurrence, not by a number, so LineOf finds the place
// again when the helpers above change their layout.
struct Expected {
  std::string line;  // the text of the line the warning points at
  // Counted from 1 over the whole file, key 0 included. In the ORDER case, ORDER,1 occurs once in
  // key 0 and twice in key 1, so occurrence 3 is group 1 of key 1, the second of the two clashing
  // groups.
  int occurrence;
  std::string message;
};

class LintTest : public testing::Test {
 protected:
  void SetUp() override {
    // The 30 pixels fill a 6 x 5 sheet, which the two default parts of 3 x 5 cover exactly. A
    // rectangle such as 4,1,3,5 then runs past the right edge, as 4 + 3 is 7, and past the bottom,
    // as 1 + 5 is 6.
    folder.WritePng("pictures/sheet.png", 6, 5, std::vector<uint32_t>(30, Rgba(9, 9, 9, 255)));
  }

  // gtest builds a new fixture for each test, so each test gets its own folder object, while the
  // cases looped over within one test share it and overwrite lint.txt in turn.
  TempFolder folder;
};

TEST_F(LintTest, EachMistakeIsWarnedAtItsLine) {
  struct Case {
    const char* name;
    std::string text;
    // Extra arguments for the tool. When the first is --images, the loop does not pass them on but
    // points the tool at a folder without the sheet; otherwise they are appended as they are.
    std::vector<std::string> options;
    // Must be listed in the order of their lines, since the result is compared as an array. An
    // empty list asserts that there is no warning at all.
    std::vector<Expected> warnings;
  };
  // Both animations have ANIMATION_NUMBER,0, so the second occurrence of that line belongs to the
  // later one, where the warning is expected.
  const std::string idleTwice = Idle() + AnimationText("idle", 2, KeyText(0, 0) + KeyText(1, 90));
  // The scale cases sit on both sides of the limit, 4 x 1024 = 4096 wide and 4 x 768 = 3072 high,
  // for a part of 3 x 5. 1366 x 3 = 4098 is over; 1365 x 3 = 4095 and 614 x 5 = 3070 are under,
  // the minus sign making no difference. With --scale 1,2, 310 x 5 x 2 = 3100 is over, though it
  // would be 1550 without it. The message quotes the K_SCALE of the file but the size after the
  // load scale.
  const Case cases[] = {
      {"a file without mistakes", SingleFile(Idle()), {}, {}},
      {"key times going down",
       SingleFile(AnimationText("idle", 3, KeyText(0, 0) + KeyText(1, 300) + KeyText(2, 200))),
       {},
       {{"TIME,200", 1, "animation 0 \"idle\": KEY 2 time 200 is earlier than KEY 1 time 300"}}},
      {"a key the file leaves out",
       SingleFile(AnimationText("idle", 3, KeyText(0, 0) + KeyText(1, 300))),
       {},
       {{"ANIMATION_KEY_COUNT,3", 1,
         "animation 0 \"idle\": KEY 2 time 0 (it has no TIME line) is earlier than KEY 1 time "
         "300"}}},
      {"keys in a rig without parts",
       SingleFile("ANIMATION_NAME,idle\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT,500\n", 1, 0),
       {},
       {{"ANIMATION_KEY_COUNT,500", 1,
         "animation 0 \"idle\" has 500 keys but its rig has no parts"}}},
      {"two groups of a key with one ORDER",
       SingleFile(AnimationText("idle", 2, KeyText(0, 0) + KeyText(1, 250, 1, 1))),
       {},
       {{"ORDER,1", 3,
         "animation 0 \"idle\" KEY 1: groups 0 and 1 both have ORDER 1, so one part is drawn "
         "twice and another not at all"}}},
      {"a group left out of a key that shows something",
       SingleFile(AnimationText("idle", 2,
                                KeyText(0, 0) + "KEY,1\nTIME,250\nPART,0\nORDER,0\nK_SCALE,1,1\n")),
       {},
       {{"KEY,1", 1,
         "animation 0 \"idle\" KEY 1: groups 0 and 1 both have ORDER 0 (group 1 has no ORDER "
         "line), so one part is drawn twice and another not at all"}}},
      // Key 1 has time 0 like key 0 and no group of it is shown.
      {"a key left out, which shows nothing",
       SingleFile(AnimationText("idle", 3, KeyText(0, 0) + KeyText(2, 250))),
       {},
       {}},
      {"a part outside the sheet",
       SingleFile(Idle(), 1, 2, "4,1,3,5"),
       {},
       {{"PART_RECTANGLE,4,1,3,5", 1,
         "part 1 \"head\": rectangle 4,1,3,5 is not inside the sheet image's 6 x 5 pixels"}}},
      {"a rectangle of negative size",
       SingleFile(Idle(), 1, 2, "3,0,-3,5"),
       {},
       {{"PART_RECTANGLE,3,0,-3,5", 1,
         "part 1 \"head\": rectangle 3,0,-3,5 is not inside the sheet image's 6 x 5 pixels"}}},
      {"a part outside a sheet that is not there",
       SingleFile(Idle(), 1, 2, "4,1,3,5"),
       {"--images", "none"},
       {}},
      {"a part scaled far past the screen",
       SingleFile(AnimationText("idle", 2, KeyText(0, 0) + KeyText(1, 250, 0, 1, "1366,1"))),
       {},
       {{"K_SCALE,1366,1", 1,
         "animation 0 \"idle\" KEY 1, part 0 \"body\": K_SCALE 1366,1 draws it 4098 x 5 pixels, "
         "more than 4 times the 1024 x 768 screen"}}},
      {"the same scale, just inside",
       SingleFile(AnimationText("idle", 2, KeyText(0, 0) + KeyText(1, 250, 0, 1, "1365,-614"))),
       {},
       {}},
      {"the load scale counts",
       SingleFile(AnimationText("idle", 2, KeyText(0, 0) + KeyText(1, 250, 0, 1, "1,-310"))),
       {"--scale", "1,2"},
       {{"K_SCALE,1,-310", 1,
         "animation 0 \"idle\" KEY 1, part 0 \"body\": K_SCALE 1,-310 draws it 3 x 3100 pixels, "
         "more than 4 times the 1024 x 768 screen"}}},
      {"two animations of one name",
       SingleFile(idleTwice, 2),
       {},
       {{"ANIMATION_NUMBER,0", 2,
         "animation 1 \"idle\" has the name \"idle\" of animation 0 (line 12): the name finds "
         "only animation 0"}}},
      {"animations declared but not in the file",
       SingleFile(Idle(), 3),
       {},
       {{"TOTAL_NUM_ANIMATIONS,3", 1,
         "3 animations are declared but the file has 1: animations 1 to 2 are never filled"}}},
      {"one animation declared but not in the file",
       SingleFile(Idle(), 2),
       {},
       {{"TOTAL_NUM_ANIMATIONS,2", 1,
         "2 animations are declared but the file has 1: animation 1 is never filled"}}},
      {"a group without K_SCALE",
       SingleFile(AnimationText("idle", 2,
                                KeyText(0, 0) + "KEY,1\nTIME,250\nPART,0\nORDER,0\nK_ROT,0\n" +
                                    "PART,1\nORDER,1\nK_SCALE,1,1\n")),
       {},
       {{"PART,0", 2,
         "animation 0 \"idle\" KEY 1, group 0 (part 0 \"body\") has no K_SCALE line, so its "
         "scale is 0,0 and the part is drawn without size"}}},
      {"the same field twice in a group",
       SingleFile(AnimationText(
           "idle", 2,
           KeyText(0, 0) + "KEY,1\nTIME,250\nPART,0\nORDER,0\nK_POS,1,2\nK_SCALE,1,1\n" +
               "K_POS,3,4\nPART,1\nORDER,1\nK_SCALE,1,1\nK_ALPHA,1\nK_ALPHA,0\n")),
       {},
       {{"K_POS,3,4", 1,
         "animation 0 \"idle\" KEY 1, group 0 (part 0 \"body\"): K_POS is given twice (first on "
         "line 26); this later one is what loads"},
        {"K_ALPHA,0", 1,
         "animation 0 \"idle\" KEY 1, group 1 (part 1 \"head\"): K_ALPHA is given twice (first "
         "on line 32); this later one is what loads"}}},
      {"the same field in two groups",
       SingleFile(AnimationText("idle", 2, KeyText(0, 0) + KeyText(1, 250))),
       {},
       {}},
      {"a part that is its own parent",
       WithParents(SingleFile(Idle()), -1, 1),
       {},
       {{"PART_PARENT,1", 1, "part 1 \"head\" is its own parent"}}},
      {"two parts that are each other's parent",
       WithParents(SingleFile(Idle()), 1, 0),
       {},
       {{"PART_PARENT,1", 1,
         "parent cycle: the parent of part 0 \"body\" is part 1 \"head\", whose parent is part "
         "0 \"body\""}}},
      {"a tree, and a parent that is no part", WithParents(SingleFile(Idle()), -1, 0), {}, {}},
      {"an animation without part groups",
       SingleFile(Idle() + "ANIMATION_NAME,wave\nANIMATION_NUMBER,1\nANIMATION_KEY_COUNT,2\n"
                           "KEY,1\nTIME,100\n",
                  2),
       {},
       {{"ANIMATION_NUMBER,1", 1,
         "animation 1 \"wave\" is never filled: none of its keys has a PART line, so it draws "
         "nothing"}}},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure below, which otherwise would not tell which of the cases
    // it came from.
    SCOPED_TRACE(c.name);
    const std::string file = folder.Write("lint.txt", c.text);
    // The sheet is in pictures/; "--images none" names a folder without it.
    const bool noSheet = !c.options.empty() && c.options[0] == "--images";
    // --images is given in every case, so whether the sheet is found depends on the test's own
    // folder and not on where the test is run.
    std::vector<std::string> args = {"info", "--json", file, "--images",
                                     folder.Path(noSheet ? "none" : "pictures")};
    if (!noSheet) {
      args.insert(args.end(), c.options.begin(), c.options.end());
    }
    const ToolRun run = Kivmotion(args);
    // A file with warnings still exits with 0 when --strict is absent. This check is fatal and
    // ends the whole test, because without a successful run there is no output worth parsing.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Starts as an array and not as a default Json, which is null: a case without warnings must
    // equal the empty list the tool prints.
    Json expected = Json::array();
    for (const Expected& warning : c.warnings) {
      expected.push_back({{"line", LineOf(c.text, warning.line, warning.occurrence)},
                          {"message", warning.message}});
    }
    // The whole list is compared, so an extra warning, a missing one or a different order fails
    // the case too.
    EXPECT_EQ(Json::parse(run.out)["warnings"], expected) << c.text;
  }
}

// A combined file counts its animations on line 1, and names are compared
// with their section's prefix.
TEST_F(LintTest, CombinedFilesCompareNamesWithTheirPrefix) {
  // Parents count within the section too: -1 is none, 0 the section's first part.
  const auto section = [](const std::string& sheet, int first, int parent) {
    // PART_INDEX counts through the whole combined file, hence the argument `first`, while
    // ANIMATION_NUMBER and the group's PART start again at 0 in each section.
    return "SPRITESHEET_FILENAME,art/" + sheet +
           ".png\nTOTAL_NUM_PARTS,1\nROOT_INDEX,0\n"
           "TOTAL_NUM_ANIMATIONS,1\nPART_INDEX," +
           std::to_string(first) + "\nPART_NAME,body\nPART_RECTANGLE,0,0,3,5\nPART_PARENT," +
           std::to_string(parent) +
           "\nANIMATION_NAME,idle\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT,2\n"
           "KEY,0\nTIME,0\nPART,0\nORDER,0\nK_SCALE,1,1\n"
           "KEY,1\nTIME,100\nPART,0\nORDER,0\nK_SCALE,1,1\n";
  };
  // Birch and the first Kiv section both have an animation idle but differ in prefix, so they do
  // not clash; the two Kiv sections both give "Kividle", and the later one is warned about. Parent
  // 0 in the section whose part is 1 means that part itself, hence "its own parent". The last 4 on
  // the first line is the declared animation count, against 3 in the file.
  const std::string text = "COMBO_FILENAME,sheet.png,0,0,3,4\n" + section("Birch", 0, -1) +
                           section("Kiv", 1, 0) + section("Kiv", 2, -1);
  const std::string file = folder.Write("combo.txt", text);
  const ToolRun run = Kivmotion({"info", "--json", file, "--images", folder.Path("pictures")});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const Json expected = Json::parse(R"([
    {"line": 1, "message":
      "4 animations are declared but the file has 3: animation 3 is never filled"},
    {"line": )" + std::to_string(LineOf(text, "PART_PARENT,0")) +
                                    R"(, "message": "part 1 \"body\" is its own parent"},
    {"line": )" + std::to_string(LineOf(text, "ANIMATION_NUMBER,0", 3)) +
                                    R"(, "message":
      "animation 2 \"idle\" has the name \"Kividle\" of animation 1 (line )" +
                                    std::to_string(LineOf(text, "ANIMATION_NUMBER,0", 2)) +
                                    R"(): the name finds only animation 1"}])");
  EXPECT_EQ(Json::parse(run.out)["warnings"], expected);
}

TEST_F(LintTest, TextListsWarningsAndStrictMakesThemFail) {
  const std::string text =
      SingleFile(AnimationText("idle", 3, KeyText(0, 0) + KeyText(1, 300) + KeyText(2, 200)), 2);
  const std::string file = folder.Write("lint.txt", text);
  const std::string images = folder.Path("pictures");
  // Each line reads file, line number, "warning:" and message. The 4 is fixed because
  // TOTAL_NUM_ANIMATIONS is the fourth line SingleFile writes.
  const std::string listed = file +
                             ":4: warning: 2 animations are declared but the file has 1: "
                             "animation 1 is never filled\n" +
                             file + ":" + std::to_string(LineOf(text, "TIME,200")) +
                             ": warning: animation 0 \"idle\": KEY 2 time 200 is earlier than "
                             "KEY 1 time 300\n";

  const ToolRun plain = Kivmotion({"info", file, "--images", images});
  EXPECT_EQ(plain.status, 0);
  // Guards the subtraction below: the sizes are unsigned, so a shorter output would wrap to a huge
  // position and substr would throw instead of reporting a failure.
  ASSERT_GE(plain.out.size(), listed.size());
  // Only the end of the output is compared, so the warnings must come last while the rest of the
  // listing may change freely.
  EXPECT_EQ(plain.out.substr(plain.out.size() - listed.size()), listed) << plain.out;

  const ToolRun strict = Kivmotion({"info", file, "--images", images, "--strict"});
  EXPECT_EQ(strict.status, 1);
  // --strict changes the exit status and nothing in the text.
  EXPECT_EQ(strict.out, plain.out);
  const ToolRun strictJson = Kivmotion({"info", "--json", "--strict", file, "--images", images});
  EXPECT_EQ(strictJson.status, 1);
  // "ok" stays true although the status is 1: it tells that the file loaded, not that it had no
  // warnings.
  EXPECT_EQ(Json::parse(strictJson.out)["ok"], true);
  EXPECT_EQ(Json::parse(strictJson.out)["warnings"].size(), 2u);

  // Without warnings --strict changes nothing; a file that does not load
  // gives no warnings.
  const std::string clean = folder.Write("clean.txt", SingleFile(Idle()));
  EXPECT_EQ(Kivmotion({"info", clean, "--images", images, "--strict"}).status, 0);
  // gone.txt is never written, so loading fails. "warnings" must still be present as an empty
  // array; a missing entry would read as null and not compare equal.
  const ToolRun failed = Kivmotion({"info", "--json", "--strict", folder.Path("gone.txt")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(Json::parse(failed.out)["warnings"], Json::array());
}

TEST_F(LintTest, NamesInWarningsAreEscapedInText) {
  const std::string text =
      SingleFile(AnimationText("\x1b[2J", 3, KeyText(0, 0) + KeyText(1, 300) + KeyText(2, 200)), 1);
  const ToolRun run =
      Kivmotion({"info", folder.Write("lint.txt", text), "--images", folder.Path("pictures")});
  // The expected text holds a backslash followed by x1b as plain characters. The next check looks
  // for the raw escape byte anywhere in the output, so other places that print the name are
  // covered as well.
  EXPECT_NE(run.out.find("warning: animation 0 \"\\x1b[2J\": KEY 2"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

TEST_F(LintTest, TheDemoFileHasNoWarnings) {
  const ToolRun run =
      Kivmotion({"info", "--strict", SourceDir() + "/data/Animations/KivBreath1.txt", "--images",
                 SourceDir() + "/data/Images"});
  // Under --strict a single warning would turn the status to 1, and so would a failed load, so 0
  // rules out both.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
}

// A mistake made in every key is listed ten times, then counted once.
TEST_F(LintTest, ManyWarningsOfOneKindAreCounted) {
  std::string keys = KeyText(0, 0);
  // Keys 1 to 13 each draw part 0 at 2000 x 3 = 6000 pixels wide, over the limit of 4096. They
  // share the time 250, which is no mistake, as only a time earlier than the one before is warned
  // about.
  for (int k = 1; k < 14; ++k) {
    keys += KeyText(k, 250, 0, 1, "2000,1");
  }
  const std::string text = SingleFile(AnimationText("idle", 14, keys));
  const ToolRun run =
      Kivmotion({"info", "--json", folder.Write("many.txt", text), "--images", "none"});
  ASSERT_EQ(run.status, 0) << run.out;
  const Json warnings = Json::parse(run.out)["warnings"];
  // 13 mistakes give 10 separate warnings and one that counts the other 3. The size is checked
  // fatally because the indexes below need all 11 entries.
  ASSERT_EQ(warnings.size(), 11u) << warnings.dump(1);
  EXPECT_EQ(warnings[9]["line"], LineOf(text, "K_SCALE,2000,1", 10));
  // The summary points at the first mistake it counts, the eleventh, and not at the last one
  // listed.
  EXPECT_EQ(warnings[10],
            Json::parse(R"({"line": )" + std::to_string(LineOf(text, "K_SCALE,2000,1", 11)) +
                        R"(, "message": "animation 0 \"idle\": 3 more groups that )"
                        R"(draw their part past the screen, from this line on"})"));

  // So are the mistakes only the lines of a group show.
  std::string unscaled = KeyText(0, 0);
  // Keys 1 to 12 lack K_SCALE in group 0 only, which makes 12 mistakes: 10 listed and 2 counted.
  for (int k = 1; k < 13; ++k) {
    unscaled += "KEY," + std::to_string(k) + "\nTIME,250\nPART,0\nORDER,0\nPART,1\nORDER,1\n" +
                "K_SCALE,1,1\n";
  }
  const std::string text2 = SingleFile(AnimationText("idle", 13, unscaled));
  const Json counted = Json::parse(
      Kivmotion({"info", "--json", folder.Write("unscaled.txt", text2), "--images", "none"})
          .out)["warnings"];
  ASSERT_EQ(counted.size(), 11u) << counted.dump(1);
  // Key 0 has a PART,0 line too, though its group is in order, so the eleventh mistake, in key 11,
  // is the twelfth such line.
  EXPECT_EQ(counted[10],
            Json::parse(R"({"line": )" + std::to_string(LineOf(text2, "PART,0", 12)) +
                        R"(, "message": "animation 0 \"idle\": 2 more groups without a )"
                        R"(K_SCALE line, from this line on"})"));
}

}  // namespace
