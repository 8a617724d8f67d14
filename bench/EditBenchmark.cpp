// Benchmarks of kivmotion edit on the demo's file.
//
//   BM_ShowFrame      baseline: what the editing window does for a frame it
//                     shows: replay the walk to frame 30 and draw the pose on
//                     SDL's software renderer at the demo's screen size.
//   BM_EditAndShow    one step of a drag that turns the far upper arm (with
//                     its forearm and hand) at key 3 of the walk, merged into
//                     the step as a drag is, then what the window does after
//                     an edit: bind the player again, measure the play, replay
//                     to frame 30 and draw. Counters: ms per edit and
//                     x_frame, its time over BM_ShowFrame's, measured in turn
//                     within each iteration.
//   BM_UndoMemory     1000 steps of history, each turning the torso (which
//                     carries every other part of the rig) at one of the
//                     walk's keys: heap_MB is the growth of the heap in use
//                     (glibc's mallinfo2), history_MB what the history counts
//                     it holds, model_MB the loaded model's tables.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <string>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "tools/kivmotion/cli/SubCommand.h"
#include "tools/kivmotion/edit/EditDocument.h"
#include "tools/kivmotion/edit/Edits.h"
#include "tools/kivmotion/stage/Playhead.h"

using namespace kivmotion;

namespace {

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;
constexpr int kFrame = 30;

struct Scene {
  // First, so that the renderer outlives the textures below.
  HeadlessRenderer headless{SCREEN_WIDTH, SCREEN_HEIGHT};
  SpriteDistort distort;
  KivMotion motion;
  Playhead playhead;
  int32_t walk = -1;
  int32_t arm = -1;
  int32_t torso = -1;

  Scene() {
    distort.Init(SCREEN_WIDTH, SCREEN_HEIGHT, nullptr);
    LoadOptions options;
    options.file = std::string(KIVMOTION_DATA_DIR) + "/Animations/KivBreath1.txt";
    options.images = std::string(KIVMOTION_DATA_DIR) + "/Images/";
    std::string problem;
    if (!LoadMotion(motion, options, problem)) {
      fprintf(stderr, "edit_benchmark: %s\n", problem.c_str());
      return;
    }
    walk = FindAnimation(motion, "KivSheetwalk", problem);
    arm = FindPart(motion, RigOf(motion, walk), "upper_arm_far", problem);
    torso = FindPart(motion, RigOf(motion, walk), "torso", problem);
    playhead.Bind(&motion, &distort, Vector2(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2));
    playhead.Select("KivSheet", walk, kFrame);
  }
  ~Scene() {
    playhead = Playhead();
    motion.Reset();
    distort.Free();
  }
  bool Ready() const { return walk >= 0 && arm >= 0 && torso >= 0; }

  void Show() {
    playhead.Seek(kFrame);
    SDL_SetRenderDrawColor(renderer, 150, 150, 150, 255);
    SDL_RenderClear(renderer);
    playhead.player.Draw();
  }
  void AfterEdit() {
    playhead.Bind(&motion, &distort, Vector2(SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2));
    playhead.Select("KivSheet", walk, kFrame);
    SDL_SetRenderDrawColor(renderer, 150, 150, 150, 255);
    SDL_RenderClear(renderer);
    playhead.player.Draw();
  }
};

void BM_ShowFrame(benchmark::State& state) {
  Scene scene;
  if (!scene.Ready()) {
    state.SkipWithError("the demo's file did not load");
    return;
  }
  for (auto _ : state) {
    scene.Show();
  }
}
BENCHMARK(BM_ShowFrame)->Unit(benchmark::kMillisecond);

void BM_EditAndShow(benchmark::State& state) {
  Scene scene;
  if (!scene.Ready()) {
    state.SkipWithError("the demo's file did not load");
    return;
  }
  EditDocument document(scene.motion);
  std::chrono::duration<double> editing{0};
  std::chrono::duration<double> showing{0};
  float turn = 0.01f;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string problem;
    // Back and forth, so that the arm stays near its pose.
    turn = -turn;
    document.Apply(MakeRotate(scene.motion, scene.walk, 3, scene.arm, turn, false, problem),
                   problem, true);
    scene.AfterEdit();
    const auto edited = std::chrono::steady_clock::now();
    state.PauseTiming();
    const auto plainStart = std::chrono::steady_clock::now();
    scene.Show();
    showing += std::chrono::steady_clock::now() - plainStart;
    state.ResumeTiming();
    editing += edited - start;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ms_per_edit"] = 1e3 * editing.count() / iterations;
  state.counters["x_frame"] = editing.count() / showing.count();
}
BENCHMARK(BM_EditAndShow)->Unit(benchmark::kMillisecond);

void BM_UndoMemory(benchmark::State& state) {
  Scene scene;
  if (!scene.Ready()) {
    state.SkipWithError("the demo's file did not load");
    return;
  }
  const int32_t keys = scene.motion.animations[static_cast<size_t>(scene.walk)].keyCount;
  double heap = 0;
  double history = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto document = std::make_unique<EditDocument>(scene.motion);
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    for (int step = 0; step < 1000; ++step) {
      std::string problem;
      document->Apply(
          MakeRotate(scene.motion, scene.walk, step % keys, scene.torso, 0.001f, false, problem),
          problem);
    }
    state.PauseTiming();
    heap = static_cast<double>(mallinfo2().uordblks - before);
    history = static_cast<double>(document->HistoryBytes());
    while (document->Undo()) {
    }
    document.reset();
    state.ResumeTiming();
  }
  state.counters["heap_MB"] = heap / 1e6;
  state.counters["history_MB"] = history / 1e6;
  state.counters["model_MB"] = static_cast<double>(scene.motion.LoadBytes()) / 1e6;
}
BENCHMARK(BM_UndoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
