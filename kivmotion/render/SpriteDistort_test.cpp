/*
 * Checks a software sprite renderer by reading its surface and dirty rectangle straight out of its
 * internal state, and the target through a software canvas. The life of a renderer runs Init, then
 * Begin, draws and End for each batch, then Free. Hand-computed tests pin down placement,
 * sampling, alpha threshold, batches and misuse. Randomised ones draw each quad a second time with
 * a plain reference fill and demand equal pixels and an equal dirty rectangle, on one thread and
 * on several. With more than one thread, drawn quads may still be waiting, so the surface is read
 * only after FinishFill or End.
 */
#include "kivmotion/render/SpriteDistort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/render/internal/ReferenceFill.h"
#include "kivmotion/render/internal/SpriteDistortState.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

constexpr float kPi = 3.14159265f;

// A sheet whose Texture fields point into our own pixels (no SDL texture).
struct Sheet {
  std::vector<uint32_t> pixels;
  Texture texture;

  // A pitch of 0 means rows without padding. With a pitch of 16, a width of 13 and 9 rows, the
  // vector holds 8 * 16 + 13 = 141 texels while pixelCount says 144. A height of 0 leaves the
  // vector empty and the texture's pointer null.
  Sheet(int width, int height, int pitch = 0) {
    if (pitch == 0) {
      pitch = width;
    }
    // The last row ends at its last texel, so reading past it is caught.
    pixels.assign(height > 0 ? static_cast<size_t>((height - 1) * pitch + width) : 0, 0);
    texture.width = width;
    texture.height = height;
    texture.pixelPitch = pitch;
    texture.pixelCount = pitch * height;
    // The texture borrows the vector's storage, so the vector must not be resized once the sheet
    // is built.
    texture.pixels = pixels.empty() ? nullptr : pixels.data();
  }
  // Steps by the pitch and not by the width, so padded sheets are addressed correctly. Neither
  // coordinate is range-checked.
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y * texture.pixelPitch + x)]; }
  // The view borrows the same texels, so later writes through At show in it and the sheet must
  // outlive it.
  ReferenceSheet View() const {
    return {texture.pixels, texture.pixelPitch, texture.width, texture.height};
  }
};

// Distinct opaque texels: red and green follow the column and the row.
uint32_t GradientTexel(int x, int y) { return Rgba(10 + 20 * x, 15 + 20 * y, 99, 255); }

void FillGradient(Sheet& sheet) {
  for (int y = 0; y < sheet.texture.height; ++y) {
    for (int x = 0; x < sheet.texture.width; ++x) {
      sheet.At(x, y) = GradientTexel(x, y);
    }
  }
}

// Corners relative to the surface's centre of an axis-aligned rectangle
// whose top-left lands on surface pixel (x, y).
struct RelativeQuad {
  Vector2 p1, p2, p3, p4;
};
// TransformedDraw takes corners relative to the surface's centre and adds origin, so origin is
// taken off here. On a 32 x 32 surface origin is (16, 16): x = 10 becomes -6 and lands on column
// 10 again. Init must have run, or origin is not yet the centre.
RelativeQuad RectAt(const SpriteDistort& distort, float x, float y, float width, float height) {
  const float left = x - distort.origin.x;
  const float top = y - distort.origin.y;
  return {{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}};
}

void DrawRect(SpriteDistort& distort, SDL_Rect source, float x, float y, float width, float height,
              int flip = 0) {
  const RelativeQuad q = RectAt(distort, x, y, width, height);
  distort.TransformedDraw(source, q.p1, q.p2, q.p3, q.p4, 1.0f, flip);
}

// Reads a renderer's surface and dirty rectangle.
uint32_t SurfacePixel(const SpriteDistort& distort, int x, int y) {
  return internal::StateOf(distort)
      .pixelBuffer[static_cast<size_t>(y) * internal::StateOf(distort).bufferWidth + x];
}

// Looks at the whole buffer and not only at the dirty rectangle, so a stray write outside it is
// found too.
bool SurfaceIsClear(const SpriteDistort& distort) {
  const size_t count = static_cast<size_t>(internal::StateOf(distort).bufferWidth) *
                       internal::StateOf(distort).bufferHeight;
  for (size_t i = 0; i < count; ++i) {
    if (internal::StateOf(distort).pixelBuffer[i] != 0) {
      return false;
    }
  }
  return true;
}

// Right and bottom are exclusive: a rectangle from 8 to 16 covers columns 8 to 15.
void ExpectDirtyRect(const SpriteDistort& distort, int left, int top, int right, int bottom) {
  const internal::SpriteDistortState::DirtyRect& d = internal::StateOf(distort).dirtyRect;
  EXPECT_EQ(d.left, left);
  EXPECT_EQ(d.top, top);
  EXPECT_EQ(d.right, right);
  EXPECT_EQ(d.bottom, bottom);
}

class DistortTest : public testing::Test {
 protected:
  // Sets up a surface of the given size and opens a batch on a sheet of one
  // texel of the given colour.
  void BeginOnOneTexel(int width, int height, uint32_t colour = Rgba(9, 9, 9, 255)) {
    // With a single texel, clamped sampling gives this one colour wherever a quad is filled, so
    // these tests depend on coverage alone. The sheet is a member because the renderer keeps a
    // pointer to it after Begin returns.
    oneTexel.At(0, 0) = colour;
    distort.Init(width, height, nullptr);
    distort.Begin(&oneTexel.texture);
  }

  // The fixture's renderer.
  uint32_t SurfacePixel(int x, int y) const { return ::SurfacePixel(distort, x, y); }
  bool SurfaceIsClear() const { return ::SurfaceIsClear(distort); }
  void ExpectDirtyRect(int left, int top, int right, int bottom) const {
    ::ExpectDirtyRect(distort, left, top, right, bottom);
  }
  // Empty is stored inverted, with left and top at the surface's size and right and bottom at 0. A
  // quad's bounds can then replace all four sides by taking minimum and maximum.
  void ExpectEmptyDirtyRect() const {
    ExpectDirtyRect(internal::StateOf(distort).bufferWidth, internal::StateOf(distort).bufferHeight,
                    0, 0);
  }

  // Declared before the renderer so that it is built first and destroyed last; the renderer's
  // output texture needs it in between.
  SoftwareCanvas canvas{1024, 768};
  SpriteDistort distort;
  Sheet oneTexel{1, 1};
};

// =============================================================================
// Placement, sampling and the threshold
// =============================================================================

TEST_F(DistortTest, TwentyByTwentyQuadLandsAtItsPlaceAndReadsTheTexelsInOrder) {
  Sheet sheet(20, 20);
  FillGradient(sheet);
  distort.Init(1024, 768, nullptr);
  distort.Begin(&sheet.texture);
  distort.TransformedDraw({0, 0, 20, 20}, {-10, -10}, {10, -10}, {10, 10}, {-10, 10}, 1.0f, 0);

  // The centre of 1024 x 768 is (512, 384), so the corners at -10 and 10 span 502 to 522 and 374
  // to 394. The dirty rectangle adds two pixels on each side, which makes 500 to 524 and 372 to
  // 396.
  ExpectDirtyRect(500, 372, 524, 396);
  // The rows step by 1/20, which floats round: a coordinate just short of a
  // texel blends in a millionth of its neighbour and truncates one lower.
  for (int y = 370; y < 400; ++y) {
    // The loops go a few pixels beyond the quad on each side, so a row or column too many is
    // noticed.
    for (int x = 498; x < 526; ++x) {
      const bool inside = x >= 502 && x < 522 && y >= 374 && y < 394;
      const uint32_t pixel = SurfacePixel(x, y);
      if (!inside) {
        ASSERT_EQ(pixel, 0u) << "at " << x << ", " << y;
        continue;
      }
      const uint32_t texel = GradientTexel(x - 502, y - 374);
      // Each 8-bit channel is compared by itself. On the packed value, one channel being lower by
      // one would look like a large difference.
      for (int shift = 0; shift < 32; shift += 8) {
        const int got = static_cast<int>((pixel >> shift) & 0xFF);
        const int want = static_cast<int>((texel >> shift) & 0xFF);
        ASSERT_TRUE(got == want || got == want - 1) << "at " << x << ", " << y;
      }
    }
  }
  // Row 0 of the quad and its left column step exactly.
  EXPECT_EQ(SurfacePixel(502, 374), GradientTexel(0, 0));
  EXPECT_EQ(SurfacePixel(521, 374), GradientTexel(19, 0));
}

TEST_F(DistortTest, FlipsMirrorTheSheetCoordinates) {
  // Quarter steps keep every coordinate exact: a flipped edge starts on the
  // far texel border, which reads the last texel.
  struct Case {
    const char* name;
    // The two flip constants are bits that combine: 3 sets both.
    int flip;
    bool mirrorX, mirrorY;
  };
  const Case cases[] = {
      {"none", 0, false, false},
      {"horizontal", SpriteDistort::HorizontalFlip, true, false},
      {"vertical", SpriteDistort::VerticalFlip, false, true},
      {"both", 3, true, true},
  };
  Sheet sheet(4, 4);
  FillGradient(sheet);
  distort.Init(32, 32, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    distort.Begin(&sheet.texture);
    DrawRect(distort, {0, 0, 4, 4}, 10, 20, 4, 4, c.flip);
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        // Mirrored, column i samples at 4 - i. Columns 0 to 3 therefore sample at 4, 3, 2 and 1
        // and read texels 3, 3, 2 and 1: the far border is clamped to the last texel, and texel 0
        // does not appear.
        const int tx = c.mirrorX ? std::min(3, 4 - i) : i;
        const int ty = c.mirrorY ? std::min(3, 4 - j) : j;
        EXPECT_EQ(SurfacePixel(10 + i, 20 + j), GradientTexel(tx, ty)) << i << ", " << j;
      }
    }
    // The batch has to be closed here. A Begin inside an open batch clears nothing, and the next
    // case would draw over this one's pixels.
    distort.End(0, 0);
  }
}

