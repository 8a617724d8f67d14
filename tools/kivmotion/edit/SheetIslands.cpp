/*
 * Scans the image row by row; the first unseen solid pixel of a region seeds a flood that marks
 * the rest, and the flood's extremes become one rectangle.
 */
#include "tools/kivmotion/edit/SheetIslands.h"

#include <algorithm>

std::vector<SDL_Rect> FindIslands(const uint32_t* pixels, int width, int height, int pitch,
                                  uint32_t alphaMask, int minPixels) {
  std::vector<SDL_Rect> islands;
  if (pixels == nullptr || width <= 0 || height <= 0 || pitch < width) {
    return islands;
  }
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<char> seen(area, 0);
  std::vector<int> stack;
  const auto solid = [&](int x, int y) {
    return (pixels[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)] &
            alphaMask) != 0;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // `seen` is packed by `width`, while `pixels` steps by `pitch`, so an index into one does
      // not fit the other.
      const size_t at =
          static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      if (seen[at] || !solid(x, y)) {
        continue;
      }
      // A flood over the island with a stack of its own, so that an island
      // of the whole image needs no deep recursion.
      int left = x, right = x, top = y, bottom = y;
      int count = 0;
      seen[at] = 1;
      stack.assign(1, static_cast<int>(at));
      while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        // Undoes the packing: with width 4, index 6 is column 2, row 1.
        const int px = index % width;
        const int py = index / width;
        ++count;
        left = std::min(left, px);
        right = std::max(right, px);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx;
            const int ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) {
              continue;
            }
            const size_t next =
                static_cast<size_t>(ny) * static_cast<size_t>(width) + static_cast<size_t>(nx);
            if (!seen[next] && solid(nx, ny)) {
              // Marked when pushed, not when popped, so that no pixel is stacked twice and `count`
              // stays exact.
              seen[next] = 1;
              stack.push_back(static_cast<int>(next));
            }
          }
        }
      }
      if (count >= minPixels) {
        // The bounds are inclusive: columns 3 to 4 give width 2.
        islands.push_back({left, top, right - left + 1, bottom - top + 1});
      }
    }
  }
  // The scan already yields ascending tops, but an island seeded at column 3 may reach left to
  // column 0 lower down, and then goes before one seeded at column 1.
  std::sort(islands.begin(), islands.end(), [](const SDL_Rect& a, const SDL_Rect& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  return islands;
}
