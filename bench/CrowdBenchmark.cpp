// A crowd of the demo's character walking at different speeds and facings,
// drawn into a 1024 x 768 render target, in these forms:
//   rectangles        KivPlayer, every part through SDL's rotated copy (what
//                     Init sets up);
//   quads_software    KivPlayer, the opaque parts as quads filled by
//                     SpriteDistort on the CPU and uploaded at each batch's End;
//   quads_software_8threads  the same with the fill on 8 threads;
//   quads_geometry    KivPlayer, the same quads sent as triangles with
//                     SDL_RenderGeometry;
//   actors            an Actor per walker, each drawn with its own
//                     SDL_RenderGeometry call (Actor::Draw);
//   actors_drawlist   the same actors added to one DrawList and submitted:
//                     one call per frame;
//   prebuilt          the limit: the same frame's triangles, built before the
//                     timing, in one SDL_RenderGeometry call.
// for 20, 200 and 1000 players, on two renderers:
//   software     SDL's software renderer over an SDL_Surface;
//   accelerated  a window's accelerated renderer (under Xvfb: OpenGL on
//                Mesa's llvmpipe), skipped with a message when there is none.
//
// One iteration is one frame: clear the target, draw every player, and read
// one pixel back so that the renderer has finished the frame. The players'
// updates run between frames, outside the timing. The table at the end gives
// each form's frame time as a ratio to the rectangle form on the same
// renderer with the same players, measured in the same run, and the draw
// list's against the prebuilt call and the threaded fill's against one
// thread's.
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
#include "kivmotion/playback/Actor.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/DrawList.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"

using namespace kivmotion;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kMostPlayers = 1000;
const int kCrowds[] = {20, 200, kMostPlayers};

enum Form {
  Rectangles,
  QuadsSoftware,
  QuadsSoftwareThreads,
  QuadsGeometry,
  Actors,
  ActorsDrawList,
  Prebuilt,
  kForms
};
const char* const kFormNames[] = {"rectangles",     "quads_software", "quads_software_8threads",
                                  "quads_geometry", "actors",         "actors_drawlist",
                                  "prebuilt"};
// Threads of the threaded software form.
constexpr int kFillThreads = 8;

