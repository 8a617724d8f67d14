#include "kivmotion/render/internal/BandPool.h"

#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivmotion {
namespace internal {

namespace {

// How long a waiting thread spins before it sleeps, in seconds: longer than
// the gap between two batches of a crowd (a player's rectangles, an upload
// and a copy), since a helper woken from sleep comes too late to share a
// batch; short enough that a renderer idle between frames gives its cores
// back. Measured on a crowd of 1000: 0.3 ms made 8 threads slower than one,
// 2 ms gave 2.2 times one's speed.
constexpr double kSpinSeconds = 0.002;

// One step of a spin. Every 64th gives the core to any other thread that
// is ready (a GPU driver's own rasteriser threads, say), so that a spinning
// helper takes no time from work that could be done meanwhile.
inline void Pause(int calls) {
  if ((calls & 63) == 0) {
    std::this_thread::yield();
    return;
  }
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// True once kSpinSeconds have passed since start; reads the clock only every
// 64 calls.
bool SpunLongEnough(Uint64 start, int& calls) {
  if ((++calls & 63) != 0) {
    return false;
  }
  static const double ticksPerSecond = static_cast<double>(SDL_GetPerformanceFrequency());
  return static_cast<double>(SDL_GetPerformanceCounter() - start) > kSpinSeconds * ticksPerSecond;
}

constexpr int kRunShift = 40;
constexpr int kCountShift = 32;

uint32_t RunOf(uint64_t ticket) { return static_cast<uint32_t>(ticket >> kRunShift); }
int CountOf(uint64_t ticket) { return static_cast<int>((ticket >> kCountShift) & 0xFF); }
uint32_t BandOf(uint64_t ticket) { return static_cast<uint32_t>(ticket); }

}  // namespace

int BandPool::Start(int count) {
  Stop();
  if (count <= 0) {
    return 0;
  }
  if (count > kMostHelpers) {
    count = kMostHelpers;
  }
  mutex = SDL_CreateMutex();
  wake = SDL_CreateCond();
  finished = SDL_CreateCond();
  if (mutex == nullptr || wake == nullptr || finished == nullptr) {
    Stop();
    return 0;
  }
  stopping.store(false, std::memory_order_relaxed);
  runs = 0;
  ticket.store(0, std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    Helper& helper = helpers[helperCount];
    helper.pool = this;
    helper.thread = SDL_CreateThread(HelperMain, "kivmotion fill", &helper);
    if (helper.thread == nullptr) {
      break;
    }
    ++helperCount;
  }
  return helperCount;
}

void BandPool::Stop() {
  if (helperCount > 0) {
    SDL_LockMutex(mutex);
    stopping.store(true, std::memory_order_relaxed);
    runs = (runs + 1) & 0xFFFFFF;
    ticket.store(static_cast<uint64_t>(runs) << kRunShift, std::memory_order_release);
    SDL_UnlockMutex(mutex);
    SDL_CondBroadcast(wake);
    for (int i = 0; i < helperCount; ++i) {
      SDL_WaitThread(helpers[i].thread, nullptr);
      helpers[i].thread = nullptr;
    }
    helperCount = 0;
  }
  if (finished != nullptr) SDL_DestroyCond(finished);
  if (wake != nullptr) SDL_DestroyCond(wake);
  if (mutex != nullptr) SDL_DestroyMutex(mutex);
  finished = nullptr;
  wake = nullptr;
  mutex = nullptr;
}

uint64_t BandPool::WaitForRun(uint32_t seenRun) {
  const Uint64 start = SDL_GetPerformanceCounter();
  int calls = 0;
  uint64_t now = ticket.load(std::memory_order_acquire);
  while (RunOf(now) == seenRun && !SpunLongEnough(start, calls)) {
    Pause(calls);
    now = ticket.load(std::memory_order_acquire);
  }
  if (RunOf(now) != seenRun) {
    return now;
  }
  // The ticket is read again under the lock that Run takes to publish a
  // run, so that a run cannot slip in between the check and the sleep.
  SDL_LockMutex(mutex);
  while (RunOf(now = ticket.load(std::memory_order_acquire)) == seenRun) {
    ++sleepers;
    SDL_CondWait(wake, mutex);
    --sleepers;
  }
  SDL_UnlockMutex(mutex);
  return now;
}

void BandPool::TakeBands() {
  for (;;) {
    // Taking a band orders this thread after the run's publication, so work
    // and context are the run's; they cannot change before this band is
    // done, as the run waits for it.
    const uint64_t taken = ticket.fetch_add(1, std::memory_order_acq_rel);
    const int count = CountOf(taken);
    const uint32_t band = BandOf(taken);
    if (band >= static_cast<uint32_t>(count)) {
      return;
    }
    work(context, static_cast<int>(band));
    if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
      SDL_LockMutex(mutex);
      if (runnerAsleep) {
        SDL_CondSignal(finished);
      }
      SDL_UnlockMutex(mutex);
    }
  }
}

int BandPool::HelperMain(void* data) {
  BandPool& pool = *static_cast<Helper*>(data)->pool;
  uint32_t seenRun = 0;
  for (;;) {
    seenRun = RunOf(pool.WaitForRun(seenRun));
    if (pool.stopping.load(std::memory_order_relaxed)) {
      return 0;
    }
    pool.TakeBands();
  }
}

void BandPool::Run(Work runWork, void* runContext, int bands) {
  if (bands <= 0) {
    return;
  }
  if (bands > kMostBands) {
    bands = kMostBands;
  }
  if (helperCount == 0) {
    for (int band = 0; band < bands; ++band) {
      runWork(runContext, band);
    }
    return;
  }
  work = runWork;
  context = runContext;
  done.store(0, std::memory_order_relaxed);
  runs = (runs + 1) & 0xFFFFFF;
  SDL_LockMutex(mutex);
  ticket.store(static_cast<uint64_t>(runs) << kRunShift | static_cast<uint64_t>(bands)
                                                              << kCountShift,
               std::memory_order_release);
  const bool anyAsleep = sleepers > 0;
  SDL_UnlockMutex(mutex);
  if (anyAsleep) {
    SDL_CondBroadcast(wake);
  }

  TakeBands();

  const Uint64 start = SDL_GetPerformanceCounter();
  int calls = 0;
  while (done.load(std::memory_order_acquire) != bands) {
    if (SpunLongEnough(start, calls)) {
      SDL_LockMutex(mutex);
      while (done.load(std::memory_order_acquire) != bands) {
        runnerAsleep = true;
        SDL_CondWait(finished, mutex);
      }
      runnerAsleep = false;
      SDL_UnlockMutex(mutex);
      break;
    }
    Pause(calls);
  }
}

}  // namespace internal
}  // namespace kivmotion
