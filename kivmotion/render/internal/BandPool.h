// A fixed set of helper threads that run one piece of work each, in step
// with the thread that asks: SpriteDistort's fill gives each a band of rows.
//
// The helpers start once and wait between runs, first spinning for a short
// while (a crowd's batches follow each other within a fraction of a
// millisecond), then asleep; Stop joins them. Nothing is allocated by a run.
// A run does not wait for every helper to wake: the bands go to whichever
// threads come for them.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace kivmotion {
namespace internal {

class BandPool {
 public:
  // At most this many helpers and bands, so a run needs no more than fixed
  // tables.
  static constexpr int kMostHelpers = 63;
  static constexpr int kMostBands = 255;
  // work(context, band) for each band of a run.
  using Work = void (*)(void* context, int band);

  BandPool() = default;
  ~BandPool() { Stop(); }
  BandPool(const BandPool&) = delete;
  BandPool& operator=(const BandPool&) = delete;

  // Starts up to helpers threads (stopping those running first); returns
  // how many started, fewer when the system gives no more.
  int Start(int helpers);
  // Joins every helper; safe to call again.
  void Stop();
  int Helpers() const { return helperCount; }

  // Runs work for bands 0 .. bands - 1 (at most kMostBands) and returns when
  // every one is done. The calling thread takes bands too, and each thread
  // takes the next band left when it is free, so a helper that the system
  // keeps waiting only leaves its share to the others.
  void Run(Work work, void* context, int bands);

 private:
  struct Helper {
    BandPool* pool;
    SDL_Thread* thread;
  };
  static int HelperMain(void* data);
  // Returns the ticket of the first run after seenRun, once there is one.
  uint64_t WaitForRun(uint32_t seenRun);
  // Takes and does bands of the current run until none is left.
  void TakeBands();

  Helper helpers[kMostHelpers] = {};
  int helperCount = 0;
  Work work = nullptr;
  void* context = nullptr;
  uint32_t runs = 0;  // the number of the last run, counted by the calling thread
  // The run's number (bits 40 to 63), its band count (32 to 39) and the next
  // band to take (0 to 31); taking a band adds one.
  std::atomic<uint64_t> ticket{0};
  std::atomic<int> done{0};  // bands of this run finished
  std::atomic<bool> stopping{false};
  SDL_mutex* mutex = nullptr;    // guards the two fields below for the sleeps
  SDL_cond* wake = nullptr;      // a run (or Stop) for sleeping helpers
  SDL_cond* finished = nullptr;  // the last band's end for a sleeping Run
  int sleepers = 0;
  bool runnerAsleep = false;
};

}  // namespace internal
}  // namespace kivmotion
