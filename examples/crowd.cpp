// crowd: two hundred walkers of the demo character at different speeds and
// facings, half of them drawn as rectangles by SDL and half as distorted quads
// by SpriteDistort, with the frame time drawn in the bitmap font. Escape or
// closing the window quits.
//
//   crowd [--path software|geometry|auto] [--threads N]
//                                 (run with data/ as the working directory)
//
// --path chooses how SpriteDistort brings the quads to the window: filled on
// the CPU and uploaded (software, the default), as triangles of the sheet's
// texture (geometry), or geometry on an accelerated renderer and software on
// SDL's software one (auto). --threads fills the software path's quads on N
// threads (1 to 64, default 1), in bands of rows: the same pixels, sooner.
//
// simpleDraw, which chooses between the two forms, belongs to an animation of
// a KivMotion and so to every player of it. The crowd therefore loads the file
// twice: the players of one KivMotion draw rectangles, those of the other
// quads.
#include <SDL.h>
#include <SDL_image.h>
#include <kivmotion/kivmotion.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using namespace kivmotion;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kWalkers = 200;
constexpr int kRows = 10;
constexpr float kScale = 0.45f;  // of the file's lengths
// The walk is paced for 3.3 file units per 1000/60 ms at play speed 1, so
// that the feet do not slide.
constexpr float kWalkUnitsPerMillisecond = 3.3f / 16.666666f;
// Walkers leave one side and come back on the other this far out.
constexpr float kMargin = 60.0f;

// Update moves the key pair on by at most one key, so a step longer than the
// gap between two keys (33 ms in the walk) would pose the parts past their
// keys until the pair caught up. Long frames are played as several updates
// of at most a 60 Hz frame.
void Advance(KivPlayer& player, float milliseconds) {
  constexpr float kLongestStep = 16.666666f;
  while (milliseconds > kLongestStep) {
    player.Update(kLongestStep);
    milliseconds -= kLongestStep;
  }
  player.Update(milliseconds);
}

// Reads --path NAME and --threads N; false (with the usage printed) for
// anything else.
bool ReadArguments(int argc, char* argv[], SpriteDistort::Path* path, int* threads) {
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long count = std::strtol(argv[i + 1], &end, 10);
      if (end != argv[i + 1] && *end == '\0' && count >= 1 &&
          count <= SpriteDistort::kMostThreads) {
        *threads = static_cast<int>(count);
        known = true;
      }
      ++i;
    } else if (std::strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      for (SpriteDistort::Path candidate :
           {SpriteDistort::Path::Software, SpriteDistort::Path::Geometry,
            SpriteDistort::Path::Auto}) {
        if (std::strcmp(argv[i + 1], SpriteDistort::PathName(candidate)) == 0) {
          *path = candidate;
          known = true;
        }
      }
      ++i;
    }
    if (!known) {
      fprintf(stderr, "usage: crowd [--path software|geometry|auto] [--threads N]\n");
      return false;
    }
  }
  return true;
}

struct Walker {
  KivPlayer player;
  float direction = -1.0f;  // -1 walks left (as drawn), +1 right (mirrored)
};

}  // namespace

