// Speed of SpriteDistort's quad fill against SDL2's own software renderer.
//
// The same quads of 20 x 20, 128 x 128 and 512 x 512 sheet pixels are filled
// from the same 512 x 512 sheet in three forms: 0 axis-aligned at its own size
// (whole texel steps, which the fill copies), 1 turned by 30 degrees, 2
// axis-aligned and stretched by 1.25 (bilinear between texels, like form 1):
//   BM_DistortFill   our bilinear fill (TransformedDraw inside an open batch);
//   BM_DistortBatch  a whole batch: Begin, TransformedDraw, End (clear, fill,
//                    upload of the dirty rectangle and its copy to the target);
//   BM_SdlGeometry   SDL_RenderGeometry into an SDL_Surface through SDL's
//                    software renderer (nearest-neighbour), the baseline.
// BM_SmallQuadBatch draws a 20 x 20 quad batch on a 1024 x 768 and on a 64 x 64
// surface: clearing and uploading follow the dirty rectangle, so both cost the
// same. Rates are megapixels of quad area per second ("Mpix"); the table at the
// end gives each rate as a ratio to the baseline of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/internal/SpriteDistortState.h"

using namespace kivmotion;

namespace {

// The demo's screen size, which these figures are measured at.
constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;
constexpr int kSheetSize = 512;
constexpr float kTurn = 0.5235988f;  // 30 degrees

struct Scene {
  SDL_Surface* target = nullptr;
  std::vector<uint32_t> sheetPixels;
  Texture sheet;  // our fields over sheetPixels, plus an SDL texture of the same pixels
  SpriteDistort distort;
};
Scene* scene = nullptr;

bool SetUpScene() {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    printf("SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  scene = new Scene;
  scene->target =
      SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 32, SDL_PIXELFORMAT_RGBA8888);
  renderer = SDL_CreateSoftwareRenderer(scene->target);
  pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
  if (renderer == nullptr || pixelFormat == nullptr) {
    printf("Software renderer failed: %s\n", SDL_GetError());
    return false;
  }

  // An opaque sheet of smoothly varying colour with some noise.
  scene->sheetPixels.resize(kSheetSize * kSheetSize);
  uint32_t noise = 12345;
  for (int y = 0; y < kSheetSize; ++y) {
    for (int x = 0; x < kSheetSize; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const uint32_t r = (x / 2) & 0xFF;
      const uint32_t g = (y / 2) & 0xFF;
      const uint32_t b = (noise >> 24) & 0xFF;
      scene->sheetPixels[y * kSheetSize + x] = (r << 24) | (g << 16) | (b << 8) | 0xFF;
    }
  }
  Texture& sheet = scene->sheet;
  sheet.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STREAMING,
                                    kSheetSize, kSheetSize);
  if (sheet.texture == nullptr) {
    printf("Sheet texture failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetTextureBlendMode(sheet.texture, SDL_BLENDMODE_BLEND);
  SDL_UpdateTexture(sheet.texture, nullptr, scene->sheetPixels.data(), kSheetSize * 4);
  sheet.width = kSheetSize;
  sheet.height = kSheetSize;
  sheet.pixelPitch = kSheetSize;
  sheet.pixelCount = kSheetSize * kSheetSize;
  sheet.pixels = scene->sheetPixels.data();
  return true;
}

void TearDownScene() {
  if (scene != nullptr) {
    scene->distort.Free();
    scene->sheet.free();
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    SDL_FreeSurface(scene->target);
    delete scene;
    scene = nullptr;
  }
  SDL_Quit();
}

constexpr float kStretch = 1.25f;

// Corners of a quad of size x size sheet pixels about the surface's centre,
// relative to it, in one of the three forms.
void QuadCorners(int size, int64_t form, Vector2 corners[4]) {
  const float half = static_cast<float>(size) / 2 * (form == 2 ? kStretch : 1.0f);
  const float c = form == 1 ? std::cos(kTurn) : 1.0f;
  const float s = form == 1 ? std::sin(kTurn) : 0.0f;
  const float dx[4] = {-half, half, half, -half};
  const float dy[4] = {-half, -half, half, half};
  for (int i = 0; i < 4; ++i) {
    corners[i] = Vector2(dx[i] * c - dy[i] * s, dx[i] * s + dy[i] * c);
  }
}

// One quad of the benchmarks: its source rectangle at the sheet's top-left
// and its corners relative to the surface's centre.
struct Quad {
  Quad(int size, int64_t form) : size(size), form(form), source{0, 0, size, size} {
    QuadCorners(size, form, corners);
  }
  // Megapixels of quad area (on the surface) per second.
  void CountPixels(benchmark::State& state) const {
    const double side = static_cast<double>(size) * (form == 2 ? kStretch : 1.0);
    state.counters["Mpix"] = benchmark::Counter(
        side * side * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  }

  int size;
  int64_t form;
  SDL_Rect source;
  Vector2 corners[4];
};

void Fill(SpriteDistort& distort, const Quad& q) {
  const Vector2* p = q.corners;
  distort.TransformedDraw(q.source, p[0], p[1], p[2], p[3], 1.0f, 0);
}

void BatchesOf(benchmark::State& state, const Quad& q) {
  SpriteDistort& distort = scene->distort;
  for (auto _ : state) {
    distort.Begin(&scene->sheet);
    Fill(distort, q);
    distort.End(512, 384);
    SDL_RenderFlush(renderer);
  }
  q.CountPixels(state);
}

void BM_DistortFill(benchmark::State& state) {
  const Quad q(static_cast<int>(state.range(0)), state.range(1));
  SpriteDistort& distort = scene->distort;
  distort.Init(SCREEN_WIDTH, SCREEN_HEIGHT, nullptr);
  distort.Begin(&scene->sheet);
  for (auto _ : state) {
    Fill(distort, q);
    benchmark::DoNotOptimize(internal::StateOf(distort).pixelBuffer[384 * SCREEN_WIDTH + 512]);
  }
  distort.End(512, 384);
  q.CountPixels(state);
}

void BM_DistortBatch(benchmark::State& state) {
  scene->distort.Init(SCREEN_WIDTH, SCREEN_HEIGHT, nullptr);
  BatchesOf(state, Quad(static_cast<int>(state.range(0)), state.range(1)));
}

void BM_SdlGeometry(benchmark::State& state) {
  const Quad q(static_cast<int>(state.range(0)), state.range(1));
  const float uv = static_cast<float>(q.size) / kSheetSize;
  const float u[4] = {0, uv, uv, 0};
  const float v[4] = {0, 0, uv, uv};
  SDL_Vertex vertices[4];
  for (int i = 0; i < 4; ++i) {
    vertices[i].position = {q.corners[i].x + 512, q.corners[i].y + 384};
    vertices[i].color = {255, 255, 255, 255};
    vertices[i].tex_coord = {u[i], v[i]};
  }
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  for (auto _ : state) {
    SDL_RenderGeometry(renderer, scene->sheet.texture, vertices, 4, indices, 6);
    SDL_RenderFlush(renderer);
  }
  q.CountPixels(state);
}

void BM_SmallQuadBatch(benchmark::State& state) {
  const int surface = static_cast<int>(state.range(0));
  scene->distort.Init(surface, surface * 3 / 4, nullptr);
  BatchesOf(state, Quad(20, 1));
}

// The fill alone of a batch of the turned 512 quad on N threads: the draws
// and the bands' clear and fill, without the upload and the copy (which stay
// on the calling thread), so that the bands' scaling shows by itself.
void BM_BandedFill(benchmark::State& state) {
  const Quad q(512, 1);
  SpriteDistort& distort = scene->distort;
  distort.Init(SCREEN_WIDTH, SCREEN_HEIGHT, nullptr);
  distort.SetThreads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    distort.Begin(&scene->sheet);
    Fill(distort, q);
    internal::StateOf(distort).FinishFill();
    state.PauseTiming();
    distort.End(512, 384);
    state.ResumeTiming();
  }
  distort.SetThreads(1);
  q.CountPixels(state);
}

void QuadArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"size", "form"});
  for (int size : {20, 128, 512}) {
    for (int form : {0, 1, 2}) {
      b->Args({size, form});
    }
  }
}

