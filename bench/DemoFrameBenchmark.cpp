// The demo's own per-frame work on SDL's software renderer over a 1024 x 768
// surface: keyboard control, the character's update, its draw and the three
// text lines. The baseline, measured in the same run, is one full-screen copy
// of the background on the same renderer (what every frame starts with).
//
// Reported: time per frame, and the share of the demo's 14 ms frame.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "app/Character.h"
#include "app/OnScreenText.h"
#include "app/Screen.h"
#include "app/Timer.h"
#include "kivmotion/core/Globals.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "kivmotion/render/Texture.h"

using namespace kivmotion;

namespace {

struct Scene {
  Scene() {
    if (chdir(KIVMOTION_DATA_DIR) != 0) {
      printf("cannot enter %s\n", KIVMOTION_DATA_DIR);
    }
    background.loadFromFile(imagesFolder + "background.png");
    initCharacterRenderer();
    buildFont();
    ready = setUpCharacter(rescale);
    fpsTimer.start();
  }
  ~Scene() {
    destroyCharacter();
    freeFont();
    background.free();
    freeCharacterRenderer();
  }

  // The 1024 x 768 surface drawn into; first, so that it goes last.
  HeadlessRenderer headless{SCREEN_WIDTH, SCREEN_HEIGHT};
  Texture background;
  Vector2 rescale{0.86f, 0.86f};
  Timer fpsTimer;
  std::stringstream timeText;
  bool ready = false;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

const SDL_Rect kScreen = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

// Baseline: the full-screen background copy that starts every frame.
void BM_BackgroundCopy(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    scene.background.renderTo(&kScreen, nullptr);
  }
}
BENCHMARK(BM_BackgroundCopy)->Unit(benchmark::kMicrosecond);

// The demo's frame work, walking right and left in turn (so that both the
// plain and the mirrored pose are drawn) with the idle pose in between.
void BM_DemoFrameWork(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("the demo's data did not load");
    return;
  }
  std::array<Uint8, SDL_NUM_SCANCODES> keys{};
  long frame = 0;
  for (auto _ : state) {
    const long phase = (frame / 120) % 4;
    keys[SDL_SCANCODE_RIGHT] = phase == 1;
    keys[SDL_SCANCODE_LEFT] = phase == 3;
    controlCharacter(keys.data(), scene.rescale);
    updateCharacter(keys.data());
    updateFrameRateText(scene.fpsTimer, scene.timeText);
    drawCharacter();
    drawText(scene.timeText, SDL_Color{0, 255, 30, 255});
    ++frame;
  }
}
BENCHMARK(BM_DemoFrameWork)->Unit(benchmark::kMicrosecond);

// The parts of the frame work on their own.
void BM_CharacterUpdate(benchmark::State& state) {
  Scene& scene = TheScene();
  std::array<Uint8, SDL_NUM_SCANCODES> keys{};
  for (auto _ : state) {
    controlCharacter(keys.data(), scene.rescale);
    updateCharacter(keys.data());
  }
}
BENCHMARK(BM_CharacterUpdate)->Unit(benchmark::kMicrosecond);

void BM_CharacterDraw(benchmark::State& state) {
  for (auto _ : state) {
    drawCharacter();
  }
}
BENCHMARK(BM_CharacterDraw)->Unit(benchmark::kMicrosecond);

void BM_TextLines(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    updateFrameRateText(scene.fpsTimer, scene.timeText);
    drawText(scene.timeText, SDL_Color{0, 255, 30, 255});
  }
}
BENCHMARK(BM_TextLines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
