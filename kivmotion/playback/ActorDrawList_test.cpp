// Tests of actors drawn through a DrawList: a crowd of the demo's character
// on one sheet in one call, with the pixels of each actor drawn on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/playback/Actor.h"
#include "kivmotion/render/DrawList.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

namespace {

using kivmotion::Actor;
using kivmotion::DrawList;
using kivmotion::KivAnimation;
using kivmotion::KivMotion;
using kivmotion::PlayOptions;
using kivmotion::Vector2;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string SourceFolder() {
  const char* from = std::getenv("KIVMOTION_SOURCE_DIR");
  return from != nullptr ? from : KIVMOTION_SOURCE_FOLDER;
}

// Half of the crowd overlaps the other half, some mirrored, some translucent
// and tinted (the look is the actor's own).
std::vector<std::unique_ptr<Actor>> MakeCrowd(const KivMotion& motion) {
  std::vector<std::unique_ptr<Actor>> actors;
  for (int i = 0; i < 24; ++i) {
    auto actor = std::make_unique<Actor>(motion, "KivSheet");
    const bool walking = i % 3 != 2;
    EXPECT_TRUE(actor->Play(walking ? "walk" : "idle", PlayOptions{0, 0, 0.5f + 0.1f * i}));
    actor->options.position = Vector2(20.0f + 13.3f * i, 60.0f + 5.5f * (i % 5));
    actor->options.flip = i % 2 == 1;
    actor->options.scale = 0.8f + 0.05f * (i % 4);
    if (i % 4 == 3) {
      actor->options.tint = SDL_Color{255, 200, 150, 140};
    }
    actor->Update(37.0f * i);
    actors.push_back(std::move(actor));
  }
  return actors;
}

// Draws the crowd each actor alone, then through one list, in both forms
// (as quads and as rectangles both go through the geometry), and compares
// what pixels() reads back after each.
template <typename ReadPixels>
void ExpectTheListDrawsAsEachActorAlone(KivMotion& motion, ReadPixels pixels) {
  const std::vector<std::unique_ptr<Actor>> actors = MakeCrowd(motion);
  DrawList list;
  for (bool quads : {false, true}) {
    SCOPED_TRACE(quads ? "quads" : "rectangles");
    for (KivAnimation& animation : motion.animations) {
      animation.simpleDraw = !quads;
    }
    const uint32_t background = Rgba(40, 60, 90, 255);
    SDL_SetRenderDrawColor(kivmotion::renderer, 40, 60, 90, 255);
    SDL_RenderClear(kivmotion::renderer);
    for (const auto& actor : actors) {
      actor->Draw();
    }
    const std::vector<uint32_t> alone = pixels();
    int drawn = 0;
    for (uint32_t pixel : alone) {
      drawn += pixel != background ? 1 : 0;
    }
    EXPECT_GT(drawn, 5000);

    SDL_RenderClear(kivmotion::renderer);
    for (const auto& actor : actors) {
      actor->Draw(list);
    }
    EXPECT_GT(list.Triangles(), 24 * 10);
    list.Submit();
    EXPECT_EQ(list.Calls(), 1);
    EXPECT_EQ(pixels(), alone);
  }
}

class ActorDrawListTest : public testing::Test {
 protected:
  void SetUp() override {
    kivmotion::imagesFolder = SourceFolder() + "/data/Images/";
    ASSERT_TRUE(
        motion.Load_TXT(SourceFolder() + "/data/Animations/KivBreath1.txt", Vector2(0.5f, 0.5f)));
    actors = MakeCrowd(motion);
  }
  void TearDown() override { kivmotion::imagesFolder = "Images/"; }

  SoftwareCanvas canvas{kWidth, kHeight};
  KivMotion motion;
  std::vector<std::unique_ptr<Actor>> actors;
  DrawList list;
};

TEST_F(ActorDrawListTest, ACrowdOnOneSheetIsOneCallWithThePixelsOfEachActorAlone) {
  ExpectTheListDrawsAsEachActorAlone(motion, [this] {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels.push_back(canvas.Pixel(x, y));
      }
    }
    return pixels;
  });
}

TEST_F(ActorDrawListTest, FramesAllocateNothingOnceWarm) {
  auto frame = [&] {
    for (const auto& actor : actors) {
      actor->Update(16.666666f);
      actor->Draw(list);
    }
    list.Submit();
  };
  frame();
  const long before = allocationCount;
  for (int i = 0; i < 5; ++i) {
    frame();
  }
  EXPECT_EQ(allocationCount - before, 0);
}

TEST_F(ActorDrawListTest, AnActorWithoutASheetTextureAddsNothing) {
  KivMotion empty;
  Actor lonely(empty, "KivSheet");
  lonely.Draw(list);
  EXPECT_EQ(list.Triangles(), 0);
  list.Submit();
  EXPECT_EQ(list.Calls(), 0);
}

// The same on a window's OpenGL renderer, where the list's one call meets
// the driver. It needs a display, so it runs when
// KIVMOTION_DRAWLIST_DISPLAY names one (the end-to-end tests do so under
// Xvfb) and is skipped otherwise.
TEST(ActorDrawListOnOpenGl, ACrowdOnOneSheetIsOneCallWithThePixelsOfEachActorAlone) {
  const char* display = std::getenv("KIVMOTION_DRAWLIST_DISPLAY");
  if (display == nullptr) {
    GTEST_SKIP() << "set KIVMOTION_DRAWLIST_DISPLAY to an X display to run it";
  }
  setenv("DISPLAY", display, 1);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("draw list", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* glRenderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  ASSERT_NE(glRenderer, nullptr) << SDL_GetError();
  SDL_RendererInfo info;
  ASSERT_EQ(SDL_GetRendererInfo(glRenderer, &info), 0);
  ASSERT_STREQ(info.name, "opengl");
  kivmotion::renderer = glRenderer;
  kivmotion::pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
  kivmotion::imagesFolder = SourceFolder() + "/data/Images/";
  {
    kivmotion::Texture target;
    ASSERT_TRUE(target.createBlank(kWidth, kHeight, SDL_TEXTUREACCESS_TARGET));
    target.setAsRenderTarget();
    KivMotion motion;
    ASSERT_TRUE(
        motion.Load_TXT(SourceFolder() + "/data/Animations/KivBreath1.txt", Vector2(0.5f, 0.5f)));
    ExpectTheListDrawsAsEachActorAlone(motion, [] {
      std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
      EXPECT_EQ(SDL_RenderReadPixels(kivmotion::renderer, nullptr, SDL_PIXELFORMAT_RGBA8888,
                                     pixels.data(), kWidth * 4),
                0);
      return pixels;
    });
    motion.Reset();
    SDL_SetRenderTarget(glRenderer, nullptr);
  }
  kivmotion::imagesFolder = "Images/";
  SDL_FreeFormat(kivmotion::pixelFormat);
  kivmotion::pixelFormat = nullptr;
  kivmotion::renderer = nullptr;
  SDL_DestroyRenderer(glRenderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
