// A crowd of the demo's character walking at different speeds and facings,
// drawn into a 1024 x 768 render target, in three forms:
//   rectangles      every part through SDL's rotated copy (what Init sets up);
//   quads_software  the opaque parts as quads filled by SpriteDistort on the
//                   CPU and uploaded at each batch's End;
//   quads_geometry  the same quads sent as triangles with SDL_RenderGeometry.
// for 20, 200 and 1000 players, on two renderers:
//   software     SDL's software renderer over an SDL_Surface;
//   accelerated  a window's accelerated renderer (under Xvfb: OpenGL on
//                Mesa's llvmpipe), skipped with a message when there is none.
//
// One iteration is one frame: clear the target, draw every player, and read
// one pixel back so that the renderer has finished the frame. The players'
// updates run between frames, outside the timing. The table at the end gives
// each form's frame time as a ratio to the rectangle form on the same
// renderer with the same players, measured in the same run.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"

using namespace kivmotion;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kMostPlayers = 1000;
const int kCrowds[] = {20, 200, kMostPlayers};

enum Form { Rectangles, QuadsSoftware, QuadsGeometry };
const char* const kFormNames[] = {"rectangles", "quads_software", "quads_geometry"};

// One walker: where it is, which way it goes and how fast.
struct Walker {
  std::unique_ptr<KivPlayer> player;
  float step = 0;  // pixels per frame, signed
};

// Everything one renderer draws with. The motion's sheet texture belongs to
// the renderer, so each stage loads its own.
struct Stage {
  std::string name;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* stageRenderer = nullptr;
  Texture target;
  KivMotion motion;
  SpriteDistort distort;
  std::vector<Walker> walkers;

  ~Stage() {
    walkers.clear();
    renderer = stageRenderer;
    motion.Reset();
    distort.Free();
    target.free();
    renderer = nullptr;
    if (stageRenderer != nullptr) SDL_DestroyRenderer(stageRenderer);
    if (surface != nullptr) SDL_FreeSurface(surface);
    if (window != nullptr) SDL_DestroyWindow(window);
  }
};

// Loads the demo's character on the stage's renderer and sets up the walkers,
// spread over the target and over the walk cycle, half of them facing left.
bool FillStage(Stage& stage) {
  renderer = stage.stageRenderer;
  if (!stage.target.createBlank(kWidth, kHeight, SDL_TEXTUREACCESS_TARGET)) {
    return false;
  }
  Vector2 rescale(0.86f, 0.86f);
  stage.motion.ScaleToScreen(rescale, kWidth, kHeight);
  if (!stage.motion.Load_TXT(animationsFolder + "KivBreath1.txt", rescale)) {
    return false;
  }
  stage.distort.Init(kWidth, kHeight, nullptr);
  std::mt19937 random(20240611u);
  auto uniform = [&random](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
  };
  for (int i = 0; i < kMostPlayers; ++i) {
    Walker w;
    const Vector2 at(uniform(60, kWidth - 60), uniform(160, kHeight - 10));
    w.player = std::make_unique<KivPlayer>("KivSheet", at, &stage.motion, &stage.distort);
    w.player->playSpeed = uniform(0.6f, 1.6f);
    const bool right = (random() & 1) != 0;
    w.step = (right ? 1.0f : -1.0f) * 3.3f * rescale.x * w.player->playSpeed;
    if (!w.player->PlayAnimation("walk", right)) {
      return false;
    }
    for (int frames = static_cast<int>(random() % 60); frames > 0; --frames) {
      w.player->Update();
    }
    stage.walkers.push_back(std::move(w));
  }
  return true;
}

// One frame of walking: turn at the edges, step, update.
void WalkOn(Walker& w) {
  KivPlayer& p = *w.player;
  if ((w.step > 0 && p.position.x > kWidth - 40) || (w.step < 0 && p.position.x < 40)) {
    w.step = -w.step;
    p.flip = w.step > 0;
  }
  p.position.x += w.step;
  p.Update();
}

void SetForm(Stage& stage, Form form) {
  for (KivAnimation& animation : stage.motion.animations) {
    animation.simpleDraw = form == Rectangles;
  }
  stage.distort.SetPath(form == QuadsGeometry ? SpriteDistort::Path::Geometry
                                              : SpriteDistort::Path::Software);
}

void Crowd(benchmark::State& state, Stage* stage, int players, Form form) {
  renderer = stage->stageRenderer;
  SetForm(*stage, form);
  const SDL_Rect onePixel = {kWidth / 2, kHeight / 2, 1, 1};
  uint32_t pixel = 0;
  for (auto _ : state) {
    for (int i = 0; i < players; ++i) {
      WalkOn(stage->walkers[static_cast<size_t>(i)]);
    }
    const auto start = std::chrono::steady_clock::now();
    stage->target.setAsRenderTarget();
    SDL_SetRenderDrawColor(renderer, 40, 60, 90, 255);
    SDL_RenderClear(renderer);
    for (int i = 0; i < players; ++i) {
      stage->walkers[static_cast<size_t>(i)].player->Draw();
    }
    SDL_RenderReadPixels(renderer, &onePixel, SDL_PIXELFORMAT_RGBA8888, &pixel, 4);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
  benchmark::DoNotOptimize(pixel);
  SDL_SetRenderTarget(renderer, nullptr);
  SetForm(*stage, Rectangles);
}

std::unique_ptr<Stage> SoftwareStage() {
  auto stage = std::make_unique<Stage>();
  stage->name = "software";
  stage->surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA8888);
  if (stage->surface != nullptr) {
    stage->stageRenderer = SDL_CreateSoftwareRenderer(stage->surface);
  }
  if (stage->stageRenderer == nullptr || !FillStage(*stage)) {
    printf("software renderer: could not be set up (%s)\n", SDL_GetError());
    return nullptr;
  }
  return stage;
}