TEST_F(DistortTest, BilinearSamplingAtTexelCornersAndHalfway) {
  // A 2 x 1 sheet stretched over 4 columns: U = 0, 0.5, 1, 1.5.
  Sheet sheet(2, 1);
  // The channel sums are odd (11 + 20, 200 + 101, 0 + 255, 250 + 241), so each halfway average
  // ends in .5 and shows whether it is truncated or rounded.
  sheet.At(0, 0) = Rgba(11, 200, 0, 250);
  sheet.At(1, 0) = Rgba(20, 101, 255, 241);
  distort.Init(32, 32, nullptr);
  distort.Begin(&sheet.texture);
  DrawRect(distort, {0, 0, 2, 1}, 8, 8, 4, 1);
  EXPECT_EQ(SurfacePixel(8, 8), Rgba(11, 200, 0, 250));
  // Red is 31 / 2 = 15.5 and becomes 15, green 150.5 becomes 150, blue 127.5 becomes 127 and alpha
  // 245.5 becomes 245. That alpha is still above the default threshold of 212.
  EXPECT_EQ(SurfacePixel(9, 8), Rgba(15, 150, 127, 245));  // truncated averages
  EXPECT_EQ(SurfacePixel(10, 8), Rgba(20, 101, 255, 241));
  EXPECT_EQ(SurfacePixel(11, 8), Rgba(20, 101, 255, 241));  // right texel clamped
  // The quad covers columns 8 to 11 and row 8 only; its right and bottom borders are exclusive.
  EXPECT_EQ(SurfacePixel(12, 8), 0u);
  EXPECT_EQ(SurfacePixel(8, 9), 0u);
}

TEST_F(DistortTest, OnlyAlphaAboveTheThresholdIsWritten) {
  struct Case {
    int threshold;  // -1: the default
    // The pair straddles the limit: an alpha equal to the threshold is left out, one above it is
    // written. With the threshold at 0, a fully transparent texel is still left out.
    uint8_t skipped, written;
  };
  const Case cases[] = {{-1, 212, 213}, {223, 223, 224}, {0, 0, 1}, {254, 254, 255}};
  Sheet sheet(2, 1);
  distort.Init(32, 32, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    // The default case has to come first, because a threshold once set stays for later batches.
    if (c.threshold >= 0) {
      distort.SetAlphaThreshold(static_cast<uint8_t>(c.threshold));
    }
    sheet.At(0, 0) = Rgba(1, 2, 3, c.skipped);
    sheet.At(1, 0) = Rgba(4, 5, 6, c.written);
    distort.Begin(&sheet.texture);
    // Two texels over two columns sample at exactly 0 and 1, so neither alpha is blended with its
    // neighbour.
    DrawRect(distort, {0, 0, 2, 1}, 8, 8, 2, 1);
    EXPECT_EQ(SurfacePixel(8, 8), 0u);
    EXPECT_EQ(SurfacePixel(9, 8), Rgba(4, 5, 6, c.written));
    distort.End(0, 0);
  }
}

TEST_F(DistortTest, ColourKeyedQuadWritesNothing) {
  Sheet sheet(16, 16);
  // The colour channels are not 0, so only the alpha keeps these texels off the surface. Blends
  // among them have alpha 0 as well, which covers the slanted quad below.
  std::fill(sheet.pixels.begin(), sheet.pixels.end(), Rgba(0, 255, 255, 0));
  distort.Init(64, 64, nullptr);
  distort.Begin(&sheet.texture);
  DrawRect(distort, {0, 0, 16, 16}, 4, 4, 16, 16);
  distort.TransformedDraw({0, 0, 16, 16}, {-20, -2}, {9, -25}, {25, 12}, {-3, 27}, 1.0f, 0);
  EXPECT_TRUE(SurfaceIsClear());
}

TEST_F(DistortTest, WritesReplaceEarlierPixelsOfTheBatch) {
  // Bilinear sampling reaches one texel beyond the source, so each colour
  // is two texels wide.
  Sheet sheet(4, 1);
  sheet.At(0, 0) = sheet.At(1, 0) = Rgba(200, 0, 0, 255);
  sheet.At(2, 0) = sheet.At(3, 0) = Rgba(0, 200, 0, 255);
  distort.Init(32, 32, nullptr);
  distort.Begin(&sheet.texture);
  // One texel stretched over four columns samples at 0, 0.25, 0.5 and 0.75, and the last three mix
  // in texel 1. Texel 1 must have the same colour for the quad to be uniform.
  DrawRect(distort, {0, 0, 1, 1}, 4, 4, 4, 4);
  DrawRect(distort, {2, 0, 1, 1}, 6, 6, 4, 4);
  // Pixel (5, 5) belongs to the first quad alone. Pixel (7, 7) lies where the two overlap, and
  // there the later quad wins.
  EXPECT_EQ(SurfacePixel(5, 5), Rgba(200, 0, 0, 255));
  EXPECT_EQ(SurfacePixel(7, 7), Rgba(0, 200, 0, 255));
}

TEST_F(DistortTest, TexelsAtTheSheetsRightAndBottomBorderAreReadThere) {
  TempFolder folder;
  std::vector<uint32_t> image;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      image.push_back(GradientTexel(x, y));
    }
  }
  Texture sheet;
  // Goes through a real PNG and loadFromFile, so the pixels and the pitch are the ones the texture
  // sets up itself and not those of the hand-made Sheet.
  ASSERT_TRUE(sheet.loadFromFile(folder.WritePng("sheet.png", 4, 4, image)));
  distort.Init(32, 32, nullptr);
  distort.Begin(&sheet);
  // The lower-right 2 x 2 texels, at their size and at twice their size
  // (where the last column and row sample halfway into the border).
  DrawRect(distort, {2, 2, 2, 2}, 2, 2, 2, 2);
  DrawRect(distort, {2, 2, 2, 2}, 10, 10, 4, 4);
  EXPECT_EQ(SurfacePixel(2, 2), GradientTexel(2, 2));
  EXPECT_EQ(SurfacePixel(3, 2), GradientTexel(3, 2));
  EXPECT_EQ(SurfacePixel(3, 3), GradientTexel(3, 3));
  // At twice the size, columns 10 to 13 sample at 2, 2.5, 3 and 3.5. Column 13 would blend with
  // texel 4, which does not exist, so it reads texel 3 twice.
  EXPECT_EQ(SurfacePixel(13, 10), GradientTexel(3, 2));
  EXPECT_EQ(SurfacePixel(13, 13), GradientTexel(3, 3));
  EXPECT_EQ(SurfacePixel(12, 12), GradientTexel(3, 3));
  // A source rectangle reaching past the sheet reads its edge texels only.
  DrawRect(distort, {-3, 2, 12, 5}, 0, 20, 12, 5);
  // Column 0 samples at -3 and is held at texel 0. Column 11 samples at 8 and row 24 at 6, and
  // both are held at texel 3.
  EXPECT_EQ(SurfacePixel(0, 20), GradientTexel(0, 2));
  EXPECT_EQ(SurfacePixel(11, 24), GradientTexel(3, 3));
}

TEST_F(DistortTest, QuadsCrossingTheTopOrLeftEdgeDrawTheirVisibleRows) {
  // An 8 x 8 texel quad pushed partly off the surface draws the same texels
  // where it is visible as if the hidden part had been drawn.
  struct Case {
    const char* name;
    int x, y;
  };
  // In the top case, four rows are cut off: surface pixel (3, 0) shows texel (0, 4). Starting the
  // texture coordinates at the surface's edge instead would show texel (0, 0) there.
  const Case cases[] = {{"top", 3, -4}, {"left", -5, 2}, {"both", -3, -6}};
  Sheet sheet(8, 8);
  FillGradient(sheet);
  distort.Init(16, 16, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    distort.Begin(&sheet.texture);
    DrawRect(distort, {0, 0, 8, 8}, static_cast<float>(c.x), static_cast<float>(c.y), 8, 8);
    // Stopping at 14 is enough, since no case reaches past column 10 or row 9.
    for (int y = 0; y < 15; ++y) {
      for (int x = 0; x < 15; ++x) {
        const int tx = x - c.x;
        const int ty = y - c.y;
        const bool inside = tx >= 0 && tx < 8 && ty >= 0 && ty < 8;
        ASSERT_EQ(SurfacePixel(x, y), inside ? GradientTexel(tx, ty) : 0u) << x << ", " << y;
      }
    }
    distort.End(0, 0);
  }
}

TEST_F(DistortTest, RowsStartingTwoThousandAboveTheSurfaceNeverReachIt) {
  BeginOnOneTexel(16, 16, Rgba(1, 2, 3, 255));
  // The fill steps through at most 2000 rows from its first one. Starting at -2000 it ends at row
  // -1, although the quad itself goes down to 10.
  DrawRect(distort, {0, 0, 1, 1}, 0, -2000, 4, 2010);
  EXPECT_TRUE(SurfaceIsClear());
  // Half a row lower, the 2000th row is row 0.
  DrawRect(distort, {0, 0, 1, 1}, 0, -1999.5f, 4, 2010);
  // Rows -1999 to 0 make exactly 2000, so row 0 is the last one written and row 1 stays empty.
  EXPECT_EQ(SurfacePixel(1, 0), Rgba(1, 2, 3, 255));
  EXPECT_EQ(SurfacePixel(1, 1), 0u);
}

TEST_F(DistortTest, LastRowAndColumnStayUnwritten) {
  BeginOnOneTexel(16, 12);
  // The quad reaches from -5 to 25 both ways and so covers the whole surface. Whatever stays 0 was
  // left out by the fill and not missed by the quad.
  DrawRect(distort, {0, 0, 1, 1}, -5, -5, 30, 30);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(SurfacePixel(x, 11), 0u) << x;
  }
  for (int y = 0; y < 11; ++y) {
    EXPECT_EQ(SurfacePixel(15, y), 0u) << y;
    EXPECT_NE(SurfacePixel(14, y), 0u) << y;
  }
  // Only a span that starts inside the last column writes it.
  DrawRect(distort, {0, 0, 1, 1}, 15.25f, 3, 2, 2);
  // The left edge at 15.25 starts the span in column 15. In the quad above, the span started
  // further left and stopped at column 14.
  EXPECT_NE(SurfacePixel(15, 3), 0u);
}

