// SheetIslands: where a sprite sheet's pictures lie, for proposing parts.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

// One rectangle around each island of pixels whose alpha is not 0 (pixels
// touching at an edge or a corner are one island), in reading order of their
// top-left corners. `pixels` holds `height` rows of `pitch` pixels, of which
// the first `width` are the image; `alphaMask` picks the alpha bits. Islands
// of fewer than `minPixels` pixels are left out. Time and memory grow with
// the image's area.
std::vector<SDL_Rect> FindIslands(const uint32_t* pixels, int width, int height, int pitch,
                                  uint32_t alphaMask, int minPixels = 1);
