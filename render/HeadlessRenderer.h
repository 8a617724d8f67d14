// HeadlessRenderer: SDL's software renderer drawing into a surface of its
// own, installed as the process-wide renderer (and pixelFormat, when none is
// set) for the object's lifetime. Textures load and draw with no window and
// no display: for tools, tests, benchmarks and servers.
#pragma once

#include <SDL.h>

namespace kivmotion {

class HeadlessRenderer {
 public:
  // A width x height RGBA8888 surface; initialises the image library's PNG
  // support. Prints nothing: check ready(), and SDL_GetError() for why not.
  HeadlessRenderer(int width, int height);
  // Puts back what it installed (renderer, pixelFormat) to null and releases
  // the renderer, the surface and the image library.
  ~HeadlessRenderer();
  HeadlessRenderer(const HeadlessRenderer&) = delete;
  HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

  // True when the surface and the renderer exist.
  bool ready() const { return softwareRenderer != nullptr; }

  SDL_Surface* surface = nullptr;            // owned; the pixels drawn
  SDL_Renderer* softwareRenderer = nullptr;  // owned
  SDL_PixelFormat* ownFormat = nullptr;      // allocated here when none was set
};

}  // namespace kivmotion
