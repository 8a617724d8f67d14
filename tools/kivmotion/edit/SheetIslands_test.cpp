// Tests of the islands a sheet's pictures are proposed from.
#include "tools/kivmotion/edit/SheetIslands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An image from rows of text: '#' opaque, anything else transparent; the
// pitch one pixel wider than the image, with an opaque pixel there that must
// not count.
std::vector<uint32_t> Image(const std::vector<std::string>& rows, int& width, int& pitch) {
  width = static_cast<int>(rows[0].size());
  pitch = width + 1;
  std::vector<uint32_t> pixels;
  for (const std::string& row : rows) {
    for (char c : row) {
      pixels.push_back(c == '#' ? 0xFF0000FFu : 0xFF000000u);
    }
    pixels.push_back(0x000000FFu);
  }
  return pixels;
}

bool Same(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

TEST(SheetIslands, EachIslandGivesItsBoundsInReadingOrder) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    int minPixels;
    std::vector<SDL_Rect> islands;
  } cases[] = {
      {"nothing", {"....", "...."}, 1, {}},
      {"the whole image", {"##", "##"}, 1, {{0, 0, 2, 2}}},
      {"an L and a dot", {"#...", "#..#", "##.."}, 1, {{0, 0, 2, 3}, {3, 1, 1, 1}}},
      {"corners touching are one island", {"#..", ".#.", "..#"}, 1, {{0, 0, 3, 3}}},
      {"reading order by the top", {"...#", "#...", "#..."}, 1, {{3, 0, 1, 1}, {0, 1, 1, 2}}},
      {"small islands left out", {"#..##", "...##"}, 2, {{3, 0, 2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int width = 0;
    int pitch = 0;
    const std::vector<uint32_t> pixels = Image(c.rows, width, pitch);
    const std::vector<SDL_Rect> found = FindIslands(
        pixels.data(), width, static_cast<int>(c.rows.size()), pitch, 0x000000FFu, c.minPixels);
    ASSERT_EQ(found.size(), c.islands.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_TRUE(Same(found[i], c.islands[i]))
          << i << ": " << found[i].x << "," << found[i].y << " " << found[i].w << "x" << found[i].h;
    }
  }
}

}  // namespace
