// Benchmarks of Actor against KivPlayer, each pass of the one timed in turn
// with a pass of the other within every iteration, so that the ratios compare
// runs made under the same load of the machine.
//
//   BM_Update/FORM      100 actors and 100 players of a 20-part rig, one
//                       update each, one animation and no mix. Counters:
//                       actor_per_slot and player_per_slot (ns per slot per
//                       update), x_player (actor time / player time).
//   BM_UpdateMixing/FORM the same with every actor crossfading between two
//                       animations for the whole run; x_player against the
//                       players' plain update.
//   BM_Draw             Draw of 100 posed actors (through the renderer's
//                       geometry) on SDL's software renderer; x_player
//                       against Draw of 100 players of the same pose
//                       (rectangles through SDL_RenderCopyEx).
//
// FORM 0 poses every part as a rectangle (the demo's case), 2 all twenty as
// turned quads. The counter allocations counts operator new calls inside
// the timed passes of the actors; it must read 0.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRig.h"
#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/Actor.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "tests/support/AllocationCounter.h"

using namespace kivmotion;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
using bench::kRigParts;
constexpr int kKeys = 8;
constexpr int kCount = 100;
constexpr float kFrame = 16.666666f;
const std::string kPrefix = "Bench";

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Set-up: a software renderer over a surface and a 20-part rig with two
// animations
// ---------------------------------------------------------------------------

struct Scene {
  // First, so that the renderer outlives the sheet.
  HeadlessRenderer headless{kWidth, kHeight};
  KivMotion motion;

  Scene() {
    bench::LoadRigSheet(motion);
    BuildRig();
  }
  ~Scene() { motion.Reset(); }

  // "walk" and "run": looping, 20 slots over 8 keys, every part opaque,
  // turning, scaled and with a moving corner offset (the player benchmark's
  // rig), "run" turning the other way.
  void AddAnimation(const char* name, float turn) {
    KivAnimation animation;
    animation.name = name;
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
        key.rotation = turn * (0.2f * static_cast<float>((k + slot) % 5) - 0.4f);
        key.position = Vector2(static_cast<float>(slot * 3 - 30), static_cast<float>(k - slot));
        key.vertexOffsets[1] = Vector2(static_cast<float>(k % 2), 0);
        animation.keys[static_cast<size_t>(slot)].push_back(key);
      }
    }
    motion.dictionary[kPrefix + name] = static_cast<int32_t>(motion.animations.size());
    motion.animations.push_back(animation);
    motion.total_animations = static_cast<int32_t>(motion.animations.size());
  }

  void BuildRig() {
    bench::AddRigParts(motion);
    motion.part_count = kRigParts;
    motion.max_rig_parts = kRigParts;
    AddAnimation("walk", 1.0f);
    AddAnimation("run", -1.0f);
  }

  // Players and actors spread over the screen and in time, every other one
  // mirrored; quads or rectangles for every slot.
  void Make(bool quads, bool mixing, std::vector<std::unique_ptr<KivPlayer>>& players,
            std::vector<std::unique_ptr<Actor>>& actors) {
    for (int i = 0; i < kCount; ++i) {
      const Vector2 at(static_cast<float>(64 + (i * 97) % 896),
                       static_cast<float>(64 + (i * 53) % 640));
      players.push_back(std::make_unique<KivPlayer>(kPrefix, at, &motion, nullptr));
      players.back()->PlayAnimation("walk", i % 2 == 1);
      actors.push_back(std::make_unique<Actor>(motion, kPrefix));
      Actor& actor = *actors.back();
      actor.options.position = at;
      actor.options.flip = i % 2 == 1;
      actor.Play("walk");
      if (mixing) {
        // A crossfade that lasts the whole run.
        actor.Play("run", PlayOptions{1e30f});
      }
      for (int step = 0; step < i % 60; ++step) {
        players.back()->Update();
        actor.Update(kFrame);
      }
    }
    for (KivAnimation& animation : motion.animations) {
      animation.simpleDraw = !quads;
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Report(benchmark::State& state, Clock::duration actorTime, Clock::duration playerTime,
            long allocations) {
  const double slots = static_cast<double>(state.iterations()) * kCount * kRigParts;
  state.counters["actor_per_slot"] = Seconds(actorTime) * 1e9 / slots;
  state.counters["player_per_slot"] = Seconds(playerTime) * 1e9 / slots;
  state.counters["x_player"] = Seconds(actorTime) / Seconds(playerTime);
  state.counters["allocations"] = static_cast<double>(allocations);
}

// ---------------------------------------------------------------------------
// Update
// ---------------------------------------------------------------------------

void UpdateAgainstPlayers(benchmark::State& state, bool mixing) {
  std::vector<std::unique_ptr<KivPlayer>> players;
  std::vector<std::unique_ptr<Actor>> actors;
  TheScene().Make(state.range(0) != 0, mixing, players, actors);
  Clock::duration actorTime{};
  Clock::duration playerTime{};
  long allocations = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (auto& player : players) {
      player->Update();
    }
    benchmark::ClobberMemory();
    const Clock::time_point middle = Clock::now();
    const long before = allocationCount;
    for (auto& actor : actors) {
      actor->Update(kFrame);
    }
    benchmark::ClobberMemory();
    allocations += allocationCount - before;
    actorTime += Clock::now() - middle;
    playerTime += middle - start;
  }
  Report(state, actorTime, playerTime, allocations);
}

void BM_Update(benchmark::State& state) { UpdateAgainstPlayers(state, false); }
BENCHMARK(BM_Update)->Arg(0)->Arg(2);

void BM_UpdateMixing(benchmark::State& state) { UpdateAgainstPlayers(state, true); }
BENCHMARK(BM_UpdateMixing)->Arg(0)->Arg(2);

// ---------------------------------------------------------------------------
// Draw
// ---------------------------------------------------------------------------

void BM_Draw(benchmark::State& state) {
  std::vector<std::unique_ptr<KivPlayer>> players;
  std::vector<std::unique_ptr<Actor>> actors;
  TheScene().Make(false, false, players, actors);
  for (size_t i = 0; i < players.size(); ++i) {
    players[i]->Update();
    actors[i]->Update(kFrame);
    actors[i]->Draw();  // grows its buffers once
  }
  Clock::duration actorTime{};
  Clock::duration playerTime{};
  long allocations = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (auto& player : players) {
      player->Draw();
    }
    const Clock::time_point middle = Clock::now();
    const long before = allocationCount;
    for (auto& actor : actors) {
      actor->Draw();
    }
    allocations += allocationCount - before;
    actorTime += Clock::now() - middle;
    playerTime += middle - start;
  }
  Report(state, actorTime, playerTime, allocations);
}
BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
