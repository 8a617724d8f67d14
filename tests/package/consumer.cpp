// Loads a KivMotion file on a software renderer and plays its first
// animation, as a game that links the run-time would.
#include <SDL.h>

#include <cstdio>

#include "core/Globals.h"
#include "motion/KivMotion.h"
#include "playback/KivPlayer.h"
#include "render/SpriteDistort.h"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    printf("usage: consumer FILE\n");
    return 2;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, SDL_PIXELFORMAT_RGBA8888);
  renderer = SDL_CreateSoftwareRenderer(surface);
  pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
  int status = 1;
  {
    KivMotion motion;
    SpriteDistort distort;
    distort.Init(256, 256, nullptr);
    if (motion.Load_TXT(argv[1], Vector2(1.0f, 1.0f))) {
      KivPlayer player("", Vector2(128, 128), &motion, &distort);
      player.PlayAnimation("idle", false);
      player.Update();
      player.Draw();
      printf("loaded %d parts, %d animations\n", motion.part_count, motion.total_animations);
      status = 0;
    } else {
      printf("%s\n", Problem.c_str());
    }
    distort.Free();
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return status;
}
