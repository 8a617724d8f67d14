// The two ways SpriteDistort draws quads: the software fill and the geometry
// path through SDL_RenderGeometry. They cannot agree bit for bit (the fill
// samples bilinearly and writes only texels that pass its alpha threshold;
// SDL's software renderer samples the nearest texel of whole-texel corners
// and blends by alpha), so the tests hold them to agreeing pixels: the same
// area drawn at the fill's opacity and nearly the same colours there, on
// random quads and on the demo character's poses. Beside that: which path
// Auto takes, and what a geometry batch leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/motion/KivMotion.h"
#include "kivmotion/playback/KivPlayer.h"
#include "kivmotion/render/SpriteDistort.h"
#include "kivmotion/render/Texture.h"
#include "kivmotion/render/internal/SpriteDistortState.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

using Path = SpriteDistort::Path;

// The players' threshold: what the quads of a character are drawn with.
constexpr uint8_t kThreshold = 223;

// Covered area and colours of the two paths, summed over many drawings on a
// transparent target. A pixel counts as covered when its alpha is above
// cut: at the threshold, where the fill draws; at 127, the geometry path's
// blended rim counts too.
struct Agreement {
  int cut = kThreshold;
  long both = 0;                // covered by both
  long either = 0;              // covered by one or both
  double colourDifference = 0;  // summed over pixels covered by both

  void Add(const std::vector<uint32_t>& software, const std::vector<uint32_t>& geometry) {
    for (size_t i = 0; i < software.size(); ++i) {
      const bool a = static_cast<int>(software[i] & 0xFF) > cut;
      const bool b = static_cast<int>(geometry[i] & 0xFF) > cut;
      either += a || b;
      if (a && b) {
        ++both;
        int sum = 0;
        for (int shift = 8; shift < 32; shift += 8) {
          sum += std::abs(static_cast<int>((software[i] >> shift) & 0xFF) -
                          static_cast<int>((geometry[i] >> shift) & 0xFF));
        }
        colourDifference += sum / 3.0;
      }
    }
  }
  double IntersectionOverUnion() const {
    return either == 0 ? 0.0 : static_cast<double>(both) / static_cast<double>(either);
  }
  // Mean absolute difference of red, green and blue (0..255) where both cover.
  double MeanColourDifference() const {
    return both == 0 ? 0.0 : colourDifference / static_cast<double>(both);
  }
  void Report(const char* what) const {
    printf("%s, alpha above %d: IoU %.4f over %ld pixels, mean colour difference %.2f of 255\n",
           what, cut, IntersectionOverUnion(), either, MeanColourDifference());
  }
};

// Both measures of one comparison: at the fill's threshold (the one held)
// and at half opacity (printed).
struct Agreements {
  Agreement atThreshold;
  Agreement halfOpaque{127};
  void Add(const std::vector<uint32_t>& software, const std::vector<uint32_t>& geometry) {
    atThreshold.Add(software, geometry);
    halfOpaque.Add(software, geometry);
  }
  void Report(const char* what) const {
    atThreshold.Report(what);
    halfOpaque.Report(what);
  }
};

// The target both paths are drawn on and read back from, in pixels.
constexpr int kSize = 320;

// Sets up a SpriteDistort as the players' renderer, with a surface that,
// at twice the target's size, covers the target from a batch ended anywhere
// on it.
void SetUpDistort(SpriteDistort& distort) {
  distort.Init(2 * kSize, 2 * kSize, nullptr);
  distort.SetAlphaThreshold(kThreshold);
}

std::vector<uint32_t> ReadTarget() {
  std::vector<uint32_t> pixels(static_cast<size_t>(kSize) * kSize);
  SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, pixels.data(), kSize * 4);
  return pixels;
}

// Draws with the function on each path in turn, each time on a target
// cleared to transparent black, and reads back what each left.
template <typename DrawFunction>
void DrawBoth(SpriteDistort& distort, DrawFunction draw, std::vector<uint32_t>& software,
              std::vector<uint32_t>& geometry) {
  for (Path path : {Path::Software, Path::Geometry}) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    distort.SetPath(path);
    draw();
    (path == Path::Software ? software : geometry) = ReadTarget();
  }
  distort.SetPath(Path::Software);
}

// SDL's software renderer over a surface of the target's size.
class QuadPaths : public testing::Test {
 protected:
  void SetUp() override { SetUpDistort(distort); }

  SoftwareCanvas canvas{kSize, kSize};
  SpriteDistort distort;
};

