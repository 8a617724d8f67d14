// Benchmarks of KivPlayer.
//
//   BM_Update/N        N players of a 20-part rig, one Update each; the
//                      counter per_slot is the time per slot per update.
//   BM_CopyKeys/N      baseline: the same slots copying their first key into
//                      the pose, without interpolation, mirroring or turning.
//   BM_Draw/100        Draw of 100 players (rectangles, as the demo draws)
//                      on SDL's software renderer; the counter
//                      x_render_copy_ex is its time over the baseline's,
//                      measured in turn within each iteration.
//   BM_RenderCopyEx/100 baseline: SDL_SetTextureAlphaMod and SDL_RenderCopyEx
//                      of exactly the rectangles BM_Draw draws.
//
// The counter allocations counts operator new calls inside the timed loop;
// it must read 0.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRig.h"
#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "tests/support/AllocationCounter.h"

using namespace kivmotion;

namespace {

// The demo's screen size, which these figures are measured at.
constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;
using bench::kRigParts;
constexpr int kKeys = 8;
const std::string kPrefix = "Bench";

// ---------------------------------------------------------------------------
// Set-up: a software renderer over a surface and a 20-part rig
// ---------------------------------------------------------------------------

struct Scene {
  // First, so that the renderer outlives the textures below.
  HeadlessRenderer headless{SCREEN_WIDTH, SCREEN_HEIGHT};
  SpriteDistort distort;
  KivMotion motion;

  Scene() {
    distort.Init(SCREEN_WIDTH, SCREEN_HEIGHT, nullptr);
    bench::LoadRigSheet(motion);
    BuildRig();
  }
  ~Scene() {
    motion.Reset();
    distort.Free();
  }

  // One looping animation of 20 slots over 8 keys: slots 0 to 9 opaque and
  // turning (quads once simpleDraw is cleared), slots 10 to 19 at 0.6 opacity
  // (always rectangles).
  void BuildRig() {
    bench::AddRigParts(motion);
    KivAnimation animation;
    animation.name = "walk";
    animation.keyCount = kKeys;
    animation.looping = true;
    animation.endPart = kRigParts;
    for (int k = 0; k < kKeys; ++k) {
      animation.keyTimes.push_back(k * 125);
    }
    animation.keys.resize(kRigParts);
    for (int slot = 0; slot < kRigParts; ++slot) {
      for (int k = 0; k < kKeys; ++k) {
        Key key;
        key.part = slot;
        key.order = kRigParts - 1 - slot;
        key.active = true;
        key.alpha = 1.0f;
        key.scale = Vector2(1.0f + 0.05f * static_cast<float>(k % 3), 1.0f);
        key.rotation = 0.2f * static_cast<float>((k + slot) % 5) - 0.4f;
        key.position = Vector2(static_cast<float>(slot * 3 - 30), static_cast<float>(k - slot));
        key.vertexOffsets[1] = Vector2(static_cast<float>(k % 2), 0);
        animation.keys[static_cast<size_t>(slot)].push_back(key);
      }
    }
    motion.animations.push_back(animation);
    motion.dictionary[kPrefix + "walk"] = 0;
    motion.part_count = kRigParts;
    motion.max_rig_parts = kRigParts;
    motion.total_animations = 1;
  }

  // Which slots take the quad form: none (the demo's case, every animation
  // marked for rectangles), the ten opaque ones, or all twenty.
  enum Form { kRectangles, kMixed, kQuads };