BENCHMARK(BM_DistortFill)->Apply(QuadArguments);
BENCHMARK(BM_DistortBatch)->Apply(QuadArguments);
BENCHMARK(BM_SdlGeometry)->Apply(QuadArguments);
BENCHMARK(BM_SmallQuadBatch)->ArgName("surface")->Arg(1024)->Arg(64);
BENCHMARK(BM_BandedFill)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8);

// Prints the usual table, keeps each run's pixel rate, and ends with the
// rates as ratios to the baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the benchmark, else its one run.
    for (const Run& run : runs) {
      const auto rate = run.counters.find("Mpix");
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (rate != run.counters.end() && (run.run_type == Run::RT_Iteration || median)) {
        if (rates.count(run.run_name.str()) == 0) {
          order.push_back(run.run_name.str());
        }
        rates[run.run_name.str()] = rate->second.value;
      }
    }
  }

  void PrintRatios() const {
    printf("\nPixel rate as a ratio to SDL_RenderGeometry (same quad, same run):\n");
    printf("%-24s %10s %10s %10s\n", "quad", "SDL Mpix/s", "fill", "batch");
    for (const std::string& name : order) {
      const std::string prefix = "BM_SdlGeometry/";
      const double baseline = rates.at(name);
      if (name.compare(0, prefix.size(), prefix) != 0 || baseline <= 0) {
        continue;
      }
      const std::string quad = name.substr(prefix.size());
      const auto fill = rates.find("BM_DistortFill/" + quad);
      const auto batch = rates.find("BM_DistortBatch/" + quad);
      if (fill == rates.end() || batch == rates.end()) {
        continue;
      }
      printf("%-24s %10.1f %9.2fx %9.2fx\n", quad.c_str(), baseline, fill->second / baseline,
             batch->second / baseline);
    }
    const auto large = rates.find("BM_SmallQuadBatch/surface:1024");
    const auto small = rates.find("BM_SmallQuadBatch/surface:64");
    if (large != rates.end() && small != rates.end() && small->second > 0) {
      printf("20 x 20 batch on 1024 x 768 vs 64 x 48 surface: %.2fx the rate\n",
             large->second / small->second);
    }
    const auto one = rates.find("BM_BandedFill/threads:1");
    if (one != rates.end() && one->second > 0) {
      for (int threads : {2, 4, 8}) {
        const auto more = rates.find("BM_BandedFill/threads:" + std::to_string(threads));
        if (more != rates.end()) {
          printf("turned 512 quad's fill on %d threads: %.2fx the rate on one\n", threads,
                 more->second / one->second);
        }
      }
    }
  }

 private:
  std::map<std::string, double> rates;
  std::vector<std::string> order;  // names as first reported
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (!SetUpScene()) {
    TearDownScene();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  TearDownScene();
  benchmark::Shutdown();
  return 0;
}
