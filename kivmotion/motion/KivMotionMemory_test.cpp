// Tests of loading a KivMotion text from memory: the same model as from the
// file, the game's sheet (a texture it keeps, or a loader it runs), and the
// messages under the name the game gives.
#include <gtest/gtest.h>

#include <string>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "tests/support/ModelDifference.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// A set environment variable wins over the path compiled in. Only a null result falls back, so a
// variable set to an empty string gives paths starting at "/data".
std::string SourceFolder() {
  const char* from = std::getenv("KIVMOTION_SOURCE_DIR");
  return from != nullptr ? from : KIVMOTION_SOURCE_FOLDER;
}

// Each test compares a load from memory with fromFile, the same text loaded through its path at
// the same scale.
class MemoryLoadTest : public testing::Test {
 protected:
  // imagesFolder must be set before Load_TXT, which takes the sheet from that folder. A failed
  // ASSERT here keeps the test body from running without its reference model.
  void SetUp() override {
    imagesFolder = SourceFolder() + "/data/Images/";
    path = SourceFolder() + "/data/Animations/KivBreath1.txt";
    text = ReadFile(path);
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(fromFile.Load_TXT(path, scale));
  }
  void TearDown() override { imagesFolder = "Images/"; }

  // Members are destroyed in reverse order, so fromFile and its sheet texture go before the
  // canvas.
  SoftwareCanvas canvas{64, 64};
  // The axes differ and neither is 1, so a load that swapped or ignored them would give other
  // lengths.
  const Vector2 scale{1.1008f, 0.9f};
  std::string path;
  std::string text;
  KivMotion fromFile;
};

TEST_F(MemoryLoadTest, TextWithTheGamesTextureIsTheFilesModel) {
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STATIC, 512, 112);
  ASSERT_NE(texture, nullptr);
  {
    // The inner scope destroys motion before the texture is queried below.
    KivMotion motion;
    imagesFolder = "/nowhere/";  // no file is looked at
    ConsoleCapture console;
    ASSERT_TRUE(motion.Load_TXT(text, "packed:hero", scale, texture));
    EXPECT_EQ(console.Take(), "");
    EXPECT_EQ(motion.sheet.texture, texture);
    EXPECT_EQ(motion.sheet.width, 512);
    EXPECT_EQ(motion.sheet.height, 112);
    EXPECT_EQ(motion.sheet.pixels, nullptr);
    EXPECT_EQ(motion.sheetFile, "CharacterSheet.png");
    fromFile.sheetFile = motion.sheetFile;  // the file's names its folder
    EXPECT_EQ(ModelDifference(motion, fromFile), "");
    // Loading again forgets the texture without destroying it.
    ASSERT_TRUE(motion.Load_TXT(text, "packed:hero", scale, texture));
  }
  int width = 0;
  // SDL_QueryTexture returns 0 only for a valid texture, so this shows that neither the second
  // load nor the destructor destroyed it.
  EXPECT_EQ(SDL_QueryTexture(texture, nullptr, nullptr, &width, nullptr), 0);
  EXPECT_EQ(width, 512);
  SDL_DestroyTexture(texture);
}

TEST_F(MemoryLoadTest, LoaderIsAskedForTheImageTheTextNames) {
  std::vector<std::string> asked;
  const KivMotion::SheetLoader loader = [&](const std::string& name, Texture& sheet) {
    asked.push_back(name);
    return sheet.loadFromFile(SourceFolder() + "/data/Images/" + name);
  };
  KivMotion motion;
  ASSERT_TRUE(motion.Load_TXT(text, "hero", scale, loader));
  // Comparing the whole vector also checks that the loader ran exactly once.
  EXPECT_EQ(asked, std::vector<std::string>{"CharacterSheet.png"});
  EXPECT_NE(motion.sheet.pixels, nullptr);
  EXPECT_EQ(motion.sheet.getPixel32(3, 3), fromFile.sheet.getPixel32(3, 3));
  // With no loader, or one that has nothing, the model loads without a sheet.
  ASSERT_TRUE(motion.Load_TXT(text, "hero", scale, KivMotion::SheetLoader()));
  // The same motion held a loaded sheet until now, so null also shows that a new load drops the
  // old one.
  EXPECT_EQ(motion.sheet.texture, nullptr);
  ASSERT_TRUE(
      motion.Load_TXT(text, "hero", scale, [](const std::string&, Texture&) { return false; }));
  EXPECT_EQ(motion.sheet.texture, nullptr);
  EXPECT_EQ(motion.dictionary.size(), fromFile.dictionary.size());
}

TEST_F(MemoryLoadTest, BrokenTextsAreReportedUnderTheirName) {
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  };
  std::string badLine = text;
  badLine.replace(badLine.find("TOTAL_NUM_PARTS,8"), 17, "TOTAL_NUM_PARTS,x");
  // The last case's 70000 bytes exceed MAX_LINE_LENGTH, 65536, without any line feed.
  const Case cases[] = {
      {"empty", "", "file read error"},
      {"not a motion", "hello\nworld\n",
       "Data=helloUnexpected first line while loading .TXT KivMotion file: assets/bad"},
      {"bad value", badLine, "assets/bad:3: TOTAL_NUM_PARTS value \"x\" is not a number"},
      {"no line ending at all", std::string(70000, 'A'), "assets/bad:1: line too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivMotion motion;
    ConsoleCapture console;
    // A plain nullptr picks the SDL_Texture* overload, since the std::function one would need a
    // user-defined conversion.
    const bool loaded = motion.Load_TXT(c.text, "assets/bad", scale, nullptr);
    console.Take();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(motion.lastProblem, c.problem);
  }
}

}  // namespace
