/*
 * Wraps one SDL window and mirrors what SDL reports about it in plain fields. The demo creates the
 * window, then its renderer, and passes every polled event to handleEvent, which updates the
 * fields, rewrites the title on focus changes or toggles full screen. Repainting goes through the
 * process-wide renderer, which this class creates but doesn't keep.
 */
#include "app/GameWindow.h"

#include <string>

#include "kivmotion/core/Globals.h"

using namespace kivmotion;

GameWindow::~GameWindow() { free(); }

bool GameWindow::init(int w, int h) {
  window = SDL_CreateWindow("SDL Game", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                            SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (window != nullptr) {
    // Both focus flags are assumed on at creation; later enter, leave and focus events correct
    // them.
    mouseFocus = true;
    keyboardFocus = true;
    width = w;
    height = h;
  }
  return window != nullptr;
}

SDL_Renderer* GameWindow::createRenderer(bool vsync) {
  Uint32 flags = SDL_RENDERER_ACCELERATED;
  if (vsync) {
    flags |= SDL_RENDERER_PRESENTVSYNC;
  }
  // Index -1 lets SDL pick the first rendering driver that supports the flags.
  return SDL_CreateRenderer(window, -1, flags);
}

void GameWindow::setFullscreen(bool on) {
  if (on) {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
    fullScreen = true;
    minimized = false;
  } else {
    SDL_SetWindowFullscreen(window, 0);
    fullScreen = false;
  }
}

void GameWindow::handleEvent(const SDL_Event& event) {
  if (event.type == SDL_WINDOWEVENT) {
    bool updateCaption = false;
    switch (event.window.event) {
      // SDL sends this for size changes made by the program as well as by the user, whereas
      // SDL_WINDOWEVENT_RESIZED covers only outside changes.
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        width = event.window.data1;
        height = event.window.data2;
        SDL_RenderPresent(renderer);
        break;
      case SDL_WINDOWEVENT_EXPOSED:
        SDL_RenderPresent(renderer);
        break;
      case SDL_WINDOWEVENT_ENTER:
        mouseFocus = true;
        updateCaption = true;
        break;
      case SDL_WINDOWEVENT_LEAVE:
        mouseFocus = false;
        updateCaption = true;
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
        keyboardFocus = true;
        updateCaption = true;
        break;
      case SDL_WINDOWEVENT_FOCUS_LOST:
        keyboardFocus = false;
        updateCaption = true;
        break;
      case SDL_WINDOWEVENT_MINIMIZED:
        minimized = true;
        break;
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_RESTORED:
        minimized = false;
        break;
      default:
        break;
    }
    // Minimising, resizing and exposing leave the flag false, so the title stays as it was.
    if (updateCaption) {
      std::string caption = "Game Window - MouseFocus:";
      caption += mouseFocus ? "On" : "Off";
      caption += " KeyboardFocus:";
      caption += keyboardFocus ? "On" : "Off";
      SDL_SetWindowTitle(window, caption.c_str());
    }
  } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_RETURN) {
    setFullscreen(!fullScreen);
  }
}

void GameWindow::free() {
  if (window != nullptr) {
    SDL_DestroyWindow(window);
  }
  // The null makes a repeated call skip SDL_DestroyWindow. The demo relies on it: close() frees
  // the window before SDL_Quit, and the destructor of the global object calls this again at exit.
  window = nullptr;
  mouseFocus = false;
  keyboardFocus = false;
  width = 0;
  height = 0;
}
