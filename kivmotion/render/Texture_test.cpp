/*
 * Checks Texture by pushing known pixels through it and comparing what comes back, either from its
 * own pixel accessors or from a software canvas it was drawn on. Images go from a vector or
 * hand-built bytes into a temporary folder, through loadFromFile, and then to getPixel32 or a
 * render call. Loads and draws whose time or memory matters run in a child process, which reports
 * its text, seconds and peak memory. The rotated-copy tests hold renderRotatedTo against
 * SDL_RenderCopyEx where SDL can do the copy, and against an independently computed picture where
 * it can't. The upload tests follow a fixed cycle of lock, write, unlock and draw. The global
 * renderer is shared state, so a test that changes its target must put it back.
 */
#include "kivmotion/render/Texture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "kivmotion/core/Globals.h"
#include "kivmotion/render/HeadlessRenderer.h"
#include "tests/support/TestSupport.h"

using namespace kivmotion;

namespace {

// Shared by the loading, locking and state tests. Textures declared in a test body are destroyed
// before these members, so they are gone by the time the canvas is.
class TextureTest : public testing::Test {
 protected:
  SoftwareCanvas canvas{64, 64};
  TempFolder folder;
};

TEST_F(TextureTest, ColourKeyTurnsOnlyOpaquePureCyanTransparent) {
  struct Case {
    const char* name;
    uint32_t stored;
    uint32_t readBack;
  };
  // Opaque cyan loses its alpha but keeps its colour bytes. The next two rows each miss the key by
  // one step, in alpha and in red, so a key that allowed any tolerance or ignored alpha would fail
  // here.
  const Case cases[] = {
      {"opaque cyan", Rgba(0, 255, 255, 255), Rgba(0, 255, 255, 0)},
      {"cyan with alpha 254", Rgba(0, 255, 255, 254), Rgba(0, 255, 255, 254)},
      {"almost cyan", Rgba(1, 255, 255, 255), Rgba(1, 255, 255, 255)},
      {"transparent cyan", Rgba(0, 255, 255, 0), Rgba(0, 255, 255, 0)},
      {"red", Rgba(255, 0, 0, 255), Rgba(255, 0, 0, 255)},
  };
  std::vector<uint32_t> image;
  for (const Case& c : cases) {
    image.push_back(c.stored);
  }
  // The five cases become a single row of five texels, so a case's index is also its x coordinate
  // below.
  Texture texture;
  ASSERT_TRUE(texture.loadFromFile(folder.WritePng("key.png", 5, 1, image)));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(texture.getPixel32(i, 0), cases[i].readBack);
  }
}

TEST_F(TextureTest, LoadedImageIsUnlockedAndReadable) {
  Texture texture;
  std::vector<uint32_t> image = {Rgba(10, 20, 30, 255), Rgba(1, 2, 3, 4),     Rgba(5, 6, 7, 8),
                                 Rgba(9, 10, 11, 12),   Rgba(13, 14, 15, 16), Rgba(17, 18, 19, 20)};
  ASSERT_TRUE(texture.loadFromFile(folder.WritePng("img.png", 3, 2, image)));
  // No lock is held from here on, so the getPixel32 calls below must work from pixels that outlive
  // the lock.
  EXPECT_EQ(texture.getLockedPixels(), nullptr);
  EXPECT_NE(texture.texture, nullptr);
  EXPECT_EQ(texture.getWidth(), 3);
  EXPECT_EQ(texture.getHeight(), 2);
  // The pitch is counted in pixels and may exceed the width if rows are padded. pixelCount follows
  // the pitch, not the width, so it covers any padding in both rows.
  EXPECT_GE(texture.pixelPitch, 3);
  EXPECT_EQ(texture.pixelCount, texture.pixelPitch * 2);
  EXPECT_EQ(texture.getPixel32(0, 0), Rgba(10, 20, 30, 255));
  EXPECT_EQ(texture.getPixel32(2, 1), Rgba(17, 18, 19, 20));
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(texture.texture, &mode);
  EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
}

TEST_F(TextureTest, LoadedImageDrawsWithItsPixels) {
  Texture texture;
  std::vector<uint32_t> image = {Rgba(200, 0, 0, 255), Rgba(0, 200, 0, 255)};
  ASSERT_TRUE(texture.loadFromFile(folder.WritePng("two.png", 2, 1, image)));
  texture.renderAt(5, 6);
  EXPECT_EQ(canvas.Pixel(5, 6), Rgba(200, 0, 0, 255));
  EXPECT_EQ(canvas.Pixel(6, 6), Rgba(0, 200, 0, 255));
  // The clip selects the second texel alone. Without a destination size the copy keeps the clip's
  // size, 1 x 1, so the pixel to its right must stay untouched.
  SDL_Rect clip = {1, 0, 1, 1};
  texture.renderRotatedAt(10, 10, 0.0, &clip, nullptr, SDL_FLIP_NONE);
  EXPECT_EQ(canvas.Pixel(10, 10), Rgba(0, 200, 0, 255));
  EXPECT_EQ(canvas.Pixel(11, 10), 0u);
  // Two texels over four pixels give each texel two pixels. The flip swaps them: green covers x 20
  // and 21, red covers 22 and 23.
  SDL_Rect wide = {20, 20, 4, 1};
  texture.renderRotatedTo(&wide, 0.0, nullptr, nullptr, SDL_FLIP_HORIZONTAL);
  EXPECT_EQ(canvas.Pixel(20, 20), Rgba(0, 200, 0, 255));
  EXPECT_EQ(canvas.Pixel(23, 20), Rgba(200, 0, 0, 255));
}

// To SDL_RenderCopy a null destination means the whole target, so passing it straight on would
// paint all 64 x 64 pixels white. renderTo must draw nothing instead, and print nothing about it.
TEST_F(TextureTest, RenderToWithoutDestinationDrawsNothing) {
  Texture texture;
  ASSERT_TRUE(texture.loadFromFile(folder.WritePng("one.png", 1, 1, {Rgba(255, 255, 255, 255)})));
  ConsoleCapture console;
  texture.renderTo(nullptr);
  EXPECT_EQ(console.Take(), "");
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // ASSERT ends the test at the first stray pixel, where EXPECT could report 4096 of them.
      ASSERT_EQ(canvas.Pixel(x, y), 0u);
    }
  }
}

