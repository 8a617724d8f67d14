// Actors sharing one motion, updated on four threads at once, pose as they
// do on one. Its own program, without the test allocation counter, whose
// count is not meant for several threads: run it under ThreadSanitizer
// (KIVMOTION_SANITIZE=thread) to see that the threads only read what they
// share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kivmotion/playback/Actor.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

std::string SourceFolder() {
  const char* from = std::getenv("KIVMOTION_SOURCE_DIR");
  return from != nullptr ? from : KIVMOTION_SOURCE_FOLDER;
}

// Plays a few actors through walks, crossfades and blinks; the poses and the
// number of events they saw, slot by slot.
std::vector<float> PlayCrowd(const KivMotion& motion, int seed) {
  constexpr int kActors = 6;
  std::vector<Actor> actors;
  actors.reserve(kActors);
  std::vector<int> events(kActors);
  for (int i = 0; i < kActors; ++i) {
    actors.emplace_back(motion, "KivSheet");
    actors.back().SetListener(
        [&events, i](const ActorEvent&) { ++events[static_cast<size_t>(i)]; });
    actors.back().Play(i % 2 ? "walk" : "idle", PlayOptions{0, 0, 1.0f + 0.25f * (seed % 3)});
  }
  std::vector<float> result;
  for (int step = 0; step < 400; ++step) {
    for (int i = 0; i < kActors; ++i) {
      Actor& actor = actors[static_cast<size_t>(i)];
      if ((step + i + seed) % 97 == 0) {
        actor.Play(actor.Time() > 300 ? "idle" : "walk", PlayOptions{120});
      }
      if ((step + 3 * i) % 61 == 0) {
        actor.Play("blink", PlayOptions{0, 1});
      }
      actor.Update(5.0f + static_cast<float>((step * 7 + i + seed) % 23));
    }
  }
  for (int i = 0; i < kActors; ++i) {
    const Actor& actor = actors[static_cast<size_t>(i)];
    for (int s = 0; s < actor.SlotCount(); ++s) {
      const Final& f = actor.Finals()[static_cast<size_t>(s)];
      result.insert(result.end(), {f.hidden ? 1.0f : 0.0f, f.alpha, f.position.x, f.position.y,
                                   f.rotation, f.corners[0].x, f.corners[2].y});
    }
    result.push_back(static_cast<float>(events[static_cast<size_t>(i)]));
  }
  return result;
}

// Loaded from memory with no sheet, so that no renderer is needed.
TEST(ActorThreadsTest, ActorsSharingAMotionUpdateOnFourThreadsAtOnce) {
  const std::string text = ReadFile(SourceFolder() + "/data/Animations/KivBreath1.txt");
  KivMotion motion;
  ASSERT_TRUE(motion.Load_TXT(text, "KivBreath1.txt", Vector2(1.1008f, 1.1008f), nullptr));
  for (KivAnimation& animation : motion.animations) {
    animation.simpleDraw = false;  // the quad form's corners too
  }
  constexpr int kThreads = 4;
  std::vector<std::vector<float>> alone;
  for (int seed = 0; seed < kThreads; ++seed) {
    alone.push_back(PlayCrowd(motion, seed));
  }
  std::vector<std::vector<float>> together(kThreads);
  std::vector<std::thread> threads;
  for (int seed = 0; seed < kThreads; ++seed) {
    threads.emplace_back(
        [&, seed] { together[static_cast<size_t>(seed)] = PlayCrowd(motion, seed); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int seed = 0; seed < kThreads; ++seed) {
    ASSERT_EQ(together[static_cast<size_t>(seed)].size(), alone[static_cast<size_t>(seed)].size());
    EXPECT_EQ(std::memcmp(together[static_cast<size_t>(seed)].data(),
                          alone[static_cast<size_t>(seed)].data(),
                          alone[static_cast<size_t>(seed)].size() * sizeof(float)),
              0)
        << "thread " << seed;
  }
}

}  // namespace