TEST_F(DistortTest, DegenerateTrianglesDrawNothing) {
  struct Case {
    const char* name;
    // Each vertex is a surface position followed by its texture coordinates.
    internal::SpriteDistortState::Vertex a, b, c;
  };
  const Case cases[] = {
      {"one row", {1, 5, 0, 0}, {9, 5, 1, 0}, {4, 5, 1, 1}},
      {"collinear", {1, 1, 0, 0}, {5, 5, 1, 0}, {9, 9, 1, 1}},
      {"one point", {3, 3, 0, 0}, {3, 3, 1, 0}, {3, 3, 1, 1}},
  };
  BeginOnOneTexel(16, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the vertices straight into the state and calls the triangle fill itself, so none of the
    // work that TransformedDraw does on a quad comes in between. BeginOnOneTexel has set up the
    // sheet and the surface that the fill needs.
    internal::StateOf(distort).triangle[0] = c.a;
    internal::StateOf(distort).triangle[1] = c.b;
    internal::StateOf(distort).triangle[2] = c.c;
    internal::StateOf(distort).FillTriangle();
    EXPECT_TRUE(SurfaceIsClear());
  }
}

// =============================================================================
// The draw operations
// =============================================================================

TEST_F(DistortTest, DrawBuildsItsQuadFromPositionScalePivotAngleAndOffsets) {
  struct Case {
    const char* name;
    // The form is the number of arguments of the Draw overload to call.
    int form;  // 18: with offsets, 10: pivot given, 8: pivot at the sheet's middle
    SDL_Rect source;
    Vector2 pivot, scale;
    float angle;
    // Four x, y pairs in corner order: top left, top right, bottom right, bottom left.
    int offsets[8];
    Vector2 expected[4];
  };
  const float quarter = kPi / 2;
  const SDL_Rect all = {0, 0, 4, 4};
  // Offsets are added before scaling: corner 2 at (4, 0) plus (3, 4) is (7, 4), times (2, 3) is
  // (14, 12), and from (10, 20) that gives (24, 32). Turning happens about the pivot, which keeps
  // its place: with pivot (2, 2), corner 1 is (-2, -2) from it, a quarter turn makes that (2, -2),
  // and adding pivot and position gives (14, 20).
  const Case cases[] = {
      // clang-format off
      {"own size", 18, all, {0, 0}, {1, 1}, 0, {0},
       {{10, 20}, {14, 20}, {14, 24}, {10, 24}}},
      {"twice the size", 10, all, {0, 0}, {2, 2}, 0, {0},
       {{10, 20}, {18, 20}, {18, 28}, {10, 28}}},
      {"scaled offsets", 18, all, {0, 0}, {2, 3}, 0, {1, 2, 3, 4, 5, 6, 7, 8},
       {{12, 26}, {24, 32}, {28, 50}, {24, 56}}},
      {"zero-sized source takes the sheet's size", 10, {0, 0, 0, 0}, {0, 0}, {2, 1}, 0, {0},
       {{10, 20}, {18, 20}, {18, 24}, {10, 24}}},
      {"quarter turn about the pivot", 10, all, {2, 2}, {1, 1}, quarter, {0},
       {{14, 20}, {14, 24}, {10, 24}, {10, 20}}},
      {"quarter turn about another pivot", 10, all, {1, 0}, {1, 1}, quarter, {0},
       {{11, 19}, {11, 23}, {7, 23}, {7, 19}}},
      {"half turn about the sheet's middle", 8, all, {0, 0}, {2, 2}, kPi, {0},
       {{18, 28}, {10, 28}, {10, 20}, {18, 20}}},
      // clang-format on
  };
  Sheet sheet(4, 4);
  FillGradient(sheet);
  // The surface is taller than wide because the scaled offsets reach down to row 56.
  distort.Init(40, 64, nullptr);
  std::vector<uint32_t> expected(40 * 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    distort.Begin(&sheet.texture);
    const int* o = c.offsets;
    if (c.form == 18) {
      distort.Draw(c.source, 10, 20, c.pivot.x, c.pivot.y, c.scale.x, c.scale.y, c.angle, o[0],
                   o[1], o[2], o[3], o[4], o[5], o[6], o[7], 1.0f, 0);
    } else if (c.form == 10) {
      distort.Draw(c.source, 10, 20, c.pivot.x, c.pivot.y, c.scale.x, c.scale.y, c.angle, 1.0f, 0);
    } else {
      distort.Draw(c.source, 10, 20, c.scale.x, c.scale.y, c.angle, 1.0f, 0);
    }
    // Draw leaves its corners in quad as surface positions, not relative to the centre. The
    // tolerance is for the sine and cosine of a rounded pi.
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(distort.quad[i].x, c.expected[i].x, 1e-4) << "corner " << i + 1;
      EXPECT_NEAR(distort.quad[i].y, c.expected[i].y, 1e-4) << "corner " << i + 1;
    }
    // The source is stored as it was passed: the zero-sized one still has width 0 here, although
    // the quad took the sheet's size of 4.
    EXPECT_EQ(distort.sourceRect.w, c.source.w);
    // The quad is filled as the plain fill fills those corners.
    std::fill(expected.begin(), expected.end(), 0u);
    ReferenceRect dirty = {40, 64, 0, 0};
    // The plain fill gets the corners that Draw computed and not the expected ones. Tiny rounding
    // differences in the corners therefore cannot disturb the exact comparison below.
    ReferenceDrawQuad(c.source, distort.quad, 0, sheet.View(), {expected.data(), 40, 64}, dirty,
                      internal::StateOf(distort).alphaThreshold);
    EXPECT_EQ(
        std::memcmp(internal::StateOf(distort).pixelBuffer, expected.data(), expected.size() * 4),
        0);
    ExpectDirtyRect(dirty.left, dirty.top, dirty.right, dirty.bottom);
    distort.End(0, 0);
  }
}

TEST_F(DistortTest, UnscaledDrawAtItsOwnSizeCopiesTheTexels) {
  Sheet sheet(4, 4);
  FillGradient(sheet);
  distort.Init(32, 32, nullptr);
  distort.Begin(&sheet.texture);
  distort.Draw({1, 2, 2, 2}, 10, 20, 0, 0, 1, 1, 0, 1.0f, 0);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(SurfacePixel(10 + i, 20 + j), GradientTexel(1 + i, 2 + j));
    }
  }
  EXPECT_EQ(SurfacePixel(12, 20), 0u);
  EXPECT_EQ(SurfacePixel(10, 22), 0u);
  // The source edges as fractions of the 4 x 4 sheet, in the order left, top, right, bottom: 1/4,
  // 2/4, 3/4 and 4/4.
  EXPECT_EQ(distort.textureRect[0], 0.25f);
  EXPECT_EQ(distort.textureRect[1], 0.5f);
  EXPECT_EQ(distort.textureRect[2], 0.75f);
  EXPECT_EQ(distort.textureRect[3], 1.0f);
}

// =============================================================================
// Batches
// =============================================================================

TEST_F(DistortTest, FirstBeginClearsTheSurfaceAndLaterOnesOnlyTheDirtyRectangle) {
  Sheet sheet(4, 4);
  FillGradient(sheet);
  distort.Init(32, 24, nullptr);
  ExpectEmptyDirtyRect();
  // Init leaves the dirty rectangle empty, so a Begin that cleared only that would leave this
  // pattern standing.
  std::fill(internal::StateOf(distort).pixelBuffer,
            internal::StateOf(distort).pixelBuffer + 32 * 24, 0x12345678u);
  distort.Begin(&sheet.texture);
  EXPECT_TRUE(SurfaceIsClear());

  DrawRect(distort, {0, 0, 4, 4}, 10, 10, 4, 4);
  // The quad spans 10 to 14 both ways, and the margin of two pixels makes that 8 to 16.
  ExpectDirtyRect(8, 8, 16, 16);
  distort.End(0, 0);
  // The pattern is written behind the renderer's back, so afterwards the pixels that Begin cleared
  // can be told from those it left alone.
  std::fill(internal::StateOf(distort).pixelBuffer,
            internal::StateOf(distort).pixelBuffer + 32 * 24, 0x12345678u);
  distort.Begin(&sheet.texture);
  ExpectEmptyDirtyRect();
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool dirty = x >= 8 && x < 16 && y >= 8 && y < 16;
      ASSERT_EQ(SurfacePixel(x, y), dirty ? 0u : 0x12345678u) << x << ", " << y;
    }
  }
}

TEST_F(DistortTest, QuadWhollyBelowTheSurfaceLeavesNoRowToClear) {
  BeginOnOneTexel(32, 24);
  DrawRect(distort, {0, 0, 1, 1}, 4, 30, 8, 8);
  // Row 30 is clamped to the surface's height of 24. Top and bottom are then equal and the
  // rectangle holds no row.
  EXPECT_EQ(internal::StateOf(distort).dirtyRect.top, 24);
  EXPECT_EQ(internal::StateOf(distort).dirtyRect.bottom, 24);
  distort.End(0, 0);
  // Column 5 lies within the quad's columns 4 to 11, so this pixel survives only because no row is
  // cleared.
  internal::StateOf(distort).pixelBuffer[5 * 32 + 5] = 77;
  distort.Begin(&oneTexel.texture);
  EXPECT_EQ(SurfacePixel(5, 5), 77u);
}

TEST_F(DistortTest, QuadPartlyOutsideIsClampedToTheSurface) {
  BeginOnOneTexel(32, 24);
  DrawRect(distort, {0, 0, 1, 1}, -10, 20, 60, 30);
  // The quad spans columns -10 to 50 and rows 20 to 50. With the margin, the top is 18; the other
  // three sides are cut at the surface.
  ExpectDirtyRect(0, 18, 32, 24);
}

