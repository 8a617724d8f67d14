// Timer: a millisecond stopwatch on SDL's tick counter that can be started,
// stopped, paused and resumed, plus the frame-rate meter of the demo.
#pragma once

#include <SDL.h>

class Timer {
 public:
  void start();
  void stop();
  void pause();
  void unpause();

  // Milliseconds counted: 0 when stopped, frozen while paused.
  Uint32 getTicks() const;
  bool isStarted() const { return started; }
  bool isPaused() const { return paused && started; }

  // Frames per second averaged over the times between the last 50 calls.
  // The state is shared by every Timer of the process. The divisor is always
  // 50, so the value starts high and settles after 50 calls; the first call
  // returns 100.
  float averageFps();

  // Where "now" comes from; SDL_GetTicks unless a test replaces it.
  static Uint32 (*tickSource)();
  // Puts the shared frame-rate state back as a new process has it (tests).
  static void resetAverageFps();

  Uint32 startTicks = 0;   // tick count at which the running count began
  Uint32 pausedTicks = 0;  // count at the moment of pausing
  bool paused = false;
  bool started = false;
};
