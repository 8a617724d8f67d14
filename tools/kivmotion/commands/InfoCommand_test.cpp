// Tests of the kivmotion tool: the command line, `info` as text and as JSON,
// and that it accepts every KivMotion file kept in the repository.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "kivmotion/core/Globals.h"
#include "tests/support/TestSupport.h"
#include "tools/kivmotion/cli/ToolTestSupport.h"

using namespace kivmotion;

namespace {

using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                  std::int64_t, std::uint64_t, float>;

const char* const TWO_PARTS =
    "SPRITESHEET_FILENAME,art\\sheet.png\n"
    "TOTAL_NUM_PARTS,2\n"
    "ROOT_INDEX,1\n"
    "TOTAL_NUM_ANIMATIONS,1\n"
    "PART_INDEX,0\n"
    "PART_NAME,body\n"
    "PART_RECTANGLE,1,2,3,4\n"
    "LOCAL_POINTS_M1M2M3M4,-0.1,-2,0.2,-2,0.2,2,-0.1,2\n"
    "PART_PARENT,1\n"
    "PART_INDEX,1\n"
    "PART_NAME,head\n"
    "PART_PARENT,-1\n"
    "ANIMATION_NAME,idle\n"
    "ANIMATION_NUMBER,0\n"
    "ANIMATION_KEY_COUNT,2\n"
    "LOOPING,\n"
    "KEY,0\n"
    "TIME,0\n"
    "KEY,1\n"
    "TIME,250\n";

class KivmotionToolTest : public testing::Test {
 protected:
  void SetUp() override {
    folder.WritePng("pictures/sheet.png", 6, 5, std::vector<uint32_t>(30, Rgba(9, 9, 9, 255)));
    file = folder.Write("two.txt", TWO_PARTS);
  }