TEST_F(DistortTest, SecondBeginKeepsTheFirstSheet) {
  Sheet first(1, 1);
  first.At(0, 0) = Rgba(200, 0, 0, 255);
  Sheet second(1, 1);
  second.At(0, 0) = Rgba(0, 200, 0, 255);
  distort.Init(32, 24, nullptr);
  distort.Begin(&first.texture);
  DrawRect(distort, {0, 0, 1, 1}, 2, 2, 2, 2);
  // No End has come in between, so this call neither switches the sheet nor clears the surface.
  distort.Begin(&second.texture);
  EXPECT_EQ(SurfacePixel(2, 2), Rgba(200, 0, 0, 255));  // not cleared
  DrawRect(distort, {0, 0, 1, 1}, 6, 6, 2, 2);
  EXPECT_EQ(SurfacePixel(6, 6), Rgba(200, 0, 0, 255));
  EXPECT_EQ(internal::StateOf(distort).spriteSheet, &first.texture);
}

TEST_F(DistortTest, EndPlacesTheSurfaceCentreAtTheTruncatedPosition) {
  struct Case {
    float x, y;
    int expectX, expectY;
  };
  // The conversion truncates toward zero: -0.5 becomes 0, where rounding down would give -1.
  const Case cases[] = {{100.7f, 50.2f, 100, 50}, {-0.5f, 10.9f, 0, 10}, {512, 384, 512, 384}};
  Sheet sheet(1, 1);
  sheet.At(0, 0) = Rgba(40, 80, 120, 255);
  distort.Init(1024, 768, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    canvas.Fill(0);
    distort.Begin(&sheet.texture);
    // Relative corner (0, 0) is the surface's centre, so the one written pixel is (512, 384), the
    // one that End places at the given position.
    distort.TransformedDraw({0, 0, 1, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, 1.0f, 0);
    EXPECT_EQ(SurfacePixel(512, 384), Rgba(40, 80, 120, 255));
    distort.End(c.x, c.y);
    EXPECT_FALSE(distort.begun);
    EXPECT_EQ(canvas.Pixel(c.expectX, c.expectY), Rgba(40, 80, 120, 255));
    EXPECT_EQ(canvas.Pixel(c.expectX + 1, c.expectY), 0u);
    EXPECT_EQ(canvas.Pixel(c.expectX, c.expectY + 1), 0u);
  }
}

TEST_F(DistortTest, EndCopiesRowByRowIntoAPaddedTexture) {
  Sheet sheet(4, 4);
  FillGradient(sheet);
  distort.Init(10, 6, nullptr);
  // A texture wider than the surface locks with a longer row than the
  // surface's 10 pixels.
  distort.outputTexture.free();
  // A single copy of the whole surface, or one that steps by 10 pixels in the texture, would shift
  // each row against the one before. The rows must step by the pitch that the lock returns.
  ASSERT_TRUE(distort.outputTexture.createBlank(16, 6, SDL_TEXTUREACCESS_STREAMING));
  distort.Begin(&sheet.texture);
  DrawRect(distort, {0, 0, 4, 4}, 3, 1, 4, 4);
  distort.End(50, 40);  // surface (0, 0) lands on (45, 37)
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      // The quad's corner at surface (3, 1) lands on (45 + 3, 37 + 1) = (48, 38).
      EXPECT_EQ(canvas.Pixel(48 + i, 38 + j), GradientTexel(i, j)) << i << ", " << j;
    }
  }
  EXPECT_EQ(canvas.Pixel(47, 38), 0u);
}

TEST_F(DistortTest, BatchesTakeTurnsThroughTheSpareOutputTextures) {
  // Init makes the spares on accelerated renderers only; here they are made
  // by hand on the software canvas.
  Sheet sheet(4, 4);
  FillGradient(sheet);
  distort.Init(64, 64, nullptr);
  EXPECT_EQ(internal::StateOf(distort).outputCount, 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(internal::StateOf(distort).spareOutputs[i].createBlank(
        64, 64, SDL_TEXTUREACCESS_STREAMING));
  }
  // Counts outputTexture as well, so it is one more than the number of spares.
  internal::StateOf(distort).outputCount = 3;
  distort.SetColor({255, 255, 255, 255});
  // Turn 0 is outputTexture and turns 1 and 2 are the spares. The values are those after each
  // batch, so the fourth batch has used outputTexture again.
  const int expectedNext[] = {1, 2, 0, 1};
  for (int batch = 0; batch < 4; ++batch) {
    distort.Begin(&sheet.texture);
    DrawRect(distort, {0, 0, 4, 4}, 10, 10, 4, 4);
    distort.End(static_cast<float>(100 + 20 * batch), 100);  // (0, 0) lands on (68 + 20 b, 68)
    EXPECT_EQ(internal::StateOf(distort).nextOutput, expectedNext[batch]);
  }
  // The pictures are checked only after the last batch, so the first one must survive the reuse of
  // its texture by the fourth.
  for (int batch = 0; batch < 4; ++batch) {
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(canvas.Pixel(78 + 20 * batch + i, 78 + j), GradientTexel(i, j))
            << batch << ": " << i << ", " << j;
      }
    }
  }
  // A spare that cannot be locked keeps the batch open and its turn.
  internal::StateOf(distort).spareOutputs[0].free();
  // The turn stands at 1, which is spareOutputs[0], so this batch meets the freed texture at End.
  distort.Begin(&sheet.texture);
  {
    ConsoleCapture console;
    distort.End(8, 8);
    // Only the start of the message is compared; rfind with position 0 matches nowhere but at the
    // beginning.
    EXPECT_EQ(console.Take().rfind("Unable to lock texture! ", 0), 0u);
  }
  EXPECT_TRUE(distort.begun);
  EXPECT_EQ(internal::StateOf(distort).nextOutput, 1);
  // Free also drops the spares and goes back to a single output, so a later Init does not inherit
  // them.
  distort.Free();
  EXPECT_EQ(internal::StateOf(distort).outputCount, 1);
  EXPECT_EQ(internal::StateOf(distort).spareOutputs[1].texture, nullptr);
}

TEST_F(DistortTest, EmptyBatchDrawsNothing) {
  Sheet sheet(1, 1);
  distort.Init(64, 64, nullptr);
  canvas.Fill(Rgba(1, 2, 3, 255));
  // Nothing is drawn, so the dirty rectangle stays empty and End closes the batch without touching
  // the target.
  distort.Begin(&sheet.texture);
  distort.End(30, 30);
  EXPECT_FALSE(distort.begun);
  EXPECT_EQ(canvas.Pixel(30, 30), Rgba(1, 2, 3, 255));
}

