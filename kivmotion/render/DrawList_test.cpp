/*
 * Checks on a software canvas that a DrawList gives the same pixels as drawing each piece on its
 * own, with one SDL_RenderGeometry call per run. DrawnAlone and DrawnInAList both build their
 * quads with QuadOf, fill the canvas with the same background, draw, and read the pixels back to
 * be compared. Other tests use Calls, Triangles and allocationCount to check empty runs, buffer
 * reuse and Clear. The canvas must exist before the textures are made, since they belong to its
 * renderer.
 */
#include "kivmotion/render/DrawList.h"

#include <gtest/gtest.h>

#include <vector>

#include "kivmotion/core/Globals.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

namespace {

using kivmotion::DrawList;
using kivmotion::renderer;

// Holds the largest quads drawn here, whose furthest corner is at 60: x 20 with size 40, or x 0
// with size 60.
constexpr int kSize = 64;

// A 4 x 4 texture of the canvas's renderer in one colour, translucent so
// that the order of overlapping triangles shows.
SDL_Texture* MakeTexture(uint32_t rgba) {
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
  std::vector<uint32_t> pixels(16, rgba);
  // The pitch is in bytes: 4 pixels of 4 bytes each make a row of 16.
  SDL_UpdateTexture(texture, nullptr, pixels.data(), 16);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  return texture;
}

// One piece of a frame: a quad of a texture, as a character's part.
struct Piece {
  SDL_Texture* texture;
  SDL_BlendMode blending;
  float x, y, size;
  SDL_Color color;
};

// Corners run top left, top right, bottom right, bottom left, and double as texture coordinates.
// The height is 0.8 of the width, so size 30 gives a quad of 30 x 24.
void QuadOf(const Piece& p, SDL_Vertex vertices[4]) {
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    vertices[i] = {{p.x + p.size * corners[i][0], p.y + p.size * corners[i][1] * 0.8f},
                   p.color,
                   {corners[i][0], corners[i][1]}};
  }
}
// Two triangles sharing the diagonal from corner 0 to corner 2.
const int kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

class DrawListTest : public testing::Test {
 protected:
  void SetUp() override {
    red = MakeTexture(Rgba(255, 0, 0, 160));
    blue = MakeTexture(Rgba(0, 0, 255, 200));
  }
  // Runs before the members are destroyed, so the textures go while the canvas still exists.
  void TearDown() override {
    SDL_DestroyTexture(red);
    SDL_DestroyTexture(blue);
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        pixels.push_back(canvas.Pixel(x, y));
      }
    }
    return pixels;
  }
  // The pieces drawn one SDL call each, in order.
  std::vector<uint32_t> DrawnAlone(const std::vector<Piece>& pieces) {
    canvas.Fill(Rgba(20, 30, 40, 255));
    for (const Piece& p : pieces) {
      SDL_Vertex vertices[4];
      QuadOf(p, vertices);
      // SDL blends textured geometry by the texture's own mode, so the piece's mode is set for
      // this one call and then put back.
      SDL_SetTextureBlendMode(p.texture, p.blending);
      SDL_RenderGeometry(renderer, p.texture, vertices, 4, kQuadIndices, 6);
      SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_BLEND);
    }
    return Pixels();
  }
  std::vector<uint32_t> DrawnInAList(const std::vector<Piece>& pieces) {
    canvas.Fill(Rgba(20, 30, 40, 255));
    for (const Piece& p : pieces) {
      SDL_Vertex vertices[4];
      QuadOf(p, vertices);
      list.Add(p.texture, p.blending, vertices, 4, kQuadIndices, 6);
    }
    list.Submit();
    return Pixels();
  }

  SoftwareCanvas canvas{kSize, kSize};
  SDL_Texture* red = nullptr;
  SDL_Texture* blue = nullptr;
  DrawList list;
};

