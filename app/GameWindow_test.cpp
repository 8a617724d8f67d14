/*
 * Checks the window wrapper without a display by using SDL's dummy video driver and software
 * renderer. The fixture brings up SDL, a 320 x 200 window and the process-wide renderer for each
 * test, and the tests pass hand-made events straight to handleEvent. Results are read from the
 * public fields and from the title SDL holds. Tests outside the fixture cover an object that never
 * had a window, the renderer flags and the screen constants.
 */
#include "app/GameWindow.h"

#include <gtest/gtest.h>

#include <string>

#include "app/Screen.h"
#include "kivmotion/core/Globals.h"

using namespace kivmotion;

namespace {

// A real window on SDL's dummy video driver, with the software renderer
// serving the accelerated request.
class GameWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // SDL reads this hint when the video subsystem starts, so it must be set before SDL_Init.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_TRUE(window.init(320, 200));
    // Stored in the global because handleEvent presents through that one on size and expose
    // events.
    renderer = window.createRenderer(true);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    // Teardown runs in reverse order of creation: the renderer belongs to the window, and both
    // need SDL to be running.
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    window.free();
    SDL_Quit();
  }

  // Zeroing the event first gives the fields not set here a known value. The event never enters
  // SDL's queue.
  static SDL_Event WindowEvent(Uint8 code, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = code;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
  }
  static SDL_Event KeyDown(SDL_Keycode key, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.repeat = repeat ? 1 : 0;
    return e;
  }
  std::string Title() const { return SDL_GetWindowTitle(window.window); }

  GameWindow window;
};

TEST_F(GameWindowTest, StartsWindowedWithFocusAndTheFirstTitle) {
  EXPECT_EQ(Title(), "SDL Game");
  EXPECT_EQ(window.width, 320);
  EXPECT_EQ(window.height, 200);
  // No event has been handled yet, so these two flags come from init alone.
  EXPECT_TRUE(window.mouseFocus);
  EXPECT_TRUE(window.keyboardFocus);
  EXPECT_FALSE(window.fullScreen);
  EXPECT_FALSE(window.minimized);
}

TEST_F(GameWindowTest, FocusEventsRewriteTheTitle) {
  struct Case {
    const char* name;
    Uint8 event;
    const char* title;
  };
  const Case cases[] = {
      {"mouse leaves", SDL_WINDOWEVENT_LEAVE, "Game Window - MouseFocus:Off KeyboardFocus:On"},
      {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, "Game Window - MouseFocus:Off KeyboardFocus:Off"},
      {"mouse enters", SDL_WINDOWEVENT_ENTER, "Game Window - MouseFocus:On KeyboardFocus:Off"},
      {"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED,
       "Game Window - MouseFocus:On KeyboardFocus:On"},
  };
  // All cases share one window and their order matters: each event changes one flag and the title
  // still shows the other from the case before. "focus lost" reads Off and Off only because the
  // mouse left first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.handleEvent(WindowEvent(c.event));
    EXPECT_EQ(Title(), c.title);
  }
}

TEST_F(GameWindowTest, OtherWindowEventsLeaveTheTitle) {
  const Uint8 events[] = {SDL_WINDOWEVENT_SHOWN,     SDL_WINDOWEVENT_MOVED,
                          SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                          SDL_WINDOWEVENT_EXPOSED,   SDL_WINDOWEVENT_CLOSE};
  for (Uint8 event : events) {
    window.handleEvent(WindowEvent(event));
  }
  // None of these events requests a new caption, so the title given at creation is still there.
  EXPECT_EQ(Title(), "SDL Game");
}

TEST_F(GameWindowTest, SizeChangedRecordsTheNewSize) {
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480));
  EXPECT_EQ(window.width, 640);
  EXPECT_EQ(window.height, 480);
  // A plain resize event carries a size too but is not the one tracked.
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_RESIZED, 100, 100));
  EXPECT_EQ(window.width, 640);
}