TEST_F(TextureTest, MissingFileIsReportedAndFreesTheOldImage) {
  Texture texture;
  // A successful load comes first so that there is an old image to free; on an empty texture the
  // null and zero checks below would prove nothing.
  ASSERT_TRUE(texture.loadFromFile(folder.WritePng("one.png", 1, 1, {Rgba(1, 1, 1, 255)})));
  std::string missing = folder.Path("missing.png");
  ConsoleCapture console;
  EXPECT_FALSE(texture.loadFromFile(missing));
  std::string printed = console.Take();
  // rfind with position 0 can match at the very start and nowhere else, so this is a prefix test.
  // The rest of the line is the library's own wording and is left open.
  EXPECT_EQ(printed.rfind("Unable to load image " + missing + "! SDL_image Error: ", 0), 0u)
      << printed;
  EXPECT_EQ(printed.back(), '\n');
  EXPECT_EQ(texture.texture, nullptr);
  EXPECT_EQ(texture.getPixels(), nullptr);
  EXPECT_EQ(texture.getWidth(), 0);
  EXPECT_EQ(texture.pixelCount, 0);
}

// A FIFO would block IMG_Load for ever, /dev/zero would feed it without end.
TEST_F(TextureTest, SpecialFilesAreRefusedAtOnceSayingWhatTheyAre) {
  for (const SpecialFile& c : MakeSpecialFiles(folder, ".png")) {
    SCOPED_TRACE(c.path);
    // A load that blocks would hang the whole test run, so it happens in a child with a time limit
    // of 10 seconds. The "loaded " prefix makes an unexpected success show up in the comparison of
    // the output.
    const ChildRun child = RunInChild(
        [&c] {
          ConsoleCapture console;
          Texture texture;
          const bool loaded = texture.loadFromFile(c.path);
          return std::string(loaded ? "loaded " : "") + console.Take();
        },
        10.0);
    ASSERT_TRUE(child.finished) << "the load did not end";
    EXPECT_LT(child.seconds, 5.0);
    EXPECT_EQ(child.output, "Unable to load image " + c.path + "! SDL_image Error: " + c.path +
                                " " + c.what + "\n");
  }
}

// The header of an image file and nothing after it: enough to be measured.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) {
    // Appending one char at a time keeps zero bytes, at which a plain C string would end. Values
    // above 127 keep their bit pattern whether or not char is signed.
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// PNG and QOI store sizes with the high byte first: 16385 is 0x4001 and becomes 00 00 40 01.
std::string BigEndian32(uint32_t value) {
  return Bytes({static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
                static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

// BMP stores sizes with the low byte first: 5000 is 0x1388 and becomes 88 13 00 00.
std::string LittleEndian32(uint32_t value) {
  return Bytes({static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24)});
}

std::string PngHeader(uint32_t width, uint32_t height) {
  // The length 13 counts the two four-byte sizes and the five bytes after them. The string ends
  // there, without a checksum or any image data.
  return std::string("\x89PNG\r\n\x1a\n", 8) + BigEndian32(13) + "IHDR" + BigEndian32(width) +
         BigEndian32(height) + Bytes({8, 6, 0, 0, 0});
}

// Takes 64-bit sizes because the largest PNG case, 4294967295, does not fit in an int. The text
// must match the loader's message to the letter.
std::string LimitText(int64_t width, int64_t height) {
  return "image is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels; the limit is 16384 x 16384 and 16777216 pixels in all";
}

// Images past the limit are refused from their header, before any pixel is
// decoded: the files below hold nothing after it.
TEST_F(TextureTest, ImagesPastTheLimitAreRefusedFromTheirHeader) {
  // An exif segment before the frame, then a baseline frame of 3 x 20000.
  const std::string jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x06}) + "Exif" +
                           Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x4E, 0x20, 0x00, 0x03});
  // A negative height marks rows stored from the top down. The sign must be dropped before the
  // check and in the message. Both sides are within 16384, but 5000 x 5000 is 25000000 pixels,
  // past the 16777216 allowed.
  const std::string bmp = "BM" + std::string(12, '\0') + LittleEndian32(40) + LittleEndian32(5000) +
                          LittleEndian32(static_cast<uint32_t>(-5000));
  // The header length of 12 announces the short form, whose sizes take two bytes each: 0x5000 is
  // 20480 and 0x0001 is 1. Read as four-byte sizes they would give other numbers.
  const std::string os2Bmp = "BM" + std::string(12, '\0') + LittleEndian32(12) +
                             Bytes({0x00, 0x50, 0x01, 0x00}) + std::string(4, '\0');
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    std::string error;
  };
  // The rows separate the two limits. 16385 x 1 breaks a side alone, while 4096 x 4097 is 16781312
  // pixels and breaks the total alone. The WebP canvas and lossless forms store each size less
  // one: 0x4000 stands for 16385. The lossless form packs two 14-bit fields, so 0x03FFD000 holds
  // 4096 and 4095, meaning 4097 x 4096. The GIF frame is found only if the colour table and the
  // extension before it are skipped by their right lengths.
  const Case cases[] = {
      {"a PNG of a gigapixel", "huge.png", PngHeader(16384, 16384), LimitText(16384, 16384)},
      {"a PNG one pixel too wide", "wide.png", PngHeader(16385, 1), LimitText(16385, 1)},
      {"a PNG one row past the pixel count", "tall.png", PngHeader(4096, 4097),
       LimitText(4096, 4097)},
      {"a PNG of the largest size the header holds", "max.png", PngHeader(0xFFFFFFFFu, 0xFFFFFFFFu),
       LimitText(4294967295, 4294967295)},
      {"a JPEG, its frame after another segment", "photo.jpg", jpeg, LimitText(3, 20000)},
      {"a BMP stored top-down", "picture.bmp", bmp, LimitText(5000, 5000)},
      {"a BMP with the old short header", "old.bmp", os2Bmp, LimitText(20480, 1)},
      {"a QOI image", "image.qoi", "qoif" + BigEndian32(70000) + BigEndian32(1) + Bytes({4, 0}),
       LimitText(70000, 1)},
      {"a GIF screen", "screen.gif", "GIF89a" + Bytes({0x00, 0x50, 0x00, 0x50, 0, 0, 0}),
       LimitText(20480, 20480)},
      {"a GIF frame larger than its screen, after a colour table and an extension", "frame.gif",
       "GIF89a" + Bytes({1, 0, 1, 0, 0x80, 0, 0}) + std::string(6, '\0') +
           Bytes({'!', 0xF9, 4, 0, 0, 0, 0, 0}) + Bytes({',', 0, 0, 0, 0, 0x01, 0x40, 0x02, 0x00}),
       LimitText(16385, 2)},
      {"an extended WebP canvas", "canvas.webp",
       "RIFF" + std::string(4, '\0') + "WEBPVP8X" + std::string(8, '\0') +
           Bytes({0x00, 0x40, 0x00, 0x00, 0x00, 0x00}),
       LimitText(16385, 1)},
      {"a lossless WebP", "lossless.webp",
       "RIFF" + std::string(4, '\0') + "WEBPVP8L" + std::string(4, '\0') +
           Bytes({0x2F, 0x00, 0xD0, 0xFF, 0x03}) + std::string(5, '\0'),
       LimitText(4097, 4096)},
      {"a lossy WebP", "lossy.webp",
       "RIFF" + std::string(4, '\0') + "WEBPVP8 " + std::string(7, '\0') +
           Bytes({0x9D, 0x01, 0x2A, 0x01, 0x20, 0x01, 0x10, 0, 0}),
       LimitText(8193, 4097)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write(c.file, c.bytes);
    ConsoleCapture console;
    Texture texture;
    EXPECT_FALSE(texture.loadFromFile(path));
    // A decoder would fail on these cut-off files too, so a refusal alone proves little. The exact
    // size in the message shows that the header was measured.
    EXPECT_EQ(console.Take(),
              "Unable to load image " + path + "! SDL_image Error: " + c.error + "\n");
    EXPECT_EQ(texture.texture, nullptr);
  }
}

