/*
 * Keeps the one bitmap font and draws the demo's text with it. buildFont must run after the
 * renderer exists, and freeFont before it is destroyed.
 */
#include "app/OnScreenText.h"

#include "app/Screen.h"
#include "kivmotion/core/Globals.h"
#include "kivmotion/math/Vector2.h"
#include "kivmotion/render/BitmapFont.h"

using namespace kivmotion;

// ---- Process-wide object of the text ----------------------------------------
BitmapFont font;

void buildFont() {
  // A missing font image leaves the font unbuilt: the demo runs without text.
  font.build(imagesFolder + "FontTexture.png");
  // 1024 / 1600 gives a scale of 0.64.
  font.setScale(static_cast<float>(SCREEN_WIDTH) / 1600.0f);
}

void updateFrameRateText(Timer& fpsTimer, std::stringstream& timeText) {
  const float fps = fpsTimer.averageFps();
  // Empties the stream, which lives across frames; otherwise each frame would append another line.
  timeText.str("");
  timeText << "Frames Per Second: " << fps;
}

void drawText(const std::stringstream& timeText, SDL_Color color) {
  font.renderText("PURE SDL VERSION", Vector2(20.0f, 4.0f), color);
  font.renderText("Press Q, W to change play speed and use arrows to move. (B to blink)",
                  Vector2(20.0f, 30.0f), color);
  font.renderText(timeText.str(), Vector2(20.0f, 50.0f), color);
}

void freeFont() { font.free(); }