TEST_F(DistortTest, MisuseIsReportedAndChangesNothing) {
  Sheet sheet(1, 1);
  sheet.At(0, 0) = Rgba(9, 9, 9, 255);
  {
    ConsoleCapture console;
    distort.Begin(&sheet.texture);
    EXPECT_EQ(console.Take(), "Need to call Init before Begin for SpriteDistort.\n");
    EXPECT_FALSE(distort.begun);
  }
  distort.Init(16, 16, nullptr);
  {
    ConsoleCapture console;
    distort.Begin(nullptr);
    EXPECT_EQ(console.Take(), "spriteSheet is null\n");
    EXPECT_FALSE(distort.begun);
  }
  {
    ConsoleCapture console;
    // Each of the three overloads must report exactly once, even if one should pass its work on to
    // another.
    distort.Draw({0, 0, 1, 1}, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1.0f, 0);
    distort.Draw({0, 0, 1, 1}, 1, 1, 0, 0, 1, 1, 0, 1.0f, 0);
    distort.Draw({0, 0, 1, 1}, 1, 1, 1, 1, 0, 1.0f, 0);
    const std::string line = "BEGIN not called before batch Draw. Draw aborted.\n";
    EXPECT_EQ(console.Take(), line + line + line);
  }
  {
    ConsoleCapture console;
    distort.TransformedDraw({0, 0, 1, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, 1.0f, 0);
    EXPECT_EQ(console.Take(), "BEGIN not called before Transformed Draw. Draw aborted.\n");
  }
  // The aborted draws must not have grown the dirty rectangle either.
  ExpectEmptyDirtyRect();
  {
    ConsoleCapture console;
    // On an initialised renderer without an open batch, End does nothing and prints nothing.
    distort.End(8, 8);
    EXPECT_EQ(console.Take(), "");
  }
  // A batch left open when its output texture cannot be locked stays open.
  distort.Begin(&sheet.texture);
  distort.outputTexture.free();
  {
    ConsoleCapture console;
    distort.End(8, 8);
    EXPECT_EQ(console.Take().rfind("Unable to lock texture! ", 0), 0u);
    EXPECT_TRUE(distort.begun);
  }
  distort.Free();
  {
    ConsoleCapture console;
    distort.End(8, 8);
    // After Free the same call is reported, and this message has no line break.
    EXPECT_EQ(console.Take(), "Need to call Init first");
  }
}

TEST_F(DistortTest, InitRecordsTheSheetAndTheOutputTextureTakesBlendAndColour) {
  Sheet sheet(2, 2);
  distort.Init(16, 16, &sheet.texture);
  EXPECT_EQ(internal::StateOf(distort).spriteSheet, &sheet.texture);
  EXPECT_EQ(internal::StateOf(distort).sheetPixels, sheet.texture.pixels);
  EXPECT_EQ(internal::StateOf(distort).sheetPitch, 2);
  distort.SetBlendMode(SDL_BLENDMODE_ADD);
  distort.SetColor({10, 20, 30, 40});
  SDL_BlendMode mode;
  Uint8 r, g, b, a;
  // The values are read back from the SDL texture itself, so merely remembering them in the
  // renderer would not pass.
  SDL_GetTextureBlendMode(distort.outputTexture.texture, &mode);
  SDL_GetTextureColorMod(distort.outputTexture.texture, &r, &g, &b);
  SDL_GetTextureAlphaMod(distort.outputTexture.texture, &a);
  EXPECT_EQ(mode, SDL_BLENDMODE_ADD);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  EXPECT_EQ(a, 40);
}

TEST_F(DistortTest, FreeReleasesOnceAndInitCanFollow) {
  distort.Init(16, 16, nullptr);
  EXPECT_NE(distort.outputTexture.texture, nullptr);
  distort.Free();
  // The second call finds nothing left to release and must do no harm.
  distort.Free();
  EXPECT_EQ(internal::StateOf(distort).pixelBuffer, nullptr);
  EXPECT_EQ(internal::StateOf(distort).bufferWidth, 0);
  EXPECT_EQ(internal::StateOf(distort).bufferHeight, 0);
  EXPECT_EQ(distort.outputTexture.texture, nullptr);
  distort.Init(8, 4, nullptr);
  EXPECT_EQ(internal::StateOf(distort).bufferWidth, 8);
  // Origin is half the new size, 8 / 2 and 4 / 2, and nothing of the earlier 16 x 16 surface
  // remains.
  EXPECT_EQ(distort.origin.x, 4.0f);
  EXPECT_EQ(distort.origin.y, 2.0f);
}

TEST_F(DistortTest, ConstructionStartsFromTheDefaults) {
  // Changes the fixture's renderer before the other one is made. Were the threshold shared between
  // renderers, the new one would start at 223.
  distort.SetAlphaThreshold(223);
  SpriteDistort other;
  EXPECT_EQ(internal::StateOf(other).alphaThreshold, 212);
  EXPECT_EQ(other.pivotFraction.x, 0.5f);
  EXPECT_EQ(other.pivotFraction.y, 0.5f);
  EXPECT_FALSE(other.begun);
  EXPECT_EQ(other.origin.x, 0.0f);
}

TEST_F(DistortTest, BatchesAllocateNothing) {
  Sheet sheet(4, 4);
  FillGradient(sheet);
  distort.Init(64, 64, nullptr);
  // Counted from after Init, so setting up the surface and the texture does not count. The first
  // batch does.
  const long before = allocationCount;
  for (int i = 0; i < 3; ++i) {
    distort.Begin(&sheet.texture);
    distort.Draw({0, 0, 4, 4}, 10, 10, 2, 2, 2, 2, 0.5f, 1.0f, 1);
    distort.TransformedDraw({0, 0, 4, 4}, {-3, -3}, {5, -2}, {4, 6}, {-2, 3}, 1.0f, 2);
    distort.End(20, 20);
  }
  EXPECT_EQ(allocationCount - before, 0);
}

// =============================================================================
// Several renderers
// =============================================================================

// A renderer's own quads, drawn again by the plain fill: its surface and its
// dirty rectangle must be exactly what the plain fill gives for them alone.
struct OwnBatch {
  // Borrowed: the sheet must outlive the record.
  const Sheet* sheet;
  // Must hold just the quads of the current batch, in drawing order, because later quads replace
  // pixels of earlier ones.
  std::vector<std::pair<SDL_Rect, RelativeQuad>> quads;

  void Add(SpriteDistort& distort, SDL_Rect source, RelativeQuad q) {
    distort.TransformedDraw(source, q.p1, q.p2, q.p3, q.p4, 1.0f, 0);
    quads.emplace_back(source, q);
  }
  // Replays the recorded quads on an empty surface. The present threshold is applied to the whole
  // batch, so it must not change between Add calls.
  void ExpectExact(const SpriteDistort& distort) const {
    const int W = internal::StateOf(distort).bufferWidth;
    const int H = internal::StateOf(distort).bufferHeight;
    std::vector<uint32_t> expected(static_cast<size_t>(W) * H, 0u);
    ReferenceRect dirty = {W, H, 0, 0};
    for (const auto& [source, q] : quads) {
      // Adding origin here turns the relative corners into surface positions, which is what the
      // plain fill takes.
      const Vector2 corners[4] = {q.p1 + distort.origin, q.p2 + distort.origin,
                                  q.p3 + distort.origin, q.p4 + distort.origin};
      ReferenceDrawQuad(source, corners, 0, sheet->View(), {expected.data(), W, H}, dirty,
                        internal::StateOf(distort).alphaThreshold);
    }
    EXPECT_EQ(
        std::memcmp(internal::StateOf(distort).pixelBuffer, expected.data(), expected.size() * 4),
        0);
    ExpectDirtyRect(distort, dirty.left, dirty.top, dirty.right, dirty.bottom);
  }
};

TEST(DistortObjects, TwoRenderersDrawTheirOwnBatchesAndOneOutlivesTheOther) {
  SoftwareCanvas canvas{96, 64};
  // Texel alphas between the two thresholds: only the renderer at 212
  // writes those, the one at 223 leaves them out.
  Sheet first(8, 8);
  FillGradient(first);
  // An alpha of 218 lies between 212 and 223. A threshold leaking from one renderer to the other
  // would make these texels appear or vanish.
  first.At(2, 3) = first.At(5, 5) = Rgba(1, 2, 3, 218);
  Sheet second(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      second.At(x, y) = Rgba(200 - 30 * x, 40 * y, 7, x == 1 ? 218 : 255);
    }
  }
  const float turn = 0.4f;
  // The upper corners are turned by 0.4 radians and the lower two are chosen freely. The quad is
  // therefore no rectangle and its edges run at different slopes.
  const RelativeQuad turned = {{-9 * std::cos(turn), -9 * std::sin(turn) - 3},
                               {9 * std::cos(turn), 9 * std::sin(turn) - 3},
                               {11, 12},
                               {-7, 8}};

  // Copied without blending, the target shows each surface as it is.
  SpriteDistort kept;
  kept.Init(40, 30, nullptr);
  kept.SetBlendMode(SDL_BLENDMODE_NONE);
  kept.SetAlphaThreshold(223);
  OwnBatch keptBatch = {&first, {}};
  {
    // The inner scope destroys this renderer while the other one still has a batch open.
    SpriteDistort gone;
    gone.Init(24, 20, nullptr);
    gone.SetBlendMode(SDL_BLENDMODE_NONE);
    // A renderer made later starts from its own defaults and leaves the
    // other's threshold alone.
    EXPECT_EQ(internal::StateOf(gone).alphaThreshold, 212);
    EXPECT_EQ(internal::StateOf(kept).alphaThreshold, 223);
    OwnBatch goneBatch = {&second, {}};

    // Interleaved batches on different sheets and surfaces.
    kept.Begin(&first.texture);
    gone.Begin(&second.texture);
    keptBatch.Add(kept, {0, 0, 8, 8}, RectAt(kept, 3, 4, 8, 8));
    goneBatch.Add(gone, {0, 0, 4, 4}, turned);
    keptBatch.Add(kept, {2, 1, 6, 7}, turned);
    goneBatch.Add(gone, {1, 0, 3, 4}, RectAt(gone, 15, 2, 6, 8));
    EXPECT_EQ(internal::StateOf(kept).spriteSheet, &first.texture);
    EXPECT_EQ(internal::StateOf(gone).spriteSheet, &second.texture);
    keptBatch.ExpectExact(kept);
    goneBatch.ExpectExact(gone);

    canvas.Fill(0);
    // The surface is 24 x 20, so its centre at (12, 10) puts its corner at (0, 0).
    gone.End(12, 10);  // surface (0, 0) at the canvas's (0, 0)
    EXPECT_FALSE(gone.begun);
    EXPECT_TRUE(kept.begun);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 24; ++x) {
        ASSERT_EQ(canvas.Pixel(x, y), SurfacePixel(gone, x, y)) << x << ", " << y;
      }
    }
  }

  // The open batch goes on after the other renderer is gone.
  keptBatch.Add(kept, {4, 4, 4, 4}, RectAt(kept, 30, 20, 6, 6));
  keptBatch.ExpectExact(kept);
  canvas.Fill(0);
  // Half of 40 x 30 is (20, 15), and (60, 40) less that is (40, 25).
  kept.End(60, 40);  // surface (0, 0) at the canvas's (40, 25)
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(canvas.Pixel(40 + x, 25 + y), SurfacePixel(kept, x, y)) << x << ", " << y;
    }
  }
  // And the next batch clears and draws as the first would.
  keptBatch.quads.clear();
  kept.Begin(&first.texture);
  keptBatch.Add(kept, {0, 0, 5, 5}, turned);
  keptBatch.ExpectExact(kept);
  kept.End(0, 0);
}

// =============================================================================
// Input that no int can hold, and sheets without pixels
// =============================================================================

TEST_F(DistortTest, CornersNoIntCanHoldDropTheQuad) {
  // Converting a float to int is undefined in C++ when the value does not fit, so such corners
  // must be turned away before a conversion.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    int corner;  // 0..3
    bool isX;
    float value;
  };
  // The largest int is 2^31 - 1, which no float can represent; its nearest float is 2^31. That
  // case catches a comparison that lets the limit itself through.
  const Case cases[] = {
      {"NaN x", 0, true, nan},
      {"NaN y", 2, false, nan},
      {"infinite x", 1, true, inf},
      {"minus infinite y", 3, false, -inf},
      {"beyond int x", 3, true, 3e9f},
      {"below int y", 0, false, -3e9f},
      {"exactly 2^31", 2, true, 2147483648.0f},
  };
  Sheet sheet(2, 2);
  FillGradient(sheet);
  distort.Init(32, 32, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    distort.Begin(&sheet.texture);
    Vector2 corners[4] = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};
    (c.isX ? corners[c.corner].x : corners[c.corner].y) = c.value;
    distort.TransformedDraw({0, 0, 2, 2}, corners[0], corners[1], corners[2], corners[3], 1.0f, 0);
    ExpectEmptyDirtyRect();
    EXPECT_TRUE(SurfaceIsClear());
    distort.End(0, 0);
  }
  // Draw's own arguments can carry them too.
  distort.Begin(&sheet.texture);
  // A NaN position, an infinite scale, a NaN angle and a scale of 1e30 reach the corners only
  // through Draw's arithmetic. Checking the finished corners catches them where a check of the
  // position alone would not.
  distort.Draw({0, 0, 2, 2}, nan, 4, 0, 0, 1, 1, 0, 1.0f, 0);
  distort.Draw({0, 0, 2, 2}, 4, 4, 1, 1, inf, 1, 0, 1.0f, 0);
  distort.Draw({0, 0, 2, 2}, 4, 4, 1, 1, 1, 1, nan, 1.0f, 0);
  distort.Draw({0, 0, 2, 2}, 4, 4, 1e30f, 1e30f, 0, 1.0f, 0);
  ExpectEmptyDirtyRect();
  EXPECT_TRUE(SurfaceIsClear());
}

