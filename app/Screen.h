// Size of the demo's window, its render target and its software drawing
// surface, in pixels.
#pragma once

constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;
