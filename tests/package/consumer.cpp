// Loads a KivMotion file on a headless software renderer and plays its first
// animation, as a game or a tool that links the run-time would.
#include <kivmotion/core/Globals.h>
#include <kivmotion/motion/KivMotion.h>
#include <kivmotion/playback/KivPlayer.h>
#include <kivmotion/render/HeadlessRenderer.h>
#include <kivmotion/render/SpriteDistort.h>

#include <cstdio>

using namespace kivmotion;

int main(int argc, char* argv[]) {
  if (argc < 2) {
    printf("usage: consumer FILE\n");
    return 2;
  }
  HeadlessRenderer headless(256, 256);
  if (!headless.ready()) {
    return 1;
  }
  KivMotion motion;
  SpriteDistort distort;
  distort.Init(256, 256, nullptr);
  int status = 1;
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
  return status;
}