TEST_F(DistortTest, HugeCornersInsideTheIntRangeKeepTheDirtyRectangleOnTheSurface) {
  Sheet sheet(2, 2);
  FillGradient(sheet);
  distort.Init(32, 32, nullptr);
  distort.Begin(&sheet.texture);
  // These corners lie just inside the int range, which ends near 2.147e9. The margin and the
  // clamping to the surface must work without overflow.
  distort.TransformedDraw({0, 0, 2, 2}, {-2.1e9f, -2.1e9f}, {2.1e9f, -2e9f}, {2e9f, 2.1e9f},
                          {-2e9f, 2e9f}, 1.0f, 0);
  ExpectDirtyRect(0, 0, 32, 32);
  distort.End(0, 0);
}

TEST_F(DistortTest, EndAtAPositionNoIntCanHoldDrawsNothingAndClosesTheBatch) {
  const float positions[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -3e9f, 1e10f};
  Sheet sheet(1, 1);
  sheet.At(0, 0) = Rgba(9, 9, 9, 255);
  distort.Init(64, 64, nullptr);
  for (float position : positions) {
    SCOPED_TRACE(position);
    // Spoils one axis at a time while the other stays at 10, so a check of only x or only y would
    // fail.
    for (int axis = 0; axis < 2; ++axis) {
      distort.Begin(&sheet.texture);
      DrawRect(distort, {0, 0, 1, 1}, 0, 0, 64, 64);
      distort.End(axis == 0 ? position : 10, axis == 0 ? 10 : position);
      EXPECT_FALSE(distort.begun);
    }
  }
  // The quad covered nearly the whole surface, so a picture placed by mistake would hit some of
  // these samples; a step of 7 is dense enough.
  for (int y = 0; y < 64; y += 7) {
    for (int x = 0; x < 64; x += 7) {
      ASSERT_EQ(canvas.Pixel(x, y), 0u);
    }
  }
}

TEST_F(DistortTest, SheetsWithoutPixelsDrawNothing) {
  struct Case {
    const char* name;
    int width, height;
    bool hasPixels;
  };
  // Each field is missing on its own: a size without pixels, and pixels with only one side of the
  // size.
  const Case cases[] = {{"empty texture", 0, 0, false},
                        {"zero width", 0, 4, true},
                        {"zero height", 4, 0, true},
                        {"no pixels", 4, 4, false}};
  std::vector<uint32_t> pixels(16, Rgba(9, 9, 9, 255));
  distort.Init(32, 32, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture sheet;
    sheet.width = c.width;
    sheet.height = c.height;
    sheet.pixelPitch = c.width;
    sheet.pixels = c.hasPixels ? pixels.data() : nullptr;
    ConsoleCapture console;
    distort.Begin(&sheet);
    // Such a sheet is accepted by Begin and the draws do nothing. Only a null sheet pointer is
    // refused.
    ASSERT_TRUE(distort.begun);
    distort.TransformedDraw({0, 0, 4, 4}, {-4, -4}, {4, -4}, {4, 4}, {-4, 4}, 1.0f, 0);
    distort.Draw({0, 0, 4, 4}, 4, 4, 0, 0, 2, 2, 0.3f, 1.0f, 0);
    // The zero-sized source falls back on the sheet's size, which is itself 0 on some of these
    // sheets.
    distort.Draw({0, 0, 0, 0}, 4, 4, 2, 2, 0.3f, 1.0f, 0);
    ExpectEmptyDirtyRect();
    EXPECT_TRUE(SurfaceIsClear());
    distort.End(16, 16);
    EXPECT_EQ(console.Take(), "");
  }
}

TEST_F(DistortTest, InitWithoutASizeLeavesTheRendererUninitialised) {
  const int sizes[][2] = {{0, 0}, {-4, 8}, {8, -1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size[0]);
    ConsoleCapture console;
    distort.Init(size[0], size[1], nullptr);
    EXPECT_EQ(internal::StateOf(distort).bufferWidth, 0);
    EXPECT_EQ(internal::StateOf(distort).pixelBuffer, nullptr);
    // Drops whatever Init may have printed; its text is not part of this test.
    console.Take();
    ConsoleCapture second;
    // The null sheet shows the order of the checks: the missing Init is reported before the null
    // pointer.
    distort.Begin(nullptr);
    EXPECT_EQ(second.Take(), "Need to call Init before Begin for SpriteDistort.\n");
  }
}

// =============================================================================
// Bit-exactness against the plain fill on random quads
// =============================================================================

// Deterministic on every platform: mt19937 is fully specified, the float
// conversion below is ours.
class QuadSource {
 public:
  explicit QuadSource(uint32_t seed) : engine(seed) {}

  // Shifting by 8 leaves 24 bits, which a float holds exactly, and 16777216 is 2^24. The factor
  // runs from 0 to 16777215 / 16777216, so before rounding the result stays below hi.
  float Uniform(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(engine() >> 8) * (1.0f / 16777216.0f);
  }
  // Both ends are included, as Int(0, 3) gives 0, 1, 2 or 3. hi must not be below lo: with hi = lo
  // - 1 the modulus would be 0.
  int Int(int lo, int hi) {
    return lo + static_cast<int>(engine() % static_cast<uint32_t>(hi - lo + 1));
  }
  // Chance(70) is true for 0 to 69 out of 0 to 99. It uses up one number of the engine, so adding
  // or removing a call changes everything drawn after it for the same seed.
  bool Chance(int percent) { return Int(0, 99) < percent; }

  std::mt19937 engine;
};

struct RandomQuad {
  SDL_Rect source;
  int flip;
  // Chooses the half of the fields that counts: x to offsets for Draw, corners for
  // TransformedDraw. The other half stays zero.
  bool useDraw;
  Vector2 corners[4];  // TransformedDraw: relative to the surface's centre
  float x, y, pivotX, pivotY, scaleX, scaleY, angle;
  int offsets[8];
};

RandomQuad MakeQuad(QuadSource& r, int width, int height, int sheetWidth, int sheetHeight,
                    Vector2 origin) {
  RandomQuad q = {};
  // One source in ten may start outside the sheet, reach past it, or have a zero or negative size,
  // which exercises the clamping of texels.
  if (r.Chance(10)) {
    q.source = {r.Int(-sheetWidth, 2 * sheetWidth), r.Int(-sheetHeight, 2 * sheetHeight),
                r.Int(-2, 2 * sheetWidth), r.Int(-2, 2 * sheetHeight)};
  } else {
    q.source.x = r.Int(0, sheetWidth - 1);
    q.source.y = r.Int(0, sheetHeight - 1);
    // x is at most sheetWidth - 1, so the upper limit is at least 1 and Int's range is never
    // reversed. Now and then the lower limit is 0 and a zero width can come up.
    q.source.w = r.Int(r.Chance(5) ? 0 : 1, sheetWidth - q.source.x);
    q.source.h = r.Int(1, sheetHeight - q.source.y);
  }
  q.flip = r.Int(0, 3);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);

  // Ten kinds with equal chances: 0 to 4 are turned rectangles, 5 to 7 have free corners, 8 goes
  // through Draw and 9 is axis-aligned at whole positions.
  const int kind = r.Int(0, 9);
  if (kind == 9) {
    // Unturned at whole positions, at the source's size or a whole multiple
    // of it: whole-number texel steps, also reaching past the sheet.
    const float x = static_cast<float>(r.Int(-width / 4, width));
    const float y = static_cast<float>(r.Int(-height / 4, height));
    const float scale = static_cast<float>(r.Chance(70) ? 1 : r.Int(2, 3));
    const float right = x + scale * static_cast<float>(q.source.w);
    const float bottom = y + scale * static_cast<float>(q.source.h);
    const Vector2 c[4] = {{x, y}, {right, y}, {right, bottom}, {x, bottom}};
    for (int i = 0; i < 4; ++i) {
      // The corners so far are surface positions. TransformedDraw adds origin back, so it is taken
      // off here.
      q.corners[i] = c[i] - origin;
    }
    return q;
  }
  if (kind == 8) {  // through Draw, with scale, pivot, angle and offsets
    q.useDraw = true;
    q.x = r.Uniform(-0.3f * w, 1.1f * w);
    q.y = r.Uniform(-0.3f * h, 1.1f * h);
    q.pivotX = r.Uniform(-10, 30);
    q.pivotY = r.Uniform(-10, 30);
    // Negative scales mirror the quad, and values near 0 shrink it to almost nothing. The exact
    // 1.0 is given its own chance because Uniform would hardly ever hit it.
    q.scaleX = r.Chance(30) ? 1.0f : r.Uniform(-3, 5);
    q.scaleY = r.Chance(30) ? 1.0f : r.Uniform(-3, 5);
    q.angle = r.Chance(30) ? 0.0f : r.Uniform(-7, 7);
    for (int& offset : q.offsets) {
      offset = r.Chance(50) ? 0 : r.Int(-8, 8);
    }
    return q;
  }

  Vector2 c[4];
  if (kind <= 4) {
    // A rectangle turned about its centre.
    float cx = r.Uniform(-0.25f * w, 1.25f * w);
    float cy = r.Uniform(-0.25f * h, 1.25f * h);
    float halfW = r.Uniform(0.25f, 0.75f * w);
    float halfH = r.Uniform(0.25f, 0.75f * h);
    if (kind == 2) {  // off the surface
      cx = (r.Chance(50) ? -1.0f : 1.0f) * r.Uniform(w + 50, 3000);
      cy = (r.Chance(50) ? -1.0f : 1.0f) * r.Uniform(h + 50, 3000);
      // Half-widths up to 2500 let some of these quads reach back over the surface, with edges
      // that start far outside it.
      halfW = r.Uniform(1, 2500);
    } else if (kind == 3) {  // needle-thin
      halfW = r.Uniform(0.0005f, 0.3f);
      halfH = r.Uniform(5, 3 * w);
    } else if (kind == 4) {  // huge, some beyond the int range
      // The exponent is what varies evenly, so each size from a thousand up is about equally
      // likely. 10^9.7 is about 5e9, well past the int limit of about 2.1e9, so some quads have to
      // be dropped.
      halfW = std::pow(10.0f, r.Uniform(3, 9.7f));
      halfH = std::pow(10.0f, r.Uniform(3, 9.7f));
    }
    // One in five stays unturned and so has exactly horizontal and vertical edges, which random
    // angles would hardly produce.
    const float angle = r.Chance(20) ? 0.0f : r.Uniform(0, 2 * kPi);
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    const float dx[4] = {-halfW, halfW, halfW, -halfW};
    const float dy[4] = {-halfH, -halfH, halfH, halfH};
    for (int i = 0; i < 4; ++i) {
      c[i] = Vector2(cx + dx[i] * cs - dy[i] * sn, cy + dx[i] * sn + dy[i] * cs);
    }
    if (kind == 1) {  // mirrored: corners listed right to left
      // Swapping both pairs reverses the winding and mirrors the texture, while the covered area
      // stays the same.
      std::swap(c[0], c[1]);
      std::swap(c[2], c[3]);
    }
  } else {
    // Four free corners: concave and self-crossing quads, tiny ones, and
    // ones on half-pixel positions that make flat tops and empty sections.
    const float spread = kind == 5 ? 1.0f : 0.1f;
    const float cx = r.Uniform(-0.2f * w, 1.2f * w);
    const float cy = r.Uniform(-0.2f * h, 1.2f * h);
    for (Vector2& corner : c) {
      corner =
          Vector2(cx + r.Uniform(-spread * w, spread * w), cy + r.Uniform(-spread * h, spread * h));
      if (kind == 6) {
        // Doubling, rounding and halving snaps to half pixels: 3.3 becomes 6.6, then 7, then 3.5.
        corner = Vector2(std::round(corner.x * 2) / 2, std::round(corner.y * 2) / 2);
      }
      if (kind == 7) {
        // Replaces the corner computed above with one at most about two pixels from the middle.
        // The numbers used for the first one are spent all the same.
        corner = Vector2(cx + r.Uniform(-2, 2), cy + r.Uniform(-2, 2));
      }
    }
    if (kind == 6 && r.Chance(50)) {
      c[1].y = c[0].y;  // flat top
    }
  }
  for (int i = 0; i < 4; ++i) {
    q.corners[i] = c[i] - origin;
  }
  return q;
}