TEST_F(TextureTest, ImagesAtTheLimitLoad) {
  struct Case {
    int width;
    int height;
  };
  // Both limits are inclusive, so a side of exactly 16384 must load. One shape for each axis
  // checks the sides while the image stays at 16384 pixels.
  for (const Case& c : {Case{16384, 1}, Case{1, 16384}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height, Rgba(1, 2, 3, 255));
    Texture texture;
    ASSERT_TRUE(texture.loadFromFile(folder.WritePng("edge.png", c.width, c.height, pixels)));
    EXPECT_EQ(texture.getWidth(), c.width);
    // The far corner is the last texel of the long side, so a load that cut the image short would
    // show here.
    EXPECT_EQ(texture.getPixel32(c.width - 1, c.height - 1), Rgba(1, 2, 3, 255));
  }
}

// Measuring reads the header and puts the file back for the decoder.
TEST_F(TextureTest, AMeasuredGifStillDecodes) {
  // A complete 1 x 1 image. Its colour table holds red and then black, and an extension stands
  // between the table and the frame, so measuring has to read well into the file before the
  // decoder starts over.
  const std::string gif = "GIF89a" + Bytes({1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0}) +
                          Bytes({'!', 0xF9, 4, 1, 0, 0, 0, 0}) +
                          Bytes({',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'});
  Texture texture;
  ASSERT_TRUE(texture.loadFromFile(folder.Write("dot.gif", gif))) << SDL_GetError();
  EXPECT_EQ(texture.getWidth(), 1);
  // The mask clears the lowest byte, which holds alpha, so the test is about the colour and leaves
  // the transparency open.
  EXPECT_EQ(texture.getPixel32(0, 0) & 0xFFFFFF00u, Rgba(255, 0, 0, 0));
}

// Formats whose size is not read from their header are not decoded at all,
// whatever the file's name: a 286-byte TIFF named Sheet.png declaring 60000 x
// 60000 pixels took 14 GB, and a TGA, an SVG or a PNM header without pixels
// hundreds of megabytes.
TEST_F(TextureTest, FormatsNotMeasuredFromTheirHeaderAreRefused) {
  // The width bytes 0x01, 0x40 are 16385 with the low byte first. All 16385 x 3 bytes of the row
  // follow, so this file is complete and must be refused for its format, not for missing data.
  std::string tga = Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x40, 1, 0, 24, 0});
  tga += std::string(16385 * 3, '\x7F');
  // Each directory entry takes 12 bytes, and both carry 0xEA60, which is 60000. The file is later
  // written as Sheet.png, so a check that trusted the extension would let it through.
  const std::string tiff = Bytes({'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0}) +
                           Bytes({0, 1, 3, 0, 1, 0, 0, 0, 0x60, 0xEA, 0, 0}) +
                           Bytes({1, 1, 3, 0, 1, 0, 0, 0, 0x60, 0xEA, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    std::string content;
  };
  // The first field serves as both file name and trace label. The extensions cover a name that
  // fits its content and one that does not.
  const Case cases[] = {
      {"wide.tga", tga},
      {"Sheet.png", tiff},
      {"huge.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16000\" height=\"16000\"/>"},
      {"huge.pgm", "P5 30000 30000 255\n"},
      {"huge.pcx", Bytes({10, 5, 1, 8, 0, 0, 0, 0, 0x2F, 0x75, 0x2F, 0x75})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write(c.name, c.content);
    const ChildRun child = RunInChild(
        [&path] {
          ConsoleCapture console;
          Texture texture;
          const bool loaded = texture.loadFromFile(path);
          return std::string(loaded ? "loaded " : "") + console.Take();
        },
        30.0);
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.output, "Unable to load image " + path + "! SDL_image Error: " + path +
                                " is not a PNG, JPEG, GIF, BMP, QOI or WebP image\n");
    // The child's peak is taken relative to the parent's, so memory that the test process already
    // used does not count. The allowance is 16 MB, far below what decoding the larger images would
    // take.
    EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, 16 * 1024);
  }
}

// A real 16384 x 16384 PNG of a few kilobytes used to take four copies of a
// gigabyte and seconds to decode.
TEST_F(TextureTest, AHugeImageCostsNeitherMemoryNorTime) {
  const std::string path = folder.WriteBlackPng("huge.png", 16384, 16384);
  // Guards the premise of the test: the file is small on disk, yet decoded at four bytes a pixel
  // it would fill 16384 x 16384 x 4 bytes, one gigabyte. File size is therefore no guide to the
  // cost.
  EXPECT_LT(std::filesystem::file_size(path), 200u * 1024);
  const ChildRun child = RunInChild(
      [&path] {
        ConsoleCapture console;
        Texture texture;
        const bool loaded = texture.loadFromFile(path);
        return std::string(loaded ? "loaded " : "") + console.Take();
      },
      30.0);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.output, "Unable to load image " + path +
                              "! SDL_image Error: " + LimitText(16384, 16384) + "\n");
  EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, 16 * 1024);
  EXPECT_LT(child.seconds, 5.0);
}

