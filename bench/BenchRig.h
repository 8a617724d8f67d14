// The sheet and the parts of the 20-part rig that the player and actor
// benchmarks pose, so that their figures are of the same pictures.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "kivmotion/motion/KivMotion.h"

namespace kivmotion {
namespace bench {

constexpr int kRigParts = 20;

// A 160 x 64 sheet of pictures of 16 x 32, each a gradient with a
// transparent corner, written to a scratch file and loaded as the demo does.
inline void LoadRigSheet(KivMotion& motion) {
  SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 160, 64, 32, SDL_PIXELFORMAT_RGBA8888);
  for (int y = 0; y < 64; ++y) {
    auto* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch);
    for (int x = 0; x < 160; ++x) {
      const bool clear = (x % 16) + (y % 32) < 4;
      row[x] = clear ? 0u : (uint32_t(x * 3) << 24) | (uint32_t(y * 4) << 16) | 0x8000ffu;
    }
  }
  char folder[] = "/tmp/kivmotion-bench-XXXXXX";
  if (mkdtemp(folder) != nullptr) {
    const std::string path = std::string(folder) + "/sheet.png";
    IMG_SavePNG(image, path.c_str());
    motion.sheet.loadFromFile(path);
    unlink(path.c_str());
    rmdir(folder);
  }
  SDL_FreeSurface(image);
}

// The rig's parts, one picture of the sheet each, pivoted near the top.
inline void AddRigParts(KivMotion& motion) {
  for (int i = 0; i < kRigParts; ++i) {
    SpritePart part;
    part.rect = SDL_Rect{(i % 10) * 16, (i / 10) * 32, 16, 32};
    part.size = Vector2(16, 32);
    part.pivot = Vector2(8, 4);
    part.localPoints[0] = Vector2(-8, -4);
    part.localPoints[1] = Vector2(8, -4);
    part.localPoints[2] = Vector2(8, 28);
    part.localPoints[3] = Vector2(-8, 28);
    motion.parts.push_back(part);
  }
}

}  // namespace bench
}  // namespace kivmotion
