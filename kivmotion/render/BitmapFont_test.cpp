#include "kivmotion/render/BitmapFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

constexpr uint32_t OPAQUE_BLACK = Rgba(0, 0, 0, 255);
constexpr uint32_t OPAQUE_WHITE = Rgba(255, 255, 255, 255);
constexpr SDL_Color WHITE = {255, 255, 255, 255};

// A hand-made font image: the background everywhere, then painted pixels.
struct FontImage {
  FontImage(int width, int height, uint32_t background)
      : width(width), height(height), pixels(static_cast<size_t>(width * height), background) {}

  void Set(int x, int y, uint32_t colour) { pixels[static_cast<size_t>(y * width + x)] = colour; }
  // Paints columns x0 .. x1 - 1 of rows y0 .. y1 - 1.
  void Paint(int x0, int y0, int x1, int y1, uint32_t colour) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        Set(x, y, colour);
      }
    }
  }
  std::string Save(const TempFolder& folder, const std::string& name) const {
    return folder.WritePng(name, width, height, pixels);
  }

  int width;
  int height;
  std::vector<uint32_t> pixels;
};

// Opaque colour of the n-th cell of a laid-out image (the glyph of 32 + n):
// distinct per cell and far from the black background.
uint32_t CellColour(int n) { return Rgba(255, static_cast<uint32_t>(n), 255 - n, 255); }

// Cells of the given pixel spans on an opaque black background, perRow to a
// band: each cell covers rows 1 .. fontHeight + 1 of its band, the bands
// repeat every fontHeight + 2 rows, one background column separates the cells
// and follows the last one, and two background rows end the image.
FontImage LaidOut(int fontHeight, int perRow, const std::vector<int>& spans) {
  const int bandCount = (static_cast<int>(spans.size()) + perRow - 1) / perRow;
  int width = 0;
  for (int band = 0; band < bandCount; ++band) {
    int x = 1;
    for (int i = band * perRow; i < std::min<int>((band + 1) * perRow, spans.size()); ++i) {
      x += spans[static_cast<size_t>(i)] + 1;
    }
    width = std::max(width, x);
  }
  FontImage image(width, bandCount * (fontHeight + 2) + 2, OPAQUE_BLACK);
  int x = 1;
  for (int i = 0; i < static_cast<int>(spans.size()); ++i) {
    if (i % perRow == 0) {
      x = 1;
    }
    const int top = (i / perRow) * (fontHeight + 2) + 1;
    const int span = spans[static_cast<size_t>(i)];
    image.Paint(x, top, x + span, top + fontHeight + 1, CellColour(i));
    x += span + 1;
  }
  return image;
}