// An image at the limit is held at most twice while it loads (64 MB a copy),
// so that the viewer can load a new sheet while the old one still shows.
TEST_F(TextureTest, AnImageAtTheLimitLoadsHoldingTwoCopiesAtMost) {
  // 16384 x 1024 is 16777216, exactly the pixel limit, with one side at its own limit as well. At
  // four bytes a pixel, one copy takes 64 MB.
  const std::string path = folder.WriteBlackPng("largest.png", 16384, 1024);
  const ChildRun child = RunInChild(
      [&path] {
        Texture texture;
        // On failure the SDL error takes the place of "loaded", so the comparison below prints the
        // reason.
        return std::string(texture.loadFromFile(path) ? "loaded" : SDL_GetError());
      },
      30.0);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.output, "loaded");
  // AddressSanitizer holds the freed copies back for a while.
#if defined(__SANITIZE_ADDRESS__)
  const long copies = 4;
#else
  const long copies = 2;
#endif
  // Counted in kilobytes: two copies and the 16 MB of slack make 147456, so a third copy of 65536
  // would go over.
  EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, copies * 64 * 1024 + 16 * 1024);
}

TEST(ImageLimitTest, TheRendererMayLowerEachSide) {
  struct Case {
    int maxWidth;
    int maxHeight;
    int width;
    int height;
  };
  // A zero means the renderer states no maximum, and 16384 stays. Each side takes the smaller of
  // the two values: 8192 lowers it, 32768 does not raise it. The pixel limit is the same in each
  // row, so it still applies to an image whose sides both pass.
  const Case cases[] = {
      {0, 0, 16384, 16384},
      {8192, 4096, 8192, 4096},
      {32768, 0, 16384, 16384},
  };
  for (const Case& c : cases) {
    const ImageLimit limit = ImageLimitFor(c.maxWidth, c.maxHeight);
    EXPECT_EQ(limit.width, c.width);
    EXPECT_EQ(limit.height, c.height);
    EXPECT_EQ(limit.pixels, MAX_IMAGE_PIXELS);
  }
}

// ---------------------------------------------------------------------------
// Rotated copies and the target
// ---------------------------------------------------------------------------

class RotatedCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    // A 64 x 64 sheet of distinct opaque texels.
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < 64; ++y) {
      for (uint32_t x = 0; x < 64; ++x) {
        // Red depends on the column and green on the row, in steps of 4, so no two texels are
        // alike and neighbours differ by more than the 2 that Close forgives. Red runs from 2 to
        // 254 and is never 0, which keeps the texels clear of the cyan colour key and distinct
        // from the black background.
        pixels.push_back(Rgba(x * 4 + 2, y * 4 + 2, (x * 7 + y * 3) % 256, 255));
      }
    }
    // A fatal failure in SetUp keeps the test body from running, so no test draws with an unloaded
    // sheet.
    ASSERT_TRUE(sheet.loadFromFile(folder.WritePng("sheet.png", 64, 64, pixels)));
  }

  // Row by row from the top, so pixel (x, y) is at y * width + x. ExpectSameWithinRounding and
  // Mapped rely on the same order.
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < canvas.surface->h; ++y) {
      for (int x = 0; x < canvas.surface->w; ++x) {
        pixels.push_back(canvas.Pixel(x, y));
      }
    }
    return pixels;
  }

  // One call of renderRotatedTo as a table row. The centre is relative to the destination's
  // corner, as in SDL. The flip is an int so that a row can write 3 for both directions, and alpha
  // stands last with a default so that rows may leave it out.
  struct Copy {
    const char* name;
    SDL_Rect destination;
    double angle;
    SDL_Rect source;
    SDL_Point centre;
    int flip;
    Uint8 alpha = 255;  // the sheet's alpha modulation
  };

  // The target after SDL's own copy, and after the Texture's.
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> Draw(const Copy& c) {
    const auto flip = static_cast<SDL_RendererFlip>(c.flip);
    // The modulation belongs to the SDL texture that both copies use, so it affects them alike.
    sheet.setAlpha(c.alpha);
    canvas.Fill(Rgba(0, 0, 0, 255));
    SDL_RenderCopyEx(renderer, sheet.texture, &c.source, &c.destination, c.angle, &c.centre, flip);
    // Read before the next Fill wipes the target. The same black background goes under both
    // copies, so blended pixels are comparable.
    std::vector<uint32_t> bySdl = Pixels();
    canvas.Fill(Rgba(0, 0, 0, 255));
    sheet.renderRotatedTo(&c.destination, c.angle, &c.source, &c.centre, flip);
    return {bySdl, Pixels()};
  }

  // Channels within 2 of each other: SDL rounds a blend's alpha differently
  // in its copies and its fills.
  static bool Close(uint32_t a, uint32_t b) {
    // Compares the four bytes one by one, alpha included. Comparing whole values would let a small
    // change in a high byte look huge.
    for (int shift = 0; shift < 32; shift += 8) {
      const int difference =
          static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (difference > 2 || difference < -2) {
        return false;
      }
    }
    return true;
  }

  // Each pixel that differs has its value within two pixels in the other
  // image: the same picture within SDL's rounding of positions, which moves
  // the edges of a turned copy by up to a pixel and a half, and of blending.
  // At most one pixel in differingShare differs at all.
  void ExpectSameWithinRounding(const std::vector<uint32_t>& expected,
                                const std::vector<uint32_t>& actual, int differingShare = 8) {
    const int w = canvas.surface->w;
    const int h = canvas.surface->h;
    int differing = 0;
    int far = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The search is one-way: the drawn value is looked up around the same place in the
        // expected image. Detail that is missing from the drawn image is caught where another
        // value stands in its place.
        const uint32_t value = actual[static_cast<size_t>(y * w + x)];
        if (Close(value, expected[static_cast<size_t>(y * w + x)])) {
          continue;
        }
        ++differing;
        bool near = false;
        for (int dy = -2; dy <= 2; ++dy) {
          for (int dx = -2; dx <= 2; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            near = near || (nx >= 0 && ny >= 0 && nx < w && ny < h &&
                            Close(expected[static_cast<size_t>(ny * w + nx)], value));
          }
        }
        // At the border the neighbour may lie outside the canvas.
        const bool border = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
        // A border pixel still counts as differing, so the share checked below limits these too;
        // it is only excused from having a match nearby.
        far += near || border ? 0 : 1;
      }
    }
    EXPECT_EQ(far, 0) << differing << " pixels differ";
    // On the 96 x 64 canvas the default share of 8 allows 768 differing pixels out of 6144.
    EXPECT_LE(differing, w * h / differingShare);
  }

  // Members are destroyed in reverse order, so the sheet goes before the canvas. Keep the canvas
  // declared first.
  SoftwareCanvas canvas{96, 64};
  TempFolder folder;
  Texture sheet;
};