// A sheet like a character's: opaque blobs of smoothly varying colour on a
// transparent background, each with a rim about one texel wide, as a drawn
// sprite's smoothed edge.
std::vector<uint32_t> BlobSheet(int size) {
  std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0u);
  const float centres[][3] = {{0.3f, 0.3f, 0.25f}, {0.72f, 0.35f, 0.2f}, {0.5f, 0.75f, 0.22f}};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
      const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
      float alpha = 0;
      for (const auto& c : centres) {
        const float distance = std::hypot(u - c[0], v - c[1]) / c[2];
        const float radius = c[2] * static_cast<float>(size);
        alpha = std::fmax(alpha, std::fmin(1.0f, std::fmax(0.0f, (1.0f - distance) * radius)));
      }
      if (alpha > 0) {
        const uint32_t r = static_cast<uint32_t>(60 + 180 * u);
        const uint32_t g = static_cast<uint32_t>(40 + 200 * v);
        const uint32_t b = static_cast<uint32_t>(200 - 150 * u * v);
        pixels[static_cast<size_t>(y) * size + x] =
            Rgba(r, g, b, static_cast<uint32_t>(255 * alpha));
      }
    }
  }
  return pixels;
}

// Both paths over 150 random quads from a sheet of blobs.
Agreements MeasureRandomQuads(SpriteDistort& distort) {
  constexpr int kSheetSize = 64;
  TempFolder folder;
  Texture sheet;
  Agreements agreements;
  if (!sheet.loadFromFile(
          folder.WritePng("blobs.png", kSheetSize, kSheetSize, BlobSheet(kSheetSize)))) {
    ADD_FAILURE() << "the sheet did not load";
    return agreements;
  }

  std::mt19937 random(7u);
  auto uniform = [&random](float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
  };
  std::vector<uint32_t> software, geometry;
  for (int n = 0; n < 150; ++n) {
    // A turned, scaled source rectangle with its corners pushed about, now
    // and then mirrored; corners relative to the surface's centre.
    const int w = static_cast<int>(uniform(16, kSheetSize));
    const int h = static_cast<int>(uniform(16, kSheetSize));
    const SDL_Rect source = {static_cast<int>(uniform(0, static_cast<float>(kSheetSize - w))),
                             static_cast<int>(uniform(0, static_cast<float>(kSheetSize - h))), w,
                             h};
    const float scale = uniform(0.8f, 3.0f);
    const float angle = uniform(0, 6.2831853f);
    const float halfW = scale * static_cast<float>(w) / 2;
    const float halfH = scale * static_cast<float>(h) / 2;
    const float dx[4] = {-halfW, halfW, halfW, -halfW};
    const float dy[4] = {-halfH, -halfH, halfH, halfH};
    const Vector2 centre(uniform(-60, 60), uniform(-60, 60));
    const float push = 0.15f * scale * static_cast<float>(std::min(w, h));
    Vector2 corners[4];
    for (int i = 0; i < 4; ++i) {
      corners[i] = Vector2(centre.x + dx[i] * std::cos(angle) - dy[i] * std::sin(angle),
                           centre.y + dx[i] * std::sin(angle) + dy[i] * std::cos(angle)) +
                   Vector2(uniform(-push, push), uniform(-push, push));
    }
    const int flip = static_cast<int>(random() % 4);
    DrawBoth(
        distort,
        [&] {
          distort.Begin(&sheet);
          distort.TransformedDraw(source, corners[0], corners[1], corners[2], corners[3], 1.0f,
                                  flip);
          distort.End(kSize / 2, kSize / 2);
        },
        software, geometry);
    agreements.Add(software, geometry);
  }
  agreements.Report("random quads");
  EXPECT_GT(agreements.atThreshold.either, 100000);  // the quads did draw
  return agreements;
}

