// Tests of `kivmotion render`: the pixels of a part in both drawing forms and
// mirrored, the length of one play, identical bytes on every run, the strip
// layout, and the refusals.
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/kivmotion/cli/ToolTestSupport.h"

namespace {

constexpr uint32_t RED = Rgba(255, 0, 0, 255);
constexpr uint32_t GREEN = Rgba(0, 255, 0, 255);

// An image read back as RGBA8888 values, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Image ReadPng(const std::string& path) {
  Image image;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (loaded == nullptr) {
    ADD_FAILURE() << path << ": " << SDL_GetError();
    return image;
  }
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA8888, 0);
  SDL_FreeSurface(loaded);
  image.width = converted->w;
  image.height = converted->h;
  for (int y = 0; y < converted->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(
        static_cast<const uint8_t*>(converted->pixels) + y * converted->pitch);
    image.pixels.insert(image.pixels.end(), row, row + converted->w);
  }
  SDL_FreeSurface(converted);
  return image;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class RenderCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    // tiny.txt: "body" is the sheet's 16 x 32 rectangle at (0, 0), its pivot
    // at the middle of its bottom edge; "head" (16, 0, 16, 16) sits on top.
    // The body's left half is red and its right half green, so that a mirror
    // shows; the head is transparent, so that only the body is seen.
    std::vector<uint32_t> tiny(32 * 32, 0);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 16; ++x) {
        tiny[static_cast<size_t>(y * 32 + x)] = x < 8 ? RED : GREEN;
      }
    }
    folder.WritePng("images/TinySheet.png", 32, 32, tiny);
    // stick.txt: three parts in one row of a 44 x 40 sheet.
    std::vector<uint32_t> stick(44 * 40);
    for (size_t i = 0; i < stick.size(); ++i) {
      stick[i] =
          Rgba(static_cast<uint32_t>(i % 44) * 5, static_cast<uint32_t>(i / 44) * 6, 90, 255);
    }
    folder.WritePng("images/StickSheet.png", 44, 40, stick);
    folder.WritePng("images/SharedSheet.png", 40, 10,
                    std::vector<uint32_t>(400, Rgba(0, 0, 255, 255)));
  }

  ToolRun Render(const std::string& file, std::vector<std::string> args) {
    args.insert(args.begin(), {"render", SourceDir() + "/kivmotion/motion/testdata/" + file,
                               "--images", folder.Path("images")});
    return Kivmotion(args);
  }

  TempFolder folder;
};

// Rows of a picture given as runs: each run repeats its cycle of rows.
std::vector<std::string> Rows(const std::vector<std::pair<int, std::vector<std::string>>>& runs) {
  std::vector<std::string> rows;
  for (const auto& [repeats, cycle] : runs) {
    for (int n = 0; n < repeats; ++n) {
      rows.insert(rows.end(), cycle.begin(), cycle.end());
    }
  }
  return rows;
}

