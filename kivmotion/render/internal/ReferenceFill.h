// A plain, step-by-step version of SpriteDistort's quad drawing and triangle
// fill, used only by the tests to check the fast fill bit for bit. It keeps
// every float operation of the fill in its defined order, calls SDL_MapRGBA
// per pixel and shares no code with the renderer.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "kivmotion/math/Vector2.h"

namespace kivmotion {

struct ReferenceVertex {
  float x, y, u, v;
};

// A sheet: texel (x, y) is pixels[y * pitch + x].
struct ReferenceSheet {
  const uint32_t* pixels;
  int pitch;
  int width;
  int height;
};

// A surface: pixel (x, y) is pixels[y * width + x].
struct ReferenceSurface {
  uint32_t* pixels;
  int width;
  int height;
};

struct ReferenceRect {
  int left, top, right, bottom;
};

// Fills one triangle (vertices in surface pixels, sheet coordinates 0..1).
void ReferenceFillTriangle(ReferenceVertex a, ReferenceVertex b, ReferenceVertex c,
                           const ReferenceSheet& sheet, const ReferenceSurface& surface,
                           uint8_t threshold);

// Draws the source rectangle onto four corners given in surface pixels
// (top-left, top-right, bottom-right, bottom-left) with the flip flags,
// extending dirty as the renderer does. A corner no int can hold drops the
// quad.
void ReferenceDrawQuad(SDL_Rect source, const Vector2 corners[4], int flip,
                       const ReferenceSheet& sheet, const ReferenceSurface& surface,
                       ReferenceRect& dirty, uint8_t threshold);

}  // namespace kivmotion