// The first of count pixels where a and b differ, or -1.
int FirstDifference(const uint32_t* a, const uint32_t* b, size_t count) {
  if (std::memcmp(a, b, count * sizeof(uint32_t)) == 0) {
    return -1;
  }
  size_t i = 0;
  // Needs no bound, because memcmp has already shown that some pixel differs.
  while (a[i] == b[i]) {
    ++i;
  }
  return static_cast<int>(i);
}

// The first pixel of the surface outside its dirty rectangle that is not 0,
// or -1. zeros holds at least a surface row of zeros.
int FirstWrittenOutside(const SpriteDistort& distort, const std::vector<uint32_t>& zeros) {
  const internal::SpriteDistortState::DirtyRect& d = internal::StateOf(distort).dirtyRect;
  const int W = internal::StateOf(distort).bufferWidth;
  for (int y = 0; y < internal::StateOf(distort).bufferHeight; ++y) {
    const uint32_t* row = internal::StateOf(distort).pixelBuffer + static_cast<size_t>(y) * W;
    const bool rowInside = y >= d.top && y < d.bottom && d.left < d.right;
    // A row that crosses the rectangle has two outer parts: with W = 97 and the rectangle from 8
    // to 16, these are 0 to 8 and 16 to 97. Another row is one span of full width and an empty one
    // from W to W.
    const int spans[2][2] = {{0, rowInside ? d.left : W}, {rowInside ? d.right : W, W}};
    for (const auto& span : spans) {
      const int found = span[1] > span[0] ? FirstDifference(row + span[0], zeros.data(),
                                                            static_cast<size_t>(span[1] - span[0]))
                                          : -1;
      if (found >= 0) {
        // Returns a flat index; the caller gets the column and row back by modulus and division
        // with the width.
        return y * W + span[0] + found;
      }
    }
  }
  return -1;
}

// Sheets with a padded pitch, a single texel and powers of two; alphas
// cluster around the thresholds and include 0.
struct RandomSheets {
  Sheet sheets[4] = {Sheet(13, 9, 16), Sheet(16, 8, 20), Sheet(1, 1), Sheet(64, 32)};

  explicit RandomSheets(QuadSource& random) {
    // Alphas at the thresholds 212 and 223 and one above each make a comparison that is off by one
    // show up. The repeated entries weight the choice toward transparent and opaque texels.
    const uint8_t alphas[] = {0, 0, 100, 212, 213, 223, 224, 255, 255, 255};
    for (Sheet& sheet : sheets) {
      // The fill covers the whole vector first, and the loops then overwrite the real texels. What
      // keeps this colour is the padding, and a fill that strayed into it would differ from the
      // plain fill.
      std::fill(sheet.pixels.begin(), sheet.pixels.end(), Rgba(1, 2, 3, 255));  // padding
      for (int y = 0; y < sheet.texture.height; ++y) {
        for (int x = 0; x < sheet.texture.width; ++x) {
          const uint8_t alpha = random.Chance(70) ? alphas[random.Int(0, 9)]
                                                  : static_cast<uint8_t>(random.Int(0, 255));
          // Alpha sits in the lowest byte of a packed pixel, so the mask keeps the random colour
          // bits and makes room for it.
          sheet.At(x, y) = (random.engine() & 0xFFFFFF00u) | alpha;
        }
      }
    }
  }
  Sheet& Pick(QuadSource& random) {
    // Four times out of five one of the two padded sheets is chosen, since a wrong step from row
    // to row shows only there.
    return sheets[random.Chance(80) ? random.Int(0, 1) : random.Int(2, 3)];
  }
};

void DrawQuad(SpriteDistort& distort, const RandomQuad& q) {
  if (q.useDraw) {
    distort.Draw(q.source, q.x, q.y, q.pivotX, q.pivotY, q.scaleX, q.scaleY, q.angle, q.offsets[0],
                 q.offsets[1], q.offsets[2], q.offsets[3], q.offsets[4], q.offsets[5], q.offsets[6],
                 q.offsets[7], 1.0f, q.flip);
  } else {
    distort.TransformedDraw(q.source, q.corners[0], q.corners[1], q.corners[2], q.corners[3], 1.0f,
                            q.flip);
  }
}

// Draws a random quad through the renderer and the same through the plain
// fill into expected.
void DrawBoth(SpriteDistort& distort, const RandomQuad& q, const Sheet& sheet,
              const ReferenceSurface& expected, ReferenceRect& dirty, uint8_t threshold) {
  // The renderer must go first, because for a Draw quad the plain fill reads the corners that this
  // call leaves in distort.quad.
  DrawQuad(distort, q);
  if (q.useDraw) {
    // Taking the renderer's own corners limits this comparison to the fill. The arithmetic behind
    // them is checked with written-out numbers in the Draw test.
    ReferenceDrawQuad(q.source, distort.quad, q.flip, sheet.View(), expected, dirty, threshold);
    return;
  }
  Vector2 corners[4];
  for (int k = 0; k < 4; ++k) {
    // Computed from the relative corners rather than from the positions MakeQuad began with.
    // Taking origin off and adding it again can round a float differently, and the comparison is
    // exact.
    corners[k] = q.corners[k] + distort.origin;
  }
  ReferenceDrawQuad(q.source, corners, q.flip, sheet.View(), expected, dirty, threshold);
}

struct ExactnessCase {
  const char* name;
  int width, height;
  // The least number of quads to draw; the last batch may go one or two beyond it.
  int quads;
  uint32_t seed;
};

// Each case with the fill on one thread and in bands on 2 and 7.
class FillExactness : public testing::TestWithParam<std::tuple<ExactnessCase, int>> {
 protected:
  SoftwareCanvas canvas{64, 64};
  SpriteDistort distort;
};

