#include "kivmotion/render/HeadlessRenderer.h"

#include <SDL_image.h>

#include "kivmotion/core/Globals.h"

namespace kivmotion {

HeadlessRenderer::HeadlessRenderer(int width, int height) {
  // IMG_Init(0) only reports what is on. IMG_Quit shuts every format down at
  // once, so it is ours to call only when nothing was on before: a game that
  // started some other format keeps it, at the cost of PNG staying on.
  const int formatsBefore = IMG_Init(0);
  const int formatsAfter = IMG_Init(IMG_INIT_PNG);
  startedImageLibrary = formatsBefore == 0 && formatsAfter != 0;
  surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA8888);
  if (surface == nullptr) {
    return;
  }
  softwareRenderer = SDL_CreateSoftwareRenderer(surface);
  if (softwareRenderer == nullptr) {
    return;
  }
  previousRenderer = renderer;
  renderer = softwareRenderer;
  if (pixelFormat == nullptr) {
    ownFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
    pixelFormat = ownFormat;
  }
}

HeadlessRenderer::~HeadlessRenderer() {
  if (softwareRenderer != nullptr && renderer == softwareRenderer) {
    renderer = previousRenderer;
  }
  if (softwareRenderer != nullptr) {
    SDL_DestroyRenderer(softwareRenderer);
  }
  if (surface != nullptr) {
    SDL_FreeSurface(surface);
  }
  if (ownFormat != nullptr) {
    // pixelFormat was null before; it is null again.
    if (pixelFormat == ownFormat) {
      pixelFormat = nullptr;
    }
    SDL_FreeFormat(ownFormat);
  }
  if (startedImageLibrary) {
    IMG_Quit();
  }
}

}  // namespace kivmotion