  // Players spread over the screen and in time, every other one mirrored.
  std::vector<std::unique_ptr<KivPlayer>> MakePlayers(int count, Form form) {
    std::vector<std::unique_ptr<KivPlayer>> players;
    for (int i = 0; i < count; ++i) {
      const Vector2 at(static_cast<float>(64 + (i * 97) % 896),
                       static_cast<float>(64 + (i * 53) % 640));
      players.push_back(std::make_unique<KivPlayer>(kPrefix, at, &motion, &distort));
      players.back()->PlayAnimation("walk", i % 2 == 1);
      for (int step = 0; step < i % 60; ++step) {
        players.back()->Update();
      }
    }
    KivAnimation& animation = motion.animations[0];
    animation.simpleDraw = form == kRectangles;
    for (int slot = 10; slot < kRigParts; ++slot) {
      for (Key& key : animation.keys[static_cast<size_t>(slot)]) {
        key.alpha = form == kQuads ? 1.0f : 0.6f;
      }
    }
    return players;
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void CountAllocations(benchmark::State& state, long before) {
  state.counters["allocations"] = static_cast<double>(allocationCount - before);
}

void SetPerSlot(benchmark::State& state, int players) {
  state.counters["per_slot"] = benchmark::Counter(
      static_cast<double>(players * kRigParts),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------------------
// Update
// ---------------------------------------------------------------------------

// Arguments: players, and the Scene::Form of the slots.
void BM_Update(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto players = TheScene().MakePlayers(count, static_cast<Scene::Form>(state.range(1)));
  const long before = allocationCount;
  for (auto _ : state) {
    for (auto& player : players) {
      player->Update();
    }
    benchmark::ClobberMemory();
  }
  CountAllocations(state, before);
  SetPerSlot(state, count);
}
BENCHMARK(BM_Update)->ArgsProduct({{1, 100, 10000},
                                   {Scene::kRectangles, Scene::kMixed, Scene::kQuads}});

// The floor of a pose update: read each slot's key and write its record.
void BM_CopyKeys(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto players = TheScene().MakePlayers(count, Scene::kMixed);
  const KivAnimation& animation = TheScene().motion.animations[0];
  for (auto _ : state) {
    for (auto& player : players) {
      for (int i = 0; i < player->slotCount; ++i) {
        const Key& key = animation.keys[static_cast<size_t>(i)][static_cast<size_t>(player->key1)];
        Final& f = player->finals[static_cast<size_t>(i)];
        f.order = key.order;
        f.hidden = !key.active;
        f.part = key.part;
        f.alpha = key.alpha;
        f.position = key.position;
        f.scale = key.scale;
        f.rotation = key.rotation;
      }
    }
    benchmark::ClobberMemory();
  }
  SetPerSlot(state, count);
}
BENCHMARK(BM_CopyKeys)->Arg(1)->Arg(100)->Arg(10000);

// ---------------------------------------------------------------------------
// Draw
// ---------------------------------------------------------------------------

// One rectangle of a pose as SDL draws it.
struct Copy {
  Uint8 alpha;
  SDL_Rect dest;
  double angle;
  SDL_Rect clip;
  SDL_Point center;
  SDL_RendererFlip flip;
};

// The rectangles the players' Draw makes, worked out in advance.
std::vector<Copy> CopiesOf(const std::vector<std::unique_ptr<KivPlayer>>& players) {
  const KivMotion& motion = TheScene().motion;
  std::vector<Copy> copies;
  for (const auto& player : players) {
    for (int i = 0; i < player->slotCount; ++i) {
      const Final& f =
          player->finals[static_cast<size_t>(player->finals[static_cast<size_t>(i)].order)];
      if (f.hidden) {
        continue;
      }
      const SpritePart& part = motion.parts[static_cast<size_t>(f.part)];
      const Vector2 pos = f.position + player->position;
      copies.push_back(Copy{static_cast<Uint8>(static_cast<int>(f.alpha * 255.0f)),
                            SDL_Rect{static_cast<int>(pos.x), static_cast<int>(pos.y),
                                     static_cast<int>(part.size.x * f.scale.x),
                                     static_cast<int>(part.size.y * f.scale.y)},
                            static_cast<double>(f.rotation * 57.29578f), part.rect,
                            SDL_Point{static_cast<int>(f.center.x), static_cast<int>(f.center.y)},
                            player->flip ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE});
    }
  }
  return copies;
}

void RenderCopies(const std::vector<Copy>& copies) {
  SDL_Texture* sheet = TheScene().motion.sheet.texture;
  for (const Copy& c : copies) {
    SDL_SetTextureAlphaMod(sheet, c.alpha);
    SDL_RenderCopyEx(renderer, sheet, &c.clip, &c.dest, c.angle, &c.center, c.flip);
  }
}

// Posed players, every slot a rectangle, as in the demo.
std::vector<std::unique_ptr<KivPlayer>> PosedPlayers(int count) {
  auto players = TheScene().MakePlayers(count, Scene::kRectangles);
  for (auto& player : players) {
    player->Update();
  }
  return players;
}

// Each iteration also draws the same rectangles straight through SDL, outside
// the benchmark's timing, so that x_render_copy_ex compares passes made in
// turn under the same load of the machine.
void BM_Draw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int count = static_cast<int>(state.range(0));
  auto players = PosedPlayers(count);
  const std::vector<Copy> copies = CopiesOf(players);
  Clock::duration drawing{};
  Clock::duration baseline{};
  long allocations = 0;
  for (auto _ : state) {
    const long before = allocationCount;
    const Clock::time_point start = Clock::now();
    for (auto& player : players) {
      player->Draw();
    }
    const Clock::time_point drawn = Clock::now();
    allocations += allocationCount - before;
    state.PauseTiming();
    const Clock::time_point baselineStart = Clock::now();
    RenderCopies(copies);
    baseline += Clock::now() - baselineStart;
    drawing += drawn - start;
    state.ResumeTiming();
  }
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["x_render_copy_ex"] = std::chrono::duration<double>(drawing).count() /
                                       std::chrono::duration<double>(baseline).count();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(copies.size()));
}
BENCHMARK(BM_Draw)->Arg(100)->Unit(benchmark::kMillisecond);

// The same rectangles straight through SDL, on their own.
void BM_RenderCopyEx(benchmark::State& state) {
  auto players = PosedPlayers(static_cast<int>(state.range(0)));
  const std::vector<Copy> copies = CopiesOf(players);
  for (auto _ : state) {
    RenderCopies(copies);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(copies.size()));
}
BENCHMARK(BM_RenderCopyEx)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