// Copies of the usual sizes are SDL's own; those wholly outside the target,
// which would draw nothing, are not made.
TEST_F(RotatedCopyTest, CopiesOfUsualSizesDrawAsByTheRendererAndOutsideOnesNotAtAll) {
  struct Case {
    Copy copy;
    bool reaches;
  };
  // The far pivot lies at (10 - 20, 10 + 60) = (-10, 70) on the canvas. Half a turn about it moves
  // the copy from x 10 to 40 over to x -60 to -30, out of sight although its unturned rectangle is
  // inside. The last row ends at -29 + 30 = 1 and -19 + 20 = 1, so it covers the single pixel (0,
  // 0); an off-by-one in the visibility check would lose it.
  const Case cases[] = {
      {{"left of it", {-40, 10, 30, 20}, 0, {0, 0, 16, 16}, {15, 10}, 0}, false},
      {{"below it, turned", {10, 80, 30, 20}, 45, {0, 0, 16, 16}, {15, 10}, 0}, false},
      {{"turned away about a far pivot", {10, 10, 30, 20}, 180, {0, 0, 16, 16}, {-20, 60}, 1},
       false},
      {{"inside it", {20, 10, 30, 20}, 0, {2, 3, 5, 7}, {15, 10}, 0}, true},
      {{"across an edge, turned", {-10, 40, 60, 40}, 33.5, {0, 0, 16, 16}, {30, 20}, 1}, true},
      {{"corner just inside", {-29, -19, 30, 20}, 0, {0, 0, 16, 16}, {0, 0}, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy.name);
    const auto drawn = Draw(c.copy);
    // Exact equality, with no tolerance, because copies of these sizes must be SDL's own.
    EXPECT_EQ(drawn.second, drawn.first);
    const bool blank =
        drawn.second == std::vector<uint32_t>(drawn.second.size(), Rgba(0, 0, 0, 255));
    // Guards the table itself: two blank pictures would also be equal, so each row states whether
    // anything should appear.
    EXPECT_EQ(blank, !c.reaches);
  }
}

// A rotation past the float range reaches the copy as an infinite angle, on
// which SDL's software renderer crashes: nothing is drawn. A huge finite angle
// is SDL's own.
TEST_F(RotatedCopyTest, NonFiniteAnglesDrawNothingAndHugeFiniteOnesAsTheRenderer) {
  const SDL_Rect destination = {20, 10, 30, 20};
  const SDL_Rect source = {0, 0, 16, 16};
  const SDL_Point centre = {15, 10};
  for (const double angle : {double{INFINITY}, double{-INFINITY}, double{NAN}}) {
    SCOPED_TRACE(angle);
    canvas.Fill(Rgba(0, 0, 0, 255));
    sheet.renderRotatedTo(&destination, angle, &source, &centre, SDL_FLIP_NONE);
    EXPECT_EQ(Pixels(), std::vector<uint32_t>(Pixels().size(), Rgba(0, 0, 0, 255)));
  }
  // 3.0e38 is just below the largest float, about 3.4e38, so it stays finite when narrowed to one.
  const auto drawn = Draw({"huge", destination, 3.0e38, source, centre, 0});
  EXPECT_EQ(drawn.second, drawn.first);
}

// A side of no length, or a negative size, shows nothing on SDL's software
// renderer, however long the other side; SDL would still size a turned copy
// from them.
TEST_F(RotatedCopyTest, CopiesOfNoAreaDrawNothingAtAnySize) {
  // The negative sizes are placed so that, read as a rectangle extending the other way, they would
  // cross the canvas: x 20 with width -30 would cover -10 to 20. A blank result thus means the
  // copy was refused, not that it missed.
  const Copy cases[] = {
      {"no height, far wide",
       {-264191952, -52838268, 528384096, 0},
       0.5,
       {0, 0, 16, 16},
       {264192048, 0},
       0},
      {"no width, far tall", {10, -100000000, 0, 200000000}, 30, {0, 0, 16, 16}, {0, 0}, 0},
      {"negative height, far wide",
       {-100000000, 10, 200000000, -20},
       10,
       {0, 0, 16, 16},
       {0, 0},
       0},
      {"negative width", {20, 10, -30, 20}, 45, {0, 0, 16, 16}, {15, 10}, 0},
  };
  const std::vector<uint32_t> blank(static_cast<size_t>(96 * 64), Rgba(0, 0, 0, 255));
  for (const Copy& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Fill(Rgba(0, 0, 0, 255));
    sheet.renderRotatedTo(&c.destination, c.angle, &c.source, &c.centre, SDL_FLIP_NONE);
    EXPECT_EQ(Pixels(), blank);
  }
}

// More than twice the target's width plus height on a side: drawn as the
// part that reaches the target.
TEST_F(RotatedCopyTest, CopiesFarLargerThanTheTargetAreCutToWhatReachesIt) {
  // For this canvas the threshold is 2 x (96 + 64) = 320, and each row has a side above it. The
  // sizes are still small enough for SDL to draw whole, which gives Draw a reference. The pivots
  // put different parts in view: in the second row it is (-352 + 400, -288 + 320) = (48, 32), the
  // middle of the canvas.
  const Copy cases[] = {
      {"unturned", {-300, -200, 800, 640}, 0, {0, 0, 16, 16}, {400, 320}, 0},
      {"turned about its middle", {-352, -288, 800, 640}, 30, {0, 0, 16, 16}, {400, 320}, 0},
      {"turned about a corner, mirrored", {40, 30, 800, 640}, 200.5, {0, 0, 16, 16}, {0, 0}, 1},
      {"flipped both ways, part of the sheet",
       {-500, -20, 900, 300},
       -75,
       {3, 2, 9, 11},
       {520, 40},
       3},
      {"upside down", {-100, -400, 700, 700}, 0, {0, 0, 16, 16}, {150, 420}, 2},
      {"a sliver, turned", {-2000, 20, 4000, 9}, 1.25, {0, 4, 16, 2}, {2040, 4}, 0},
      // Too many texels reach the target to draw them one by one, or they are
      // translucent: the whole texels around the target are copied.
      {"many texels", {-200, -150, 500, 500}, 20, {0, 0, 64, 64}, {250, 250}, 1},
      {"translucent", {-352, -288, 800, 640}, 30, {0, 0, 16, 16}, {400, 320}, 0, 127},
  };
  for (const Copy& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drawn = Draw(c);
    ExpectSameWithinRounding(drawn.first, drawn.second);
  }
}

// The texel each target pixel's centre falls on, found by turning it back
// into the copy: the picture an exact copy of opaque texels gives.
std::vector<uint32_t> Mapped(const Texture& sheet, const SDL_Rect& destination, double angle,
                             const SDL_Rect& source, const SDL_Point& centre, int flip, int width,
                             int height) {
  const double radians = angle * M_PI / 180.0;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The half moves from a pixel's corner to its centre. The offset is taken from the pivot in
      // canvas coordinates.
      const double dx = x + 0.5 - (destination.x + centre.x);
      const double dy = y + 0.5 - (destination.y + centre.y);
      // Undoes the clockwise turn about the pivot, giving a position inside the unturned copy. At
      // 90 degrees a pixel 10 to the right of the pivot comes out 10 above it, which is the point
      // that the turn carried there.
      double along[2] = {centre.x + dx * std::cos(radians) + dy * std::sin(radians),
                         centre.y - dx * std::sin(radians) + dy * std::cos(radians)};
      const int size[2] = {destination.w, destination.h};
      const int texels[2] = {source.w, source.h};
      int texel[2] = {0, 0};
      bool inside = true;
      for (int axis = 0; axis < 2; ++axis) {
        // Tested before mirroring and with the far edge excluded, so that copies meeting at an
        // edge do not both claim a pixel.
        inside = inside && along[axis] >= 0 && along[axis] < size[axis];
        if ((flip & (axis == 0 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_VERTICAL)) != 0) {
          along[axis] = size[axis] - along[axis];
        }
        // Mirroring can turn 0 into the full size: in a copy 30 wide with 16 texels, 0 becomes 30
        // and 30 x 16 / 30 is 16, one past the last texel. The clamp brings it back to 15.
        texel[axis] = std::clamp(static_cast<int>(along[axis] * texels[axis] / size[axis]), 0,
                                 texels[axis] - 1);
      }
      // Pixels outside the copy get the black that the test fills the canvas with. Texels are
      // taken as they are, without blending, which is why this works for opaque ones.
      pixels.push_back(inside ? sheet.getPixel32(source.x + texel[0], source.y + texel[1])
                              : Rgba(0, 0, 0, 255));
    }
  }
  return pixels;
}

