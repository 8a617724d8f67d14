// Loader benchmark: Load_TXT on a generated file of about 10 MB (a combined
// file of two rigs with many parts, animations and keys) against the plain
// baseline of reading the same file line by line with std::getline.
//
// Counters of BM_LoadTxt:
//   x_getline       load time / getline time of the same file, passes taken
//                   in turn in this run
//   peak_per_model  heap bytes at the peak of a load / heap bytes the loaded
//                   model holds (every operator new of the process is counted)
//   model_MB, file_MB
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/render/HeadlessRenderer.h"

using namespace kivmotion;

// ---------------------------------------------------------------------------
// Heap accounting: the bytes live through operator new, and their peak.
// ---------------------------------------------------------------------------

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

void* CountedAllocate(size_t size) {
  void* memory = malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    fprintf(stderr, "out of memory\n");
    abort();
  }
  const size_t live = liveBytes += malloc_usable_size(memory);
  size_t peak = peakBytes.load();
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
  }
  return memory;
}

void CountedFree(void* memory) {
  if (memory != nullptr) {
    liveBytes -= malloc_usable_size(memory);
    free(memory);
  }
}

}  // namespace

void* operator new(size_t size) { return CountedAllocate(size); }
void* operator new[](size_t size) { return CountedAllocate(size); }
void operator delete(void* memory) noexcept { CountedFree(memory); }
void operator delete[](void* memory) noexcept { CountedFree(memory); }
void operator delete(void* memory, size_t) noexcept { CountedFree(memory); }
void operator delete[](void* memory, size_t) noexcept { CountedFree(memory); }

namespace {

// ---------------------------------------------------------------------------
// The generated file
// ---------------------------------------------------------------------------

constexpr int RIGS = 2;
constexpr int PARTS_PER_RIG = 40;
constexpr int ANIMATIONS_PER_RIG = 75;
constexpr int KEYS = 8;

// The next decimal of a varied sequence, four places, so that every number
// in the file is different text.
std::string NextReal(uint32_t& seed) {
  ++seed;
  const int spread = static_cast<int>((seed * 7919u) % 20001u) - 10000;
  char text[32];
  snprintf(text, sizeof text, "%.4f", static_cast<double>(spread) / 97.0);
  return text;
}

// "x,y" of the next two decimals.
std::string NextPair(uint32_t& seed) {
  const std::string x = NextReal(seed);
  return x + "," + NextReal(seed);
}

void WriteRig(FILE* out, int rig) {
  const int first = rig * PARTS_PER_RIG;
  fprintf(out, "SPRITESHEET_FILENAME,art/Rig%dSheet.png\nTOTAL_NUM_PARTS,%d\nROOT_INDEX,0\n", rig,
          PARTS_PER_RIG);
  fprintf(out, "TOTAL_NUM_ANIMATIONS,%d\n", ANIMATIONS_PER_RIG);
  for (int i = 0; i < PARTS_PER_RIG; ++i) {
    fprintf(out, "PART_INDEX,%d\nPART_NAME,part_%d_%d\nPART_RECTANGLE,%d,%d,24,32\n", first + i,
            rig, i, (i % 10) * 24, (i / 10) * 32);
    fprintf(out, "LOCAL_POINTS_M1M2M3M4,-12,-30,12,-30,12,2,-12,2\nPART_PIVOT,12,30\n");
    fprintf(out, "PART_PARENT,%d\n", i == 0 ? 0 : (i - 1) / 2);
  }
  uint32_t seed = static_cast<uint32_t>(rig) * 1000003u;
  for (int a = 0; a < ANIMATIONS_PER_RIG; ++a) {
    fprintf(out, "ANIMATION_NAME,anim_%d\nANIMATION_NUMBER,%d\nANIMATION_KEY_COUNT,%d\n", a, a,
            KEYS);
    if (a % 2 == 0) {
      fprintf(out, "LOOPING,\n");
    }
    for (int k = 0; k < KEYS; ++k) {
      fprintf(out, "KEY,%d\nTIME,%d\n", k, k * 125);
      for (int g = 0; g < PARTS_PER_RIG; ++g) {
        fprintf(out, "PART,%d\nORDER,%d\n", g, PARTS_PER_RIG - 1 - g);
        fprintf(out, "K_SCALE,%s\n", NextPair(seed).c_str());
        fprintf(out, "K_ROT,%s\n", NextReal(seed).c_str());
        fprintf(out, "K_POS,%s\nK_ALPHA,1\n", NextPair(seed).c_str());
        for (int corner = 1; corner <= 4; ++corner) {
          fprintf(out, "K_VERT_OFF%d,%s\n", corner, NextPair(seed).c_str());
        }
      }
    }
  }
}

// A scratch folder with the file and a small sheet image, made once per run
// and removed at exit. Also sets up the software renderer the sheet needs.
struct LoaderFixture {
  // Its blank surface is also saved as the sheet image.
  HeadlessRenderer headless{240, 128};

  LoaderFixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kivmotion-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      perror("benchmark folder");
      abort();
    }
    folder = pattern;
    path = folder + "/large.txt";
    FILE* out = fopen(path.c_str(), "w");
    fprintf(out, "COMBO_FILENAME,Shared.png,0,0,%d,%d\n", RIGS * PARTS_PER_RIG,
            RIGS * ANIMATIONS_PER_RIG);
    for (int rig = 0; rig < RIGS; ++rig) {
      WriteRig(out, rig);
    }
    fclose(out);
    fileBytes = std::filesystem::file_size(path);

    std::filesystem::create_directories(folder + "/Images");
    IMG_SavePNG(headless.surface, (folder + "/Images/Shared.png").c_str());
    imagesFolder = folder + "/Images/";
  }
  ~LoaderFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  std::string path;
  uintmax_t fileBytes = 0;
};

LoaderFixture& Fixture() {
  static LoaderFixture fixture;
  return fixture;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

size_t ReadAllLines(const std::string& path) {
  std::ifstream reader(path);
  std::string line;
  size_t lines = 0;
  while (std::getline(reader, line)) {
    benchmark::DoNotOptimize(line.data());
    ++lines;
  }
  return lines;
}

void BM_GetlineBaseline(benchmark::State& state) {
  const LoaderFixture& fixture = Fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadAllLines(fixture.path));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.fileBytes));
}
BENCHMARK(BM_GetlineBaseline)->Unit(benchmark::kMillisecond);

// Each iteration also times one getline pass, outside the benchmark's own
// timing, so that the ratio compares passes made under the same load of the
// machine.
void BM_LoadTxt(benchmark::State& state) {
  const LoaderFixture& fixture = Fixture();
  double loadSeconds = 0;
  double getlineSeconds = 0;
  double peakRatio = 0;
  double modelBytes = 0;
  for (auto _ : state) {
    const size_t before = liveBytes.load();
    peakBytes = before;
    const auto start = Clock::now();
    {
      KivMotion motion;
      if (!motion.Load_TXT(fixture.path, Vector2(1.1008f, 1.1008f))) {
        state.SkipWithError(Problem.c_str());
        break;
      }
      loadSeconds += Seconds(start);
      modelBytes = static_cast<double>(liveBytes.load() - before);
      peakRatio = static_cast<double>(peakBytes.load() - before) / modelBytes;
      state.PauseTiming();
    }
    const auto baselineStart = Clock::now();
    benchmark::DoNotOptimize(ReadAllLines(fixture.path));
    getlineSeconds += Seconds(baselineStart);
    state.ResumeTiming();
  }
  state.counters["x_getline"] = loadSeconds / getlineSeconds;
  state.counters["peak_per_model"] = peakRatio;
  state.counters["model_MB"] = modelBytes / 1e6;
  state.counters["file_MB"] = static_cast<double>(fixture.fileBytes) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.fileBytes));
}
BENCHMARK(BM_LoadTxt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
