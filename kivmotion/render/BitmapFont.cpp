/*
 * Cuts glyph boxes out of a font image and draws text with them, one textured rectangle per
 * printable byte. A build loads the texture, measures the band height, then walks the bands cell
 * by cell; drawing and measuring rely on the boxes and averages it leaves behind. The boxes sit in
 * one table shared by the whole class, while texture, scale and average width belong to each font,
 * so the latest build decides the boxes for every font.
 */
#include "kivmotion/render/BitmapFont.h"

#include <cstdio>

#include "kivmotion/core/internal/LogMessage.h"

namespace kivmotion {

Glyph BitmapFont::glyphs[BitmapFont::GLYPH_COUNT];

namespace {

constexpr int FIRST_CODE = 32;  // the space: the first cell of every image
constexpr int LAST_CODE = 127;
constexpr int HEIGHT_PROBE_COLUMN = 3;
constexpr int HEIGHT_PROBE_FIRST_ROW = 2;
constexpr int FIRST_PROBE_ROW = 4;
constexpr int TOLERANCE = 2;

// The per-channel box around the background colour, limits clamped to 0..255.
class BackgroundTest {
 public:
  explicit BackgroundTest(uint32_t background) {
    for (int channel = 0; channel < 4; ++channel) {
      const int value = Channel(background, channel);
      low[channel] = value - TOLERANCE < 0 ? 0 : value - TOLERANCE;
      high[channel] = value + TOLERANCE > 255 ? 255 : value + TOLERANCE;
    }
  }

  bool IsBackground(uint32_t pixel) const {
    for (int channel = 0; channel < 4; ++channel) {
      const int value = Channel(pixel, channel);
      // One channel outside its limits is enough to make the pixel part of a cell, so a cell may
      // differ from the background in alpha alone.
      if (value < low[channel] || value > high[channel]) {
        return false;
      }
    }
    return true;
  }

 private:
  // Channel 0 is red (bits 24-31) ... channel 3 alpha (bits 0-7) of RGBA8888.
  static int Channel(uint32_t pixel, int channel) {
    return static_cast<int>((pixel >> (24 - 8 * channel)) & 0xFFu);
  }