TEST_F(RenderCommandTest, AnAxisAlignedPartInBothFormsAndMirrored) {
  // In a 64 x 64 frame with the origin at (32, 48) the body's rectangle is
  // columns 24 to 39 and rows 16 to 47. The pictures give those pixels: R red,
  // G green, m the two half and half (the quad fill samples bilinearly, a
  // triangle at a time), . the background; everything outside is background.
  const std::string body = "RRRRRRRRGGGGGGGG", mirrored = "GGGGGGGGRRRRRRRR";
  const std::vector<std::string> rectangle = Rows({{16, {body, body}}});
  const std::vector<std::string> quad =
      Rows({{8, {body, "RRRRRRRmGGGGGGG."}}, {8, {body, "RRRRRRRRGGGGGGG."}}});
  const std::vector<std::string> quadMirrored =
      Rows({{7, {".GGGGGGGGRRRRRRR", ".GGGGGGGGRRRRRRR"}},
            {9, {".GGGGGGGGRRRRRRR", ".GGGGGGGmRRRRRRR"}}});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> picture;
    uint32_t background;
  };
  const uint32_t grey = Rgba(0x20, 0x30, 0x40, 0xff);
  const std::string greyImage = folder.WritePng("grey.png", 2, 2, std::vector<uint32_t>(4, grey));
  const Case cases[] = {
      {"rectangle", {}, rectangle, 0},
      {"quad", {"--quad"}, quad, 0},
      {"rectangle mirrored", {"--flip"}, Rows({{16, {mirrored, mirrored}}}), 0},
      {"quad mirrored", {"--quad", "--flip"}, quadMirrored, 0},
      {"on a colour", {"--color", "203040"}, rectangle, grey},
      {"quad on a colour", {"--quad", "--color", "203040ff"}, quad, grey},
      {"on an image", {"--background", greyImage}, rectangle, grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.picture.size(), 32u);
    const std::string png = folder.Path(std::string(c.name) + ".png");
    std::vector<std::string> args = {"--anim", "nod",      "--frames", "1",       "--size",
                                     "64x64",  "--origin", "32,48",    "--strip", png};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Render("tiny.txt", args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Image image = ReadPng(png);
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= 24 && x < 40 && y >= 16 && y < 48;
        const char shown =
            inside ? c.picture[static_cast<size_t>(y - 16)][static_cast<size_t>(x - 24)] : '.';
        const uint32_t expected = shown == 'R'   ? RED
                                  : shown == 'G' ? GREEN
                                  : shown == 'm' ? Rgba(127, 127, 0, 255)
                                                 : c.background;
        if (image.At(x, y) != expected && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << image.At(x, y)
                        << " instead of " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(RenderCommandTest, OnePlayGivesTheFramesUpToTheWrapOrTheEnd) {
  // Updates advance 1000/60 ms on a single-precision clock; a looping
  // animation's play ends with the update that wraps to its first key, a
  // play-once one with the update that passes its last key (the 31st passes
  // 500 ms, the 48th 800 ms, the 15th at twice the step 500 ms).
  struct Case {
    const char* file;
    const char* animation;
    std::vector<std::string> args;
    size_t frames;
  };
  const Case cases[] = {
      {"tiny.txt", "nod", {}, 31},                    // looping, 0 to 500 ms
      {"tiny.txt", "nod", {"--loop"}, 31},            // the same, said
      {"tiny.txt", "nod", {"--speed", "2"}, 15},      // twice the step
      {"stick.txt", "idle", {}, 48},                  // looping, 0 to 800 ms
      {"stick.txt", "wave", {}, 31},                  // plays once, 0 to 500 ms
      {"stick.txt", "wave", {"--frames", "40"}, 40},  // past the end: the last pose again
      // A step of 667 ms: the exact clock reaches the end in one, the game
      // clock takes an update per key.
      {"stick.txt", "wave", {"--speed", "40"}, 1},
      {"stick.txt", "wave", {"--speed", "40", "--game-clock"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.animation);
    const std::string out = folder.Path("play");
    std::vector<std::string> args = {"--anim", c.animation, "--out", out, "--size", "32x32"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Render(c.file, args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress bar when standard error is no terminal";
    const std::vector<std::string> files = FilesIn(out);
    ASSERT_EQ(files.size(), c.frames);
    EXPECT_EQ(files.front(), "frame_0000.png");
    char last[32];
    snprintf(last, sizeof last, "frame_%04zu.png", c.frames - 1);
    EXPECT_EQ(files.back(), last);
    std::filesystem::remove_all(out);
  }
}

TEST_F(RenderCommandTest, TwoRunsWriteTheSameBytesAndTheStripHoldsTheFrames) {
  // The wave turns its arm and pushes its corners: both drawing paths at work.
  const std::vector<std::string> common = {"--anim", "wave",     "--quad", "--size",
                                           "48x64",  "--frames", "5"};
  std::vector<std::string> first = common, second = common, strip = common;
  // One thread and seven fill the quads alike.
  first.insert(first.end(), {"--out", folder.Path("first"), "--threads", "1"});
  second.insert(second.end(), {"--out", folder.Path("second"), "--threads", "7"});
  strip.insert(strip.end(), {"--strip", folder.Path("strip.png"), "--columns", "2"});
  ASSERT_EQ(Render("stick.txt", first).status, 0);
  ASSERT_EQ(Render("stick.txt", second).status, 0);
  ASSERT_EQ(Render("stick.txt", strip).status, 0);

  const std::vector<std::string> files = FilesIn(folder.Path("first"));
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(FilesIn(folder.Path("second")), files);
  const Image grid = ReadPng(folder.Path("strip.png"));
  ASSERT_EQ(grid.width, 2 * 48);
  ASSERT_EQ(grid.height, 3 * 64);
  bool moved = false;
  for (size_t n = 0; n < files.size(); ++n) {
    SCOPED_TRACE(files[n]);
    const std::string path = folder.Path("first/" + files[n]);
    EXPECT_EQ(FileBytes(path), FileBytes(folder.Path("second/" + files[n])));
    const Image frame = ReadPng(path);
    moved = moved || frame.pixels != ReadPng(folder.Path("first/" + files[0])).pixels;
    const int left = static_cast<int>(n % 2) * 48, top = static_cast<int>(n / 2) * 64;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 48; ++x) {
        ASSERT_EQ(grid.At(left + x, top + y), frame.At(x, y)) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(moved) << "the frames should differ";
  // The empty sixth cell stays transparent.
  EXPECT_EQ(grid.At(48 + 24, 2 * 64 + 32), 0u);
}

TEST_F(RenderCommandTest, AnimationsAndSectionsThatAreNotThereListWhatIs) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"stick.txt", {"--anim", "jump"}, "has no animation \"jump\"; its animations: idle, wave"},
      {"stick.txt", {"--anim", "\x1b[2J"}, "has no animation \"\\x1b[2J\"; its animations"},
      {"combined.txt",
       {"--anim", "idle"},
       "animation \"idle\" is in several sections of " + SourceDir() +
           "/kivmotion/motion/testdata/combined.txt (BirchSheet, KivSheet); choose one with "
           "--sheet"},
      {"combined.txt",
       {"--anim", "walk"},
       "has no animation \"walk\"; its animations: BirchSheet: idle; KivSheet: idle"},
      {"combined.txt",
       {"--anim", "idle", "--sheet", "Kiv"},
       "has no section \"Kiv\"; its sections: \"BirchSheet\", \"KivSheet\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", folder.Path("never")});
    const ToolRun run = Render(c.file, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kivmotion render: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(folder.Path("never")));
  }
  // With its section named, the shared name plays.
  const ToolRun chosen = Render("combined.txt", {"--anim", "idle", "--sheet", "KivSheet",
                                                 "--frames", "2", "--out", folder.Path("kiv")});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(FilesIn(folder.Path("kiv")).size(), 2u);
}

TEST_F(RenderCommandTest, FilesThatDoNotLoadGiveOne) {
  const std::string bad = folder.Write("bad.txt", "SPRITESHEET_FILENAME,x.png\nTOTAL_NUM_PARTS\n");
  const ToolRun broken = Kivmotion({"render", bad, "--anim", "a", "--out", folder.Path("o")});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("kivmotion render: " + bad + ":2: line has no comma"),
            std::string::npos)
      << broken.err;

  const ToolRun noSheet =
      Kivmotion({"render", SourceDir() + "/kivmotion/motion/testdata/tiny.txt", "--anim", "nod",
                 "--images", folder.Path("none"), "--out", folder.Path("o")});
  EXPECT_EQ(noSheet.status, 1);
  EXPECT_NE(
      noSheet.err.find("the sheet image " + folder.Path("none/TinySheet.png") + " did not load"),
      std::string::npos)
      << noSheet.err;

  const ToolRun noBackground =
      Render("tiny.txt",
             {"--anim", "nod", "--background", folder.Path("gone.png"), "--out", folder.Path("o")});
  EXPECT_EQ(noBackground.status, 1);
  EXPECT_NE(noBackground.err.find("the background image " + folder.Path("gone.png")),
            std::string::npos);
}

TEST_F(RenderCommandTest, WithoutSizeOrOriginTheFrameFitsWhatTheFramesDraw) {
  // nod's first frame: the body's rectangle is x -8 to 8 and y -32 to 0 from
  // the origin, the head above it turned a little (x -9 to 9 with the
  // whole-pixel rounding of the destination, up to y -49); 8 pixels round.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int width, height;
    int bodyLeft, bodyTop;  // where the body's 16 x 32 pixels land
  };
  const Case cases[] = {
      {"fitted, the default", {}, 33, 65, 8, 25},
      {"fitted, said", {"--fit"}, 33, 65, 8, 25},
      {"a size alone centres the origin, as before", {"--size", "64x64"}, 64, 64, 24, 0},
      {"an origin alone keeps 256 x 256", {"--origin", "20,40"}, 256, 256, 12, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = folder.Path("fit.png");
    std::vector<std::string> args = {"--anim", "nod", "--frames", "1", "--strip", png};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Render("tiny.txt", args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Image image = ReadPng(png);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    int wrong = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const int bx = x - c.bodyLeft, by = y - c.bodyTop;
        const bool body = bx >= 0 && bx < 16 && by >= 0 && by < 32;
        wrong += image.At(x, y) != (!body ? 0u : bx < 8 ? RED : GREEN) ? 1 : 0;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // One play turns the head further: a wider frame, every frame in it.
  const ToolRun play = Render("tiny.txt", {"--anim", "nod", "--strip", folder.Path("play.png")});
  ASSERT_EQ(play.status, 0) << play.err;
  EXPECT_EQ(ReadPng(folder.Path("play.png")).width, 31 * 36);

  const ToolRun both = Render("tiny.txt", {"--anim", "nod", "--fit", "--size", "64x64", "--strip",
                                           folder.Path("never.png")});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--fit and --size cannot be used together"), std::string::npos);
  // Scaled far past any frame, fitting is refused with what to do instead.
  const ToolRun huge = Kivmotion({"render", SourceDir() + "/kivmotion/motion/testdata/tiny.txt",
                                  "--images", folder.Path("images"), "--scale", "200", "--anim",
                                  "nod", "--strip", folder.Path("never.png")});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("more than a frame of at most 4096 a side holds; give --size and "
                          "--origin"),
            std::string::npos)
      << huge.err;
  EXPECT_FALSE(std::filesystem::exists(folder.Path("never.png")));
}

TEST_F(RenderCommandTest, HelpWarnsThatTheGameClockSkipsKeysAboveSpeedOne) {
  const ToolRun help = Kivmotion({"render", "--help"});
  EXPECT_EQ(help.status, 0);
  const std::string text = help.out + help.err;
  EXPECT_NE(text.find("--game-clock"), std::string::npos) << text;
  EXPECT_NE(text.find("at most one key per update"), std::string::npos) << text;
}

TEST_F(RenderCommandTest, BadOptionsGiveTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string complaint;
  };
  const std::string png = "x.png";
  const Case cases[] = {
      {{"--out", "o"}, "--anim is required"},
      {{"--anim", "nod"}, "give one of --out DIR and --strip FILE.png"},
      {{"--anim", "nod", "--out", "o", "--strip", png},
       "--out and --strip cannot be used together"},
      {{"--anim", "nod", "--out", "o", "--frames", "3", "--loop"},
       "--frames and --loop cannot be used together"},
      {{"--anim", "nod", "--out", "o", "--frames", "0"}, "--frames takes a whole number from 1"},
      {{"--anim", "nod", "--out", "o", "--frames", "2x"}, "not \"2x\""},
      {{"--anim", "nod", "--out", "o", "--size", "0x5"}, "--size takes WxH"},
      {{"--anim", "nod", "--out", "o", "--size", "5000x10"}, "not \"5000x10\""},
      {{"--anim", "nod", "--out", "o", "--size", "64"}, "not \"64\""},
      {{"--anim", "nod", "--out", "o", "--origin", "3"}, "--origin takes X,Y"},
      {{"--anim", "nod", "--out", "o", "--size", "10x10", "--origin", "11,0"},
       "--origin 11,0 lies outside the 10 x 10 frame"},
      {{"--anim", "nod", "--out", "o", "--speed", "0"}, "--speed takes a number above 0"},
      {{"--anim", "nod", "--out", "o", "--speed", "nan"}, "not \"nan\""},
      {{"--anim", "nod", "--out", "o", "--threads", "0"},
       "--threads takes a whole number from 1 to 64"},
      {{"--anim", "nod", "--out", "o", "--threads", "65"}, "not \"65\""},
      {{"--anim", "nod", "--out", "o", "--color", "red"}, "--color takes RRGGBBAA"},
      {{"--anim", "nod", "--out", "o", "--color", "1234567"}, "not \"1234567\""},
      {{"--anim", "nod", "--out", "o", "--columns", "2"}, "--columns requires --strip"},
      {{"--anim", "nod", "--strip", png, "--color", "000000", "--background", png},
       "cannot be used together"},
      {{"--anim", "nod", "--out", "o", "--fast"}, "unknown option \"--fast\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    const ToolRun run = Render("tiny.txt", c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("kivmotion render: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage: kivmotion render FILE --anim NAME"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

// A disk that fills up: every image written is whole, and the run says it
// failed. The file size limit stands for the full disk (a write past it
// fails with EFBIG, as one past a full disk does with ENOSPC).
TEST_F(RenderCommandTest, AWriteThatFailsGivesOneAndLeavesNoBrokenImage) {
  const std::string frames = folder.Path("frames");
  const std::string strip = folder.Path("strip.png");
  for (const bool toStrip : {false, true}) {
    SCOPED_TRACE(toStrip ? "--strip" : "--out");
    const ChildRun child = RunInChild(
        [&] {
          signal(SIGXFSZ, SIG_IGN);
          const rlimit small = {200, 200};
          setrlimit(RLIMIT_FSIZE, &small);
          const ToolRun run =
              Render("stick.txt", {"--anim", "wave", "--frames", "3", toStrip ? "--strip" : "--out",
                                   toStrip ? strip : frames});
          return std::to_string(run.status) + " " + run.err;
        },
        30.0);
    EXPECT_EQ(child.output.substr(0, 2), "1 ") << child.output;
    EXPECT_NE(child.output.find("File too large"), std::string::npos) << child.output;
  }
  EXPECT_EQ(FilesIn(frames), std::vector<std::string>{});
  EXPECT_EQ(FilesIn(folder.root), (std::vector<std::string>{"frames", "images"}));
}

// Where the strip goes is checked as convert checks its OUT; a link planted
// at the old temporary name is never followed.
TEST_F(RenderCommandTest, AStripOntoASpecialFileOrAPlantedLinkIsSafe) {
  ASSERT_EQ(mkfifo(folder.Path("fifo.png").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/full", folder.Path("full.png").c_str()), 0);
  ASSERT_EQ(symlink(folder.Path("nothing.png").c_str(), folder.Path("dangling.png").c_str()), 0);
  const std::string victim = folder.Write("victim.txt", "someone else's\n");
  ASSERT_EQ(symlink(victim.c_str(), folder.Path("out.png.part").c_str()), 0);
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"fifo.png", "is not a regular file"},
      {"full.png", "is not a regular file"},
      {"dangling.png", "is a symbolic link to a file that does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run =
        Render("stick.txt", {"--anim", "wave", "--frames", "2", "--strip", folder.Path(c.name)});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path("nothing.png")));
  const ToolRun run = Render("stick.txt", {"--anim", "wave", "--frames", "2", "--size", "256x256",
                                           "--strip", folder.Path("out.png")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileBytes(victim), "someone else's\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path("out.png")));
  EXPECT_FALSE(std::filesystem::is_symlink(folder.Path("out.png")));
  EXPECT_EQ(ReadPng(folder.Path("out.png")).height, 256);
}

// Every part of the demo's file stretched a million or ten million times and
// turned a little: one frame used to take gigabytes and seconds.
TEST_F(RenderCommandTest, PartsScaledMillionsOfTimesCostWhatTheFrameDoes) {
  const std::string demo = ReadWholeFile(SourceDir() + "/data/Animations/KivBreath1.txt");
  const std::string images = SourceDir() + "/data/Images";
  for (const char* scale : {"1,10000000", "1000000,1", "1000000,1000000"}) {
    std::string text;
    std::istringstream lines(demo);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("K_SCALE,", 0) == 0) {
        line = std::string("K_SCALE,") + scale;
      } else if (line.rfind("K_ROT,", 0) == 0) {
        line = "K_ROT,0.06351";
      }
      text += line + "\n";
    }
    const std::string file = folder.Write("huge.txt", text);
    for (const char* section : {"KivSheet", "BirchSheet"}) {
      SCOPED_TRACE(std::string(scale) + " " + section);
      const ChildRun child = RunInChild(
          [&] {
            const ToolRun run =
                Kivmotion({"render", file, "--images", images, "--anim", "idle", "--sheet", section,
                           "--frames", "1", "--size", "1024x768", "--out", folder.Path("huge")});
            return std::to_string(run.status) + " " + run.err;
          },
          60.0);
      ASSERT_TRUE(child.finished);
      EXPECT_EQ(child.output, "0 ");
      // The frame itself and the quad renderer's surface are 3 MB each.
      EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, 64 * 1024);
      EXPECT_LT(child.seconds, 5.0);
    }
  }
}

// The largest strip with frames of the largest size: four 4096 x 4096 frames
// took 651 MB, and are now refused; one is bounded.
TEST_F(RenderCommandTest, AStripOfTheLargestFramesStaysWithinTheBudget) {
  const ToolRun four = Render("stick.txt", {"--anim", "wave", "--frames", "4", "--size",
                                            "4096x4096", "--strip", folder.Path("four.png")});
  EXPECT_EQ(four.status, 2);
  EXPECT_NE(four.err.find("a strip of 4 frames would be 16384 x 4096 pixels, more than 16777216"),
            std::string::npos)
      << four.err;
  EXPECT_FALSE(std::filesystem::exists(folder.Path("four.png")));
  const ChildRun child = RunInChild(
      [&] {
        const ToolRun run = Render("stick.txt", {"--anim", "wave", "--frames", "1", "--size",
                                                 "4096x4096", "--strip", folder.Path("one.png")});
        return std::to_string(run.status) + " " + run.err;
      },
      60.0);
  EXPECT_EQ(child.output, "0 ");
  EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, 512 * 1024);
}

// On the largest frame, parts scaled 400 times (some 8000 to 40000 pixels a
// side) took 2 GB and 25 s; they cost no more than the parts as they are.
TEST_F(RenderCommandTest, PartsScaledOnTheLargestFrameCostNoMoreThanTheFrame) {
  const std::string demo = ReadWholeFile(SourceDir() + "/data/Animations/KivBreath1.txt");
  std::string scaled;
  std::istringstream lines(demo);
  for (std::string line; std::getline(lines, line);) {
    scaled += (line.rfind("K_SCALE,", 0) == 0 ? std::string("K_SCALE,400,400") : line) + "\n";
  }
  long peaks[2] = {0, 0};
  const std::string files[2] = {folder.Write("as-is.txt", demo),
                                folder.Write("scaled.txt", scaled)};
  for (int i = 0; i < 2; ++i) {
    const ChildRun child = RunInChild(
        [&] {
          const ToolRun run =
              Kivmotion({"render", files[i], "--images", SourceDir() + "/data/Images", "--anim",
                         "idle", "--sheet", "KivSheet", "--frames", "1", "--size", "4096x4096",
                         "--out", folder.Path("large")});
          return std::to_string(run.status) + " " + run.err;
        },
        60.0);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.output, "0 ");
    EXPECT_LT(child.seconds, 15.0);
    peaks[i] = child.peakKilobytes;
  }
  EXPECT_LT(peaks[1] - peaks[0], 64 * 1024);
}

}  // namespace