// Many texels, each far larger than the target along one side: SDL would
// scale them to gigabytes, and loses the row at such magnifications. They
// are drawn as geometry, cut at the texels' edges, as an exact copy shows.
TEST_F(RotatedCopyTest, ManyTexelsMagnifiedFarPastTheTargetAreSampledWhereTheyLand) {
  // Each row is huge along one axis only. In the first, 16 texels over 60000 pixels are 3750
  // pixels tall each, while 64 over 150 are little more than 2 wide. In the last, 300000000 / 30
  // is ten million pixels a texel. The pivots land on the canvas, so a small error in the position
  // along the long side picks a wrong row.
  const Copy cases[] = {
      {"tall texels, turned", {-30, -30000, 150, 60000}, 1.25, {0, 0, 64, 16}, {75, 30020}, 0},
      {"wide texels, mirrored both ways",
       {-40000, -20, 80000, 120},
       -0.5,
       {0, 0, 16, 64},
       {40050, 50},
       3},
      {"a part scaled ten million times",
       {-20, -150000000, 40, 300000000},
       0.06351,
       {0, 0, 40, 30},
       {20, 150000030},
       0},
  };
  for (const Copy& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.Fill(Rgba(0, 0, 0, 255));
    sheet.renderRotatedTo(&c.destination, c.angle, &c.source, &c.centre,
                          static_cast<SDL_RendererFlip>(c.flip));
    // Texels two pixels wide: every other pixel is on an edge, which the
    // renderer's rounding of corners may move by a pixel.
    ExpectSameWithinRounding(Mapped(sheet, c.destination, c.angle, c.source, c.centre, c.flip,
                                    canvas.surface->w, canvas.surface->h),
                             Pixels(), 2);
  }
}

// A translucent texel magnified far beyond the target is drawn as a quad of
// its colour, blended as SDL blends the copy of a small one.
TEST_F(RotatedCopyTest, ATranslucentTexelFarLargerThanTheTargetBlendsAsTheRendererWould) {
  const SDL_Rect texel = {5, 7, 1, 1};
  const SDL_Point small = {10, 10};
  const SDL_Rect nearby = {10, 10, 20, 20};
  const SDL_Point middle = {50000, 50000};
  // The pivot falls on the canvas corner (0, 0) and the edges are 50000 pixels from it, so one
  // texel covers the whole canvas and every pixel must have the expected colour.
  const SDL_Rect huge = {-50000, -50000, 100000, 100000};
  sheet.setAlpha(127);
  canvas.Fill(Rgba(0, 0, 200, 255));
  SDL_RenderCopyEx(renderer, sheet.texture, &texel, &nearby, 10, &small, SDL_FLIP_NONE);
  // This pixel is the pivot of the small copy, far from its edges, so it holds the pure blend. The
  // texel's blue is 56 over a background of 200, and alpha 127 gives about 128. An opaque quad or
  // a missing one would be far from that.
  const uint32_t expected = canvas.Pixel(20, 20);
  canvas.Fill(Rgba(0, 0, 200, 255));
  sheet.renderRotatedTo(&huge, 10, &texel, &middle, SDL_FLIP_NONE);
  int far = 0;
  for (uint32_t value : Pixels()) {
    // Starts at 8 to leave out the alpha byte. Colours may differ by 1, a tighter bound than Close
    // uses.
    for (int shift = 8; shift < 32; shift += 8) {
      const int channel = static_cast<int>((value >> shift) & 0xFF);
      far += std::abs(channel - static_cast<int>((expected >> shift) & 0xFF)) > 1 ? 1 : 0;
    }
  }
  EXPECT_EQ(far, 0) << std::hex << expected << " " << canvas.Pixel(0, 0);
}

