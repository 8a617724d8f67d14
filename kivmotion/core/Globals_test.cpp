/*
 * Checks that the first problem is kept and printed quoted, and that the folder prefixes have
 * their start values. Problem outlives each test, so those that report one first set it to text
 * beginning with '0'.
 */
#include "kivmotion/core/Globals.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

TEST(ReportProblem, FirstProblemIsStoredAndPrintedQuoted) {
  Problem = "0 errors";
  ConsoleCapture console;
  ReportProblem("Failed to initialize!\n");
  // The message's own line break arrives as a backslash and an n; the real one follows the closing
  // quote.
  EXPECT_EQ(console.Take(), "\"Failed to initialize!\\n\"\n");
  EXPECT_EQ(Problem, "Failed to initialize!\n");
  EXPECT_TRUE(ProblemReported());
}

TEST(ReportProblem, LaterProblemsAreNeitherStoredNorPrinted) {
  Problem = "0 errors";
  ConsoleCapture console;
  ReportProblem("first");
  ReportProblem("second");
  EXPECT_EQ(console.Take(), "\"first\"\n");
  EXPECT_EQ(Problem, "first");
}

TEST(ReportProblem, AnyTextStartingWithZeroCountsAsNoProblem) {
  Problem = "0 problems so far";
  EXPECT_FALSE(ProblemReported());
  ConsoleCapture console;
  ReportProblem("x");
  EXPECT_EQ(Problem, "x");
}

TEST(Globals, StartValues) {
  EXPECT_EQ(imagesFolder, "Images/");
  EXPECT_EQ(animationsFolder, "Animations/");
}

}  // namespace
