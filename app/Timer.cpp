/*
 * Provides a pausable millisecond stopwatch and a frame rate averaged over 50 calls. Both read
 * time through tickSource, which can be replaced. The stopwatch state belongs to each Timer, while
 * the frame-rate state is shared by all of them.
 */
#include "app/Timer.h"

namespace {

Uint32 sdlTicks() { return SDL_GetTicks(); }

// Frame-rate state, once for the whole process.
constexpr int kRingSize = 50;
struct FrameRateState {
  Uint32 lastTicks = 0;  // 0: no call yet
  Uint32 frameTime = 0;
  Sint32 ring[kRingSize] = {};
  Sint32 ringIndex = 0;
  Sint32 ringSum = 0;
  double frameRate = 100.0;
};
FrameRateState frameRateState;

}  // namespace

Uint32 (*Timer::tickSource)() = sdlTicks;

void Timer::start() {
  started = true;
  paused = false;
  startTicks = tickSource();
  pausedTicks = 0;
}

void Timer::stop() {
  started = false;
  paused = false;
  startTicks = 0;
  pausedTicks = 0;
}

void Timer::pause() {
  if (started && !paused) {
    paused = true;
    pausedTicks = tickSource() - startTicks;
    startTicks = 0;
  }
}

void Timer::unpause() {
  if (started && paused) {
    paused = false;
    // Shifts the start so that the pause doesn't count: started at 100 and paused at 250, 150 is
    // kept; resuming at 400 sets the start to 250.
    startTicks = tickSource() - pausedTicks;
    pausedTicks = 0;
  }
}

Uint32 Timer::getTicks() const {
  if (!started) {
    return 0;
  }
  if (paused) {
    return pausedTicks;
  }
  return tickSource() - startTicks;
}

float Timer::averageFps() {
  FrameRateState& s = frameRateState;
  const Uint32 now = tickSource();
  if (s.lastTicks != 0) {
    s.frameTime = now - s.lastTicks;
    // Replacing the oldest entry in the sum avoids adding up the whole ring on each call.
    s.ringSum -= s.ring[s.ringIndex];
    s.ringSum += static_cast<Sint32>(s.frameTime);
    s.ring[s.ringIndex] = static_cast<Sint32>(s.frameTime);
    s.ringIndex += 1;
    if (s.ringIndex == kRingSize) {
      s.ringIndex = 0;
    }
    // Unfilled slots count as 0 ms: one 20 ms frame gives 2500 fps, fifty give 50.
    const double averageSeconds = static_cast<double>(s.ringSum) / 50.0 * 0.001;
    if (averageSeconds != 0.0) {
      s.frameRate = 1.0 / averageSeconds;
    }
    if (s.frameRate > 2000000.0) {
      s.frameRate = 0.0;
    }
  }
  s.lastTicks = now;
  return static_cast<float>(s.frameRate);
}

void Timer::resetAverageFps() { frameRateState = FrameRateState(); }