// One walker: where it is, which way it goes and how fast; its actor walks
// along with the player, at the same place and speed.
struct Walker {
  std::unique_ptr<KivPlayer> player;
  std::unique_ptr<Actor> actor;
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
  DrawList list;
  // The prebuilt form's frame.
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;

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
    w.actor = std::make_unique<Actor>(stage.motion, "KivSheet");
    if (!w.actor->Play("walk", PlayOptions{0, 0, w.player->playSpeed})) {
      return false;
    }
    w.actor->options.flip = w.player->flip;
    w.actor->options.position = at;
    for (int frames = static_cast<int>(random() % 60); frames > 0; --frames) {
      w.player->Update();
      w.actor->Update(1000.0f / 60.0f);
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
  w.actor->options.flip = p.flip;
  w.actor->options.position = p.position;
  w.actor->Update(1000.0f / 60.0f);
}

void SetForm(Stage& stage, Form form) {
  for (KivAnimation& animation : stage.motion.animations) {
    animation.simpleDraw = form == Rectangles;
  }
  stage.distort.SetPath(form == QuadsGeometry ? SpriteDistort::Path::Geometry
                                              : SpriteDistort::Path::Software);
  stage.distort.SetThreads(form == QuadsSoftwareThreads ? kFillThreads : 1);
}

void Crowd(benchmark::State& state, Stage* stage, int players, Form form) {
  renderer = stage->stageRenderer;
  SetForm(*stage, form);
  const SDL_Rect onePixel = {kWidth / 2, kHeight / 2, 1, 1};
  uint32_t pixel = 0;
  SDL_Texture* sheet = stage->motion.sheet.texture;
  double calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < players; ++i) {
      WalkOn(stage->walkers[static_cast<size_t>(i)]);
    }
    if (form == Prebuilt) {
      stage->vertices.clear();
      stage->indices.clear();
      for (int i = 0; i < players; ++i) {
        stage->walkers[static_cast<size_t>(i)].actor->AppendGeometry(stage->vertices,
                                                                     stage->indices);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    stage->target.setAsRenderTarget();
    SDL_SetRenderDrawColor(renderer, 40, 60, 90, 255);
    SDL_RenderClear(renderer);
    switch (form) {
      case Actors:
        for (int i = 0; i < players; ++i) {
          stage->walkers[static_cast<size_t>(i)].actor->Draw();
        }
        calls += players;
        break;
      case ActorsDrawList:
        for (int i = 0; i < players; ++i) {
          stage->walkers[static_cast<size_t>(i)].actor->Draw(stage->list);
        }
        stage->list.Submit();
        calls += stage->list.Calls();
        break;
      case Prebuilt:
        // The sheet is left unmodulated by the rectangle forms' parts, as
        // the others set it for their calls.
        SDL_SetTextureAlphaMod(sheet, 255);
        SDL_RenderGeometry(renderer, sheet, stage->vertices.data(),
                           static_cast<int>(stage->vertices.size()), stage->indices.data(),
                           static_cast<int>(stage->indices.size()));
        calls += 1;
        break;
      default:
        for (int i = 0; i < players; ++i) {
          stage->walkers[static_cast<size_t>(i)].player->Draw();
        }
        break;
    }
    SDL_RenderReadPixels(renderer, &onePixel, SDL_PIXELFORMAT_RGBA8888, &pixel, 4);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
  }
  benchmark::DoNotOptimize(pixel);
  if (form == Actors || form == ActorsDrawList || form == Prebuilt) {
    state.counters["calls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
  }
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
    printf("%-12s %8s %12s", "renderer", "players", kFormNames[0]);
    for (int form = 1; form < kForms; ++form) {
      printf(" %24s", kFormNames[form]);
    }
    printf("\n");
    for (const std::string& stage : stages) {
      for (int players : kCrowds) {
        const double* times[kForms] = {};
        for (int form = 0; form < kForms; ++form) {
          const auto found = milliseconds.find(Name(stage, players, static_cast<Form>(form)));
          times[form] = found == milliseconds.end() ? nullptr : &found->second;
        }
        if (times[0] == nullptr || *times[0] <= 0) {
          continue;
        }
        printf("%-12s %8d %12.2f", stage.c_str(), players, *times[0]);
        for (int form = 1; form < kForms; ++form) {
          if (times[form] == nullptr) {
            printf(" %24s", "-");
          } else {
            printf(" %14.2f (%6.2fx)", *times[form], *times[form] / *times[0]);
          }
        }
        printf("\n");
      }
    }
    printf(
        "\nThe draw list against the prebuilt single call, and 8 fill threads against 1 (same "
        "run):\n");
    printf("%-12s %8s %24s %24s\n", "renderer", "players", "actors_drawlist/prebuilt",
           "8threads/1thread");
    for (const std::string& stage : stages) {
      for (int players : kCrowds) {
        const auto time = [&](Form form) {
          const auto found = milliseconds.find(Name(stage, players, form));
          return found == milliseconds.end() ? 0.0 : found->second;
        };
        const double list = time(ActorsDrawList);
        const double prebuilt = time(Prebuilt);
        const double one = time(QuadsSoftware);
        const double eight = time(QuadsSoftwareThreads);
        printf("%-12s %8d", stage.c_str(), players);
        if (list > 0 && prebuilt > 0) {
          printf(" %23.2fx", list / prebuilt);
        } else {
          printf(" %24s", "-");
        }
        if (one > 0 && eight > 0) {
          printf(" %23.2fx", eight / one);
        } else {
          printf(" %24s", "-");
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
      for (int form = 0; form < kForms; ++form) {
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
