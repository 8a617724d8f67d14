// The demo program: its process-wide objects, start-up, frame loop and
// shutdown. Every program of this kind has the same shape: initialise, load,
// loop (events, update, draw, present), shut down.
#pragma once

#include <SDL.h>

#include <sstream>

#include "app/GameWindow.h"
#include "app/Screen.h"
#include "app/Timer.h"
#include "kivmotion/core/Globals.h"
#include "kivmotion/math/Vector2.h"
#include "kivmotion/render/Texture.h"

// ---- Process-wide objects ----------------------------------------------------
extern GameWindow gameWindow;
extern kivmotion::Texture targetTexture;      // 1024 x 768 render target the scene is composed in
extern kivmotion::Texture backgroundTexture;  // "background.png"
extern const SDL_Rect screenRect;             // {0, 0, 1024, 768}: where the background goes

// Working values of main, created before start-up.
struct DemoValues {
  // Frame loop.
  Timer capTimer;             // measures each frame's own duration
  SDL_Event e{};              // the event being handled
  float waveValue = 0.0f;     // cos(reflectionPhase) of the current frame
  float reflectionPhase = 0;  // radians; grows by 0.075 each frame
  int screenWidth = SCREEN_WIDTH;
  int screenHeight = SCREEN_HEIGHT;
  SDL_Point screenCenter{SCREEN_WIDTH / 2, SCREEN_HEIGHT / 2};
  SDL_Rect srect{};
  SDL_Rect drect{};
  bool quit = false;
  // Character: scale for an 800 x 600 design, turned into the load scale.
  kivmotion::Vector2 rescale{0.86f, 0.86f};
  // On-screen text.
  std::stringstream timeText;
  Timer fpsTimer;  // started right after timeText is created
  SDL_Color color{0, 255, 30, 255};
};

// Brings up SDL, the window, the renderer, the image library, the pixel
// format record and the SpriteDistort surface. Prints each failure.
bool init();
// Creates the render target, builds the font and loads the background.
bool loadMedia();
// Runs frames until the window is closed or Escape is pressed.
void runFrameLoop(DemoValues& values);
// Releases everything start-up and the loop created, whatever state they
// reached; every texture goes before the renderer.
void close();
// The whole program: start-up, loop, shutdown and the exit pause.
int runDemo();