int main(int argc, char* argv[]) {
  SpriteDistort::Path path = SpriteDistort::Path::Software;
  int threads = 1;
  if (!ReadArguments(argc, argv, &path, &threads)) {
    return 2;
  }

  // ---- Initialise -----------------------------------------------------------
  if (SDL_Init(SDL_INIT_VIDEO) != 0 || (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
    fprintf(stderr, "crowd: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("KivMotion crowd", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, kWidth, kHeight, 0);
  SDL_Renderer* sdlRenderer =
      window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
  if (sdlRenderer == nullptr) {
    fprintf(stderr, "crowd: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  renderer = sdlRenderer;
  pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);

  int status = 0;
  {
    // ---- Load ---------------------------------------------------------------
    SpriteDistort distort;
    distort.Init(kWidth, kHeight, nullptr);
    distort.SetPath(path);
    distort.SetThreads(threads);
    BitmapFont font;
    font.build(imagesFolder + "FontTexture.png");  // without it, no text
    font.setScale(0.64f);
    KivMotion rectangles;
    KivMotion quads;
    const std::string file = animationsFolder + "KivBreath1.txt";
    for (KivMotion* motion : {&rectangles, &quads}) {
      if (status == 0 && !motion->Load_TXT(file, Vector2(kScale, kScale))) {
        fprintf(stderr, "crowd: %s\n", motion->lastProblem.c_str());
        status = 1;
      }
    }

    std::vector<Walker> walkers(status == 0 ? kWalkers : 0);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < static_cast<int>(walkers.size()); ++i) {
      Walker& walker = walkers[static_cast<size_t>(i)];
      // Walkers are dealt to the rows in turn; along a row the two forms
      // alternate.
      const int row = i % kRows;
      const int column = i / kRows;
      const Vector2 start(unit(random) * (kWidth + 2 * kMargin) - kMargin,
                          60.0f + static_cast<float>(row) * 66.0f);
      walker.player.Init("KivSheet", start, column % 2 == 0 ? &rectangles : &quads, &distort);
      walker.direction = unit(random) < 0.5f ? -1.0f : 1.0f;
      walker.player.playSpeed = 0.5f + unit(random);
    }
    // Init marks every animation for rectangles; the second motion's walk
    // goes back to quads once all its players are bound.
    const int walk = status == 0 ? quads.GetAnimationIndex("KivSheet", "walk") : -1;
    if (walk >= 0 && walk < quads.total_animations) {
      quads.animations[static_cast<size_t>(walk)].simpleDraw = false;
    }
    for (Walker& walker : walkers) {
      if (!walker.player.PlayAnimation("walk", walker.direction > 0.0f)) {
        status = 1;
      }
      // Each starts at another point of its stride (44 updates long).
      for (int step = static_cast<int>(unit(random) * 44.0f); step > 0; --step) {
        walker.player.Update();
      }
    }

    // What the quads take: auto names the path it chose for this renderer.
    const SpriteDistort::Path taken = distort.PathFor(&quads.sheet);
    char pathText[40];
    snprintf(pathText, sizeof pathText, path == SpriteDistort::Path::Auto ? "auto: %s" : "%s",
             SpriteDistort::PathName(taken));
    if (taken == SpriteDistort::Path::Software && threads > 1) {
      const size_t used = std::strlen(pathText);
      snprintf(pathText + used, sizeof pathText - used, ", %d threads", threads);
    }

    // ---- Loop: events, update, draw, present --------------------------------
    const float ticksPerMillisecond = static_cast<float>(SDL_GetPerformanceFrequency()) / 1000.0f;
    Uint64 last = SDL_GetPerformanceCounter();
    float averageFrame = 16.0f;  // milliseconds, smoothed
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
      // A frame longer than 100 ms (the window was dragged, the machine is
      // busy) counts as 100 ms.
      float milliseconds = static_cast<float>(now - last) / ticksPerMillisecond;
      milliseconds = milliseconds < 100.0f ? milliseconds : 100.0f;
      last = now;
      averageFrame += (milliseconds - averageFrame) * 0.05f;
      for (Walker& walker : walkers) {
        KivPlayer& player = walker.player;
        player.position.x +=
            walker.direction * kWalkUnitsPerMillisecond * kScale * player.playSpeed * milliseconds;
        if (player.position.x < -kMargin) {
          player.position.x += kWidth + 2 * kMargin;
        } else if (player.position.x > kWidth + kMargin) {
          player.position.x -= kWidth + 2 * kMargin;
        }
        Advance(player, milliseconds);
      }

      SDL_SetRenderDrawColor(sdlRenderer, 58, 74, 92, 255);
      SDL_RenderClear(sdlRenderer);
      // Row by row from the top, so that lower rows overlap the ones above.
      for (int row = 0; row < kRows; ++row) {
        for (size_t i = static_cast<size_t>(row); i < walkers.size(); i += kRows) {
          walkers[i].player.Draw();
        }
      }
      char text[96];
      snprintf(text, sizeof text, "%d walkers, half as quads (%s)   frame %.1f ms", kWalkers,
               pathText, static_cast<double>(averageFrame));
      font.renderText(text, Vector2(12.0f, 8.0f), SDL_Color{255, 255, 255, 255});
      SDL_RenderPresent(sdlRenderer);
    }

    // ---- Shut down: players, motions, font and SpriteDistort hold textures
    // of the renderer, so they go first.
    walkers.clear();
    font.free();
    distort.Free();
  }
  SDL_FreeFormat(pixelFormat);
  pixelFormat = nullptr;
  renderer = nullptr;
  SDL_DestroyRenderer(sdlRenderer);
  SDL_DestroyWindow(window);
  IMG_Quit();
  SDL_Quit();
  return status;
}
