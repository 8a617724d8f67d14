/*
 * Checks that a HeadlessRenderer installs itself in the process-wide renderer and pixelFormat, and
 * that its end restores them and the image library's state. Those values outlive a test, so the
 * fixture resets them before and after each one. Inner scopes end the object early, letting the
 * lines after them see what its destructor left.
 */
#include "kivmotion/render/HeadlessRenderer.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include "kivmotion/core/Globals.h"

using namespace kivmotion;

namespace {

// SDL's video subsystem on the dummy driver and the process-wide values as
// a game that has set nothing yet leaves them.
class HeadlessRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    // Must come before SDL_Init, which picks the video driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    renderer = nullptr;
    pixelFormat = nullptr;
    // Turns off formats that are still on, so each test starts with IMG_Init(0) at 0.
    IMG_Quit();
  }
  void TearDown() override {
    renderer = nullptr;
    pixelFormat = nullptr;
    IMG_Quit();
    SDL_Quit();
  }
};

TEST_F(HeadlessRendererTest, PutsBackTheRendererAndFormatItFound) {
  struct Case {
    const char* name;
    bool gameRenderer;
    bool gameFormat;
  };
  const Case cases[] = {
      {"nothing set", false, false},
      {"a renderer set", true, false},
      {"a format set", false, true},
      {"both set", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A game's own renderer: another software renderer over a surface.
    SDL_Surface* gameSurface =
        SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA8888);
    SDL_Renderer* game = c.gameRenderer ? SDL_CreateSoftwareRenderer(gameSurface) : nullptr;
    SDL_PixelFormat* format = c.gameFormat ? SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888) : nullptr;
    renderer = game;
    pixelFormat = format;
    {
      HeadlessRenderer headless(8, 8);
      ASSERT_TRUE(headless.ready());
      EXPECT_EQ(renderer, headless.softwareRenderer);
      ASSERT_NE(pixelFormat, nullptr);
      EXPECT_EQ(pixelFormat->format, static_cast<Uint32>(SDL_PIXELFORMAT_RGBA8888));
      // A format already set is kept as the same pointer; otherwise the object allocates its own.
      if (c.gameFormat) {
        EXPECT_EQ(pixelFormat, format);
      }
    }
    EXPECT_EQ(renderer, game);
    EXPECT_EQ(pixelFormat, format);
    // The renderer draws into gameSurface, so it goes first. The headless object leaves the game's
    // renderer and format for the test to free.
    if (game != nullptr) {
      SDL_DestroyRenderer(game);
    }
    if (format != nullptr) {
      SDL_FreeFormat(format);
    }
    SDL_FreeSurface(gameSurface);
  }
}

TEST_F(HeadlessRendererTest, NestedRenderersEndingInReverseOrderRestoreEachOther) {
  HeadlessRenderer outer(8, 8);
  {
    // Finds the outer object's format already set, so it allocates none. Were the outer one to end
    // first, this one would put back a renderer already destroyed.
    HeadlessRenderer inner(4, 4);
    EXPECT_EQ(renderer, inner.softwareRenderer);
    EXPECT_EQ(pixelFormat, outer.installedFormat());
  }
  EXPECT_EQ(renderer, outer.softwareRenderer);
  EXPECT_NE(pixelFormat, nullptr);
}

TEST_F(HeadlessRendererTest, RendererReplacedMeanwhileIsLeftAlone) {
  SDL_Renderer* other = nullptr;
  SDL_Surface* otherSurface = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_RGBA8888);
  {
    HeadlessRenderer headless(8, 8);
    other = SDL_CreateSoftwareRenderer(otherSurface);
    // The destructor restores the previous renderer only while its own is still installed.
    renderer = other;
  }
  EXPECT_EQ(renderer, other);
  SDL_DestroyRenderer(other);
  SDL_FreeSurface(otherSurface);
}

TEST_F(HeadlessRendererTest, ShutsTheImageLibraryDownOnlyWhenItStartedIt) {
  {
    HeadlessRenderer headless(8, 8);
    EXPECT_NE(IMG_Init(0) & IMG_INIT_PNG, 0);
  }
  EXPECT_EQ(IMG_Init(0), 0);

  // With PNG on beforehand, the object did not start the library and leaves it running.
  ASSERT_NE(IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG, 0);
  { HeadlessRenderer headless(8, 8); }
  EXPECT_NE(IMG_Init(0) & IMG_INIT_PNG, 0);
}

TEST_F(HeadlessRendererTest, FailedStartInstallsNothing) {
  {
    // No surface comes of a negative width, so the constructor returns before touching either
    // global. PNG is on by then, and the destructor still shuts it down.
    HeadlessRenderer headless(-1, 8);
    EXPECT_FALSE(headless.ready());
    EXPECT_EQ(renderer, nullptr);
    EXPECT_EQ(pixelFormat, nullptr);
  }
  EXPECT_EQ(renderer, nullptr);
  EXPECT_EQ(IMG_Init(0), 0);
}

}  // namespace
