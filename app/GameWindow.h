// GameWindow: the demo's one SDL window. Tracks its size, focus and
// full-screen state from SDL's window events, shows the focus state in the
// title bar and toggles full screen on Return.
#pragma once

#include <SDL.h>

class GameWindow {
 public:
  GameWindow() = default;
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Creates the resizable "SDL Game" window with a client area of w x h.
  bool init(int w, int h);
  // The renderer for this window (accelerated, synchronised with the display
  // when vsync is true), or null. The caller owns it and destroys it before
  // the window.
  SDL_Renderer* createRenderer(bool vsync);
  // Reacts to one event: window events update the state and the title,
  // Return (key repeats included) toggles full screen.
  void handleEvent(const SDL_Event& event);
  // A real video-mode change (SDL_WINDOW_FULLSCREEN), or back to windowed.
  void setFullscreen(bool on);
  // Destroys the window; safe to call again.
  void free();

  int width = 0;  // client size in pixels, as created or last reported
  int height = 0;
  bool mouseFocus = false;
  bool keyboardFocus = false;
  bool fullScreen = false;
  bool minimized = false;
  SDL_Window* window = nullptr;  // owned
};