  TempFolder folder;
  std::string file;
};

TEST_F(KivmotionToolTest, BadCommandLinesPrintTheUsageAndGiveTwo) {
  struct Case {
    std::vector<std::string> args;
    // Looked for anywhere in standard error, so a case may give only the end of a message.
    std::string complaint;
  };
  // The scale cases cover text that is no number, too many values, infinity, zero, a negative
  // number, and a bad value in either half of a pair.
  const Case cases[] = {
      {{}, "usage: kivmotion COMMAND"},
      {{"play"}, "kivmotion: unknown command \"play\""},
      {{"info"}, "kivmotion info: no FILE given"},
      {{"info", "a.txt", "b.txt"}, "kivmotion info: more than one FILE: \"b.txt\""},
      {{"info", "a.txt", "--images"}, "kivmotion info: --images needs a value"},
      {{"info", "a.txt", "--scale", "big"},
       "--scale takes X or X,Y (finite numbers above 0), not \"big\""},
      {{"info", "a.txt", "--scale=1,2,3"}, "not \"1,2,3\""},
      {{"info", "a.txt", "--scale", "inf"}, "not \"inf\""},
      {{"info", "a.txt", "--scale", "0"}, "not \"0\""},
      {{"info", "a.txt", "--scale=-2"}, "not \"-2\""},
      {{"info", "a.txt", "--scale", "1,0"}, "not \"1,0\""},
      {{"info", "a.txt", "--scale", "nan,1"}, "not \"nan,1\""},
      {{"info", "a.txt", "--verbose"}, "kivmotion info: unknown option \"--verbose\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    const ToolRun run = Kivmotion(c.args);
    EXPECT_EQ(run.status, 2);
    // A usage error leaves standard output empty, so a program reading it never takes the usage
    // text for a result.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: kivmotion"), std::string::npos);
  }
}

TEST_F(KivmotionToolTest, HelpGoesToStandardOutput) {
  // Help that was asked for is a result: status 0 and standard output, where the same usage after
  // an error goes to standard error with status 2.
  const ToolRun run = Kivmotion({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("kivmotion info FILE [--images DIR] [--scale X[,Y]] [--json]"),
            std::string::npos);
}

TEST_F(KivmotionToolTest, JsonDescribesTheLoadedModel) {
  // Different factors for x and y show a mixed-up axis: the corner -0.1,-2 becomes -0.2,-1 and the
  // size 3,4 becomes 6,2, while rect stays in sheet pixels. The model has no PART_PIVOT line; the
  // pivot expected is the first corner negated, 0.2,1.
  const ToolRun run =
      Kivmotion({"info", file, "--json", "--images", folder.Path("pictures"), "--scale", "2,0.5"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const Json json = Json::parse(run.out);
  // Parsed into the same JSON type as the output, whose numbers are floats, so that 0.2 here and
  // 0.2 there become the same value. The extent is null because no key has a PART line and nothing
  // is drawn.
  const Json expected = Json::parse(R"({
    "ok": true, "problem": null,
    "warnings": [
      {"line": 7, "message":
        "part 0 \"body\": rectangle 1,2,3,4 is not inside the sheet image's 6 x 5 pixels"},
      {"line": 14, "message": "animation 0 \"idle\" is never filled: none of its keys has a PART line, so it draws nothing"}],
    "file": ")" + file + R"(",
    "part_count": 2, "max_rig_parts": 2, "total_animations": 1,
    "sheet": {"file": ")" + folder.Path("pictures/sheet.png") +
                                    R"(", "width": 6, "height": 5},
    "parts": [
      {"slot": 0, "name": "body", "rect": [1, 2, 3, 4], "parent": 1, "pivot": [0.2, 1.0],
       "size": [6.0, 2.0], "local_points": [[-0.2, -1.0], [0.4, -1.0], [0.4, 1.0], [-0.2, 1.0]]},
      {"slot": 1, "name": "head", "rect": [0, 0, 0, 0], "parent": -1, "pivot": [0.0, 0.0],
       "size": [0.0, 0.0], "local_points": [[0.0, 0.0], [0.0, 0.0], [0.0, 0.0], [0.0, 0.0]]}],
    "animations": [
      {"number": 0, "name": "idle", "key_count": 2, "looping": true, "duration_ms": 250,
       "first_part": 0, "end_part": 2, "root_part": 1, "section": "", "extent": null}],
    "dictionary": {"idle": 0}})");
  // The type keeps members in the order they were added and compares them in that order, so moving
  // a member in the output fails here too.
  EXPECT_EQ(json, expected) << json.dump(2);
  // -0.1 x 2 in float is written as the shortest text that reads back to it.
  EXPECT_NE(run.out.find("-0.2,"), std::string::npos);
}

TEST_F(KivmotionToolTest, FailedLoadGivesOneAndTheProblem) {
  const std::string bad = folder.Write("bad.txt", "SPRITESHEET_FILENAME,x.png\nTOTAL_NUM_PARTS\n");
  const std::string problem = bad + ":2: line has no comma";
  const ToolRun text = Kivmotion({"info", bad});
  EXPECT_EQ(text.status, 1);
  // The problem is the whole of standard output, without a summary before it. The run-time reports
  // it as well, in quotes on standard error.
  EXPECT_EQ(text.out, problem + "\n");
  EXPECT_NE(text.err.find("\"" + problem + "\""), std::string::npos);

  const ToolRun json = Kivmotion({"info", "--json", bad});
  EXPECT_EQ(json.status, 1);
  // A failed load still gives a complete object: the sheet has width 0 and parts is an empty
  // array, not a missing member.
  const Json parsed = Json::parse(json.out);
  EXPECT_EQ(parsed["ok"], false);
  EXPECT_EQ(parsed["problem"], problem);
  EXPECT_EQ(parsed["sheet"]["width"], 0);
  EXPECT_EQ(parsed["parts"], Json::array());

  const ToolRun missing = Kivmotion({"info", folder.Path("gone.txt")});
  EXPECT_EQ(missing.status, 1);
  // No line number here, since no line was read.
  EXPECT_EQ(missing.out, "File not found: " + folder.Path("gone.txt") + "\n");
}

// A FIFO, as the file or as its sheet, would block the tool for ever; a
// directory used to give "file read error".
TEST_F(KivmotionToolTest, SpecialFilesAreRefusedAtOnceSayingWhatTheyAre) {
  const std::string fifo = folder.Path("fifo.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = folder.Path("folder.txt");
  std::filesystem::create_directory(directory);
  // In a folder of its own, because --images picks the folder while the model gives the name: the
  // FIFO must be called sheet.png to be found.
  const std::string sheetFifo = folder.Path("fifo-sheet/sheet.png");
  std::filesystem::create_directories(folder.Path("fifo-sheet"));
  ASSERT_EQ(mkfifo(sheetFifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // found in standard error
  };
  // A special file as the model fails the load, with status 1. As the sheet it only leaves the
  // sheet out: the status is 0 and the reason goes to standard error.
  const Case cases[] = {
      {{"info", fifo}, 1, "could not open file: " + fifo + " is a FIFO, not a regular file\n", ""},
      {{"info", directory},
       1,
       "could not open file: " + directory + " is a directory, not a regular file\n",
       ""},
      {{"info", file, "--images", folder.Path("fifo-sheet")},
       0,
       "file: " + file + "\nsheet: " + sheetFifo + ", not loaded\n",
       "SDL_image Error: " + sheetFifo + " is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Opening a FIFO for reading waits for a writer. In a child with a limit of 10 seconds, a tool
    // that blocks fails this test instead of hanging the whole run.
    const ChildRun child = RunInChild(
        [&c] {
          // The child hands back one string, so the status, standard output and standard error are
          // joined with NUL bytes and split at the first two below.
          const ToolRun run = Kivmotion(c.args);
          return std::to_string(run.status) + '\0' + run.out + '\0' + run.err;
        },
        10.0);
    ASSERT_TRUE(child.finished) << "the tool did not end";
    EXPECT_LT(child.seconds, 5.0);
    const size_t first = child.output.find('\0');
    const size_t second = child.output.find('\0', first + 1);
    // Both separators must be there before the string is cut; substr with a position of npos would
    // throw.
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(std::stoi(child.output.substr(0, first)), c.status);
    const std::string out = child.output.substr(first + 1, second - first - 1);
    // Compares the start only: in the sheet case the rest of the summary follows.
    EXPECT_EQ(out.substr(0, c.out.size()), c.out);
    EXPECT_NE(child.output.substr(second + 1).find(c.err), std::string::npos);
  }
}

TEST_F(KivmotionToolTest, TextSummaryNamesPartsAnimationsAndNames) {
  // The folder ends in a slash here, yet the path expected below has just one before sheet.png.
  const ToolRun run = Kivmotion({"info", file, "--images=" + folder.Path("pictures/")});
  ASSERT_EQ(run.status, 0) << run.out;
  // Without --scale the numbers are those of the file. "parts 0 to 1" includes its last part,
  // where the JSON gives end_part 2. The warnings come after the summary, each starting with the
  // file and line it is about.
  const std::string expected =
      "file: " + file + "\n" + "sheet: " + folder.Path("pictures/sheet.png") + ", 6 x 5\n" +
      "part slots: 2, largest rig: 2 parts\n"
      "  part 0 \"body\": rect 1,2,3,4, parent 1, pivot 0.1,2, size 3,4, corners -0.1,-2 "
      "0.2,-2 0.2,2 -0.1,2\n"
      "  part 1 \"head\": rect 0,0,0,0, parent -1, pivot 0,0, size 0,0, corners 0,0 0,0 0,0 0,0\n"
      "animations in use: 1\n"
      "  animation 0 \"idle\": 2 keys, 250 ms, looping, parts 0 to 1, root 1, draws nothing\n"
      "names: 1\n"
      "  \"idle\" -> 0\n" +
      file +
      ":7: warning: part 0 \"body\": rectangle 1,2,3,4 is not inside the sheet image's 6 x 5 "
      "pixels\n" +
      file +
      ":14: warning: animation 0 \"idle\" is never filled: none of its keys has a PART line, so it "
      "draws nothing\n";
  EXPECT_EQ(run.out, expected);
}

TEST_F(KivmotionToolTest, AnimationsGiveTheirDurationAndWhetherTheyLoop) {
  // A play-once animation whose last key is at 400 ms, beside the looping one.
  std::string text = TWO_PARTS;
  // 22 is the length of the text replaced. The total has to rise to 2 together with the animation
  // appended below.
  text.replace(text.find("TOTAL_NUM_ANIMATIONS,1"), 22, "TOTAL_NUM_ANIMATIONS,2");
  // No LOOPING line, so this one plays once.
  text +=
      "ANIMATION_NAME,wave\nANIMATION_NUMBER,1\nANIMATION_KEY_COUNT,3\n"
      "KEY,0\nTIME,0\nKEY,1\nTIME,100\nKEY,2\nTIME,400\n";
  const std::string two = folder.Write("wave.txt", text);

  const ToolRun json = Kivmotion({"info", two, "--json", "--images", folder.Path("pictures")});
  ASSERT_EQ(json.status, 0) << json.out << json.err;
  const Json animations = Json::parse(json.out)["animations"];
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_EQ(animations[0]["looping"], true);
  EXPECT_EQ(animations[0]["duration_ms"], 250);
  EXPECT_EQ(animations[1]["looping"], false);
  // The time of the last key, not the sum of the key times, which would be 500.
  EXPECT_EQ(animations[1]["duration_ms"], 400);

  const ToolRun summary = Kivmotion({"info", two, "--images", folder.Path("pictures")});
  EXPECT_NE(summary.out.find("\"idle\": 2 keys, 250 ms, looping,"), std::string::npos);
  EXPECT_NE(summary.out.find("\"wave\": 3 keys, 400 ms, plays once,"), std::string::npos)
      << summary.out;
}

// Which section an animation is in, and the box one play of it covers: what
// render --fit frames, at the load scale.
TEST_F(KivmotionToolTest, AnimationsSayTheirSectionAndWhatTheyCover) {
  // Both animations in this file are called "idle", so only the section tells them apart.
  const std::string combined = SourceDir() + "/kivmotion/motion/testdata/combined.txt";
  // The folder does not exist: extents are measured without the sheet image.
  const ToolRun text = Kivmotion({"info", combined, "--images", folder.Path("none")});
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_NE(text.out.find("  animation 0 \"idle\" in section BirchSheet: 2 keys, 600 ms, looping, "
                          "parts 0 to 1, root 0, covers x -5 to 5, y -13 to 5\n"
                          "  animation 1 \"idle\" in section KivSheet: 2 keys"),
            std::string::npos)
      << text.out;
  const Json json = Json::parse(
      Kivmotion({"info", "--json", combined, "--images", folder.Path("none"), "--scale", "2,3"})
          .out);
  EXPECT_EQ(json["animations"][1]["section"], "KivSheet");
  // Dividing by the scale 2,3 gives x -5 to 5 and y -13 to 5, the numbers the text above shows at
  // scale 1 for animation 0.
  EXPECT_EQ(json["animations"][1]["extent"],
            Json::parse(R"({"left": -10, "top": -39, "right": 10, "bottom": 15})"));
  // What info --json wrote converts back, its additions ignored.
  const std::string out = folder.Path("back.txt");
  const std::string written = folder.Write("info.json", json.dump());
  // The object written by info, with its added section and extent members, is now the input of
  // convert.
  const ToolRun back = Kivmotion({"convert", written, out});
  EXPECT_EQ(back.status, 0) << back.err;

  // Rigs so large that playing their animations through would take long
  // are not measured.
  std::string large =
      "SPRITESHEET_FILENAME,sheet.png\nTOTAL_NUM_PARTS,2500\nROOT_INDEX,0\n"
      "TOTAL_NUM_ANIMATIONS,1\nANIMATION_NAME,idle\nANIMATION_NUMBER,0\n"
      "ANIMATION_KEY_COUNT,2\nKEY,0\nTIME,0\nPART,0\nORDER,0\nK_SCALE,1,1\n"
      "KEY,1\nTIME,100000000\nPART,0\nORDER,0\nK_SCALE,1,1\n";
  // The budget is compared with the longest play allowed, not with this animation's own length, so
  // the size of the rig counts. 2500 parts make 2501 slots, and two plays cost 5002 for each
  // frame: 10,000,000 covers fewer than 2000 frames.
  const ToolRun slow = Kivmotion({"info", folder.Write("large.txt", large)});
  EXPECT_NE(slow.out.find("extent not measured (too large a file to play through quickly)"),
            std::string::npos)
      << slow.out;
}

TEST_F(KivmotionToolTest, CommandHelpListsItsOptions) {
  const ToolRun run = Kivmotion({"info", "--help"});
  EXPECT_EQ(run.status, 0);
  // Nothing on standard error: asking for help is not a usage error.
  EXPECT_EQ(run.err, "");
  for (const char* text :
       {"usage: kivmotion info FILE", "--images DIR", "--scale X[,Y]", "--json"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
}

TEST_F(KivmotionToolTest, MissingSheetStillLoadsAndSaysSo) {
  const ToolRun run = Kivmotion({"info", file, "--json", "--images", folder.Path("none")});
  ASSERT_EQ(run.status, 0);
  const Json json = Json::parse(run.out);
  // The path is where the sheet was looked for, so a reader of the JSON can see which folder was
  // wrong.
  EXPECT_EQ(json["sheet"]["file"], folder.Path("none/sheet.png"));
  EXPECT_EQ(json["sheet"]["width"], 0);
  EXPECT_NE(run.err.find("Unable to load image"), std::string::npos);
}

TEST_F(KivmotionToolTest, EveryFileOfTheRepositoryLoads) {
  std::vector<std::pair<std::string, std::string>> files;  // file, images folder
  for (const char* folderName : {"/kivmotion/motion/testdata", "/data/Animations"}) {
    const std::filesystem::path dir = SourceDir() + folderName;
    if (!std::filesystem::exists(dir)) {
      // A folder that does not exist is passed over; the check after the loops makes sure that at
      // least one file was found, or the test would pass without loading anything.
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".txt") {
        files.emplace_back(entry.path().string(), SourceDir() + "/data/Images");
      }
    }
  }
  ASSERT_FALSE(files.empty());
  for (const auto& [path, images] : files) {
    SCOPED_TRACE(path);
    const ToolRun run = Kivmotion({"info", path, "--json", "--images", images});
    // Without --strict, so a file may have warnings and still pass; only a failed load fails here.
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Json::parse(run.out)["ok"], true);
  }
}

TEST_F(KivmotionToolTest, TextModeEscapesWhatTheFileHolds) {
  // Names that would retitle and clear the terminal, a sheet name with a bell
  // and a C1 control, and a problem that quotes a value with an escape.
  std::string text = TWO_PARTS;
  // The literal is cut after \x07 because a hex escape takes all the hex digits that follow it,
  // and "ee" would become part of it. 13 is the length of the sheet name replaced.
  text.replace(text.find("art\\sheet.png"), 13,
               "sh\x07"
               "eet\xc2\x9b"
               ".png");
  text.replace(text.find("PART_NAME,body"), 14, "PART_NAME,\x1b]0;owned\x07");
  text.replace(text.find("ANIMATION_NAME,idle"), 19, "ANIMATION_NAME,\x1b[2J\"idle\"");
  const std::string hostile = folder.Write("hostile.txt", text);
  const ToolRun run = Kivmotion({"info", hostile, "--images", folder.Path("pictures")});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const char* expected :
       {"sheet: ", "sh\\x07eet\\u009b.png, not loaded\n", "  part 0 \"\\x1b]0;owned\\x07\": rect",
        "  animation 0 \"\\x1b[2J\\\"idle\\\"\": 2 keys", "  \"\\x1b[2J\\\"idle\\\"\" -> 0\n"}) {
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  }
  for (char c : run.out) {
    // The cast matters where char is signed: bytes of UTF-8 text would be negative there and fail
    // the comparison.
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << run.out;
  }

  const std::string bad =
      folder.Write("bad.txt", std::string(TWO_PARTS) + "PART,0\nK_ROT,\x1b[2J\n");
  const ToolRun failed = Kivmotion({"info", bad, "--images", folder.Path("pictures")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, bad + ":22: K_ROT value \"\\x1b[2J\" is not a number\n");
  // The run-time's own line on standard error is escaped too.
  EXPECT_NE(failed.err.find("\"" + bad + ":22: K_ROT value \"\\x1b[2J\" is not a number\"\n"),
            std::string::npos)
      << failed.err;
  EXPECT_EQ(failed.err.find('\x1b'), std::string::npos);
}

TEST_F(KivmotionToolTest, UnopenableFileGivesTheReasonNotTheSentinel) {
  // A socket exists but cannot be opened, even by root.
  const std::string path = folder.Path("socket.txt");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array. Less than its size leaves room for the closing NUL, which the
  // copy below includes.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Binding is what creates the socket in the file system; nothing has to listen on it.
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const ToolRun run = Kivmotion({"info", "--json", path});
  // Closed before the checks, since a failed ASSERT returns from the test at once. The path
  // remains after the close.
  close(sock);
  EXPECT_EQ(run.status, 1);
  const Json json = Json::parse(run.out);
  EXPECT_EQ(json["ok"], false);
  // problem is null after a good load, and turning a null into a string would throw, so the type
  // is checked first.
  ASSERT_TRUE(json["problem"].is_string());
  const std::string problem = json["problem"];
  EXPECT_NE(problem.find("could not open"), std::string::npos) << problem;
  EXPECT_NE(problem.find(path), std::string::npos) << problem;
}

TEST_F(KivmotionToolTest, OutputThatCannotBeWrittenGivesOne) {
  const std::string err = folder.Path("err.txt");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Shell syntax. The path of err is in single quotes so that a space in it does not split it.
    std::string redirections;
    int status;
    std::string complaint;
  };
  // Writes to /dev/full fail with "No space left on device", and >&- closes the stream, which
  // gives "Bad file descriptor". A result that could not be written counts as a failure, so even
  // --help gives 1 here.
  const Case cases[] = {
      {"full disk",
       {"info", file},
       "> /dev/full 2> '" + err + "'",
       1,
       "kivmotion: could not write standard output: No space left on device\n"},
      {"full disk, JSON",
       {"info", "--json", file},
       "> /dev/full 2> '" + err + "'",
       1,
       "could not write standard output"},
      {"closed",
       {"info", file},
       ">&- 2> '" + err + "'",
       1,
       "kivmotion: could not write standard output: Bad file descriptor\n"},
      {"help", {"--help"}, "> /dev/full 2> '" + err + "'", 1, "could not write standard output"},
      // A usage error prints nothing on standard output and keeps its status.
      {"usage error", {"info"}, "> /dev/full 2> '" + err + "'", 2, "no FILE given"},
      {"failed load",
       {"info", folder.Path("gone.txt")},
       "> /dev/full 2> '" + err + "'",
       1,
       "could not write standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunToolProgram(c.args, c.redirections), c.status);
    // Each run truncates this file through its 2>, so the text read is from this case alone.
    const std::string complaint = ReadWholeFile(err);
    EXPECT_NE(complaint.find(c.complaint), std::string::npos) << complaint;
  }
}

TEST_F(KivmotionToolTest, ClosedStandardErrorLeavesTheJsonClean) {
  // The sheet is missing, so the run-time has a line to print.
  const std::string out = folder.Path("out.json");
  // With descriptor 2 closed, the system may give that number to the next file opened. That the
  // whole output parses shows that no message got into it.
  EXPECT_EQ(RunToolProgram({"info", "--json", file, "--images", folder.Path("none")},
                           "> '" + out + "' 2>&-"),
            0);
  const Json json = Json::parse(ReadWholeFile(out));
  EXPECT_EQ(json["ok"], true);
}

TEST_F(KivmotionToolTest, KeysAreShownOnlyWhenAsked) {
  // 150 bytes that declare 10000 keys: without --keys the output stays
  // about the size of the file.
  const std::string many = folder.Write(
      "many.txt",
      "SPRITESHEET_FILENAME,sheet.png\nTOTAL_NUM_PARTS,0\nROOT_INDEX,0\nTOTAL_NUM_ANIMATIONS,1\n"
      "ANIMATION_NAME,idle\nANIMATION_NUMBER,0\nANIMATION_KEY_COUNT,10000\n");
  // The second form asks for text: --images=. is there only so that both runs have an option in
  // the same place.
  for (const char* form : {"--json", "--images=."}) {
    SCOPED_TRACE(form);
    const ToolRun plain = Kivmotion({"info", many, form});
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_LT(plain.out.size(), 2000u) << plain.out;
    const ToolRun keys = Kivmotion({"info", many, form, "--keys"});
    ASSERT_EQ(keys.status, 0);
    // One line for each key is the least the text prints: "    key 0: 0 ms" and its newline are 16
    // bytes, so 10000 keys take at least 160,000.
    EXPECT_GT(keys.out.size(), 20000u);
  }
  const Json listed = Json::parse(Kivmotion({"info", many, "--json", "--keys"}).out);
  EXPECT_EQ(listed["animations"][0]["key_times"].size(), 10000u);
  EXPECT_EQ(listed["animations"][0]["keys"].size(), 10000u);
  EXPECT_EQ(listed["animations"][0]["keys"][0]["parts"], Json::array());

  // The groups of every key, in the rig's rows, as text and as JSON.
  std::string text = TWO_PARTS;
  // Replaces the line that opens key 1 with groups for key 0 followed by that same line, so the
  // groups belong to key 0 and key 1 gets none.
  text.replace(text.find("KEY,1\n"), 6,
               "PART,1\nORDER,1\nK_SCALE,2,3\nK_ROT,0.5\nK_POS,-1,4\nK_ALPHA,0.25\n"
               "K_VERT_OFF3,7,8\nPART,0\nORDER,0\nNOT_ACTIVE,\nKEY,1\n");
  const std::string posed = folder.Write("posed.txt", text);
  const ToolRun summary = Kivmotion({"info", posed, "--keys", "--images", folder.Path("pictures")});
  ASSERT_EQ(summary.status, 0) << summary.out;
  // Rows follow the order of the PART lines, so head is group 0 although it is part 1. Key 1 has
  // no PART lines, and its rows show an untouched group: part 0, hidden, all zero. head has no
  // size, so the box spans its positions from -1,4 to 0,0; the offset 7,8 adds nothing because
  // extents are measured as rectangles.
  const std::string expected =
      "  animation 0 \"idle\": 2 keys, 250 ms, looping, parts 0 to 1, root 1, covers x -1 to 0, y "
      "0 to 4\n"
      "    key 0: 0 ms\n"
      "      group 0: part 1 \"head\", order 1, shown, scale 2,3, rotation 0.5, position -1,4, "
      "alpha 0.25, offsets 0,0 0,0 7,8 0,0\n"
      "      group 1: part 0 \"body\", order 0, hidden, scale 0,0, rotation 0, position 0,0, "
      "alpha 0, offsets 0,0 0,0 0,0 0,0\n"
      "    key 1: 250 ms\n"
      "      group 0: part 0 \"body\", order 0, hidden, scale 0,0, rotation 0, position 0,0, "
      "alpha 0, offsets 0,0 0,0 0,0 0,0\n"
      "      group 1: part 0 \"body\", order 0, hidden, scale 0,0, rotation 0, position 0,0, "
      "alpha 0, offsets 0,0 0,0 0,0 0,0\n"
      "names: 1\n";
  EXPECT_NE(summary.out.find(expected), std::string::npos) << summary.out;

  const Json json = Json::parse(
      Kivmotion({"info", posed, "--json", "--keys", "--images", folder.Path("pictures")}).out);
  const Json animation = json["animations"][0];
  EXPECT_EQ(animation["key_times"], Json::parse("[0, 250]"));
  EXPECT_EQ(animation["keys"][0]["parts"][0], Json::parse(R"({"part": 1, "order": 1,
      "active": true, "scale": [2.0, 3.0], "rotation": 0.5, "position": [-1.0, 4.0],
      "alpha": 0.25, "vertex_offsets": [[0.0, 0.0], [0.0, 0.0], [7.0, 8.0], [0.0, 0.0]]})"));
  // Groups at the end of a key that equal an untouched one (the hidden
  // "body" of key 0 among them) read back the same when left out.
  EXPECT_EQ(animation["keys"][0]["parts"].size(), 1u);
  // Both groups of key 1 are untouched, so the array is empty, where the text form prints a line
  // for each.
  EXPECT_EQ(animation["keys"][1]["parts"], Json::array());
}

// Usage errors quote the arguments, and JSON the file's names: neither lets a
// control or a bidirectional override reach the terminal raw.
TEST_F(KivmotionToolTest, NoOutputLetsControlsReachTheTerminal) {
  // Cut before "2J" because 2 is a hex digit and would be read as part of the escape \x9b.
  const std::string evil =
      "\x1b]0;owned\x07\xc2\x9b"
      "2J\xe2\x80\xae";
  const std::string file = SourceDir() + "/data/Animations/KivBreath1.txt";
  // Puts the text wherever an argument is quoted back: as a command, an option, an extra argument,
  // a file name and an option's value.
  const std::vector<std::vector<std::string>> commands = {
      {evil},
      {"info", file, "--" + evil},
      {"info", file, evil},
      {"convert", file, "out" + evil},
      {"convert", "in" + evil, "out.json"},
      {"info", file, "--scale", evil},
      {"render", file, "--anim", "idle", "--out", "o", "--size", evil},
      {"render", file, "--anim", "idle", "--out", "o", "--color", evil},
      {"render", file, "--anim", "idle", "--out", "o", "--frames", evil},
      {"render", file, "--anim", "idle", "--out", "o", "--origin", evil},
      {"render", file, "--anim", "idle", "--out", "o", "--speed", evil},
      {"render", file, "--anim", "idle", "--strip", "s.png", "--columns", evil},
  };
  for (const std::vector<std::string>& args : commands) {
    // Adds the argument before the last, which for a bad value is its option, as in "info
    // --scale". The size test keeps size() - 2 from wrapping round when there is one argument.
    SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[args.size() - 2] : ""));
    const ToolRun run = Kivmotion(args);
    EXPECT_EQ(run.status, 2);
    // The escaped text must be there in one piece: leaving the argument out of the message would
    // also keep raw controls away, but would not say what was wrong.
    EXPECT_NE(run.err.find("\\x1b]0;owned\\x07\\u009b2J\\u202e"), std::string::npos) << run.err;
    for (const std::string& raw :
         {std::string("\x1b"), std::string("\xc2\x9b"), std::string("\xe2\x80\xae")}) {
      EXPECT_EQ(run.err.find(raw), std::string::npos) << run.err;
    }
  }

  std::string text = TWO_PARTS;
  // The cut before "dy" is needed because d is a hex digit. The name now holds DEL, a C1 control
  // and a bidirectional override, which JSON itself allows unescaped, so only the tool's own
  // escaping is tested.
  text.replace(text.find("PART_NAME,body"), 14,
               "PART_NAME,b\x7f"
               "o\xc2\x9b"
               "dy\xe2\x80\xae");
  const ToolRun json =
      Kivmotion({"info", folder.Write("names.txt", text), "--json", "--images", folder.Path("p")});
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("\"b\\u007fo\\u009bdy\\u202e\""), std::string::npos) << json.out;
  // Parsing gives back the exact bytes of the name: the escapes change how it is written and lose
  // nothing.
  EXPECT_EQ(Json::parse(json.out)["parts"][0]["name"],
            "b\x7f"
            "o\xc2\x9b"
            "dy\xe2\x80\xae");
  for (const std::string& raw :
       {std::string("\x7f"), std::string("\xc2\x9b"), std::string("\xe2\x80\xae")}) {
    EXPECT_EQ(json.out.find(raw), std::string::npos);
  }
}

}  // namespace
