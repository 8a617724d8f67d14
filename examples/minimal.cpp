// minimal: one character of a KivMotion file in a window, playing the file's
// first animation. Escape or closing the window quits.
//
//   minimal FILE [IMAGES_FOLDER]
//
// The sheet image the file names is looked up in IMAGES_FOLDER (default
// "Images/"). From the data/ folder of the source tree:
//
//   ../build/examples/minimal Animations/KivBreath1.txt
#include <SDL.h>
#include <SDL_image.h>
#include <kivmotion/kivmotion.h>

#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc < 2) {
    fprintf(stderr, "usage: minimal FILE [IMAGES_FOLDER]\n");
    return 2;
  }

  // ---- Initialise: SDL, a window and its renderer, then the run-time ------
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
    fprintf(stderr, "minimal: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("KivMotion minimal", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Renderer* sdlRenderer =
      window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  if (sdlRenderer == nullptr) {
    fprintf(stderr, "minimal: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  // Every texture of the run-time is made with this renderer, and colours are
  // mapped through this format record.
  kivmotion::renderer = sdlRenderer;
  kivmotion::pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
  if (argc > 2) {
    kivmotion::imagesFolder = argv[2];
  }

  // ---- Load ---------------------------------------------------------------
  int status = 0;
  {
    kivmotion::KivMotion motion;
    kivmotion::KivPlayer player;
    if (!motion.Load_TXT(argv[1], kivmotion::Vector2(1.0f, 1.0f))) {
      fprintf(stderr, "minimal: %s\n", motion.lastProblem.c_str());
      status = 1;
    } else {
      // Every part is drawn as a rectangle, so no SpriteDistort is needed.
      player.Init("", kivmotion::Vector2(320.0f, 180.0f), &motion, nullptr);
      // After Init the selected animation is the file's first: play it.
      if (!player.Replay(false, true)) {
        fprintf(stderr, "minimal: %s has no animation\n", argv[1]);
        status = 1;
      }
    }

    // ---- Loop: events, update, draw, present ------------------------------
    Uint64 last = SDL_GetPerformanceCounter();
    bool quit = status != 0;
    while (!quit) {
      SDL_Event event;
      while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT ||
            (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
          quit = true;
        }
      }

      const Uint64 now = SDL_GetPerformanceCounter();
      const float milliseconds = static_cast<float>(now - last) * 1000.0f /
                                 static_cast<float>(SDL_GetPerformanceFrequency());
      last = now;
      player.Update(milliseconds);

      SDL_SetRenderDrawColor(sdlRenderer, 40, 44, 52, 255);
      SDL_RenderClear(sdlRenderer);
      player.Draw();
      SDL_RenderPresent(sdlRenderer);
    }
    // ---- Shut down: the player and the motion (its sheet texture) go
    // before the renderer.
  }
  SDL_FreeFormat(kivmotion::pixelFormat);
  kivmotion::pixelFormat = nullptr;
  kivmotion::renderer = nullptr;
  SDL_DestroyRenderer(sdlRenderer);
  SDL_DestroyWindow(window);
  IMG_Quit();
  SDL_Quit();
  return status;
}