// The demo's character, walking, standing and blinking, both ways round,
// through a whole cycle of each animation.
Agreements MeasurePoses(SpriteDistort& distort) {
  Agreements agreements;
  const char* sourceDir = std::getenv("KIVMOTION_SOURCE_DIR");
  if (sourceDir == nullptr) {
    ADD_FAILURE() << "KIVMOTION_SOURCE_DIR is not set (ctest sets it)";
    return agreements;
  }
  const std::string data = std::string(sourceDir) + "/data/";
  const std::string keptImagesFolder = imagesFolder;
  imagesFolder = data + "Images/";
  KivMotion motion;
  const bool loaded =
      motion.Load_TXT(data + "Animations/KivBreath1.txt", Vector2(1.1008f, 1.1008f));
  imagesFolder = keptImagesFolder;
  if (!loaded) {
    ADD_FAILURE() << "the demo's character did not load";
    return agreements;
  }

  KivPlayer player("KivSheet", Vector2(0, 0), &motion, &distort);
  // Init marks every animation for rectangles; the quad form is wanted here.
  for (KivAnimation& animation : motion.animations) {
    animation.simpleDraw = false;
  }
  std::vector<uint32_t> software, geometry;
  int poses = 0;
  for (const char* name : {"walk", "idle", "blink"}) {
    for (bool flip : {false, true}) {
      EXPECT_TRUE(player.PlayAnimation(name, flip)) << name;
      player.position = Vector2(kSize / 2, kSize / 3);
      for (int frame = 0; frame < 120 && !player.finished; ++frame) {
        player.Update();
        if (frame % 6 == 0) {
          DrawBoth(
              distort, [&] { player.Draw(); }, software, geometry);
          agreements.Add(software, geometry);
          ++poses;
        }
      }
    }
  }
  agreements.Report("demo character");
  EXPECT_GT(poses, 60);
  return agreements;
}

// SDL's software renderer samples the nearest texel of corners rounded to
// whole pixels and texels: the areas agree to 0.93 and 0.94 (figures as
// measured, with a little room).
TEST_F(QuadPaths, RandomQuadsCoverTheSamePixelsInNearlyTheSameColours) {
  const Agreements agreements = MeasureRandomQuads(distort);
  EXPECT_GE(agreements.atThreshold.IntersectionOverUnion(), 0.92);
  EXPECT_LE(agreements.atThreshold.MeanColourDifference(), 2.0);
}

TEST_F(QuadPaths, TheDemoCharactersPosesCoverTheSamePixelsInNearlyTheSameColours) {
  const Agreements agreements = MeasurePoses(distort);
  EXPECT_GE(agreements.atThreshold.IntersectionOverUnion(), 0.93);
  EXPECT_LE(agreements.atThreshold.MeanColourDifference(), 14.0);
}

// The same on an accelerated renderer, with linear filtering: a hidden
// window's OpenGL renderer. It needs a display, so it runs when
// KIVMOTION_QUAD_PATHS_DISPLAY names one (the end-to-end tests do so under
// Xvfb) and is skipped otherwise.
class QuadPathsOnOpenGl : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("KIVMOTION_QUAD_PATHS_DISPLAY");
    if (display == nullptr) {
      GTEST_SKIP() << "set KIVMOTION_QUAD_PATHS_DISPLAY to an X display to run it";
    }
    setenv("DISPLAY", display, 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("quad paths", 0, 0, kSize, kSize, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    glRenderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    ASSERT_NE(glRenderer, nullptr) << SDL_GetError();
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(glRenderer, &info), 0);
    ASSERT_STREQ(info.name, "opengl");
    renderer = glRenderer;
    pixelFormat = SDL_AllocFormat(SDL_PIXELFORMAT_RGBA8888);
    // Sheets loaded from here on sample linearly.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    ASSERT_TRUE(target.createBlank(kSize, kSize, SDL_TEXTUREACCESS_TARGET));
    target.setAsRenderTarget();
    SetUpDistort(distort);
  }
  void TearDown() override {
    distort.Free();
    target.free();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (pixelFormat != nullptr) {
      SDL_FreeFormat(pixelFormat);
      pixelFormat = nullptr;
    }
    renderer = nullptr;
    if (glRenderer != nullptr) {
      SDL_DestroyRenderer(glRenderer);
    }
    if (window != nullptr) {
      SDL_DestroyWindow(window);
    }
    SDL_Quit();
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* glRenderer = nullptr;
  Texture target;
  SpriteDistort distort;
};

TEST_F(QuadPathsOnOpenGl, RandomQuadsAndTheDemoCharactersPosesAgree) {
  const Agreements quads = MeasureRandomQuads(distort);
  EXPECT_GE(quads.atThreshold.IntersectionOverUnion(), 0.96);
  EXPECT_LE(quads.atThreshold.MeanColourDifference(), 1.5);
  const Agreements poses = MeasurePoses(distort);
  EXPECT_GE(poses.atThreshold.IntersectionOverUnion(), 0.97);
  EXPECT_LE(poses.atThreshold.MeanColourDifference(), 9.0);
}

// =============================================================================
// Choosing the path
// =============================================================================

