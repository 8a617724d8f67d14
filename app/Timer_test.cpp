/*
 * Checks the stopwatch and the frame-rate meter against a clock that moves only when a test
 * changes fakeNow, so expected values are exact. The fixture installs that clock before each test
 * and restores the previous source afterwards.
 */
#include "app/Timer.h"

#include <gtest/gtest.h>

namespace {

Uint32 fakeNow = 0;
Uint32 fakeTicks() { return fakeNow; }

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    saved = Timer::tickSource;
    Timer::tickSource = fakeTicks;
    // The meter's state outlives a Timer, so gaps left by an earlier test would skew the averages.
    Timer::resetAverageFps();
    fakeNow = 1000;
  }
  void TearDown() override { Timer::tickSource = saved; }
  Uint32 (*saved)() = nullptr;
};

TEST_F(TimerTest, StopwatchStates) {
  Timer timer;
  EXPECT_EQ(timer.getTicks(), 0u);
  EXPECT_FALSE(timer.isStarted());
  EXPECT_FALSE(timer.isPaused());

  timer.pause();  // stopped: nothing changes
  EXPECT_FALSE(timer.isPaused());
  EXPECT_EQ(timer.getTicks(), 0u);

  timer.start();
  fakeNow += 40;
  EXPECT_EQ(timer.getTicks(), 40u);
  timer.unpause();  // running: nothing changes
  EXPECT_EQ(timer.getTicks(), 40u);

  timer.pause();
  EXPECT_TRUE(timer.isPaused());
  EXPECT_EQ(timer.startTicks, 0u);
  fakeNow += 500;
  EXPECT_EQ(timer.getTicks(), 40u);

  timer.unpause();
  EXPECT_FALSE(timer.isPaused());
  fakeNow += 10;
  // 40 ms before the pause plus 10 after; the 500 paused are left out.
  EXPECT_EQ(timer.getTicks(), 50u);

  timer.start();  // restarts from 0
  EXPECT_EQ(timer.getTicks(), 0u);
  fakeNow += 3;
  timer.stop();
  EXPECT_EQ(timer.getTicks(), 0u);
  EXPECT_FALSE(timer.isStarted());
}

TEST_F(TimerTest, TickArithmeticWrapsAround) {
  fakeNow = 0xFFFFFFF0u;
  Timer timer;
  timer.start();
  fakeNow = 0x10u;
  // Unsigned subtraction modulo 2^32: 0x10 - 0xFFFFFFF0 = 0x20.
  EXPECT_EQ(timer.getTicks(), 0x20u);
}

TEST_F(TimerTest, AverageFpsSettlesAfterFiftyCalls) {
  Timer timer;
  EXPECT_FLOAT_EQ(timer.averageFps(), 100.0f);
  fakeNow += 16;
  // One 16 ms gap over the fixed divisor 50 averages 0.32 ms, and 1000 / 0.32 = 3125.
  EXPECT_FLOAT_EQ(timer.averageFps(), 3125.0f);
  for (int call = 3; call <= 50; ++call) {
    fakeNow += 16;
    float fps = timer.averageFps();
    // Even call 50 has only 49 gaps: 784 / 50 = 15.68 ms, about 63.8 fps.
    EXPECT_GT(fps, 62.5f) << "call " << call;
  }
  for (int call = 51; call <= 120; ++call) {
    fakeNow += 16;
    EXPECT_FLOAT_EQ(timer.averageFps(), 62.5f) << "call " << call;
  }
}

TEST_F(TimerTest, AverageFpsIsSharedByEveryTimer) {
  Timer a, b;
  EXPECT_FLOAT_EQ(a.averageFps(), 100.0f);
  fakeNow += 16;
  // Not 100, because a's call already counted as the first.
  EXPECT_FLOAT_EQ(b.averageFps(), 3125.0f);
}

TEST_F(TimerTest, SecondCallInTheSameMillisecondKeepsTheRate) {
  Timer timer;
  EXPECT_FLOAT_EQ(timer.averageFps(), 100.0f);
  EXPECT_FLOAT_EQ(timer.averageFps(), 100.0f);
}

}  // namespace