// With every part scaled to tens of thousands of pixels, SDL's software
// renderer used to take gigabytes and seconds for one frame.
TEST_F(RotatedCopyTest, AFrameOfHugeCopiesCostsWhatTheTargetDoes) {
  const ChildRun child = RunInChild(
      [this] {
        HeadlessRenderer target(1024, 768);
        // Loaded anew inside the child, after its own renderer is made, since the fixture's sheet
        // was created on the other canvas. Declared after the target, it is also destroyed before
        // it.
        Texture big;
        big.loadFromFile(folder.Path("sheet.png"));
        for (int part = 0; part < 26; ++part) {
          // The offsets drift by part, but at 20000 x 16000 each rectangle still spans the whole
          // 1024 x 768 target before it is turned, so none of the 26 can be dismissed by a simple
          // bounds check.
          const SDL_Rect destination = {-9000 + part * 97, -7000 + part * 53, 20000, 16000};
          const SDL_Rect source = {part % 8, part % 5, 8, 11};
          const SDL_Point centre = {9500, 7400};
          // Every third translucent, as parts at an opacity of 0.88 or less.
          big.setAlpha(part % 3 == 0 ? 127 : 255);
          big.renderRotatedTo(&destination, part * 13.7, &source, &centre,
                              static_cast<SDL_RendererFlip>(part % 4));
        }
        // Far away, it is not drawn at all: SDL would ask for 360 GB.
        const SDL_Rect away = {400000, 400000, 300000, 300000};
        big.renderRotatedTo(&away, 10, nullptr, nullptr, SDL_FLIP_NONE);
        return std::string("drawn");
      },
      60.0);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.output, "drawn");
  // A single 20000 x 16000 copy at four bytes a pixel would be 1.28 GB, so the bound of 300 MB
  // fails as soon as one part is scaled whole.
  EXPECT_LT(child.peakKilobytes - child.parentPeakKilobytes, 300 * 1024);
  EXPECT_LT(child.seconds, 5.0);
}

TEST_F(TextureTest, RenderTargetHasNoPixelAccess) {
  Texture target;
  ConsoleCapture console;
  // A render target records its size but keeps no pixels on the processor's side, so the pitch,
  // the count and both pixel pointers stay empty. That is a normal outcome and must print nothing.
  ASSERT_TRUE(target.createBlank(32, 16, SDL_TEXTUREACCESS_TARGET));
  EXPECT_EQ(console.Take(), "");
  EXPECT_EQ(target.getWidth(), 32);
  EXPECT_EQ(target.getHeight(), 16);
  EXPECT_EQ(target.pixelPitch, 0);
  EXPECT_EQ(target.getPitch(), 0);
  EXPECT_EQ(target.pixelCount, 0);
  EXPECT_EQ(target.getPixels(), nullptr);
  EXPECT_EQ(target.getLockedPixels(), nullptr);
}

TEST_F(TextureTest, StreamingTextureRecordsItsPitch) {
  Texture streaming;
  ASSERT_TRUE(streaming.createBlank(10, 4, SDL_TEXTUREACCESS_STREAMING));
  // The pitch is in bytes, 10 pixels of 4, and pixelCount is 10 pixels in 4 rows. That both come
  // to 40 is chance. They are known before the first lock.
  EXPECT_EQ(streaming.getPitch(), 40);
  EXPECT_EQ(streaming.pixelPitch, 10);
  EXPECT_EQ(streaming.pixelCount, 40);
  EXPECT_EQ(streaming.getLockedPixels(), nullptr);
}

TEST_F(TextureTest, BlankTextureFailureLeavesFieldsUnchanged) {
  Texture texture;
  ConsoleCapture console;
  // A negative width makes SDL refuse the texture. The object starts empty, so unchanged fields
  // mean null and 0 here.
  EXPECT_FALSE(texture.createBlank(-1, 4, SDL_TEXTUREACCESS_STREAMING));
  std::string printed = console.Take();
  EXPECT_EQ(printed.rfind("Unable to create blank texture! SDL Error: ", 0), 0u) << printed;
  EXPECT_EQ(texture.texture, nullptr);
  EXPECT_EQ(texture.getWidth(), 0);
}

TEST_F(TextureTest, LockRules) {
  Texture texture;
  ASSERT_TRUE(texture.createBlank(4, 4, SDL_TEXTUREACCESS_STREAMING));
  ConsoleCapture console;
  EXPECT_TRUE(texture.lock());
  void* first = texture.getLockedPixels();
  EXPECT_NE(first, nullptr);
  // A refused second lock must leave the first one standing, with the same pointer, so that code
  // writing through it can go on.
  EXPECT_FALSE(texture.lock());
  EXPECT_EQ(texture.getLockedPixels(), first);
  EXPECT_TRUE(texture.unlock());
  EXPECT_EQ(texture.getLockedPixels(), nullptr);
  // Unlocking clears the pitch along with the pointer. It is valid again after the next lock, so
  // code must not keep using an earlier value.
  EXPECT_EQ(texture.getPitch(), 0);
  EXPECT_EQ(texture.pixelPitch, 0);
  EXPECT_FALSE(texture.unlock());
  // One line for each refused call, in order; the successful lock and unlock print nothing.
  EXPECT_EQ(console.Take(), "Texture is already locked!\nTexture is not locked!\n");
}

TEST_F(TextureTest, PixelWritesNeedALock) {
  Texture texture;
  ASSERT_TRUE(texture.createBlank(4, 4, SDL_TEXTUREACCESS_STREAMING));
  // Sixteen values cover the whole 4 x 4 texture, so the missing lock is the one reason for the
  // calls below to be refused.
  std::vector<uint32_t> source(16, 7);
  ConsoleCapture console;
  texture.copyPixels(source.data());
  texture.copyPixelRect(source.data(), 0, 0, 4, 4);
  texture.fillPixels(SDL_Color{1, 2, 3, 4});
  EXPECT_EQ(console.Take(),
            "Texture is not locked!\nTexture is not locked!\nTexture is not locked!\n");
}

