// What one part drawn as a rotated rectangle costs on SDL's software
// renderer, as it is and stretched far past the target, on the demo's
// 1024 x 768 screen:
//   BM_PartAsIs        a 40 x 60 part turned by 13.7 degrees: SDL's own copy,
//                      the baseline;
//   BM_PartScaled400   the part 400 times larger (16000 x 24000), turned;
//   BM_PartScaled1e7   the part ten million times taller, turned by 0.06351
//                      degrees (it took 6 GB and seconds before such copies
//                      were bounded by the target);
//   BM_PartFarAway     the scaled part wholly outside the target.
// Each is one copy, in microseconds; bench/README.md gives the ratios.
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kivmotion/core/Globals.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "kivmotion/render/Texture.h"

using namespace kivmotion;

namespace {

struct Scene {
  HeadlessRenderer* headless = nullptr;
  Texture sheet;
};
Scene* scene = nullptr;

// A 64 x 64 sheet of distinct opaque texels, written once and loaded as the
// run-time loads sheets.
bool SetUpScene() {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    printf("SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  scene = new Scene;
  scene->headless = new HeadlessRenderer(1024, 768);
  if (!scene->headless->ready()) {
    printf("no software renderer: %s\n", SDL_GetError());
    return false;
  }
  SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA8888);
  for (int y = 0; y < 64; ++y) {
    auto* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels->pixels) + y * pixels->pitch);
    for (int x = 0; x < 64; ++x) {
      row[x] = static_cast<uint32_t>(x * 4 + 2) << 24 | static_cast<uint32_t>(y * 4 + 2) << 16 |
               static_cast<uint32_t>((x * 7 + y * 3) % 256) << 8 | 0xFF;
    }
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / "kivmotion-huge-part-sheet.png").string();
  const bool saved = IMG_SavePNG(pixels, path.c_str()) == 0;
  SDL_FreeSurface(pixels);
  const bool loaded = saved && scene->sheet.loadFromFile(path);
  std::remove(path.c_str());
  return loaded;
}

void DrawCopies(benchmark::State& state, const SDL_Rect& destination, double angle,
                const SDL_Point& centre) {
  if (scene == nullptr && !SetUpScene()) {
    state.SkipWithError("no scene");
    return;
  }
  const SDL_Rect source = {8, 4, 40, 60};
  for (auto _ : state) {
    scene->sheet.renderRotatedTo(&destination, angle, &source, &centre, SDL_FLIP_NONE);
    SDL_RenderFlush(renderer);
  }
}

void BM_PartAsIs(benchmark::State& state) { DrawCopies(state, {490, 350, 40, 60}, 13.7, {20, 30}); }

void BM_PartScaled400(benchmark::State& state) {
  DrawCopies(state, {512 - 8000, 384 - 12000, 16000, 24000}, 13.7, {8000, 12000});
}

void BM_PartScaled1e7(benchmark::State& state) {
  DrawCopies(state, {492, 384 - 300000000, 40, 600000000}, 0.06351, {20, 300000000});
}

void BM_PartFarAway(benchmark::State& state) {
  DrawCopies(state, {400000, 400000, 16000, 24000}, 13.7, {8000, 12000});
}

}  // namespace

BENCHMARK(BM_PartAsIs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartScaled400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartScaled1e7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartFarAway)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