  int low[4] = {};
  int high[4] = {};
};

Glyph MakeGlyph(int left, int top, int right, int bottom) {
  Glyph glyph;
  glyph.left = static_cast<float>(left);
  glyph.top = static_cast<float>(top);
  glyph.right = static_cast<float>(right);
  glyph.bottom = static_cast<float>(bottom);
  glyph.width = glyph.right - glyph.left;
  glyph.height = glyph.bottom - glyph.top;
  glyph.halfWidth = glyph.width * 0.5f;
  return glyph;
}

}  // namespace

BitmapFont::~BitmapFont() { free(); }

bool BitmapFont::build(const std::string& path) {
  if (fontTexture == nullptr) {
    fontTexture = std::make_unique<Texture>();
  }
  if (!fontTexture->loadFromFile(path)) {
    Log(LogLevel::Error, LogCategory::Render, "\"Unable to load Font Image from file\"\n");
    return false;
  }
  const Texture& image = *fontTexture;
  const int imageWidth = image.getWidth();
  const int imageHeight = image.getHeight();
  if (imageWidth < MIN_IMAGE_WIDTH || imageHeight < MIN_IMAGE_HEIGHT) {
    Log(LogLevel::Error, LogCategory::Render,
        "Font image %s is %d x %d pixels; it must be at least %d x %d\n", path.c_str(), imageWidth,
        imageHeight, MIN_IMAGE_WIDTH, MIN_IMAGE_HEIGHT);
    Log(LogLevel::Error, LogCategory::Render, "\"Unable to load Font Image from file\"\n");
    // Empties the texture but keeps the object, so renderText() finds a null texture and returns.
    fontTexture->free();
    return false;
  }

  const BackgroundTest background(image.getPixel32(0, 0));
  auto isBackground = [&](int x, int y) { return background.IsBackground(image.getPixel32(x, y)); };
  // Set only after the load and size checks, so a failed rebuild keeps the earlier state. The
  // average restarts here because the scan adds each glyph width to it.
  loaded = true;
  averageWidth = 1.0f;

  // Column 3 runs through the first cell down to the line under the first band.
  // A probe that gets to the last row stops there, background or not.
  int probeRow = HEIGHT_PROBE_FIRST_ROW;
  while (!isBackground(HEIGHT_PROBE_COLUMN, probeRow)) {
    ++probeRow;
    if (probeRow == imageHeight - 1) {
      Log(LogLevel::Error, LogCategory::Render, "Error finding font hieght\n");
      break;
    }
  }
  // With the background line at row 8 the font height is 6 and the step 8, so the bands are probed
  // along rows 4, 12, 20 and so on.
  const int fontHeight = probeRow - 2;
  const int bandStep = fontHeight + 2;

  int row = FIRST_PROBE_ROW;
  int column = 0;
  int code = FIRST_CODE;
  const int lastColumn = imageWidth - 1;
  for (;;) {
    bool bandEnded = false;
    if (isBackground(column, row)) {
      ++column;
    } else {
      const int cellStart = column;
      // The first pixel is already known to belong to the cell, so the column moves before it is
      // tested. The last column ends a cell untested, which also keeps the reads inside the image.
      do {
        ++column;
      } while (column < lastColumn && !isBackground(column, row));
      bandEnded = column >= lastColumn;
      // A cell over columns 10 to 29 stops the loop at column 30 and gives left 11 and right 28.
      // On row 4 with font height 6, top is 2 and bottom 6.
      const Glyph glyph = MakeGlyph(cellStart + 1, row - 2, column - 2, row + fontHeight - 4);
      averageWidth += glyph.width;
      glyphs[code] = glyph;
      ++code;
    }
    if (column >= lastColumn || bandEnded) {
      column = 1;
      row += bandStep;
      if (row >= imageHeight) {
        break;
      }
    }
    // Checked after every step, so the write to code 127 is the last one and the index stays
    // inside the table.
    if (code > LAST_CODE) {
      break;
    }
  }

  const Glyph& space = glyphs[FIRST_CODE];
  cellWidth = (space.right - space.left) * scale;
  lineHeight = (space.bottom - space.top - 2) * scale;
  // The divisor is fixed, whatever number of cells was found: 40 glyphs of width 5 give (1 + 200)
  // / 95, about 2.12.
  averageWidth = averageWidth / 95;
  return true;
}

void BitmapFont::setScale(float newScale) {
  if (!loaded) {
    return;
  }
  const Glyph& space = glyphs[FIRST_CODE];
  scale = newScale;
  cellWidth = (space.right - space.left) * newScale;
  lineHeight = (space.bottom - space.top - 2) * newScale;
}

void BitmapFont::renderText(std::string_view text, Vector2 position, SDL_Color color) {
  // No texture, or an empty one after a failed build: nothing to draw from.
  if (fontTexture == nullptr || fontTexture->texture == nullptr) {
    return;
  }
  fontTexture->setColor(color.r, color.g, color.b);

  const Glyph& space = glyphs[FIRST_CODE];
  // With a space 8 wide, average width 1 and scale 0.5, the pen moves (4 + 1) * 0.5 * 0.5 = 1.25
  // pixels per byte, whatever the glyph's own width.
  const float advance = (space.width * 0.5f + averageWidth) * scale * 0.5f;
  const float lineStep = (space.bottom - space.top - 2) * scale;
  const float drawnHeight = space.height * scale;
  float penX = position.x + averageWidth * 0.5f;
  float penY = position.y;
  for (const char byte : text) {
    // Plain char may be signed; without this cast, bytes from 128 up could turn negative.
    const unsigned code = static_cast<unsigned char>(byte);
    if (code == '\n' || code == '\r') {
      penX = position.x;
      penY += lineStep;
      continue;
    }
    if (code <= static_cast<unsigned>(FIRST_CODE) || code > static_cast<unsigned>(LAST_CODE)) {
      penX += advance;
      continue;
    }
    const Glyph& glyph = glyphs[code];
    const float halfWidth = glyph.halfWidth * scale;
    const int left = static_cast<int>(glyph.left);
    const int top = static_cast<int>(glyph.top);
    const SDL_Rect source = {left, top, static_cast<int>(glyph.right) - left,
                             static_cast<int>(glyph.bottom) - top};
    // Casts drop fractions: a glyph 5 wide at scale 0.5 has half width 1.25 and is drawn 2 pixels
    // wide. The height comes from the space glyph, as one build gives all its boxes the same
    // height.
    const SDL_Rect destination = {static_cast<int>(penX - halfWidth), static_cast<int>(penY),
                                  static_cast<int>(halfWidth + halfWidth),
                                  static_cast<int>(drawnHeight)};
    fontTexture->renderTo(&destination, &source);
    penX += advance;
  }
}

Vector2 BitmapFont::measureText(std::string_view text) const {
  const float count = static_cast<float>(text.size());
  // cellWidth already includes the scale, so a quarter of it plus half the scaled average equals
  // the advance in renderText(). The two formulas must change together.
  const float x =
      count * cellWidth * 0.25f + cellWidth * 0.5f + count * averageWidth * scale * 0.5f;
  return Vector2(x, glyphs[FIRST_CODE].height * scale);
}

// Leaves the loaded flag, the metrics and the shared boxes alone, so setScale() still works
// afterwards and a new build creates a fresh texture.
void BitmapFont::free() {
  if (fontTexture != nullptr) {
    fontTexture->free();
    fontTexture.reset();
  }
}

}  // namespace kivmotion
