// Helpers shared by the sub-commands of the kivmotion tool.
#pragma once

#include <SDL.h>

#include <string>

#include "math/Vector2.h"

// SDL's software renderer drawing into a surface, installed as the
// process-wide renderer (and pixelFormat) for the object's lifetime: textures
// load and draw with no window and no display.
class HeadlessRenderer {
 public:
  HeadlessRenderer(int width, int height);
  ~HeadlessRenderer();
  HeadlessRenderer(const HeadlessRenderer&) = delete;
  HeadlessRenderer& operator=(const HeadlessRenderer&) = delete;

  // False when SDL could not make the surface or the renderer; the reason
  // was printed to standard error.
  bool ready() const { return softwareRenderer != nullptr; }

  SDL_Surface* surface = nullptr;            // owned
  SDL_Renderer* softwareRenderer = nullptr;  // owned
  SDL_PixelFormat* ownFormat = nullptr;      // allocated here when none was set
};

// While it lives, whatever the process prints to standard output goes to
// standard error instead.
class StdoutToStderr {
 public:
  StdoutToStderr();
  ~StdoutToStderr();
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int savedStdout = -1;
};

// "X" (both scales X) or "X,Y": finite reals written in full. False for
// anything else.
bool ParseScale(const std::string& text, Vector2& scale);

// The folder as a prefix: a slash is added unless it ends with one (or is
// empty, the working directory).
std::string FolderPrefix(std::string folder);

// The shortest decimal text that reads back to the same float.
std::string FloatText(float value);