// Bounding box of the canvas pixels of one exact colour; count is how many.
struct Found {
  SDL_Rect box;
  int count;
};
Found FindColour(const SoftwareCanvas& canvas, uint32_t colour) {
  Found found = {{0, 0, 0, 0}, 0};
  int x0 = canvas.surface->w, y0 = canvas.surface->h, x1 = -1, y1 = -1;
  for (int y = 0; y < canvas.surface->h; ++y) {
    for (int x = 0; x < canvas.surface->w; ++x) {
      if (canvas.Pixel(x, y) == colour) {
        ++found.count;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  }
  if (found.count > 0) {
    found.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  return found;
}

int CountDrawn(const SoftwareCanvas& canvas) {
  int count = 0;
  for (int y = 0; y < canvas.surface->h; ++y) {
    for (int x = 0; x < canvas.surface->w; ++x) {
      count += canvas.Pixel(x, y) != 0 ? 1 : 0;
    }
  }
  return count;
}

// Checks a glyph box and the sizes that follow from it.
void ExpectGlyph(const Glyph& glyph, float left, float top, float right, float bottom) {
  EXPECT_EQ(glyph.left, left);
  EXPECT_EQ(glyph.top, top);
  EXPECT_EQ(glyph.right, right);
  EXPECT_EQ(glyph.bottom, bottom);
  EXPECT_EQ(glyph.width, right - left);
  EXPECT_EQ(glyph.height, bottom - top);
  EXPECT_EQ(glyph.halfWidth, (right - left) * 0.5f);
}

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string Describe(const SDL_Rect& r) {
  return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
         ", " + std::to_string(r.h) + "}";
}

class BitmapFontTest : public testing::Test {
 protected:
  // The glyph table is class-wide: every case starts from an empty one.
  static void ClearGlyphs() {
    std::fill(std::begin(BitmapFont::glyphs), std::end(BitmapFont::glyphs), Glyph());
  }
  void SetUp() override { ClearGlyphs(); }

  // Space cell over columns 1..7 (glyph box 2..6) and fontHeight 6: column 3
  // is a cell pixel from row 2 down to row 7, the background line is row 8.
  FontImage SmallImage(int width) {
    FontImage image(width, 10, OPAQUE_BLACK);
    image.Paint(1, 1, 8, 8, OPAQUE_WHITE);
    return image;
  }

  SoftwareCanvas canvas{160, 100};
  TempFolder folder;
};

// =============================================================================
// Scanning the image
// =============================================================================

TEST_F(BitmapFontTest, CellIsTrimmedToItsGlyphBoxAndDrawnFromIt) {
  // Cell of columns 10..29; every column has its own colour so that the
  // drawing shows which source columns were used.
  FontImage image = SmallImage(31);
  for (int x = 10; x <= 29; ++x) {
    image.Paint(x, 1, x + 1, 8, Rgba(100 + x, 200, 50, 255));
  }
  BitmapFont font;
  ConsoleCapture console;
  ASSERT_TRUE(font.build(image.Save(folder, "cell.png")));
  EXPECT_EQ(console.Take(), "");

  ExpectGlyph(BitmapFont::glyphs[32], 2.0f, 2.0f, 6.0f, 6.0f);
  const Glyph& glyph = BitmapFont::glyphs[33];
  ExpectGlyph(glyph, 11.0f, 2.0f, 28.0f, 6.0f);
  EXPECT_EQ(glyph.width, 17.0f);
  EXPECT_EQ(glyph.halfWidth, 8.5f);
  EXPECT_EQ(BitmapFont::glyphs[34].width, 0.0f);
  EXPECT_EQ(font.getAverageWidth(), (1.0f + 4.0f + 17.0f) / 95);

  // At scale 1 the pen starts at 50 + averageWidth / 2 = 50.116, so the
  // 17 pixels wide glyph covers columns 41..57, one per source column 11..27.
  font.setScale(1.0f);
  font.renderText("!", Vector2(50.0f, 20.0f), WHITE);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(canvas.Pixel(41 + i, 20), Rgba(111 + i, 200, 50, 255));
    EXPECT_EQ(canvas.Pixel(41 + i, 23), Rgba(111 + i, 200, 50, 255));
  }
  EXPECT_EQ(canvas.Pixel(40, 20), 0u);
  EXPECT_EQ(canvas.Pixel(58, 20), 0u);
  EXPECT_EQ(canvas.Pixel(41, 19), 0u);
  EXPECT_EQ(canvas.Pixel(41, 24), 0u);
}

TEST_F(BitmapFontTest, BackgroundIsEveryPixelWithinTwoOfPixelZeroZero) {
  // A probe-row pixel in the middle of the cell of columns 10..29 either
  // counts as background and splits the cell in two, or it does not.
  struct Case {
    const char* name;
    uint32_t background;
    uint32_t cell;
    uint32_t probed;
    bool isBackground;
  };
  const Case cases[] = {
      {"black, within 2 on each channel", OPAQUE_BLACK, OPAQUE_WHITE, Rgba(2, 1, 0, 253), true},
      {"black, red 3 away", OPAQUE_BLACK, OPAQUE_WHITE, Rgba(3, 0, 0, 255), false},
      {"white, limits clamped to 255", OPAQUE_WHITE, OPAQUE_BLACK, Rgba(253, 255, 255, 255), true},
      {"white, alpha 3 away", OPAQUE_WHITE, OPAQUE_BLACK, Rgba(255, 255, 255, 252), false},
      {"grey, two either way", Rgba(100, 100, 100, 100), OPAQUE_BLACK, Rgba(102, 98, 100, 102),
       true},
      {"grey, blue 3 away", Rgba(100, 100, 100, 100), OPAQUE_BLACK, Rgba(100, 100, 103, 100),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearGlyphs();
    FontImage image(31, 10, c.background);
    image.Paint(1, 1, 8, 8, c.cell);
    image.Paint(10, 1, 30, 8, c.cell);
    image.Set(20, 4, c.probed);
    BitmapFont font;
    ASSERT_TRUE(font.build(image.Save(folder, "tolerance.png")));
    if (c.isBackground) {
      EXPECT_EQ(BitmapFont::glyphs[33].right, 18.0f);
      EXPECT_EQ(BitmapFont::glyphs[34].left, 22.0f);
      EXPECT_EQ(BitmapFont::glyphs[34].right, 28.0f);
    } else {
      EXPECT_EQ(BitmapFont::glyphs[33].right, 28.0f);
      EXPECT_EQ(BitmapFont::glyphs[34].width, 0.0f);
    }
  }
}

TEST_F(BitmapFontTest, HeightProbeThatReachesTheLastRowStopsThere) {
  // Column 3 is a cell pixel down to row cellEnd - 1 of a 10-row image. A
  // probe that gets to the last row (9) stops with fontHeight 9 - 2 = 7 and
  // the message, even when that row is background.
  struct Case {
    int cellEnd;
    const char* printed;
    float bottom;  // probe row 4 + fontHeight - 4
  };
  const Case cases[] = {
      {10, "Error finding font hieght\n", 7.0f},
      {9, "Error finding font hieght\n", 7.0f},
      {8, "", 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cellEnd);
    FontImage image(12, 10, OPAQUE_BLACK);
    image.Paint(1, 1, 9, c.cellEnd, OPAQUE_WHITE);
    BitmapFont font;
    ConsoleCapture console;
    EXPECT_TRUE(font.build(image.Save(folder, "tall.png")));
    EXPECT_EQ(console.Take(), c.printed);
    EXPECT_TRUE(font.loaded);
    ExpectGlyph(BitmapFont::glyphs[32], 2.0f, 2.0f, 7.0f, c.bottom);
  }
}

TEST_F(BitmapFontTest, BandsRepeatEveryFontHeightPlusTwoRowsAndScanningStopsAfter127) {
  // 100 cells, 16 to a band: the first 96 are 8 pixels wide (glyph width 5);
  // the four extra ones are wider and must not count.
  std::vector<int> spans(100, 8);
  std::fill(spans.begin() + 96, spans.end(), 20);
  const FontImage image = LaidOut(6, 16, spans);
  BitmapFont font;
  ASSERT_TRUE(font.build(image.Save(folder, "many.png")));
  EXPECT_EQ(font.getAverageWidth(), (1.0f + 96 * 5.0f) / 95);
  // Cell 95 (code 127) is the 16th of band 5; cell 16 (code 48) opens band 1.
  ExpectGlyph(BitmapFont::glyphs[127], 137.0f, 42.0f, 142.0f, 46.0f);
  ExpectGlyph(BitmapFont::glyphs[48], 2.0f, 10.0f, 7.0f, 14.0f);
}

TEST_F(BitmapFontTest, FewerCellsLeaveTheHigherCodesAsTheyWere) {
  const FontImage image = LaidOut(6, 16, std::vector<int>(40, 8));
  BitmapFont font;
  ASSERT_TRUE(font.build(image.Save(folder, "few.png")));
  EXPECT_EQ(BitmapFont::glyphs[71].width, 5.0f);  // cell 39
  EXPECT_EQ(BitmapFont::glyphs[72].width, 0.0f);
  EXPECT_EQ(font.getAverageWidth(), (1.0f + 40 * 5.0f) / 95);
  font.renderText("H~", Vector2(10.0f, 10.0f), WHITE);
  EXPECT_EQ(CountDrawn(canvas), 0);

  // A second, smaller build rewrites only the codes its image has.
  const FontImage smaller = LaidOut(6, 16, std::vector<int>(2, 11));
  ASSERT_TRUE(font.build(smaller.Save(folder, "two.png")));
  EXPECT_EQ(BitmapFont::glyphs[33].width, 8.0f);
  EXPECT_EQ(BitmapFont::glyphs[34].width, 5.0f);
}

TEST_F(BitmapFontTest, ImagesTooSmallToScanAreRefused) {
  struct Case {
    int width;
    int height;
    bool builds;
  };
  const Case cases[] = {{3, 5, false}, {4, 4, false}, {1, 1, false}, {4, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string path = FontImage(c.width, c.height, OPAQUE_BLACK).Save(folder, "small.png");
    BitmapFont font;
    ConsoleCapture console;
    EXPECT_EQ(font.build(path), c.builds);
    const std::string printed = console.Take();
    EXPECT_EQ(font.loaded, c.builds);
    if (c.builds) {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(printed, "Font image " + path + " is " + std::to_string(c.width) + " x " +
                             std::to_string(c.height) +
                             " pixels; it must be at least 4 x 5\n"
                             "\"Unable to load Font Image from file\"\n");
      ASSERT_NE(font.fontTexture, nullptr);
      EXPECT_EQ(font.fontTexture->texture, nullptr);
    }
  }
}

// =============================================================================
// Failures and lifecycle
// =============================================================================

TEST_F(BitmapFontTest, MissingImagePrintsBothMessagesAndDrawsNothing) {
  BitmapFont font;
  const std::string path = folder.Path("missing.png");
  ConsoleCapture console;
  EXPECT_FALSE(font.build(path));
  const std::string printed = console.Take();
  const std::string first = "Unable to load image " + path + "! SDL_image Error: ";
  const std::string second = "\"Unable to load Font Image from file\"\n";
  ASSERT_GE(printed.size(), first.size() + second.size());
  EXPECT_EQ(printed.substr(0, first.size()), first);
  EXPECT_EQ(printed.substr(printed.size() - second.size()), second);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2);
  EXPECT_FALSE(font.loaded);

  ConsoleCapture quiet;
  font.renderText("PURE SDL VERSION", Vector2(20.0f, 4.0f), WHITE);
  EXPECT_EQ(quiet.Take(), "");
  EXPECT_EQ(CountDrawn(canvas), 0);
}

TEST_F(BitmapFontTest, FailedRebuildKeepsGlyphsAndStateButDrawsNothing) {
  const FontImage image = LaidOut(6, 16, std::vector<int>(40, 8));
  BitmapFont font;
  ASSERT_TRUE(font.build(image.Save(folder, "font.png")));
  font.setScale(1.0f);
  const Texture* texture = font.fontTexture.get();
  const Glyph before = BitmapFont::glyphs[65];
  const float averageWidth = font.getAverageWidth();

  ConsoleCapture console;
  EXPECT_FALSE(font.build(folder.Path("gone.png")));
  console.Take();
  EXPECT_TRUE(font.loaded);
  EXPECT_EQ(font.fontTexture.get(), texture);  // the same Texture object, now empty
  EXPECT_EQ(BitmapFont::glyphs[65].left, before.left);
  EXPECT_EQ(BitmapFont::glyphs[65].width, before.width);
  EXPECT_EQ(font.getAverageWidth(), averageWidth);
  font.renderText("AAA", Vector2(10.0f, 10.0f), WHITE);
  EXPECT_EQ(CountDrawn(canvas), 0);
}

TEST_F(BitmapFontTest, FreeReleasesTheTextureAndARebuildWorksAgain) {
  const std::string path = LaidOut(6, 16, std::vector<int>(40, 8)).Save(folder, "font.png");
  BitmapFont font;
  ASSERT_TRUE(font.build(path));
  font.free();
  EXPECT_EQ(font.fontTexture, nullptr);
  font.free();
  font.renderText("A", Vector2(10.0f, 10.0f), WHITE);
  EXPECT_EQ(CountDrawn(canvas), 0);

  ASSERT_TRUE(font.build(path));
  font.renderText("A", Vector2(10.0f, 10.0f), WHITE);
  EXPECT_GT(FindColour(canvas, CellColour(65 - 32)).count, 0);
}

TEST_F(BitmapFontTest, SetScaleActsOnlyOnceBuilt) {
  BitmapFont font;
  EXPECT_FALSE(font.loaded);
  EXPECT_EQ(font.fontTexture, nullptr);
  EXPECT_EQ(font.getScale(), 0.5f);
  EXPECT_EQ(font.getAverageWidth(), 0.0f);
  font.setScale(0.64f);
  EXPECT_EQ(font.getScale(), 0.5f);
  EXPECT_EQ(font.cellWidth, 0.0f);
  EXPECT_EQ(font.lineHeight, 0.0f);

  // Space: glyph width 5, height 4, so lineHeight is (4 - 2) * scale.
  ASSERT_TRUE(font.build(LaidOut(6, 16, std::vector<int>(3, 8)).Save(folder, "font.png")));
  EXPECT_EQ(font.cellWidth, 2.5f);
  EXPECT_EQ(font.lineHeight, 1.0f);
  const float scale = 1024.0f / 1600.0f;
  font.setScale(scale);
  EXPECT_EQ(font.getScale(), 0.64f);
  EXPECT_EQ(font.cellWidth, 5.0f * scale);
  EXPECT_EQ(font.lineHeight, 2.0f * scale);
}

// =============================================================================
// Drawing and measuring text
// =============================================================================

// Where a glyph is expected: on which line, how many advances from the start
// of that line, and whether the line was started by a line break (the pen
// then starts at position.x instead of half an average width to its right).
struct Placed {
  int code;
  bool afterBreak;
  int advances;
  int lines;
};

TEST_F(BitmapFontTest, PenAdvancesGlyphByGlyphAndLineByLine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Placed> drawn;
  };
  const Case cases[] = {
      {"space first, then A", " A", {{'A', false, 1, 0}}},
      {"two lines",
       "ab\ncd",
       {{'a', false, 0, 0}, {'b', false, 1, 0}, {'c', true, 0, 1}, {'d', true, 1, 1}}},
      {"carriage return and line feed make two lines",
       "a\r\nb",
       {{'a', false, 0, 0}, {'b', true, 0, 2}}},
      {"tab, space and bytes from 128 only advance", "\t \x80\xff!", {{'!', false, 4, 0}}},
      {"code 127 is drawn", "\x7f", {{127, false, 0, 0}}},
      {"empty text", "", {}},
  };
  // A wide space (glyph width 37) keeps the advance larger than a glyph, and
  // the glyph height 12 drawn at 0.4 (4 rows) no taller than the line step
  // (10 * 0.4), so that no two drawn glyphs overlap.
  std::vector<int> spans(96, 8);
  spans[0] = 40;
  BitmapFont font;
  ASSERT_TRUE(font.build(LaidOut(14, 16, spans).Save(folder, "font.png")));
  const float scale = 0.4f;
  font.setScale(scale);

  const Vector2 position(12.0f, 7.0f);
  const Glyph& space = BitmapFont::glyphs[32];
  const float advance = (space.width * 0.5f + font.getAverageWidth()) * scale * 0.5f;
  const float lineStep = (space.height - 2) * scale;
  const int drawnHeight = static_cast<int>(space.height * scale);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Fill(0);
    font.renderText(c.text, position, WHITE);
    int area = 0;
    for (const Placed& p : c.drawn) {
      SCOPED_TRACE(p.code);
      const float lineStart =
          p.afterBreak ? position.x : position.x + font.getAverageWidth() * 0.5f;
      float penX = lineStart;
      for (int i = 0; i < p.advances; ++i) {
        penX += advance;
      }
      float penY = position.y;
      for (int i = 0; i < p.lines; ++i) {
        penY += lineStep;
      }
      const float halfWidth = BitmapFont::glyphs[p.code].halfWidth * scale;
      const SDL_Rect expected = {static_cast<int>(penX - halfWidth), static_cast<int>(penY),
                                 static_cast<int>(halfWidth + halfWidth), drawnHeight};
      const Found found = FindColour(canvas, CellColour(p.code - 32));
      EXPECT_TRUE(SameRect(found.box, expected))
          << Describe(found.box) << " instead of " << Describe(expected);
      EXPECT_EQ(found.count, expected.w * expected.h);
      area += expected.w * expected.h;
    }
    EXPECT_EQ(CountDrawn(canvas), area);  // nothing else, the space cell included
  }
}

TEST_F(BitmapFontTest, ColourModulatesTheGlyphsAndItsAlphaIsNotUsed) {
  FontImage image = SmallImage(31);
  image.Paint(10, 1, 30, 8, OPAQUE_WHITE);
  BitmapFont font;
  ASSERT_TRUE(font.build(image.Save(folder, "white.png")));
  font.renderText("!", Vector2(50.0f, 20.0f), SDL_Color{0, 255, 30, 0});
  EXPECT_EQ(canvas.Pixel(45, 21), Rgba(0, 255, 30, 255));
  uint8_t red = 0, green = 0, blue = 0;
  SDL_GetTextureColorMod(font.fontTexture->texture, &red, &green, &blue);
  EXPECT_EQ(red, 0);
  EXPECT_EQ(green, 255);
  EXPECT_EQ(blue, 30);
}

TEST_F(BitmapFontTest, MeasureTextCountsBytesAndIgnoresLineBreaks) {
  // Glyph widths 8 (space) and 86 make averageWidth (1 + 8 + 86) / 95 = 1.
  FontImage image(103, 10, OPAQUE_BLACK);
  image.Paint(1, 1, 12, 8, OPAQUE_WHITE);
  image.Paint(13, 1, 102, 8, OPAQUE_WHITE);
  BitmapFont font;
  EXPECT_EQ(font.measureText("abc").x, 0.0f);
  ASSERT_TRUE(font.build(image.Save(folder, "measure.png")));
  ASSERT_EQ(font.getAverageWidth(), 1.0f);
  ASSERT_EQ(font.cellWidth, 4.0f);  // 8 * the initial scale 0.5

  struct Case {
    const char* text;
    float scale;
    float x;
    float y;
  };
  const Case cases[] = {
      {"abc", 0.5f, 3 * 4 * 0.25f + 2 + 3 * 0.25f, 2.0f},  // 5.75
      {"a\nb", 0.5f, 5.75f, 2.0f},
      {"", 0.5f, 2.0f, 2.0f},
      {"abc", 2.0f, 3 * 16 * 0.25f + 8 + 3 * 1.0f, 8.0f},  // 23
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.scale));
    font.setScale(c.scale);
    const Vector2 size = font.measureText(c.text);
    EXPECT_EQ(size.x, c.x);
    EXPECT_EQ(size.y, c.y);
  }
}

