#include "app/OnScreenText.h"

// The text arrives with the bitmap font; until then each step is empty.

void buildFont() {}

void updateFrameRateText(Timer& fpsTimer, std::stringstream& timeText) {
  (void)fpsTimer;
  (void)timeText;
}

void drawText(const std::stringstream& timeText, SDL_Color color) {
  (void)timeText;
  (void)color;
}

void freeFont() {}
