// headless: no window. Loads a KivMotion file, plays one animation for a
// number of updates of 1000/60 ms and writes the last frame to a PNG image.
// The same arguments give the same bytes on every run.
//
//   headless [--quads] [FILE [SECTION ANIMATION [UPDATES [OUTPUT]]]]
//
// Defaults: Animations/KivBreath1.txt KivSheet walk 30 headless.png, so that
// it runs with data/ as the working directory. --quads draws the animation's
// parts as distorted quads through SpriteDistort instead of rectangles.
// Standard output holds only the line that names the image written; the
// run-time's own messages go to standard error through the log hook.
#include <SDL.h>
#include <SDL_image.h>
#include <kivmotion/kivmotion.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace kivmotion;

int main(int argc, char* argv[]) {
  bool quads = false;
  const char* args[5] = {"Animations/KivBreath1.txt", "KivSheet", "walk", "30", "headless.png"};
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--quads") == 0) {
      quads = true;
    } else if (given < 5 && argv[i][0] != '-') {
      args[given++] = argv[i];
    } else {
      fprintf(stderr, "usage: headless [--quads] [FILE [SECTION ANIMATION [UPDATES [OUTPUT]]]]\n");
      return 2;
    }
  }
  const char* file = args[0];
  const char* section = args[1];
  const char* animation = args[2];
  const int updates = atoi(args[3]);
  const char* output = args[4];

  // ---- Initialise: the run-time's messages to standard error, and a
  // software renderer over a surface, installed as the run-time's renderer
  // and pixel format for as long as it lives.
  SetLogHandler([](LogLevel level, LogCategory category, std::string_view text) {
    // A few messages begin with a line break of their own.
    while (!text.empty() && text.front() == '\n') {
      text.remove_prefix(1);
    }
    fprintf(stderr, "[%s %s] %.*s", LogLevelName(level), LogCategoryName(category),
            static_cast<int>(text.size()), text.data());
  });
  HeadlessRenderer headless(320, 320);
  if (!headless.ready()) {
    fprintf(stderr, "headless: %s\n", SDL_GetError());
    return 1;
  }

  int status = 0;
  {
    // ---- Load -----------------------------------------------------------
    KivMotion motion;
    if (!motion.Load_TXT(file, Vector2(1.0f, 1.0f))) {
      fprintf(stderr, "headless: %s\n", motion.lastProblem.c_str());
      return 1;
    }
    SpriteDistort distort;
    if (quads) {
      distort.Init(headless.surface->w, headless.surface->h, nullptr);
    }
    KivPlayer player(section, Vector2(160.0f, 80.0f), &motion, quads ? &distort : nullptr);
    if (!player.PlayAnimation(animation, false)) {
      fprintf(stderr, "headless: no animation \"%s\" in section \"%s\" of %s\n", animation, section,
              file);
      return 1;
    }
    if (quads) {
      motion.animations[static_cast<size_t>(player.animationIndex)].simpleDraw = false;
    }

    // ---- Loop: update, draw, present; nothing to poll without a window.
    for (int frame = 0; frame < updates; ++frame) {
      player.Update();
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
      SDL_RenderClear(renderer);
      player.Draw();
      SDL_RenderPresent(renderer);
    }

    if (IMG_SavePNG(headless.surface, output) != 0) {
      fprintf(stderr, "headless: cannot write %s: %s\n", output, SDL_GetError());
      status = 1;
    } else {
      printf("wrote %s: %s %s after %d updates\n", output, section, animation, updates);
    }
    // ---- Shut down: the player, SpriteDistort and the motion hold textures
    // of the headless renderer and go before it.
    distort.Free();
  }
  return status;
}
