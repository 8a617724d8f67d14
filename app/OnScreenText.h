// The three lines of text drawn over every frame: the caption, the help line
// and the averaged frame rate. Each function is one step that the start-up,
// the frame loop or the shutdown of the demo calls at its place.
#pragma once

#include <SDL.h>

#include <sstream>

#include "app/Timer.h"

// loadMedia: builds the font from "FontTexture.png"; never fails the start-up.
void buildFont();
// Frame: rebuilds the frame-rate line.
void updateFrameRateText(Timer& fpsTimer, std::stringstream& timeText);
// Frame: draws the three lines onto the window.
void drawText(const std::stringstream& timeText, SDL_Color color);
// close: releases the font's texture.
void freeFont();