TEST_P(FillExactness, RandomQuadsMatchThePlainFillPixelForPixel) {
  const ExactnessCase& param = std::get<0>(GetParam());
  const int W = param.width;
  const int H = param.height;
  QuadSource random(param.seed);
  RandomSheets sheets(random);
  const uint8_t thresholds[] = {212, 223, 0, 255};

  distort.SetThreads(std::get<1>(GetParam()));
  distort.Init(W, H, nullptr);
  std::vector<uint32_t> expected(static_cast<size_t>(W) * H);
  const ReferenceSurface surface = {expected.data(), W, H};
  // A row of zeros would do for FirstWrittenOutside, but the check for batches that drew compares
  // the whole surface.
  const std::vector<uint32_t> zeros(expected.size(), 0u);
  int batches = 0;
  int batchesThatDrew = 0;
  int quadsDone = 0;
  while (quadsDone < param.quads) {
    Sheet& sheet = sheets.Pick(random);
    const uint8_t threshold =
        random.Chance(70) ? thresholds[random.Int(0, 3)] : static_cast<uint8_t>(random.Int(0, 255));
    // Stays the same for the whole batch here; ThreadedBatches changes it between quads.
    distort.SetAlphaThreshold(threshold);
    distort.Begin(&sheet.texture);
    std::fill(expected.begin(), expected.end(), 0u);
    // Starts inverted like the renderer's own empty rectangle, and grows over the quads of the
    // batch as that one does.
    ReferenceRect dirty = {W, H, 0, 0};
    const int batch = random.Int(1, 3);
    for (int i = 0; i < batch; ++i, ++quadsDone) {
      const RandomQuad q =
          MakeQuad(random, W, H, sheet.texture.width, sheet.texture.height, distort.origin);
      DrawBoth(distort, q, sheet, surface, dirty, threshold);
      // With several threads, drawn quads wait until the batch ends. Without this call the surface
      // would still lack them when it is compared.
      internal::StateOf(distort).FinishFill();  // the bands' work so far
      const internal::SpriteDistortState::DirtyRect& d = internal::StateOf(distort).dirtyRect;
      ASSERT_TRUE(d.left == dirty.left && d.top == dirty.top && d.right == dirty.right &&
                  d.bottom == dirty.bottom)
          << "quad " << quadsDone;
      const int mismatch =
          FirstDifference(internal::StateOf(distort).pixelBuffer, expected.data(), expected.size());
      // The streamed message is evaluated only when the assertion fails, so the buffers are not
      // indexed with a mismatch of -1.
      ASSERT_LT(mismatch, 0) << "quad " << quadsDone << " differs at " << mismatch % W << ", "
                             << mismatch / W << ": " << std::hex
                             << internal::StateOf(distort).pixelBuffer[mismatch] << " instead of "
                             << expected[mismatch];
      const int outside = FirstWrittenOutside(distort, zeros);
      ASSERT_LT(outside, 0) << "quad " << quadsDone << " wrote " << outside % W << ", "
                            << outside / W << " outside the dirty rectangle";
    }
    // Counts the batches that left a visible pixel. If nearly all quads missed the surface, the
    // comparisons would pass on empty buffers and prove nothing; the check after the loop wants
    // more than a quarter.
    if (FirstDifference(expected.data(), zeros.data(), expected.size()) >= 0) {
      ++batchesThatDrew;
    }
    ++batches;
    // Only closes the batch so that the next Begin starts afresh. The target's contents are not
    // looked at in this test.
    distort.End(0, 0);
  }
  // The quads did reach the surface.
  EXPECT_GT(batchesThatDrew, batches / 4);
}

// Two surfaces times three thread counts make six runs. The large surface gets just 50 quads
// because the whole of it is compared after each one.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, FillExactness,
    testing::Combine(testing::Values(ExactnessCase{"small", 97, 61, 4000, 20240611u},
                                     ExactnessCase{"screen", 1024, 768, 50, 77u}),
                     testing::Values(1, 2, 7)),
    [](const testing::TestParamInfo<std::tuple<ExactnessCase, int>>& info) {
      // Gives names such as small_threads7. googletest requires them to be unique and without
      // spaces or dashes.
      return std::string(std::get<0>(info.param).name) + "_threads" +
             std::to_string(std::get<1>(info.param));
    });

// =============================================================================
// Bands on several threads
// =============================================================================

// Whole batches of many quads, kept and filled only at End as a crowd's are,
// with the threshold changing between quads: the surface and the target are
// what the plain fill gives, and what one thread gives.
class ThreadedBatches : public testing::TestWithParam<int> {};

TEST_P(ThreadedBatches, FillAtEndAsTheOneThreadFillDoes) {
  constexpr int W = 160;
  constexpr int H = 120;
  SoftwareCanvas canvas{W, H};
  QuadSource random(4242u);
  RandomSheets sheets(random);
  SpriteDistort banded;
  SpriteDistort single;
  banded.SetThreads(GetParam());
  // Both renderers get the same setup, so only the number of threads tells them apart.
  for (SpriteDistort* distort : {&banded, &single}) {
    distort->Init(W, H, nullptr);
    distort->SetBlendMode(SDL_BLENDMODE_NONE);
  }
  std::vector<uint32_t> expected(static_cast<size_t>(W) * H);
  std::vector<uint32_t> target(expected.size());
  for (int batch = 0; batch < 12; ++batch) {
    Sheet& sheet = sheets.Pick(random);
    banded.Begin(&sheet.texture);
    single.Begin(&sheet.texture);
    std::fill(expected.begin(), expected.end(), 0u);
    ReferenceRect dirty = {W, H, 0, 0};
    for (int i = 0; i < 60; ++i) {
      // Since the quads are kept until End, each must be filled with the threshold that held when
      // it was drawn and not with the last one set.
      const uint8_t threshold = static_cast<uint8_t>(random.Chance(50) ? 223 : random.Int(0, 255));
      banded.SetAlphaThreshold(threshold);
      single.SetAlphaThreshold(threshold);
      const RandomQuad q =
          MakeQuad(random, W, H, sheet.texture.width, sheet.texture.height, banded.origin);
      DrawBoth(banded, q, sheet, {expected.data(), W, H}, dirty, threshold);
      DrawQuad(single, q);
    }
    canvas.Fill(0);
    // The canvas has the surface's size, so placing the centre at the centre makes surface and
    // target coordinates the same.
    banded.End(W / 2, H / 2);
    // The target is copied out before the canvas is cleared and used for the other renderer.
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        target[static_cast<size_t>(y) * W + x] = canvas.Pixel(x, y);
      }
    }
    canvas.Fill(0);
    single.End(W / 2, H / 2);
    // End leaves the surface as it is, and only the next Begin clears it, so it can still be
    // compared here. End has also filled the kept quads, so no FinishFill is needed.
    const uint32_t* surface = internal::StateOf(banded).pixelBuffer;
    ASSERT_LT(FirstDifference(surface, expected.data(), expected.size()), 0) << "batch " << batch;
    ASSERT_EQ(std::memcmp(surface, internal::StateOf(single).pixelBuffer, expected.size() * 4), 0);
    // Copied without blending, a pixel of the target is the surface's
    // inside the dirty rectangle and untouched elsewhere.
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const bool inside =
            x >= dirty.left && x < dirty.right && y >= dirty.top && y < dirty.bottom;
        ASSERT_EQ(target[static_cast<size_t>(y) * W + x],
                  inside ? surface[static_cast<size_t>(y) * W + x] : 0u)
            << x << ", " << y << " in batch " << batch;
        ASSERT_EQ(target[static_cast<size_t>(y) * W + x], canvas.Pixel(x, y));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadedBatches, testing::Values(2, 7, 64),
                         [](const testing::TestParamInfo<int>& info) {
                           return "threads" + std::to_string(info.param);
                         });

TEST(ThreadedFill, CountIsClampedAndKeptAcrossFree) {
  SoftwareCanvas canvas{64, 48};
  SpriteDistort distort;
  EXPECT_EQ(distort.GetThreads(), 1);
  // Requests below 1 become 1 and those beyond the limit become kMostThreads. The last case shows
  // that the count can go back down.
  const struct {
    int asked, kept;
  } cases[] = {{0, 1}, {-5, 1}, {3, 3}, {1000, SpriteDistort::kMostThreads}, {1, 1}};
  for (const auto& c : cases) {
    distort.SetThreads(c.asked);
    EXPECT_EQ(distort.GetThreads(), c.kept) << c.asked;
  }
  distort.SetThreads(4);
  // Free gives up surfaces and textures, but the thread count is a setting and stays. It works
  // here without an Init before it.
  distort.Free();
  EXPECT_EQ(distort.GetThreads(), 4);
}

TEST(ThreadedFill, ChangingTheCountInABatchKeepsItsPixels) {
  SoftwareCanvas canvas{64, 48};
  Sheet sheet(4, 4);
  FillGradient(sheet);
  SpriteDistort distort;
  distort.SetThreads(3);
  distort.Init(64, 48, nullptr);
  distort.Begin(&sheet.texture);
  DrawRect(distort, {0, 0, 4, 4}, 2, 3, 40, 30);
  distort.SetThreads(1);  // the kept quad is filled now, by the bands
  DrawRect(distort, {1, 1, 2, 2}, 10, 10, 8, 8);
  // Goes from one thread back to several within the batch: the two quads already on the surface
  // must stay under the third.
  distort.SetThreads(5);
  DrawRect(distort, {0, 0, 2, 2}, 30, 20, 20, 20);
  internal::StateOf(distort).FinishFill();

  std::vector<uint32_t> expected(64 * 48, 0u);
  ReferenceRect dirty = {64, 48, 0, 0};
  // The same three quads again, in the same order, since they overlap and the later ones must win.
  // The places are surface positions, so no origin is added.
  const SDL_Rect sources[] = {{0, 0, 4, 4}, {1, 1, 2, 2}, {0, 0, 2, 2}};
  const float places[][4] = {{2, 3, 40, 30}, {10, 10, 8, 8}, {30, 20, 20, 20}};
  for (int i = 0; i < 3; ++i) {
    const float* p = places[i];
    const Vector2 corners[4] = {
        {p[0], p[1]}, {p[0] + p[2], p[1]}, {p[0] + p[2], p[1] + p[3]}, {p[0], p[1] + p[3]}};
    ReferenceDrawQuad(sources[i], corners, 0, sheet.View(), {expected.data(), 64, 48}, dirty,
                      internal::StateOf(distort).alphaThreshold);
  }
  EXPECT_EQ(std::memcmp(internal::StateOf(distort).pixelBuffer, expected.data(), 64 * 48 * 4), 0);
  distort.End(32, 24);
}

TEST(ThreadedFill, BatchesAllocateNothingOnceTheThreadsRun) {
  SoftwareCanvas canvas{256, 192};
  Sheet sheet(4, 4);
  FillGradient(sheet);
  SpriteDistort distort;
  distort.SetThreads(4);
  distort.Init(256, 192, nullptr);
  // The quads move from (10, 10) to (157, 108), turn a little further each time and go through the
  // four flip values, so one batch covers many shapes.
  auto batch = [&] {
    distort.Begin(&sheet.texture);
    for (int i = 0; i < 50; ++i) {
      distort.Draw({0, 0, 4, 4}, 10.0f + 3 * i, 10.0f + 2 * i, 2, 2, 6, 6, 0.1f * i, 1.0f, i % 4);
    }
    distort.End(128, 96);
  };
  batch();  // starts the threads
  // Taken after the first batch, because starting the threads may allocate. From then on, keeping
  // the quads and handing them to the bands must manage with the memory already there.
  const long before = allocationCount;
  for (int i = 0; i < 3; ++i) {
    batch();
  }
  EXPECT_EQ(allocationCount - before, 0);
}

}  // namespace