TEST(QuadPathChoice, AutoTakesGeometryOnlyOnAcceleratedRenderers) {
  struct Case {
    const char* what;
    const char* name;
    Uint32 flags;
    Path expected;
  };
  const Case cases[] = {
      {"OpenGL", "opengl", SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE, Path::Geometry},
      {"OpenGL ES 2", "opengles2", SDL_RENDERER_ACCELERATED, Path::Geometry},
      {"software by its flag", "software", SDL_RENDERER_SOFTWARE, Path::Software},
      {"software by its name", "software", SDL_RENDERER_ACCELERATED, Path::Software},
      {"neither flag", "opengl", 0, Path::Software},
      {"no name", nullptr, SDL_RENDERER_ACCELERATED, Path::Geometry},
  };
  for (const Case& c : cases) {
    SDL_RendererInfo info = {};
    info.name = c.name;
    info.flags = c.flags;
    EXPECT_EQ(SpriteDistort::AutoPath(info), c.expected) << c.what;
  }
}

TEST(QuadPathChoice, PathsHaveTheNamesTheToolsTake) {
  EXPECT_STREQ(SpriteDistort::PathName(Path::Software), "software");
  EXPECT_STREQ(SpriteDistort::PathName(Path::Geometry), "geometry");
  EXPECT_STREQ(SpriteDistort::PathName(Path::Auto), "auto");
}

TEST_F(QuadPaths, TheSettingAndTheSheetDecideEachBatchsPath) {
  std::vector<uint32_t> pixels(4, Rgba(200, 100, 50, 255));
  TempFolder folder;
  Texture sheet;
  ASSERT_TRUE(sheet.loadFromFile(folder.WritePng("sheet.png", 2, 2, pixels)));
  Texture pixelsOnly;  // kept pixels, no SDL texture
  pixelsOnly.width = 2;
  pixelsOnly.height = 2;
  pixelsOnly.pixelPitch = 2;
  pixelsOnly.pixels = pixels.data();

  EXPECT_EQ(distort.GetPath(), Path::Software);  // the default
  struct Case {
    Path setting;
    Texture* sheet;
    Path expected;
  };
  const Case cases[] = {
      {Path::Software, &sheet, Path::Software},      {Path::Geometry, &sheet, Path::Geometry},
      {Path::Auto, &sheet, Path::Software},  // the canvas is SDL's software renderer
      {Path::Geometry, &pixelsOnly, Path::Software}, {Path::Geometry, nullptr, Path::Software},
  };
  for (const Case& c : cases) {
    distort.SetPath(c.setting);
    EXPECT_EQ(distort.GetPath(), c.setting);
    EXPECT_EQ(distort.PathFor(c.sheet), c.expected)
        << static_cast<int>(c.setting) << (c.sheet == &sheet ? " on a texture" : " without");
  }
  pixelsOnly.pixels = nullptr;  // not its own
}

// =============================================================================
// What a geometry batch does and leaves alone
// =============================================================================

class GeometryBatch : public QuadPaths {
 protected:
  void SetUp() override {
    QuadPaths::SetUp();
    std::vector<uint32_t> pixels(16, Rgba(200, 100, 50, 255));
    ASSERT_TRUE(sheet.loadFromFile(folder.WritePng("sheet.png", 4, 4, pixels)));
  }
  // An axis-aligned 20 x 20 quad with its top-left on target pixel (x, y)
  // when the batch ends at the canvas's centre.
  void DrawSquare(float x, float y) {
    const float left = x - kSize / 2;
    const float top = y - kSize / 2;
    distort.TransformedDraw({0, 0, 4, 4}, {left, top}, {left + 20, top}, {left + 20, top + 20},
                            {left, top + 20}, 1.0f, 0);
  }
  uint32_t Pixel(int x, int y) { return canvas.Pixel(x, y); }

  TempFolder folder;
  Texture sheet;
};

TEST_F(GeometryBatch, ConsecutiveQuadsReachTheTargetTogetherAtEnd) {
  distort.SetPath(Path::Geometry);
  distort.Begin(&sheet);
  DrawSquare(40, 40);
  DrawSquare(100, 40);
  DrawSquare(40, 100);
  EXPECT_EQ(internal::StateOf(distort).vertices.size(), 12u);
  EXPECT_EQ(Pixel(50, 50), 0u);  // nothing before End
  distort.End(kSize / 2, kSize / 2);
  for (const SDL_Point p : {SDL_Point{50, 50}, SDL_Point{110, 50}, SDL_Point{50, 110}}) {
    EXPECT_EQ(Pixel(p.x, p.y), Rgba(200, 100, 50, 255)) << p.x << ", " << p.y;
  }
  EXPECT_EQ(Pixel(110, 110), 0u);
  EXPECT_FALSE(distort.begun);
}

