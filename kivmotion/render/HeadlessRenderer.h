// HeadlessRenderer: SDL's software renderer drawing into a surface of its
// own, installed as the process-wide renderer (and pixelFormat, when none is
// set) for the object's lifetime. Textures load and draw with no window and
// no display: for tools, tests, benchmarks and servers.
#pragma once

#include <SDL.h>

namespace kivmotion {

class HeadlessRenderer {
 public:
  // A width x height RGBA8888 surface; turns on the image library's PNG
  // support. Prints nothing: check ready(), and SDL_GetError() for why not.
  HeadlessRenderer(int width, int height);
  // Puts back the renderer and pixelFormat that were set before it, unless
  // something else replaced them meanwhile, and releases the renderer and the
  // surface. Shuts the image library down only when no format of it was on
  // before the constructor, so a game's own image loading keeps working.
  // Several headless renderers must end in the reverse order of their start.
  ~HeadlessRenderer();
  HeadlessRenderer(const HeadlessRenderer&) = delete;
  HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

  // True when the surface and the renderer exist.
  bool ready() const { return softwareRenderer != nullptr; }

  // The pixel format record this object allocated and installed, or null
  // when a game's own was already set; freed by the destructor.
  const SDL_PixelFormat* installedFormat() const { return ownFormat; }

  SDL_Surface* surface = nullptr;            // owned; the pixels drawn
  SDL_Renderer* softwareRenderer = nullptr;  // owned

 private:
  SDL_PixelFormat* ownFormat = nullptr;      // allocated here when none was set
  SDL_Renderer* previousRenderer = nullptr;  // the renderer it replaced; not owned
  bool startedImageLibrary = false;          // IMG_Quit is this object's to call
};

}  // namespace kivmotion