TEST_F(GameWindowTest, MinimisedFollowsItsEvents) {
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
  EXPECT_TRUE(window.minimized);
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_RESTORED));
  EXPECT_FALSE(window.minimized);
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_MAXIMIZED));
  EXPECT_FALSE(window.minimized);
  // Minimised once more so that the flag can only be cleared by the switch to full screen, not by
  // the events above.
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
  window.handleEvent(KeyDown(SDLK_RETURN, false));  // entering full screen
  EXPECT_TRUE(window.fullScreen);
  EXPECT_FALSE(window.minimized);
}

TEST_F(GameWindowTest, ReturnTogglesFullScreenOnEveryKeyDownIncludingRepeats) {
  window.handleEvent(KeyDown(SDLK_RETURN, false));
  EXPECT_TRUE(window.fullScreen);
  // The repeat flag is not looked at, so three key-downs in a row give on, off, on.
  window.handleEvent(KeyDown(SDLK_RETURN, true));
  EXPECT_FALSE(window.fullScreen);
  window.handleEvent(KeyDown(SDLK_RETURN, true));
  EXPECT_TRUE(window.fullScreen);
  // The keypad's Enter has a keycode of its own and doesn't match SDLK_RETURN.
  window.handleEvent(KeyDown(SDLK_KP_ENTER, false));
  window.handleEvent(KeyDown(SDLK_a, false));
  EXPECT_TRUE(window.fullScreen);
  // Same key, but the event type is no longer SDL_KEYDOWN, so nothing toggles.
  SDL_Event up = KeyDown(SDLK_RETURN, false);
  up.type = SDL_KEYUP;
  window.handleEvent(up);
  EXPECT_TRUE(window.fullScreen);
  window.setFullscreen(false);
  EXPECT_FALSE(window.fullScreen);
}

TEST_F(GameWindowTest, FreeIsIdempotent) {
  window.handleEvent(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480));
  SDL_DestroyRenderer(renderer);
  // TearDown destroys whatever this global holds; clearing it prevents a second destroy of the
  // same renderer.
  renderer = nullptr;
  window.free();
  EXPECT_EQ(window.window, nullptr);
  EXPECT_FALSE(window.mouseFocus);
  EXPECT_FALSE(window.keyboardFocus);
  EXPECT_EQ(window.width, 0);
  EXPECT_EQ(window.height, 0);
  window.free();
  EXPECT_EQ(window.window, nullptr);
}

// Runs without the fixture and without SDL_Init: with a null window, free only resets fields.
TEST(GameWindow, NewWindowIsEmptyAndFreeingItDoesNothing) {
  GameWindow window;
  EXPECT_EQ(window.window, nullptr);
  EXPECT_EQ(window.width, 0);
  EXPECT_FALSE(window.mouseFocus);
  EXPECT_FALSE(window.fullScreen);
  window.free();
  window.free();
}

TEST(GameWindow, RendererFlagsFollowVsync) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  GameWindow window;
  ASSERT_TRUE(window.init(64, 64));
  SDL_Renderer* withVsync = window.createRenderer(true);
  ASSERT_NE(withVsync, nullptr);
  SDL_RendererInfo info;
  // Asks SDL what the created renderer reports, rather than trusting the flags passed in.
  SDL_GetRendererInfo(withVsync, &info);
  EXPECT_NE(info.flags & SDL_RENDERER_PRESENTVSYNC, 0u);
  SDL_DestroyRenderer(withVsync);
  // Freed by hand because the destructor runs only after SDL_Quit, when it must find a null
  // window.
  window.free();
  SDL_Quit();
}

}  // namespace

// Pins the constants from which the demo sizes its window and render target.
TEST(Screen, IsTheDemoSize) {
  EXPECT_EQ(SCREEN_WIDTH, 1024);
  EXPECT_EQ(SCREEN_HEIGHT, 768);
}
