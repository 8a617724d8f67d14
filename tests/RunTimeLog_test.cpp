// The log hook across the run-time: a failed load, a texture that cannot be
// locked and a player diagnostic each reach the hook as the exact lines the
// console would show, with their level and category, and nothing reaches
// standard output meanwhile.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/Log.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/Texture.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

TEST(RunTimeLog, HookReceivesTheExactLinesAndNothingIsPrinted) {
  SoftwareCanvas canvas{16, 16};
  TempFolder folder;
  const std::string savedImages = imagesFolder;
  imagesFolder = folder.Path("Images/");
  // The sheet is missing and line 5 breaks the format.
  const std::string file = folder.Write("broken.txt",
                                        "SPRITESHEET_FILENAME,gone.png\n"
                                        "TOTAL_NUM_PARTS,1\n"
                                        "ROOT_INDEX,0\n"
                                        "TOTAL_NUM_ANIMATIONS,1\n"
                                        "PART_INDEX,-1\n");
  const std::string sheet = imagesFolder + "gone.png";

  ConsoleCapture console;
  auto recorder = std::make_unique<LogRecorder>();

  KivMotion motion;
  EXPECT_FALSE(motion.Load_TXT(file, Vector2(1, 1)));
  const std::string imageError = SDL_GetError();

  Texture target;
  ASSERT_TRUE(target.createBlank(4, 4, SDL_TEXTUREACCESS_TARGET));
  EXPECT_FALSE(target.lock());
  const std::string lockError = SDL_GetError();

  // A first key after 0 ms: the clock is below it on the first update.
  KivMotion late;
  late.parts.resize(1);
  late.part_count = 1;
  late.max_rig_parts = 1;
  KivAnimation animation;
  animation.keyCount = 2;
  animation.keyTimes = {100, 200};
  animation.endPart = 1;
  animation.keys.assign(1, std::vector<Key>(2));
  late.animations.push_back(animation);
  late.total_animations = 1;
  late.dictionary["Sheetlate"] = 0;
  KivPlayer player("Sheet", Vector2(0, 0), &late, nullptr);
  EXPECT_TRUE(player.PlayAnimation("late", false));
  player.Update();
  EXPECT_FALSE(player.PlayAnimation("early", false));

  const std::vector<LoggedLine> lines = recorder->lines;
  recorder.reset();
  imagesFolder = savedImages;
  EXPECT_EQ(console.Take(), "");

  const std::string problem = file + ":5: PART_INDEX -1 is negative";
  const std::vector<LoggedLine> expected = {
      {LogLevel::Error, LogCategory::Render,
       "Unable to load image " + sheet + "! SDL_image Error: " + imageError + "\n"},
      {LogLevel::Error, LogCategory::Core, "\"" + problem + "\"\n"},
      {LogLevel::Error, LogCategory::Render, "Unable to lock texture! " + lockError + "\n"},
      {LogLevel::Warning, LogCategory::Playback,
       "Error: somehow timer is less than t1 - check code for bugs\n"},
      {LogLevel::Warning, LogCategory::Motion, "\nAnimation not found in dictionary.\n"},
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(motion.lastProblem, problem);
  EXPECT_EQ(Problem, problem);
  Problem = "0 errors";
}

}  // namespace