TEST_F(TextureTest, RenderTargetCannotBeLocked) {
  Texture target;
  ASSERT_TRUE(target.createBlank(8, 8, SDL_TEXTUREACCESS_TARGET));
  ConsoleCapture console;
  EXPECT_FALSE(target.lock());
  std::string printed = console.Take();
  EXPECT_EQ(printed.rfind("Unable to lock texture! ", 0), 0u) << printed;
  EXPECT_EQ(target.getLockedPixels(), nullptr);
}

// Uploads pixels through a lock and reads them back by drawing the texture.
class UploadTest : public TextureTest {
 protected:
  // Leaves the texture locked and black, ready for a test to write to. The fill matters because
  // the content of a freshly locked streaming texture is undefined, and Drawn compares all 30
  // pixels.
  void SetUp() override {
    ASSERT_TRUE(texture.createBlank(6, 5, SDL_TEXTUREACCESS_STREAMING));
    // Without blending, a drawn pixel is the texel itself and does not depend on what an earlier
    // draw left on the canvas.
    texture.setBlendMode(SDL_BLENDMODE_NONE);
    ASSERT_TRUE(texture.lock());
    texture.fillPixels(SDL_Color{0, 0, 0, 255});
    for (int i = 0; i < 30; ++i) {
      // Red runs from 1 to 30, so each pixel is unique and none equals the black fill; a pixel
      // copied to the wrong place is noticed.
      source.push_back(Rgba(static_cast<uint32_t>(i + 1), 100, 0, 255));
    }
  }
  // Unlocks, draws at (0, 0) and returns the drawn 6 x 5 pixels.
  std::vector<uint32_t> Drawn() {
    // Unlocking is what hands the written pixels to the renderer, so it has to come before the
    // draw. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(texture.unlock());
    texture.renderAt(0, 0);
    std::vector<uint32_t> out;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        out.push_back(canvas.Pixel(x, y));
      }
    }
    return out;
  }
  Texture texture;
  std::vector<uint32_t> source;
};

TEST_F(UploadTest, CopyPixelRectCopiesExactlyTheRectangle) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1;
  };
  // The second corner is exclusive: 0, 2, 6, 3 is the whole of row 2. An empty or reversed range
  // must copy nothing and leave the black fill.
  const Case cases[] = {
      {"inner rectangle", 1, 1, 4, 3}, {"single row", 0, 2, 6, 3},  {"single pixel", 5, 4, 6, 5},
      {"whole texture", 0, 0, 6, 5},   {"empty width", 3, 0, 3, 5}, {"reversed rows", 0, 4, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first round uses the lock from SetUp. Drawn has unlocked the texture in later rounds, so
    // it is locked again and cleared of the previous rectangle.
    if (texture.getLockedPixels() == nullptr) {
      ASSERT_TRUE(texture.lock());
      texture.fillPixels(SDL_Color{0, 0, 0, 255});
    }
    ASSERT_EQ(texture.pixelPitch, 6);
    texture.copyPixelRect(source.data(), c.x0, c.y0, c.x1, c.y1);
    std::vector<uint32_t> drawn = Drawn();
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        // The source is laid out like the whole texture, so a pixel is read from the position it
        // is written to, not from a tightly packed rectangle.
        uint32_t expected = inside ? source[static_cast<size_t>(y * 6 + x)] : Rgba(0, 0, 0, 255);
        ASSERT_EQ(drawn[static_cast<size_t>(y * 6 + x)], expected) << x << "," << y;
      }
    }
  }
}

TEST_F(UploadTest, FillAndCopyCoverEveryPixel) {
  texture.copyPixels(source.data());
  EXPECT_EQ(Drawn(), source);
  // The Drawn call above ended the lock, and without a new one fillPixels would do nothing but
  // print.
  ASSERT_TRUE(texture.lock());
  texture.fillPixels(SDL_Color{9, 8, 7, 255});
  EXPECT_EQ(Drawn(), std::vector<uint32_t>(30, Rgba(9, 8, 7, 255)));
}

TEST_F(TextureTest, FreeIsIdempotent) {
  Texture texture;
  ASSERT_TRUE(texture.loadFromFile(folder.WritePng("one.png", 1, 1, {Rgba(1, 1, 1, 255)})));
  texture.free();
  EXPECT_EQ(texture.texture, nullptr);
  EXPECT_EQ(texture.getPixels(), nullptr);
  // The second call meets a null texture and must do no harm; the zeros below are checked after
  // it, so they hold for both calls.
  texture.free();
  EXPECT_EQ(texture.getWidth(), 0);
  EXPECT_EQ(texture.getHeight(), 0);
  EXPECT_EQ(texture.getPitch(), 0);
  EXPECT_EQ(texture.pixelPitch, 0);
  EXPECT_EQ(texture.pixelCount, 0);
}

TEST_F(TextureTest, ModulationAndRenderTargetSwitch) {
  Texture target;
  ASSERT_TRUE(target.createBlank(8, 8, SDL_TEXTUREACCESS_TARGET));
  target.setAsRenderTarget();
  EXPECT_EQ(SDL_GetRenderTarget(renderer), target.texture);
  // Back to the canvas, because the renderer is global and whatever is drawn next would otherwise
  // land in this 8 x 8 target.
  SDL_SetRenderTarget(renderer, nullptr);

  Texture texture;
  ASSERT_TRUE(texture.loadFromFile(folder.WritePng("w.png", 1, 1, {Rgba(255, 255, 255, 255)})));
  // Three different values, so that swapped channels would show. They are read back through SDL,
  // which proves that the setters reach the SDL texture itself.
  texture.setColor(0, 255, 30);
  texture.setAlpha(127);
  texture.setBlendMode(SDL_BLENDMODE_ADD);
  Uint8 r, g, b, a;
  SDL_GetTextureColorMod(texture.texture, &r, &g, &b);
  SDL_GetTextureAlphaMod(texture.texture, &a);
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(texture.texture, &mode);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 30);
  EXPECT_EQ(a, 127);
  EXPECT_EQ(mode, SDL_BLENDMODE_ADD);
}

}  // namespace