// =============================================================================
// The committed font image
// =============================================================================

TEST_F(BitmapFontTest, CommittedFontTextureHasAGlyphForEveryCode) {
  const char* sourceDir = std::getenv("KIVMOTION_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr) << "KIVMOTION_SOURCE_DIR is not set (ctest sets it)";
  BitmapFont font;
  ConsoleCapture console;
  ASSERT_TRUE(font.build(std::string(sourceDir) + "/data/Images/FontTexture.png"));
  EXPECT_EQ(console.Take(), "");
  const Texture& image = *font.fontTexture;

  const Glyph& space = BitmapFont::glyphs[32];
  for (int code = 32; code <= 127; ++code) {
    SCOPED_TRACE(code);
    const Glyph& g = BitmapFont::glyphs[code];
    EXPECT_GE(g.width, 8.0f);
    EXPECT_LE(g.width, 40.0f);
    EXPECT_EQ(g.height, space.height);
    EXPECT_GE(g.left, 0.0f);
    EXPECT_GE(g.top, 0.0f);
    EXPECT_LE(g.right, static_cast<float>(image.getWidth()));
    EXPECT_LE(g.bottom, static_cast<float>(image.getHeight()));
    if (code > 32) {
      const Glyph& previous = BitmapFont::glyphs[code - 1];
      const bool sameBand = g.top == previous.top;
      EXPECT_TRUE(sameBand ? g.left > previous.right : g.top > previous.bottom);
    }
    int visible = 0;
    for (int y = static_cast<int>(g.top); y < static_cast<int>(g.bottom); ++y) {
      for (int x = static_cast<int>(g.left); x < static_cast<int>(g.right); ++x) {
        visible += (image.getPixel32(x, y) & 0xFFu) != 0 ? 1 : 0;
      }
    }
    if (code == 32) {
      EXPECT_EQ(visible, 0);
    } else {
      EXPECT_GT(visible, 0);
    }
  }

  // At the demo's scale the lines 20 pixels apart do not overlap and the help
  // line fits in the window; its glyphs are drawn in the text colour.
  font.setScale(1024.0f / 1600.0f);
  EXPECT_LE(static_cast<int>(space.height * font.getScale()), 20);
  const std::string help = "Press Q, W to change play speed and use arrows to move. (B to blink)";
  EXPECT_LT(20.0f + font.measureText(help).x, 1024.0f);
  font.renderText("PURE SDL VERSION", Vector2(20.0f, 4.0f), SDL_Color{0, 255, 30, 255});
  EXPECT_GT(FindColour(canvas, Rgba(0, 255, 30, 255)).count, 100);
}

}  // namespace
