/*
 * Checks the path from Log to its output: the default handler's text on standard output, what an
 * installed handler receives, and the return to the default. ConsoleCapture shows what was
 * printed, LogRecorder what the hook was given.
 */
#include "kivmotion/core/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/LogMessage.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

TEST(Log, DefaultWritesTheTextAsGivenToStandardOutput) {
  ConsoleCapture console;
  Log(LogLevel::Warning, LogCategory::Motion, "\nAnimation not found in dictionary.\n");
  // No line break is added: the output ends right after "50%".
  Log(LogLevel::Info, LogCategory::Core, "%s %d%%", "at", 50);
  EXPECT_EQ(console.Take(), "\nAnimation not found in dictionary.\nat 50%");
}

TEST(Log, HookReceivesLevelCategoryAndFormattedTextAndNothingIsPrinted) {
  const std::string longName(3000, 'x');  // past the stack buffer
  ConsoleCapture console;
  std::vector<LoggedLine> lines;
  {
    LogRecorder recorder;
    Log(LogLevel::Error, LogCategory::Render, "Unable to load image %s! SDL_image Error: %s\n",
        "a.png", "gone");
    // At 3001 characters this is formatted a second time, into the string, and must arrive uncut.
    Log(LogLevel::Info, LogCategory::Playback, "%s\n", longName.c_str());
    Problem = "0 errors";
    ReportProblem("first\nsecond");
    // Copied out because the recorder ends with this block, while the checks come after it.
    lines = recorder.lines;
  }
  EXPECT_EQ(console.Take(), "");
  const std::vector<LoggedLine> expected = {
      {LogLevel::Error, LogCategory::Render, "Unable to load image a.png! SDL_image Error: gone\n"},
      {LogLevel::Info, LogCategory::Playback, longName + "\n"},
      {LogLevel::Error, LogCategory::Core, "\"first\\nsecond\"\n"},
  };
  EXPECT_EQ(lines, expected);
  // Problem is shared by the whole process; later tests should not find this one's report.
  Problem = "0 errors";
}

TEST(Log, EmptyHandlerPutsTheDefaultBack) {
  { LogRecorder recorder; }
  ConsoleCapture console;
  Log(LogLevel::Error, LogCategory::Core, "back\n");
  EXPECT_EQ(console.Take(), "back\n");
}

}  // namespace