// The accelerated renderer of a hidden window, or null with the reason
// printed.
std::unique_ptr<Stage> AcceleratedStage(bool haveDisplay) {
  if (!haveDisplay) {
    printf("accelerated renderer: skipped, no display (run under Xvfb to measure it)\n");
    return nullptr;
  }
  auto stage = std::make_unique<Stage>();
  stage->name = "accelerated";
  stage->window = SDL_CreateWindow("crowd benchmark", SDL_WINDOWPOS_UNDEFINED,
                                   SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  if (stage->window != nullptr) {
    stage->stageRenderer = SDL_CreateRenderer(stage->window, -1, SDL_RENDERER_ACCELERATED);
  }
  SDL_RendererInfo info;
  if (stage->stageRenderer == nullptr || SDL_GetRendererInfo(stage->stageRenderer, &info) != 0) {
    printf("accelerated renderer: skipped, none available (%s)\n", SDL_GetError());
    return nullptr;
  }
  if (SpriteDistort::AutoPath(info) != SpriteDistort::Path::Geometry) {
    printf("accelerated renderer: skipped, SDL gave the \"%s\" renderer\n", info.name);
    return nullptr;
  }
  if (!FillStage(*stage)) {
    printf("accelerated renderer: could not be set up (%s)\n", SDL_GetError());
    return nullptr;
  }
  printf("accelerated renderer: SDL's \"%s\"\n", info.name);
  return stage;
}

// Prints the usual table, keeps each run's time per frame, and ends with the
// ratios to the rectangle form.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        // Aggregates carry the same name with a suffix: keep the stem.
        std::string name = run.run_name.str();
        milliseconds[name] = run.GetAdjustedRealTime();
      }
    }
  }

  void PrintRatios(const std::vector<std::string>& stages) const {
    printf("\nDraw time per frame, ms, and its ratio to the rectangle form (same run):\n");
    printf("%-12s %8s %12s %22s %22s\n", "renderer", "players", kFormNames[0], kFormNames[1],
           kFormNames[2]);
    for (const std::string& stage : stages) {
      for (int players : kCrowds) {
        const double* times[3] = {};
        for (int form = 0; form < 3; ++form) {
          const auto found = milliseconds.find(Name(stage, players, static_cast<Form>(form)));
          times[form] = found == milliseconds.end() ? nullptr : &found->second;
        }
        if (times[0] == nullptr || *times[0] <= 0) {
          continue;
        }
        printf("%-12s %8d %12.2f", stage.c_str(), players, *times[0]);
        for (int form = 1; form < 3; ++form) {
          if (times[form] == nullptr) {
            printf(" %22s", "-");
          } else {
            printf(" %12.2f (%6.2fx)", *times[form], *times[form] / *times[0]);
          }
        }
        printf("\n");
      }
    }
  }

  static std::string Name(const std::string& stage, int players, Form form) {
    return "BM_Crowd/" + stage + "/players:" + std::to_string(players) + "/" + kFormNames[form] +
           "/manual_time";
  }

 private:
  std::map<std::string, double> milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (chdir(KIVMOTION_DATA_DIR) != 0) {
    printf("cannot enter %s\n", KIVMOTION_DATA_DIR);
    return 1;
  }
  // A display when there is one (for the accelerated renderer); the software
  // renderer needs none.
  bool haveDisplay = SDL_Init(SDL_INIT_VIDEO) == 0;
  if (!haveDisplay) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      printf("SDL_Init failed: %s\n", SDL_GetError());
      return 1;
    }
  } else if (std::string(SDL_GetCurrentVideoDriver()) == "dummy") {
    haveDisplay = false;
  }
  pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);

  std::vector<std::unique_ptr<Stage>> stages;
  stages.push_back(SoftwareStage());
  stages.push_back(AcceleratedStage(haveDisplay));
  std::vector<std::string> names;
  for (const std::unique_ptr<Stage>& stage : stages) {
    if (stage == nullptr) {
      continue;
    }
    names.push_back(stage->name);
    for (int players : kCrowds) {
      for (int form = 0; form < 3; ++form) {
        const std::string name = "BM_Crowd/" + stage->name + "/players:" + std::to_string(players) +
                                 "/" + kFormNames[form];
        benchmark::RegisterBenchmark(name.c_str(), Crowd, stage.get(), players,
                                     static_cast<Form>(form))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(names);

  stages.clear();
  SDL_FreeFormat(pixelFormat);
  pixelFormat = nullptr;
  SDL_Quit();
  benchmark::Shutdown();
  return 0;
}
