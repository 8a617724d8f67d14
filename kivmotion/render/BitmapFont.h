// BitmapFont: monospaced text drawn with glyphs cut from one image.
//
// The image needs no description file. build() scans it for cells that differ
// from the background colour (the colour of pixel (0, 0)), band by band and
// left to right; the n-th cell found becomes the glyph of character code
// 32 + n. renderText() draws each glyph centred on a pen that advances by a
// fixed amount, through the renderer with a colour modulation.
//
// Image layout the scan relies on (pixels, origin top-left):
// - a pixel is background when each of its red, green, blue and alpha values
//   lies within 2 of pixel (0, 0)'s;
// - column 3 is non-background from row 2 down to the background line under
//   the first band; that line's row minus 2 is the font height;
// - band k is probed along row 4 + k * (font height + 2); within a band the
//   cells are separated by background columns;
// - each glyph box is its cell trimmed by one pixel on the left and the top
//   and by two pixels on the right and the bottom.
// tools/assets/make_font.py writes data/Images/FontTexture.png in this layout.
//
// The glyph table is class-wide: every BitmapFont shares it, and a build
// rewrites it. Not reentrant.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <string_view>

#include "kivmotion/math/Vector2.h"
#include "kivmotion/render/Texture.h"

namespace kivmotion {

// One glyph box, in pixels of the font image. A code that no build filled
// keeps all zeros and draws nothing.
struct Glyph {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;   // exclusive
  float bottom = 0.0f;  // exclusive
  float width = 0.0f;   // right - left
  float height = 0.0f;  // bottom - top
  float halfWidth = 0.0f;
};

class BitmapFont {
 public:
  using Glyph = kivmotion::Glyph;

  // Size of the glyph table: character codes 0 to 127. build() fills codes
  // 32 to 127 as far as the image has cells; 0 to 31 stay zero.
  static constexpr int GLYPH_COUNT = 128;
  // Smallest image the scan can read: it probes column 3 and row 4 before any
  // bound check. A smaller image is refused like one that cannot be loaded.
  static constexpr int MIN_IMAGE_WIDTH = 4;
  static constexpr int MIN_IMAGE_HEIGHT = 5;

  // Class-wide glyph table, indexed by character code.
  static Glyph glyphs[GLYPH_COUNT];

  BitmapFont() = default;
  ~BitmapFont();
  BitmapFont(const BitmapFont&) = delete;
  BitmapFont& operator=(const BitmapFont&) = delete;

  // Loads the image and fills the glyph table. On failure prints the reason
  // and "\"Unable to load Font Image from file\"\n", returns false and leaves
  // `loaded` and the glyphs as they were (the texture is left empty).
  bool build(const std::string& path);
  // Sets the drawing scale and the scaled cell width and line height; before
  // a successful build it does nothing.
  void setScale(float newScale);
  float getScale() const { return scale; }
  // Average glyph width in pixels of the font image (unscaled).
  float getAverageWidth() const { return averageWidth; }

  // Draws the bytes of text onto the renderer's current target, the first
  // glyph centred half an average width right of position.x, glyph tops at
  // position.y (pixels of the target). Line feed and carriage return start a
  // new line at position.x; other codes below 33 and codes above 127 only
  // advance the pen. The colour (alpha unused) stays on the texture.
  void renderText(std::string_view text, Vector2 position, SDL_Color color);
  // Size in target pixels of the text drawn as one line: its byte count in
  // advances plus half a cell width, by the space glyph's drawn height. Line
  // breaks are not taken into account.
  Vector2 measureText(std::string_view text) const;

  // Releases the texture; renderText then draws nothing. Safe to call again.
  void free();

  float cellWidth = 0.0f;                // width of the space glyph * scale
  float lineHeight = 0.0f;               // (height of the space glyph - 2) * scale
  bool loaded = false;                   // a build has read an image
  std::unique_ptr<Texture> fontTexture;  // owned; created by the first build
  float scale = 0.5f;                    // drawing scale
  float averageWidth = 0.0f;             // average glyph width, unscaled
};

}  // namespace kivmotion
