// A fixed set of helper threads that run one piece of work each, in step
// with the thread that asks: SpriteDistort's fill gives each a band of rows.
//
// The helpers start once and wait between runs, first spinning for a short
// while (a crowd's batches follow each other within a fraction of a
// millisecond), then asleep; Stop joins them. Nothing is allocated by a run.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

namespace kivmotion {
namespace internal {

class BandPool {
 public:
  // At most this many helpers, so a run never needs more than a fixed table.
  static constexpr int kMostHelpers = 63;
  // work(context, band) for bands 0 .. Helpers().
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

  // Runs work for band 0 on the calling thread and for band i on helper i,
  // and returns when every band is done.
  void Run(Work work, void* context);

 private:
  struct Helper {
    BandPool* pool;
    int band;
    SDL_Thread* thread;
  };
  static int HelperMain(void* data);
  // Returns the generation after seen, once there is one.
  uint32_t WaitForRun(uint32_t seen);

  Helper helpers[kMostHelpers] = {};
  int helperCount = 0;
  Work work = nullptr;
  void* context = nullptr;
  std::atomic<uint32_t> generation{0};  // one more for each run (and for Stop)
  std::atomic<int> remaining{0};        // helpers still working on this run
  std::atomic<bool> stopping{false};
  SDL_mutex* mutex = nullptr;  // guards the two flags below for the sleeps
  SDL_cond* wake = nullptr;    // a run (or Stop) for sleeping helpers
  SDL_cond* done = nullptr;    // the last helper's end for a sleeping Run
  int sleepers = 0;
  bool runnerAsleep = false;
};

}  // namespace internal
}  // namespace kivmotion
