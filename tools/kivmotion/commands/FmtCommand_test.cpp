// Tests of `kivmotion fmt`: a canonical file is left alone, a hand-edited one
// is named by --check and rewritten without it, a file that does not load is
// never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TestSupport.h"
#include "tools/kivmotion/cli/ToolTestSupport.h"

namespace {

// Canonical: what the writer gives for this model.
const char* const CANONICAL =
    "SPRITESHEET_FILENAME,sheet.png\n"
    "TOTAL_NUM_PARTS,1\n"
    "ROOT_INDEX,0\n"
    "TOTAL_NUM_ANIMATIONS,1\n"
    "PART_INDEX,0\n"
    "PART_NAME,body\n"
    "PART_RECTANGLE,0,0,4,8\n"
    "LOCAL_POINTS_M1M2M3M4,-2,-8,2,-8,2,0,-2,0\n"
    "PART_PIVOT,2,8\n"
    "PART_PARENT,-1\n"
    "ANIMATION_NAME,idle\n"
    "ANIMATION_NUMBER,0\n"
    "ANIMATION_KEY_COUNT,2\n"
    "LOOPING,\n"
    "KEY,0\n"
    "TIME,0\n"
    "PART,0\n"
    "ORDER,0\n"
    "K_SCALE,1,1\n"
    "K_ROT,0\n"
    "K_POS,0,0\n"
    "K_ALPHA,1\n"
    "KEY,1\n"
    "TIME,500\n"
    "PART,0\n"
    "ORDER,0\n"
    "K_SCALE,1,1\n"
    "K_ROT,0.5\n"
    "K_POS,0,0\n"
    "K_ALPHA,1\n";

// The same model as a person may write it: the pivot line left out, a real
// with more digits than it needs, a line ending in CR LF, and the keys'
// lines in another order.
const char* const HAND_EDITED =
    "SPRITESHEET_FILENAME,sheet.png\n"
    "TOTAL_NUM_PARTS,1\n"
    "ROOT_INDEX,0\n"
    "TOTAL_NUM_ANIMATIONS,1\n"
    "PART_INDEX,0\n"
    "PART_NAME,body\r\n"
    "PART_RECTANGLE,0,0,4,8\n"
    "LOCAL_POINTS_M1M2M3M4,-2.000,-8,2,-8,2,0,-2,0\n"
    "PART_PARENT,-1\n"
    "ANIMATION_NAME,idle\n"
    "ANIMATION_NUMBER,0\n"
    "ANIMATION_KEY_COUNT,2\n"
    "LOOPING,\n"
    "KEY,1\n"
    "TIME,500\n"
    "PART,0\n"
    "K_ALPHA,1\n"
    "K_SCALE,1,1\n"
    "K_ROT,0.50\n"
    "KEY,0\n"
    "TIME,0\n"
    "PART,0\n"
    "K_SCALE,1,1\n"
    "K_ALPHA,1\n";

class FmtCommandTest : public testing::Test {
 protected:
  TempFolder folder;
};

TEST_F(FmtCommandTest, CheckPassesACanonicalFileAndNamesAHandEditedOne) {
  const std::string canonical = folder.Write("canonical.txt", CANONICAL);
  const std::string edited = folder.Write("edited.txt", HAND_EDITED);

  const ToolRun good = Kivmotion({"fmt", "--check", canonical});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_EQ(good.out, "");

  const ToolRun bad = Kivmotion({"fmt", canonical, edited, "--check"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, edited + ": not in canonical form\n");
  EXPECT_EQ(ReadWholeFile(edited), HAND_EDITED);
  EXPECT_EQ(ReadWholeFile(canonical), CANONICAL);
}

TEST_F(FmtCommandTest, RewritesInCanonicalFormAndThenHasNothingToDo) {
  const std::string edited = folder.Write("edited.txt", HAND_EDITED);
  const ToolRun run = Kivmotion({"fmt", edited});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadWholeFile(edited), CANONICAL);
  EXPECT_EQ(Kivmotion({"fmt", "--check", edited}).status, 0);
  EXPECT_EQ(Kivmotion({"fmt", edited}).status, 0);
  EXPECT_EQ(ReadWholeFile(edited), CANONICAL);
}

TEST_F(FmtCommandTest, FilesThatDoNotLoadAreLeftAsTheyAre) {
  const std::string bad = folder.Write("bad.txt", "SPRITESHEET_FILENAME,x.png\nTOTAL_NUM_PARTS\n");
  const std::string edited = folder.Write("edited.txt", HAND_EDITED);
  const ToolRun run = Kivmotion({"fmt", bad, folder.Path("gone.txt"), edited});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kivmotion fmt: " + bad + ":2: line has no comma"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kivmotion fmt: File not found: " + folder.Path("gone.txt")),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(bad), "SPRITESHEET_FILENAME,x.png\nTOTAL_NUM_PARTS\n");
  // The other files are still formatted.
  EXPECT_EQ(ReadWholeFile(edited), CANONICAL);

  const ToolRun none = Kivmotion({"fmt", "--check"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("usage: kivmotion"), std::string::npos) << none.err;
}

// Files fmt must not replace, as an editor would not: each is named, left as
// it is, and the run gives 1.
TEST_F(FmtCommandTest, FilesItMayNotReplaceAreLeftAsTheyAre) {
  const std::string readOnly = folder.Write("read-only.txt", HAND_EDITED);
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string linked = folder.Write("linked.txt", HAND_EDITED);
  ASSERT_EQ(link(linked.c_str(), folder.Path("other-name.txt").c_str()), 0);
  for (const auto& [file, why] : {std::pair<std::string, std::string>{readOnly, "is read-only"},
                                  {linked, "has 2 hard links"}}) {
    SCOPED_TRACE(file);
    const ToolRun run = Kivmotion({"fmt", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    EXPECT_EQ(ReadWholeFile(file), HAND_EDITED);
  }
}

// A long file of skipped lines is compared with its canonical form in pieces,
// as the loader reads it: fmt took twice the file's size.
TEST_F(FmtCommandTest, ALongFileCostsNoMoreThanItsModel) {
  std::string text = CANONICAL;
  const std::string skipped = "COMMENT," + std::string(90, 'x') + "\n";
  text.reserve(text.size() + skipped.size() * 500000);
  for (int i = 0; i < 500000; ++i) {
    text += skipped;
  }
  const std::string file = folder.Write("long.txt", text);
  text.clear();
  text.shrink_to_fit();
  const ChildRun child = RunInChild(
      [&] {
        const ToolRun run = Kivmotion({"fmt", "--check", file});
        return std::to_string(run.status) + " " + run.out;
      },
      30.0);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.output, "1 " + file + ": not in canonical form\n");
  EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, 16 * 1024);
}

}  // namespace
