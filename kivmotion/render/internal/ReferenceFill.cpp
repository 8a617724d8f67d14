/*
 * Draws a textured quad into a 32-bit surface one pixel at a time, with bilinear sampling and an
 * alpha test in place of blending. ReferenceDrawQuad turns the source rectangle into normalised
 * sheet coordinates, grows the dirty rectangle and hands two triangles to ReferenceFillTriangle.
 * That sorts the vertices by y and walks the left and right edges down row by row in a Walk,
 * sampling the covered columns through Pixel. Float results depend on the order of operations, so
 * regrouping the arithmetic can change the pixels.
 */
#include "kivmotion/render/internal/ReferenceFill.h"

#include "kivmotion/core/Globals.h"

namespace kivmotion {

namespace {

// Edge-walking state of one triangle.
struct Walk {
  ReferenceVertex vertex[3];  // sorted: top, middle, bottom
  // Indices into vertex, bottom first. Section s runs from list[s] down to list[s - 1], and
  // section 0 means the side is finished.
  int leftList[3];
  int rightList[3];
  int leftSection;
  int rightSection;
  float leftHeight;
  float rightHeight;
  float leftX;
  float rightX;
  float leftXStep;
  float rightXStep;
  // Only the left edge carries sheet coordinates: across a row they change by a constant step,
  // worked out once per triangle.
  float leftU;
  float leftV;
  float leftUStep;
  float leftVStep;
};

// Loads the start values and per-row steps of the left side's current section. A flat section
// returns 0 before anything is written, which avoids dividing by zero and lets the caller try the
// next section.
float BeginLeftSection(Walk& w) {
  ReferenceVertex a = w.vertex[w.leftList[w.leftSection]];
  ReferenceVertex b = w.vertex[w.leftList[w.leftSection - 1]];
  float h = b.y - a.y;
  if (h == 0) {
    return 0;
  }
  w.leftXStep = (b.x - a.x) / h;
  w.leftX = a.x;
  w.leftUStep = (b.u - a.u) / h;
  w.leftU = a.u;
  w.leftVStep = (b.v - a.v) / h;
  w.leftV = a.v;
  w.leftHeight = h;
  return h;
}

float BeginRightSection(Walk& w) {
  ReferenceVertex a = w.vertex[w.rightList[w.rightSection]];
  ReferenceVertex b = w.vertex[w.rightList[w.rightSection - 1]];
  float h = b.y - a.y;
  if (h == 0) {
    return 0;
  }
  w.rightXStep = (b.x - a.x) / h;
  w.rightX = a.x;
  w.rightHeight = h;
  return h;
}

// The upper bound is exclusive because 2147483647 has no float of its own and would round up to
// 2147483648. NaN fails the comparisons and so counts as out of range.
bool InIntRange(float value) { return value >= -2147483648.0f && value < 2147483648.0f; }

uint32_t Texel(const ReferenceSheet& sheet, int x, int y) {
  if (x < 0) x = 0;
  if (x > sheet.width - 1) x = sheet.width - 1;
  if (y < 0) y = 0;
  if (y > sheet.height - 1) y = sheet.height - 1;
  return sheet.pixels[y * sheet.pitch + x];
}

// Whole part and fraction of a texel coordinate. Beyond the int range a
// float is a whole number and the texel lies past the sheet's edge: it is
// read at the edge with fraction 0 (NaN counts as past the far edge).
void Split(float t, int size, int& whole, float& fraction) {
  if (InIntRange(t)) {
    whole = (int)t;
    fraction = t - whole;
  } else {
    whole = t < 0 ? -1 : size;
    fraction = 0;
  }
}

void Pixel(float U, float V, const ReferenceSheet& sheet, uint32_t* target, uint8_t threshold) {
  int iu, iv;
  float fu, fv;
  Split(U, sheet.width, iu, fu);
  Split(V, sheet.height, iv, fv);
  int iu1 = iu + 1;
  if (iu1 >= sheet.width) iu1 = sheet.width - 1;
  int iv1 = iv + 1;
  if (iv1 >= sheet.height) iv1 = sheet.height - 1;
  uint32_t p00 = Texel(sheet, iu, iv);
  uint32_t p10 = Texel(sheet, iu1, iv);
  uint32_t p01 = Texel(sheet, iu, iv1);
  uint32_t p11 = Texel(sheet, iu1, iv1);
  int channel[4];
  for (int k = 0; k < 4; ++k) {
    float c00 = (float)((p00 >> (8 * k)) & 0xFF);
    float c10 = (float)((p10 >> (8 * k)) & 0xFF);
    float c01 = (float)((p01 >> (8 * k)) & 0xFF);
    float c11 = (float)((p11 >> (8 * k)) & 0xFF);
    float c = (c00 * (1 - fu) + c10 * fu) * (1 - fv) + (c01 * (1 - fu) + c11 * fu) * fv;
    channel[k] = ((int)c) & 0xFF;
  }
  // Channel 0 is the lowest byte, passed to SDL as alpha. The test is strict: with threshold 212
  // an alpha of 212 leaves the target alone and 213 replaces it.
  if (channel[0] > threshold) {
    *target = SDL_MapRGBA(pixelFormat, (Uint8)channel[3], (Uint8)channel[2], (Uint8)channel[1],
                          (Uint8)channel[0]);
  }
}

}  // namespace

void ReferenceFillTriangle(ReferenceVertex a, ReferenceVertex b, ReferenceVertex c,
                           const ReferenceSheet& sheet, const ReferenceSurface& surface,
                           uint8_t threshold) {
  const int W = surface.width;
  const int H = surface.height;
  Walk w = {};
  w.vertex[0] = a;
  w.vertex[1] = b;
  w.vertex[2] = c;
  ReferenceVertex swap;
  if (w.vertex[0].y > w.vertex[1].y) {
    swap = w.vertex[0];
    w.vertex[0] = w.vertex[1];
    w.vertex[1] = swap;
  }
  if (w.vertex[0].y > w.vertex[2].y) {
    swap = w.vertex[0];
    w.vertex[0] = w.vertex[2];
    w.vertex[2] = swap;
  }
  if (w.vertex[1].y > w.vertex[2].y) {
    swap = w.vertex[1];
    w.vertex[1] = w.vertex[2];
    w.vertex[2] = swap;
  }
  const int T = 0, M = 1, B = 2;
  ReferenceVertex t0 = w.vertex[T], m0 = w.vertex[M], b0 = w.vertex[B];

  float height = b0.y - t0.y;
  if (height == 0) {
    return;
  }
  float t = (m0.y - t0.y) / height;
  // Signed distance from the middle vertex to the long edge at the middle's height. For top (0,
  // 0), middle (10, 5) and bottom (0, 10), t is 0.5 and longest is -10: negative, so the middle
  // vertex lies on the right and that side gets two sections.
  float longest = t * (b0.x - t0.x) + (t0.x - m0.x);
  if (longest == 0) {
    return;
  }
  if (longest < 0) {
    w.rightList[0] = B;
    w.rightList[1] = M;
    w.rightList[2] = T;
    w.rightSection = 2;
    w.leftList[0] = B;
    w.leftList[1] = T;
    w.leftSection = 1;
    if (BeginLeftSection(w) <= 0) {
      return;
    }
    // With a flat top the upper section has no height, so this side starts at the middle vertex
    // instead.
    if (BeginRightSection(w) <= 0) {
      w.rightSection = 1;
      if (BeginRightSection(w) <= 0) {
        return;
      }
    }
    // Keeps the divisor below at least a sixteenth of a pixel in size, so that a sliver's sheet
    // steps stay bounded.
    if (longest > -0.0625f) {
      longest = -0.0625f;
    }
  } else {
    w.leftList[0] = B;
    w.leftList[1] = M;
    w.leftList[2] = T;
    w.leftSection = 2;
    w.rightList[0] = B;
    w.rightList[1] = T;
    w.rightSection = 1;
    if (BeginRightSection(w) <= 0) {
      return;
    }
    if (BeginLeftSection(w) <= 0) {
      w.leftSection = 1;
      if (BeginLeftSection(w) <= 0) {
        return;
      }
    }
    if (longest < 0.0625f) {
      longest = 0.0625f;
    }
  }
  // Sheet step per column: the long edge's value at the middle's height minus the middle's own,
  // over the distance between them. With u of 0, 1, 0 in the example above, (0 - 1) / -10 = 0.1.
  float du = (t * (b0.u - t0.u) + (t0.u - m0.u)) / longest;
  float dv = (t * (b0.v - t0.v) + (t0.v - m0.v)) / longest;

  // A start row no int can hold: far above the surface nothing of the 2000
  // rows reaches it, far below the first row already ends the triangle.
  if (!InIntRange(t0.y)) {
    return;
  }
  int y = (int)t0.y;
  long long rowOffset = (long long)y * W;
  // Rows above the surface write nothing but still count: a triangle starting at row -1500 gets no
  // further than row 499.
  for (int rows = 0; rows < 2000; ++rows) {
    float xs = w.leftX;
    float span = w.rightX - w.leftX;
    if (y >= H - 1) {
      return;
    }
    if (y >= 0 && span > 0 && xs < (float)W && xs + span >= 0) {
      float U = w.leftU * (float)sheet.width;
      float V = w.leftV * (float)sheet.height;
      float dU = du * (float)sheet.width;
      float dV = dv * (float)sheet.height;
      float xe = xs + span;
      // endColumn is exclusive, so clipping to W - 1 leaves out the last column unless the row
      // starts in it.
      if (xe >= W) {
        xe = (float)(W - 1);
      }
      // Left of the surface the first column is replaced by 0 anyway, so xs
      // is only truncated when it is not negative.
      int firstColumn = xs < 0 ? 0 : (int)xs;
      int endColumn = (int)xe;
      bool skip = false;
      if (xs < 0) {
        firstColumn = 0;
        // Moves the sample from the edge to column 0: with xs -2.5 and dU 0.5, U advances by 1.25.
        U += (-xs) * dU;
        V += (-xs) * dV;
        if (0 > endColumn) {
          skip = true;
        }
      }
      if (!skip) {
        int column = firstColumn;
        // The body runs before the test, so a span within one column, such as 3.2 to 3.9, still
        // draws column 3.
        do {
          Pixel(U, V, sheet, &surface.pixels[rowOffset + column], threshold);
          column += 1;
          U += dU;
          V += dV;
        } while (column < endColumn);
      }
    }
    y += 1;
    rowOffset += W;
    w.leftHeight -= 1;
    // A section of height 2.5 covers three rows (2.5, 1.5, 0.5 left). The next section then starts
    // from its own vertex, not from the stepped values.
    if (w.leftHeight <= 0) {
      w.leftSection -= 1;
      if (w.leftSection <= 0) {
        return;
      }
      if (BeginLeftSection(w) <= 0) {
        return;
      }
    } else {
      w.leftX += w.leftXStep;
      w.leftU += w.leftUStep;
      w.leftV += w.leftVStep;
    }
    w.rightHeight -= 1;
    if (w.rightHeight <= 0) {
      w.rightSection -= 1;
      if (w.rightSection <= 0) {
        return;
      }
      if (BeginRightSection(w) <= 0) {
        return;
      }
    } else {
      w.rightX += w.rightXStep;
    }
  }
}

void ReferenceDrawQuad(SDL_Rect source, const Vector2 corners[4], int flip,
                       const ReferenceSheet& sheet, const ReferenceSurface& surface,
                       ReferenceRect& dirty, uint8_t threshold) {
  if (sheet.pixels == nullptr || sheet.width <= 0 || sheet.height <= 0) {
    return;
  }
  float SW = (float)sheet.width;
  float SH = (float)sheet.height;
  float u0 = (float)source.x / SW;
  float v0 = (float)source.y / SH;
  float u1 = (float)((long long)source.x + source.w) / SW;
  float v1 = (float)((long long)source.y + source.h) / SH;
  float swap;
  if (flip & 2) {
    swap = v0;
    v0 = v1;
    v1 = swap;
  }
  if (flip & 1) {
    swap = u0;
    u0 = u1;
    u1 = swap;
  }
  // Each corner is truncated and moved by 2, which must not overflow.
  for (int i = 0; i < 4; ++i) {
    // The lower bound is strict, unlike InIntRange's, because -2147483648 minus 2 would overflow.
    // NaN is dropped too, before dirty or the surface changes.
    if (!(corners[i].x > -2147483648.0f && corners[i].x < 2147483648.0f) ||
        !(corners[i].y > -2147483648.0f && corners[i].y < 2147483648.0f)) {
      return;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if ((float)dirty.left > corners[i].x) dirty.left = (int)corners[i].x - 2;
  }
  for (int i = 0; i < 4; ++i) {
    if (corners[i].x > (float)dirty.right) dirty.right = (int)corners[i].x + 2;
  }
  for (int i = 0; i < 4; ++i) {
    if ((float)dirty.top > corners[i].y) dirty.top = (int)corners[i].y - 2;
  }
  for (int i = 0; i < 4; ++i) {
    if (corners[i].y > (float)dirty.bottom) dirty.bottom = (int)corners[i].y + 2;
  }
  // Rows are numbered from the top row truncated toward zero: a quad that
  // starts above the surface reaches one row lower than its lowest corner.
  // A quad less than a pixel left of the surface can write column 0.
  float minY = corners[0].y, maxY = corners[0].y, maxX = corners[0].x;
  for (int i = 1; i < 4; ++i) {
    if (corners[i].y < minY) minY = corners[i].y;
    if (corners[i].y > maxY) maxY = corners[i].y;
    if (corners[i].x > maxX) maxX = corners[i].x;
  }
  // Needed even when no corner passed the old bound: with minY -0.5, maxY 10 and bottom already
  // 10, row 10 can be written, so bottom becomes 12.
  if (minY < 0 && maxY > -1 && dirty.bottom < (int)maxY + 2) dirty.bottom = (int)maxY + 2;
  if (dirty.right < 1 && maxX > -1) dirty.right = 1;
  if (dirty.left < 0) dirty.left = 0;
  if (dirty.top < 0) dirty.top = 0;
  if (dirty.right > surface.width) dirty.right = surface.width;
  if (dirty.bottom > surface.height) dirty.bottom = surface.height;

  ReferenceVertex p1 = {corners[0].x, corners[0].y, u0, v0};
  ReferenceVertex p2 = {corners[1].x, corners[1].y, u1, v0};
  ReferenceVertex p3 = {corners[2].x, corners[2].y, u1, v1};
  ReferenceVertex p4 = {corners[3].x, corners[3].y, u0, v1};
  ReferenceFillTriangle(p1, p2, p3, sheet, surface, threshold);
  ReferenceFillTriangle(p1, p3, p4, sheet, surface, threshold);
}

}  // namespace kivmotion
