#include "kivmotion/core/internal/ExitGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace kivmotion;

namespace {

// Stands for a process-wide object that still holds a resource when exit is
// called: its destructor says so on standard error.
struct Holder {
  ~Holder() { std::fputs("destructor\n", stderr); }
};

// Makes the holder's lifetime begin now, before the guard is armed, as a
// process-wide object's begins before main.
void StartHolder() { static Holder holder; }

void LateHandler() { std::fputs("late handler\n", stderr); }

// The death tests run each statement in a child process and match the
// child's whole standard error (^...$).
TEST(ExitGuardDeathTest, ExitWhileArmedEndsAtOnceWithTheMessage) {
  EXPECT_EXIT(
      {
        // Buffered, as standard output is in a pipe: what was written before
        // the exit must still arrive.
        std::setvbuf(stderr, nullptr, _IOFBF, BUFSIZ);
        StartHolder();
        std::fputs("before\n", stderr);
        ArmExitGuard(stderr, "ended early\n");
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^before\nended early\n$");
}

TEST(ExitGuardDeathTest, ExitAfterDisarmRunsDestructorsAndKeepsItsStatus) {
  EXPECT_EXIT(
      {
        StartHolder();
        ArmExitGuard(stderr, "ended early\n");
        DisarmExitGuard();
        std::exit(3);
      },
      testing::ExitedWithCode(3), "^destructor\n$");
}

TEST(ExitGuardDeathTest, ArmingAgainRunsBeforeHandlersRegisteredSince) {
  EXPECT_EXIT(
      {
        ArmExitGuard(stderr, "ended early\n");
        std::atexit(LateHandler);
        ArmExitGuard(stderr, "ended early\n");
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^ended early\n$");
  // Armed only once, the later handler runs first.
  EXPECT_EXIT(
      {
        ArmExitGuard(stderr, "ended early\n");
        std::atexit(LateHandler);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^late handler\nended early\n$");
}

}  // namespace
