/*
 * Builds a software renderer over its own surface and publishes it through the shared globals,
 * stopping at the first step that fails.
 */
#include "kivmotion/render/HeadlessRenderer.h"

#include <SDL_image.h>

#include "kivmotion/core/Globals.h"

namespace kivmotion {

HeadlessRenderer::HeadlessRenderer(int width, int height) {
  IMG_Init(IMG_INIT_PNG);
  surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA8888);
  if (surface == nullptr) {
    return;
  }
  softwareRenderer = SDL_CreateSoftwareRenderer(surface);
  if (softwareRenderer == nullptr) {
    return;
  }
  renderer = softwareRenderer;
  if (pixelFormat == nullptr) {
    ownFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
    pixelFormat = ownFormat;
  }
}

HeadlessRenderer::~HeadlessRenderer() {
  // Cleared only while it still points here, so a renderer installed by other code meanwhile stays
  // in place.
  if (renderer == softwareRenderer) {
    renderer = nullptr;
  }
  if (softwareRenderer != nullptr) {
    // The renderer goes before the surface, because it draws into that memory.
    SDL_DestroyRenderer(softwareRenderer);
  }
  if (surface != nullptr) {
    SDL_FreeSurface(surface);
  }
  if (ownFormat != nullptr) {
    if (pixelFormat == ownFormat) {
      pixelFormat = nullptr;
    }
    SDL_FreeFormat(ownFormat);
  }
  IMG_Quit();
}

}  // namespace kivmotion
