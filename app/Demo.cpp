// The demo program.
//
// Index:
//   [SECTION] Process-wide objects
//   [SECTION] Start-up: init, loadMedia
//   [SECTION] Frame loop
//   [SECTION] Shutdown: close
//   [SECTION] The program: runDemo

#include "app/Demo.h"

#include <SDL_image.h>

#include <cmath>
#include <cstdio>

#include "app/Character.h"
#include "app/OnScreenText.h"
#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/ExitGuard.h"
#include "kivmotion/math/internal/FloatMath.h"

using namespace kivmotion;

//-----------------------------------------------------------------------------
// [SECTION] Process-wide objects
//-----------------------------------------------------------------------------

GameWindow gameWindow;
Texture targetTexture;
Texture backgroundTexture;
const SDL_Rect screenRect = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};

//-----------------------------------------------------------------------------
// [SECTION] Start-up: init, loadMedia
//-----------------------------------------------------------------------------

bool init() {
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
    printf("\"SDL could not initialize\" SDL_Error: %s\n", SDL_GetError());
    return false;
  }
  if (!SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1")) {
    printf("Warning: \"Linear texture filtering not enabled\"\n");
  }
  if (!gameWindow.init(SCREEN_WIDTH, SCREEN_HEIGHT)) {
    printf("\"Window could not be created\" SDL_Error: %s\n", SDL_GetError());
    return false;
  }
  renderer = gameWindow.createRenderer(true);
  if (renderer == nullptr) {
    printf("\"Renderer could not be created\" SDL_Error: %s\n", SDL_GetError());
    return false;
  }
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
    printf("\"SDL_image could not initialize\" SDL_Error: %s\n", SDL_GetError());
    return false;
  }
  pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
  gameWindow.setFullscreen(false);
  initCharacterRenderer();
  return true;
}

bool loadMedia() {
  if (!targetTexture.createBlank(SCREEN_WIDTH, SCREEN_HEIGHT, SDL_TEXTUREACCESS_TARGET)) {
    printf("\"Failed to create target texture\"\n");
    return false;
  }
  buildFont();
  if (!backgroundTexture.loadFromFile(imagesFolder + "background.png")) {
    printf("\"Failed to load background texture\"\n");
    return false;
  }
  return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Frame loop
//-----------------------------------------------------------------------------

namespace {

// Copies the composed scene to the window, then adds the reflection: the top
// three quarters of the scene, upside down, squashed into the bottom quarter
// and wavering in height with waveValue.
void presentScene(DemoValues& v) {
  v.srect = {0, 0, v.screenWidth, v.screenHeight};
  targetTexture.setBlendMode(SDL_BLENDMODE_NONE);
  targetTexture.setAlpha(100);
  targetTexture.renderRotatedAt(0, 0, 0.0, &v.srect, &v.screenCenter, SDL_FLIP_NONE);

  v.srect = {0, 0, v.screenWidth, v.screenHeight - v.screenHeight / 4};
  v.drect.x = -40;
  v.drect.y = v.screenHeight - v.screenHeight / 4;
  v.drect.w = v.screenWidth + 80;
  v.drect.h = v.screenHeight / 3 + static_cast<int>(15.0f * v.waveValue);
  targetTexture.setBlendMode(SDL_BLENDMODE_ADD);
  targetTexture.setAlpha(180);
  targetTexture.renderRotatedTo(&v.drect, 0.0, &v.srect, &v.screenCenter, SDL_FLIP_VERTICAL);
}

}  // namespace

void runFrameLoop(DemoValues& v) {
  while (!v.quit) {
    v.capTimer.start();

    while (SDL_PollEvent(&v.e) != 0) {
      gameWindow.handleEvent(v.e);
      if (v.e.type == SDL_QUIT) {
        v.quit = true;
      }
    }

    // Keys act every frame for as long as they are held.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    controlCharacter(keys, v.rescale);
    if (keys[SDL_SCANCODE_ESCAPE]) {
      v.quit = true;
    }
    updateCharacter(keys);
    updateFrameRateText(v.fpsTimer, v.timeText);

    v.waveValue = Cos(v.reflectionPhase);
    v.reflectionPhase += 0.075f;

    // Compose the scene in the render target. Nothing clears it: the
    // background covers it every frame.
    targetTexture.setAsRenderTarget();
    backgroundTexture.renderTo(&screenRect, nullptr);
    drawCharacter();
    SDL_SetRenderTarget(renderer, nullptr);

    presentScene(v);
    drawText(v.timeText, v.color);
    SDL_RenderPresent(renderer);

    const Uint32 frameTicks = v.capTimer.getTicks();
    if (frameTicks < 14) {
      SDL_Delay(14 - frameTicks);
    }
  }
}

//-----------------------------------------------------------------------------
// [SECTION] Shutdown: close
//-----------------------------------------------------------------------------

void close() {
  destroyCharacter();
  backgroundTexture.free();
  freeFont();
  targetTexture.free();
  // Destroying the renderer destroys its textures, so every Texture above is
  // released (and forgotten) first.
  freeCharacterRenderer();
  if (renderer != nullptr) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }
  gameWindow.free();
  IMG_Quit();
  SDL_Quit();
}

//-----------------------------------------------------------------------------
// [SECTION] The program: runDemo
//-----------------------------------------------------------------------------

namespace {

// Printed when something ends the process before close has run, most often
// Xlib after the display connection was lost.
const char* const endedBeforeShutdown =
    "\"Ended before shutdown\" (was the display lost?): leaving at once\n";

}  // namespace

int runDemo() {
  DemoValues values;
  values.fpsTimer.start();

  ArmExitGuard(stdout, endedBeforeShutdown);
  if (!init()) {
    ReportProblem("Failed to initialize!\n");
  } else if (!loadMedia()) {
    ReportProblem("Failed to load media!\n");
  } else if (setUpCharacter(values.rescale)) {
    // Start-up loaded the video and GL drivers, whose exit handlers must run
    // after the guard's.
    ArmExitGuard(stdout, endedBeforeShutdown);
    runFrameLoop(values);
  }

  close();
  DisarmExitGuard();
  if (ProblemReported()) {
    SDL_Delay(3000);
  }
  return 0;
}