TEST_F(GeometryBatch, BlendsBySetBlendModeAndColoursBySetColorOnly) {
  // What rectangle parts leave on the sheet must not reach the quads.
  SDL_SetTextureAlphaMod(sheet.texture, 127);
  SDL_SetTextureColorMod(sheet.texture, 10, 20, 30);
  SDL_SetTextureBlendMode(sheet.texture, SDL_BLENDMODE_ADD);
  distort.SetPath(Path::Geometry);
  canvas.Fill(Rgba(0, 0, 0, 255));
  distort.Begin(&sheet);
  DrawSquare(40, 40);
  distort.End(kSize / 2, kSize / 2);
  EXPECT_EQ(Pixel(50, 50), Rgba(200, 100, 50, 255));

  distort.SetColor({255, 128, 255, 255});
  distort.SetBlendMode(SDL_BLENDMODE_ADD);
  canvas.Fill(Rgba(10, 10, 10, 255));
  distort.Begin(&sheet);
  DrawSquare(40, 40);
  distort.End(kSize / 2, kSize / 2);
  const uint32_t added = Pixel(50, 50);
  EXPECT_EQ(added >> 24, 210u);
  EXPECT_NEAR(static_cast<double>((added >> 16) & 0xFF), 10 + 50, 1.0);  // 100 * 128 / 255
  EXPECT_EQ((added >> 8) & 0xFF, 60u);

  // The sheet's own settings are back.
  Uint8 r, g, b, a;
  SDL_BlendMode mode;
  SDL_GetTextureAlphaMod(sheet.texture, &a);
  SDL_GetTextureColorMod(sheet.texture, &r, &g, &b);
  SDL_GetTextureBlendMode(sheet.texture, &mode);
  EXPECT_EQ(a, 127);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  EXPECT_EQ(mode, SDL_BLENDMODE_ADD);
}

TEST_F(GeometryBatch, LeavesTheSurfaceToTheNextSoftwareBatch) {
  // A software batch, a geometry batch, and a software batch elsewhere: the
  // last one's Begin still clears what the first one drew.
  distort.Begin(&sheet);
  DrawSquare(40, 40);
  distort.End(kSize / 2, kSize / 2);
  const internal::SpriteDistortState::DirtyRect first = internal::StateOf(distort).dirtyRect;
  const size_t inside =
      static_cast<size_t>(kSize / 2 + 50) * internal::StateOf(distort).bufferWidth + kSize / 2 + 50;
  EXPECT_NE(internal::StateOf(distort).pixelBuffer[inside], 0u);

  distort.SetPath(Path::Geometry);
  distort.Begin(&sheet);
  DrawSquare(200, 200);
  distort.End(kSize / 2, kSize / 2);
  EXPECT_EQ(internal::StateOf(distort).dirtyRect.left, first.left);
  EXPECT_EQ(internal::StateOf(distort).dirtyRect.bottom, first.bottom);

  distort.SetPath(Path::Software);
  distort.Begin(&sheet);
  EXPECT_EQ(internal::StateOf(distort).pixelBuffer[inside], 0u);
  DrawSquare(100, 100);
  distort.End(kSize / 2, kSize / 2);
}

TEST_F(GeometryBatch, CornersOrAnEndNoIntCanHoldDrawNothing) {
  distort.SetPath(Path::Geometry);
  const float nan = std::nanf("");
  distort.Begin(&sheet);
  distort.TransformedDraw({0, 0, 4, 4}, {nan, 0}, {20, 0}, {20, 20}, {0, 20}, 1.0f, 0);
  distort.TransformedDraw({0, 0, 4, 4}, {0, 0}, {3e9f, 0}, {20, 20}, {0, 20}, 1.0f, 0);
  EXPECT_TRUE(internal::StateOf(distort).vertices.empty());
  DrawSquare(40, 40);
  distort.End(nan, 0);
  EXPECT_FALSE(distort.begun);
  distort.Begin(&sheet);
  DrawSquare(40, 40);
  distort.End(3e9f, 0);
  EXPECT_EQ(Pixel(50, 50), 0u);
}

TEST_F(GeometryBatch, BatchesOfUpToSixtyFourQuadsAllocateNothing) {
  distort.SetPath(Path::Geometry);
  const long before = allocationCount;
  for (int batch = 0; batch < 3; ++batch) {
    distort.Begin(&sheet);
    for (int i = 0; i < 64; ++i) {
      DrawSquare(static_cast<float>(4 * i), 40);
    }
    distort.End(kSize / 2, kSize / 2);
  }
  EXPECT_EQ(allocationCount - before, 0);
}

}  // namespace