TEST_F(DrawListTest, OneCallPerRunAndThePixelsOfOneCallPerPiece) {
  const SDL_Color white = {255, 255, 255, 255};
  const SDL_Color faint = {255, 200, 100, 90};
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    int calls;
  };
  // Only neighbours share a call: red, red, blue, red is three runs, because joining the last red
  // to the first two would draw it under the blue.
  const Case cases[] = {
      {"nothing", {}, 0},
      {"one sheet",
       {{red, SDL_BLENDMODE_BLEND, 2, 2, 30, white},
        {red, SDL_BLENDMODE_BLEND, 12, 8, 30, faint},
        {red, SDL_BLENDMODE_BLEND, 20, 20, 40, white}},
       1},
      {"two sheets taking turns",
       {{red, SDL_BLENDMODE_BLEND, 2, 2, 30, white},
        {red, SDL_BLENDMODE_BLEND, 8, 4, 30, faint},
        {blue, SDL_BLENDMODE_BLEND, 10, 10, 30, white},
        {red, SDL_BLENDMODE_BLEND, 16, 16, 30, white}},
       3},
      {"a blend mode of its own",
       {{red, SDL_BLENDMODE_BLEND, 2, 2, 30, white},
        {red, SDL_BLENDMODE_ADD, 10, 10, 30, white},
        {red, SDL_BLENDMODE_ADD, 20, 14, 30, faint}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied out first, because the drawing through the list refills the same canvas.
    const std::vector<uint32_t> alone = DrawnAlone(c.pieces);
    EXPECT_EQ(DrawnInAList(c.pieces), alone);
    EXPECT_EQ(list.Calls(), c.calls);
    EXPECT_EQ(list.Triangles(), 0);  // Submit empties the list
  }
}

TEST_F(DrawListTest, ARunWithNoTrianglesMakesNoCall) {
  SDL_Vertex vertices[4];
  QuadOf({red, SDL_BLENDMODE_BLEND, 4, 4, 20, {255, 255, 255, 255}}, vertices);
  list.Add(red, SDL_BLENDMODE_BLEND, vertices, 4, kQuadIndices, 6);
  // Opens a run at index 6 that stays empty. The next Use puts red in its place, finds the run
  // before it is red with the same blend mode, and drops the new one, so all 12 indices end up in
  // a single run.
  list.Use(blue);  // nothing follows on blue
  list.Use(red);
  list.Add(red, SDL_BLENDMODE_BLEND, vertices, 4, kQuadIndices, 6);
  EXPECT_EQ(list.Triangles(), 4);
  list.Submit();
  EXPECT_EQ(list.Calls(), 1);
  // The list is already empty, and Submit counts its calls afresh.
  list.Submit();
  EXPECT_EQ(list.Calls(), 0);
}

TEST_F(DrawListTest, TheSheetsOwnModulationIsSetAsideAndKept) {
  const std::vector<Piece> pieces = {{red, SDL_BLENDMODE_BLEND, 2, 2, 40, {255, 255, 255, 255}}};
  const std::vector<uint32_t> plain = DrawnInAList(pieces);
  // Each of these settings would change the pixels if it reached the draw.
  SDL_SetTextureAlphaMod(red, 40);
  SDL_SetTextureColorMod(red, 10, 20, 30);
  SDL_SetTextureBlendMode(red, SDL_BLENDMODE_ADD);
  EXPECT_EQ(DrawnInAList(pieces), plain);
  Uint8 alpha = 0;
  Uint8 r = 0, g = 0, b = 0;
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  SDL_GetTextureAlphaMod(red, &alpha);
  SDL_GetTextureColorMod(red, &r, &g, &b);
  SDL_GetTextureBlendMode(red, &mode);
  EXPECT_EQ(alpha, 40);
  // The sum of the three channels set above: 10 + 20 + 30.
  EXPECT_EQ(r + g + b, 60);
  EXPECT_EQ(mode, SDL_BLENDMODE_ADD);
}

TEST_F(DrawListTest, FramesAllocateNothingOnceTheBuffersHaveGrown) {
  SDL_Vertex vertices[4];
  QuadOf({red, SDL_BLENDMODE_BLEND, 4, 4, 20, {255, 255, 255, 255}}, vertices);
  auto frame = [&] {
    // Each group of three is one blue quad and two red ones, so 300 quads make 100 blue and 100
    // red runs, 200 calls in all.
    for (int i = 0; i < 300; ++i) {
      list.Add(i % 3 == 0 ? blue : red, SDL_BLENDMODE_BLEND, vertices, 4, kQuadIndices, 6);
    }
    list.Submit();
  };
  frame();
  // Read after the first frame, which is the one allowed to grow the buffers; clearing a vector
  // keeps its capacity for the next two.
  const long before = allocationCount;
  frame();
  frame();
  EXPECT_EQ(allocationCount - before, 0);
  EXPECT_EQ(list.Calls(), 200);
}

TEST_F(DrawListTest, ClearForgetsWithoutDrawing) {
  canvas.Fill(0);
  SDL_Vertex vertices[4];
  // Covers 60 x 48 pixels from the corner, so pixel (20, 20) would change if the quad were drawn.
  QuadOf({red, SDL_BLENDMODE_BLEND, 0, 0, 60, {255, 255, 255, 255}}, vertices);
  list.Add(red, SDL_BLENDMODE_BLEND, vertices, 4, kQuadIndices, 6);
  list.Clear();
  list.Submit();
  EXPECT_EQ(list.Calls(), 0);
  EXPECT_EQ(canvas.Pixel(20, 20), 0u);
}

}  // namespace
