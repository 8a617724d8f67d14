#include "kivmotion/render/internal/BandPool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivmotion {
namespace internal {

namespace {

// How long a waiting thread spins before it sleeps, in seconds: longer than
// the gap between two batches of a crowd (an upload and a copy), short
// enough that an idle renderer gives its cores back at once.
constexpr double kSpinSeconds = 0.0005;

inline void Pause() {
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
  done = SDL_CreateCond();
  if (mutex == nullptr || wake == nullptr || done == nullptr) {
    Stop();
    return 0;
  }
  stopping.store(false, std::memory_order_relaxed);
  generation.store(0, std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    Helper& helper = helpers[helperCount];
    helper.pool = this;
    helper.band = helperCount + 1;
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
    generation.fetch_add(1, std::memory_order_release);
    SDL_UnlockMutex(mutex);
    SDL_CondBroadcast(wake);
    for (int i = 0; i < helperCount; ++i) {
      SDL_WaitThread(helpers[i].thread, nullptr);
      helpers[i].thread = nullptr;
    }
    helperCount = 0;
  }
  if (done != nullptr) SDL_DestroyCond(done);
  if (wake != nullptr) SDL_DestroyCond(wake);
  if (mutex != nullptr) SDL_DestroyMutex(mutex);
  done = nullptr;
  wake = nullptr;
  mutex = nullptr;
}

uint32_t BandPool::WaitForRun(uint32_t seen) {
  const Uint64 start = SDL_GetPerformanceCounter();
  int calls = 0;
  uint32_t now = generation.load(std::memory_order_acquire);
  while (now == seen && !SpunLongEnough(start, calls)) {
    Pause();
    now = generation.load(std::memory_order_acquire);
  }
  if (now != seen) {
    return now;
  }
  // The generation is read again under the lock that Run takes to change
  // it, so that a run cannot slip in between the check and the sleep.
  SDL_LockMutex(mutex);
  while ((now = generation.load(std::memory_order_acquire)) == seen) {
    ++sleepers;
    SDL_CondWait(wake, mutex);
    --sleepers;
  }
  SDL_UnlockMutex(mutex);
  return now;
}

int BandPool::HelperMain(void* data) {
  Helper& helper = *static_cast<Helper*>(data);
  BandPool& pool = *helper.pool;
  uint32_t seen = 0;
  for (;;) {
    seen = pool.WaitForRun(seen);
    if (pool.stopping.load(std::memory_order_relaxed)) {
      return 0;
    }
    pool.work(pool.context, helper.band);
    if (pool.remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      SDL_LockMutex(pool.mutex);
      if (pool.runnerAsleep) {
        SDL_CondSignal(pool.done);
      }
      SDL_UnlockMutex(pool.mutex);
    }
  }
}

void BandPool::Run(Work runWork, void* runContext) {
  if (helperCount == 0) {
    runWork(runContext, 0);
    return;
  }
  work = runWork;
  context = runContext;
  remaining.store(helperCount, std::memory_order_relaxed);
  SDL_LockMutex(mutex);
  generation.fetch_add(1, std::memory_order_release);
  const bool anyAsleep = sleepers > 0;
  SDL_UnlockMutex(mutex);
  if (anyAsleep) {
    SDL_CondBroadcast(wake);
  }

  runWork(runContext, 0);

  const Uint64 start = SDL_GetPerformanceCounter();
  int calls = 0;
  while (remaining.load(std::memory_order_acquire) != 0) {
    if (SpunLongEnough(start, calls)) {
      SDL_LockMutex(mutex);
      while (remaining.load(std::memory_order_acquire) != 0) {
        runnerAsleep = true;
        SDL_CondWait(done, mutex);
      }
      runnerAsleep = false;
      SDL_UnlockMutex(mutex);
      break;
    }
    Pause();
  }
}

}  // namespace internal
}  // namespace kivmotion
