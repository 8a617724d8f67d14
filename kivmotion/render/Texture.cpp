#include "kivmotion/render/Texture.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/LogMessage.h"
#include "kivmotion/core/internal/RegularFile.h"
#include "kivmotion/render/internal/TextureModulation.h"

namespace kivmotion {

ImageLimit ImageLimitFor(int maxTextureWidth, int maxTextureHeight) {
  ImageLimit limit;
  limit.width = maxTextureWidth > 0 ? std::min(maxTextureWidth, MAX_IMAGE_SIDE) : MAX_IMAGE_SIDE;
  limit.height = maxTextureHeight > 0 ? std::min(maxTextureHeight, MAX_IMAGE_SIDE) : MAX_IMAGE_SIDE;
  limit.pixels = MAX_IMAGE_PIXELS;
  return limit;
}

bool IsSoftwareRenderer(const SDL_RendererInfo& info) {
  return (info.flags & SDL_RENDERER_SOFTWARE) != 0 ||
         (info.name != nullptr && std::strcmp(info.name, "software") == 0);
}

namespace {

ImageLimit CurrentImageLimit() {
  SDL_RendererInfo info = {};
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) {
    return ImageLimitFor(0, 0);
  }
  return ImageLimitFor(info.max_texture_width, info.max_texture_height);
}

// False, with the SDL error saying why, for an image larger than the limit.
bool WithinImageLimit(int64_t width, int64_t height) {
  const ImageLimit limit = CurrentImageLimit();
  if (width <= limit.width && height <= limit.height && width * height <= limit.pixels) {
    return true;
  }
  SDL_SetError("image is %lld x %lld pixels; the limit is %d x %d and %lld pixels in all",
               static_cast<long long>(width), static_cast<long long>(height), limit.width,
               limit.height, static_cast<long long>(limit.pixels));
  return false;
}

uint32_t BigEndian16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

uint32_t BigEndian32(const uint8_t* p) { return BigEndian16(p) << 16 | BigEndian16(p + 2); }

uint32_t LittleEndian16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

uint32_t LittleEndian32(const uint8_t* p) {
  return LittleEndian16(p + 2) << 16 | LittleEndian16(p);
}

// The frame size of a JPEG file: the first start-of-frame segment, found by
// stepping over the segments before it.
bool ReadJpegSize(SDL_RWops* source, int64_t& width, int64_t& height) {
  uint8_t marker[4];
  while (SDL_RWread(source, marker, 1, 2) == 2) {
    if (marker[0] != 0xFF) {
      return false;
    }
    const uint8_t kind = marker[1];
    if (kind == 0xFF) {  // fill byte: the marker follows
      SDL_RWseek(source, -1, RW_SEEK_CUR);
      continue;
    }
    if (kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7)) {  // no length
      continue;
    }
    if (kind == 0xD9 || kind == 0xDA) {  // end of image, or the data before any frame
      return false;
    }
    if (SDL_RWread(source, marker + 2, 1, 2) != 2) {
      return false;
    }
    const uint32_t length = BigEndian16(marker + 2);
    if (length < 2) {
      return false;
    }
    const bool startOfFrame =
        kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
    if (startOfFrame) {
      uint8_t frame[5];
      if (length < 7 || SDL_RWread(source, frame, 1, 5) != 5) {
        return false;
      }
      height = BigEndian16(frame + 1);
      width = BigEndian16(frame + 3);
      return true;
    }
    if (SDL_RWseek(source, length - 2, RW_SEEK_CUR) < 0) {
      return false;
    }
  }
  return false;
}

// The larger of a GIF's screen and its first frame, whose size the decoder
// allocates: the frame's descriptor follows the colour table and any
// extension blocks.
void ReadGifSize(SDL_RWops* source, Sint64 start, const uint8_t* head, int64_t& width,
                 int64_t& height) {
  width = LittleEndian16(head + 6);
  height = LittleEndian16(head + 8);
  Sint64 at = 13;
  if ((head[10] & 0x80) != 0) {
    at += 3 << ((head[10] & 7) + 1);  // the global colour table
  }
  SDL_RWseek(source, start + at, RW_SEEK_SET);
  uint8_t block[9];
  while (SDL_RWread(source, block, 1, 1) == 1) {
    if (block[0] == ',') {
      if (SDL_RWread(source, block + 1, 1, 8) == 8) {
        width = std::max<int64_t>(width, LittleEndian16(block + 5));
        height = std::max<int64_t>(height, LittleEndian16(block + 7));
      }
      return;
    }
    if (block[0] != '!' || SDL_RWread(source, block, 1, 1) != 1) {
      return;  // the end, or no GIF the decoder reads further
    }
    // The extension's sub-blocks, each led by its length, up to an empty one.
    while (SDL_RWread(source, block, 1, 1) == 1 && block[0] != 0) {
      if (SDL_RWseek(source, block[0], RW_SEEK_CUR) < 0) {
        return;
      }
    }
  }
}

// The canvas of a WebP image: in the extended header, or in the lossless or
// lossy bitstream's own.
bool ReadWebpSize(const uint8_t* head, int64_t& width, int64_t& height) {
  if (std::memcmp(head + 12, "VP8X", 4) == 0) {
    width = (LittleEndian32(head + 24) & 0xFFFFFF) + int64_t{1};
    height = (LittleEndian32(head + 27) & 0xFFFFFF) + int64_t{1};
    return true;
  }
  if (std::memcmp(head + 12, "VP8L", 4) == 0 && head[20] == 0x2F) {
    const uint32_t bits = LittleEndian32(head + 21);
    width = (bits & 0x3FFF) + int64_t{1};
    height = ((bits >> 14) & 0x3FFF) + int64_t{1};
    return true;
  }
  if (std::memcmp(head + 12, "VP8 ", 4) == 0 && head[23] == 0x9D && head[24] == 0x01 &&
      head[25] == 0x2A) {
    width = LittleEndian16(head + 26) & 0x3FFF;
    height = LittleEndian16(head + 28) & 0x3FFF;
    return true;
  }
  return false;
}

// The size an image file declares before its pixels, for the formats whose
// decoders trust it to allocate: PNG, JPEG, GIF, BMP, QOI and WebP, named in
// type as SDL_image names them. False when the file is none of them (or its
// size cannot be found). Leaves the source where it was.
bool ReadDeclaredSize(SDL_RWops* source, int64_t& width, int64_t& height, const char*& type) {
  const Sint64 start = SDL_RWtell(source);
  uint8_t head[32] = {};
  const size_t got = SDL_RWread(source, head, 1, sizeof head);
  bool known = false;
  if (got >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
      std::memcmp(head + 12, "IHDR", 4) == 0) {
    width = BigEndian32(head + 16);
    height = BigEndian32(head + 20);
    type = "PNG";
    known = true;
  } else if (got >= 14 && std::memcmp(head, "qoif", 4) == 0) {
    width = BigEndian32(head + 4);
    height = BigEndian32(head + 8);
    type = "QOI";
    known = true;
  } else if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
    if (LittleEndian32(head + 14) == 12) {  // the old OS/2 header
      width = LittleEndian16(head + 18);
      height = LittleEndian16(head + 20);
    } else {
      width = static_cast<int32_t>(LittleEndian32(head + 18));
      height = static_cast<int32_t>(LittleEndian32(head + 22));
    }
    width = width < 0 ? -width : width;
    height = height < 0 ? -height : height;  // negative: rows from the top
    type = "BMP";
    known = true;
  } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
    SDL_RWseek(source, start + 2, RW_SEEK_SET);
    known = ReadJpegSize(source, width, height);
    type = "JPG";
  } else if (got >= 13 &&
             (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
    ReadGifSize(source, start, head, width, height);
    type = "GIF";
    known = true;
  } else if (got >= 30 && std::memcmp(head, "RIFF", 4) == 0 &&
             std::memcmp(head + 8, "WEBP", 4) == 0) {
    known = ReadWebpSize(head, width, height);
    type = "WEBP";
  }
  SDL_RWseek(source, start, RW_SEEK_SET);
  return known;
}

// ---------------------------------------------------------------------------
// Rotated copies bounded by the target
// ---------------------------------------------------------------------------
//
// SDL's software renderer scales a turned or mirrored copy into a surface of
// the destination's size before turning it, so a part scaled to 20000 pixels
// costs gigabytes and seconds, however little of it reaches the target. A
// copy wholly outside the target is left out (it would draw nothing). A copy
// far larger than the target is drawn as only what can reach the target,
// turned about the same point, so that the target gets the same pixels within
// SDL's own rounding: as the few texels that cover it, each a quad of its own
// colour, when they are that magnified, else as the whole texels around it.
// Translucent magnified texels are quads too once the whole texels would be
// larger than the target; where two of them meet, a pixel of the shared edge
// may be blended twice or not at all.

// Target pixels around the target counted as reachable: SDL rounds positions
// by less than one.
constexpr double REACH_MARGIN = 4.0;
// The most texels drawn as quads of their own colour for one copy.
constexpr int MAX_TEXEL_QUADS = 64;

enum class Reach { None, Whole, Part };

// A copy in its own unturned frame: (0, 0) is the destination's top-left
// corner, and a point p of it lands on the target at pivot + R (p - centre).
struct CopyFrame {
  double size[2] = {};    // the destination's width and height
  double centre[2] = {};  // the turning point
  double pivot[2] = {};   // the turning point on the target
  double cosine = 1;
  double sine = 0;
  double low[2] = {};   // the part of the destination that can reach the
  double high[2] = {};  // target: low <= p <= high
  int sourceStart[2] = {};
  int sourceSize[2] = {};
  bool mirrored[2] = {};

  SDL_FPoint OnTarget(double x, double y) const {
    const double dx = x - centre[0];
    const double dy = y - centre[1];
    return {static_cast<float>(pivot[0] + dx * cosine - dy * sine),
            static_cast<float>(pivot[1] + dx * sine + dy * cosine)};
  }
};

// Target pixels of the largest copy left to SDL as it is: its software
// renderer scales and turns a copy through surfaces of the copy's size, about
// 12 bytes a pixel, so this bounds a copy's cost to some 48 MB at any target
// size.
constexpr double MAX_SDL_COPY_AREA = 4.0 * 1024 * 1024;

// A destination is far larger than the target when a side exceeds twice the
// target's width plus height, or its area is past what SDL copies cheaply.
bool FarLarger(int64_t width, int64_t height, int targetWidth, int targetHeight) {
  const int64_t limit = 2 * (int64_t{targetWidth} + targetHeight);
  return width > limit || height > limit ||
         static_cast<double>(width) * static_cast<double>(height) > MAX_SDL_COPY_AREA;
}

Reach FindReach(const SDL_Rect& destination, const SDL_Rect& source, double angle,
                const SDL_Point* centre, SDL_RendererFlip flip, int targetWidth, int targetHeight,
                CopyFrame& frame) {
  if (destination.w <= 0 || destination.h <= 0 || source.w <= 0 || source.h <= 0 ||
      targetWidth <= 0 || targetHeight <= 0 || !std::isfinite(angle)) {
    return Reach::Whole;  // SDL decides
  }
  frame.size[0] = destination.w;
  frame.size[1] = destination.h;
  frame.centre[0] = centre != nullptr ? centre->x : frame.size[0] / 2;
  frame.centre[1] = centre != nullptr ? centre->y : frame.size[1] / 2;
  frame.pivot[0] = destination.x + frame.centre[0];
  frame.pivot[1] = destination.y + frame.centre[1];
  const double radians = angle * (M_PI / 180.0);  // clockwise on screen, y down
  frame.cosine = std::cos(radians);
  frame.sine = std::sin(radians);
  frame.sourceStart[0] = source.x;
  frame.sourceStart[1] = source.y;
  frame.sourceSize[0] = source.w;
  frame.sourceSize[1] = source.h;
  frame.mirrored[0] = (flip & SDL_FLIP_HORIZONTAL) != 0;
  frame.mirrored[1] = (flip & SDL_FLIP_VERTICAL) != 0;

  // The target's corners brought back into the frame: their bounds hold every
  // point that can reach it.
  for (int axis = 0; axis < 2; ++axis) {
    frame.low[axis] = INFINITY;
    frame.high[axis] = -INFINITY;
  }
  for (int corner = 0; corner < 4; ++corner) {
    const double tx = (corner & 1 ? targetWidth + REACH_MARGIN : -REACH_MARGIN) - frame.pivot[0];
    const double ty = (corner & 2 ? targetHeight + REACH_MARGIN : -REACH_MARGIN) - frame.pivot[1];
    const double local[2] = {frame.centre[0] + tx * frame.cosine + ty * frame.sine,
                             frame.centre[1] - tx * frame.sine + ty * frame.cosine};
    for (int axis = 0; axis < 2; ++axis) {
      frame.low[axis] = std::min(frame.low[axis], local[axis]);
      frame.high[axis] = std::max(frame.high[axis], local[axis]);
    }
  }
  for (int axis = 0; axis < 2; ++axis) {
    frame.low[axis] = std::max(frame.low[axis], 0.0);
    frame.high[axis] = std::min(frame.high[axis], frame.size[axis]);
    if (frame.low[axis] >= frame.high[axis]) {
      return Reach::None;
    }
  }
  return FarLarger(destination.w, destination.h, targetWidth, targetHeight) ? Reach::Part
                                                                            : Reach::Whole;
}

// A copy with a side of no length shows nothing on any renderer, nor one of a
// negative size on SDL's software renderer; yet SDL sizes the work of a turned
// copy from its sides. Such a copy with a side far longer than the target is
// therefore not made at all; smaller ones stay SDL's own.
bool ShowsNothingAtGreatCost(const SDL_Rect& destination, int targetWidth, int targetHeight) {
  if (destination.w > 0 && destination.h > 0) {
    return false;
  }
  const int64_t width = destination.w < 0 ? -int64_t{destination.w} : int64_t{destination.w};
  const int64_t height = destination.h < 0 ? -int64_t{destination.h} : int64_t{destination.h};
  if (!FarLarger(width, height, targetWidth, targetHeight)) {
    return false;
  }
  if (destination.w == 0 || destination.h == 0) {
    return true;
  }
  SDL_RendererInfo info;
  return SDL_GetRendererInfo(renderer, &info) == 0 && IsSoftwareRenderer(info);
}

// The texels of one axis that the reachable part shows, first to last.
struct TexelSpan {
  int first = 0;
  int last = 0;
  double texelsPerPixel = 0;
  double from = 0;  // the reachable part, measured from the source's start
  double to = 0;
};

TexelSpan SpanOf(const CopyFrame& frame, int axis) {
  TexelSpan span;
  span.texelsPerPixel = frame.sourceSize[axis] / frame.size[axis];
  span.from = frame.mirrored[axis] ? frame.size[axis] - frame.high[axis] : frame.low[axis];
  span.to = frame.mirrored[axis] ? frame.size[axis] - frame.low[axis] : frame.high[axis];
  const int lastTexel = frame.sourceSize[axis] - 1;
  span.first =
      std::clamp(static_cast<int>(std::floor(span.from * span.texelsPerPixel)), 0, lastTexel);
  span.last = std::clamp(static_cast<int>(std::ceil(span.to * span.texelsPerPixel)) - 1, span.first,
                         lastTexel);
  return span;
}

// The reachable part of texel i of a span, in the frame.
void TexelExtent(const CopyFrame& frame, int axis, const TexelSpan& span, int i, double& low,
                 double& high) {
  const double from = std::max(i / span.texelsPerPixel, span.from);
  const double to = std::min((i + 1) / span.texelsPerPixel, span.to);
  low = frame.mirrored[axis] ? frame.size[axis] - to : from;
  high = frame.mirrored[axis] ? frame.size[axis] - from : to;
}

// How far a texel's quad reaches over its neighbours', in target pixels: SDL's
// triangle fill leaves a gap of a pixel along some shared edges.
constexpr double QUAD_OVERLAP = 0.5;

// The few magnified texels that reach the target, each as a quad of its
// colour under the texture's colour and alpha modulation. Exact where a quad
// drawn over a neighbour's edge gives the same pixels: blending with texels
// that are opaque or clear, or no blending; false, drawing nothing, otherwise,
// unless translucentToo, which draws translucent texels with the texture's
// blend mode and edge to edge (a pixel along a shared edge may then be
// blended twice or not at all). False as well when more than
// MAX_TEXEL_QUADS would be needed.
bool DrawTexelQuads(SDL_Texture* texture, const uint32_t* pixels, int pixelPitch,
                    const CopyFrame& frame, bool translucentToo) {
  const TexelSpan spans[2] = {SpanOf(frame, 0), SpanOf(frame, 1)};
  const int columns = spans[0].last - spans[0].first + 1;
  const int rows = spans[1].last - spans[1].first + 1;
  if (int64_t{columns} * rows > MAX_TEXEL_QUADS) {
    return false;
  }
  const internal::TextureModulation modulation = internal::ModulationOf(texture);
  const SDL_BlendMode blending = modulation.blending;
  if (!translucentToo && blending != SDL_BLENDMODE_BLEND && blending != SDL_BLENDMODE_NONE) {
    return false;
  }
  const double overlap = translucentToo ? 0.0 : QUAD_OVERLAP;

  SDL_Vertex corners[MAX_TEXEL_QUADS * 4];
  int triangles[MAX_TEXEL_QUADS * 6];
  int quads = 0;
  for (int row = spans[1].first; row <= spans[1].last; ++row) {
    for (int column = spans[0].first; column <= spans[0].last; ++column) {
      const uint32_t texel =
          pixels[(frame.sourceStart[1] + row) * pixelPitch + frame.sourceStart[0] + column];
      const SDL_Color colour = {
          static_cast<Uint8>((texel >> 24) * modulation.colour.r / 255),
          static_cast<Uint8>(((texel >> 16) & 0xFF) * modulation.colour.g / 255),
          static_cast<Uint8>(((texel >> 8) & 0xFF) * modulation.colour.b / 255),
          static_cast<Uint8>((texel & 0xFF) * modulation.colour.a / 255)};
      if (blending == SDL_BLENDMODE_BLEND || blending == SDL_BLENDMODE_ADD) {
        if (colour.a == 0) {
          continue;
        }
        if (colour.a != 255 && !translucentToo) {
          return false;
        }
      }
      // The texel's part of the reachable rectangle, over its inner edges.
      double low[2];
      double high[2];
      const int index[2] = {column, row};
      for (int axis = 0; axis < 2; ++axis) {
        TexelExtent(frame, axis, spans[axis], index[axis], low[axis], high[axis]);
        low[axis] = std::max(low[axis] - overlap, frame.low[axis]);
        high[axis] = std::min(high[axis] + overlap, frame.high[axis]);
      }
      SDL_Vertex* corner = corners + quads * 4;
      corner[0].position = frame.OnTarget(low[0], low[1]);
      corner[1].position = frame.OnTarget(high[0], low[1]);
      corner[2].position = frame.OnTarget(high[0], high[1]);
      corner[3].position = frame.OnTarget(low[0], high[1]);
      const int order[6] = {0, 1, 2, 0, 2, 3};
      for (int k = 0; k < 4; ++k) {
        corner[k].color = colour;
        corner[k].tex_coord = {0, 0};
      }
      for (int k = 0; k < 6; ++k) {
        triangles[quads * 6 + k] = quads * 4 + order[k];
      }
      ++quads;
    }
  }
  if (quads > 0) {
    SDL_BlendMode previous = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &previous);
    // Opaque or unblended quads are drawn unblended: blending would give the
    // same pixels, more slowly.
    SDL_SetRenderDrawBlendMode(renderer, translucentToo ? blending : SDL_BLENDMODE_NONE);
    SDL_RenderGeometry(renderer, nullptr, corners, quads * 4, triangles, quads * 6);
    SDL_SetRenderDrawBlendMode(renderer, previous);
  }
  return true;
}

// The area, in target pixels, of the whole texels that hold what reaches the
// target: what SDL would scale and turn to copy them.
double TexelsAroundArea(const CopyFrame& frame) {
  double extent[2];
  for (int axis = 0; axis < 2; ++axis) {
    const TexelSpan span = SpanOf(frame, axis);
    extent[axis] = (span.last + 1 - span.first) / span.texelsPerPixel;
  }
  return extent[0] * extent[1];
}

// The whole texels that hold what reaches the target, copied by SDL to where
// they lie in the whole copy.
void DrawTexelsAround(SDL_Texture* texture, const CopyFrame& frame, double angle,
                      SDL_RendererFlip flip) {
  int first[2];
  int end[2];
  double placed[2];
  double extent[2];
  for (int axis = 0; axis < 2; ++axis) {
    const TexelSpan span = SpanOf(frame, axis);
    first[axis] = span.first;
    end[axis] = span.last + 1;
    const double start = first[axis] / span.texelsPerPixel;
    const double stop =
        end[axis] == frame.sourceSize[axis] ? frame.size[axis] : end[axis] / span.texelsPerPixel;
    placed[axis] = frame.mirrored[axis] ? frame.size[axis] - stop : start;
    extent[axis] = stop - start;
  }
  const SDL_Rect source = {frame.sourceStart[0] + first[0], frame.sourceStart[1] + first[1],
                           end[0] - first[0], end[1] - first[1]};
  const SDL_FRect destination = {static_cast<float>(frame.pivot[0] - frame.centre[0] + placed[0]),
                                 static_cast<float>(frame.pivot[1] - frame.centre[1] + placed[1]),
                                 static_cast<float>(extent[0]), static_cast<float>(extent[1])};
  const SDL_FPoint centre = {static_cast<float>(frame.centre[0] - placed[0]),
                             static_cast<float>(frame.centre[1] - placed[1])};
  SDL_RenderCopyExF(renderer, texture, &source, &destination, angle, &centre, flip);
}

// The most quads DrawReachableGeometry draws for one copy; the reachable part
// crosses only a few magnified texels on one axis when the whole texels around
// it are far larger than the target, so this is never reached in practice.
constexpr int64_t MAX_GEOMETRY_QUADS = 1 << 16;

// The reachable part of the copy as textured quads, turned about the same
// point: the target's pixels are sampled where they land, so the cost is that
// of the target's pixels, however far SDL would magnify the texels first.
// SDL's software renderer rounds each corner's texture coordinate down to a
// whole texel, so along an axis whose texels are magnified the part is cut at
// texel edges into strips that each sample their texel's centre; along the
// other axis the rounding moves the picture by less than a target pixel.
// Texture modulation is given as the corners' colour, which geometry
// multiplies in.
void DrawReachableGeometry(SDL_Texture* texture, int textureWidth, int textureHeight,
                           const uint32_t* pixels, int pixelPitch, const CopyFrame& frame) {
  struct Cell {
    double low;
    double high;
    float texel;  // the texel's centre, when the cell is one texel
  };
  static std::vector<Cell> cells[2];
  static std::vector<SDL_Vertex> corners;
  static std::vector<int> triangles;
  const double dimension[2] = {static_cast<double>(textureWidth),
                               static_cast<double>(textureHeight)};
  bool whole[2];  // cut into one cell per texel
  int64_t count = 1;
  TexelSpan spans[2];
  for (int axis = 0; axis < 2; ++axis) {
    spans[axis] = SpanOf(frame, axis);
    whole[axis] = spans[axis].texelsPerPixel < 1.0;
    count *= whole[axis] ? spans[axis].last - spans[axis].first + 1 : 1;
  }
  if (count > MAX_GEOMETRY_QUADS) {
    whole[0] = false;
    whole[1] = false;
  }
  const internal::TextureModulation modulation = internal::ModulationOf(texture);
  const SDL_BlendMode blending = modulation.blending;
  // Strips of opaque or clear texels may reach over each other's edges,
  // where SDL's fill leaves gaps; translucent ones would blend twice there.
  bool overlap = blending == SDL_BLENDMODE_NONE;
  if (!overlap && pixels != nullptr && modulation.colour.a == 255 && count <= MAX_GEOMETRY_QUADS) {
    const int64_t columns = spans[0].last - spans[0].first + 1;
    const int64_t rows = spans[1].last - spans[1].first + 1;
    overlap = columns * rows <= MAX_GEOMETRY_QUADS;
    for (int row = spans[1].first; overlap && row <= spans[1].last; ++row) {
      for (int column = spans[0].first; overlap && column <= spans[0].last; ++column) {
        const uint32_t texelAlpha =
            pixels[(frame.sourceStart[1] + row) * pixelPitch + frame.sourceStart[0] + column] &
            0xFF;
        overlap = texelAlpha == 0 || texelAlpha == 255;
      }
    }
  }
  const double reach = overlap ? QUAD_OVERLAP : 0.0;
  for (int axis = 0; axis < 2; ++axis) {
    cells[axis].clear();
    if (!whole[axis]) {
      cells[axis].push_back({frame.low[axis], frame.high[axis], 0.0f});
      continue;
    }
    for (int i = spans[axis].first; i <= spans[axis].last; ++i) {
      double low = 0;
      double high = 0;
      TexelExtent(frame, axis, spans[axis], i, low, high);
      const auto centre = static_cast<float>((frame.sourceStart[axis] + i + 0.5) / dimension[axis]);
      cells[axis].push_back({std::max(low - reach, frame.low[axis]),
                             std::min(high + reach, frame.high[axis]), centre});
    }
  }
  // The texture coordinate of a point of the frame along an axis not cut.
  const auto texelAt = [&](int axis, double at) {
    const double along = frame.mirrored[axis] ? frame.size[axis] - at : at;
    return static_cast<float>((frame.sourceStart[axis] + along * spans[axis].texelsPerPixel) /
                              dimension[axis]);
  };
  const SDL_Color colour = modulation.colour;
  corners.clear();
  triangles.clear();
  for (const Cell& row : cells[1]) {
    for (const Cell& column : cells[0]) {
      const double xs[4] = {column.low, column.high, column.high, column.low};
      const double ys[4] = {row.low, row.low, row.high, row.high};
      const int first = static_cast<int>(corners.size());
      for (int k = 0; k < 4; ++k) {
        SDL_Vertex corner;
        corner.position = frame.OnTarget(xs[k], ys[k]);
        corner.color = colour;
        corner.tex_coord = {whole[0] ? column.texel : texelAt(0, xs[k]),
                            whole[1] ? row.texel : texelAt(1, ys[k])};
        corners.push_back(corner);
      }
      for (const int k : {0, 1, 2, 0, 2, 3}) {
        triangles.push_back(first + k);
      }
    }
  }
  SDL_RenderGeometry(renderer, texture, corners.data(), static_cast<int>(corners.size()),
                     triangles.data(), static_cast<int>(triangles.size()));
}

// IMG_Load, on a file opened only when it is a regular file: a FIFO in place
// of an image would block the load for ever and a device would never end. The
// reason for a failure is left in SDL_GetError, as IMG_Load leaves it.
SDL_Surface* LoadImageFile(const std::string& path) {
  RegularFile file;
  if (!file.Open(path)) {
    if (file.NotRegular()) {
      SDL_SetError("%s %s", path.c_str(), file.Why().c_str());
    } else {
      SDL_SetError("Couldn't open %s", path.c_str());
    }
    return nullptr;
  }
  FILE* stream = file.ReleaseAsStream();
  SDL_RWops* source = stream != nullptr ? SDL_RWFromFP(stream, SDL_TRUE) : nullptr;
  if (source == nullptr) {
    if (stream != nullptr) {
      fclose(stream);
    }
    SDL_SetError("Couldn't open %s", path.c_str());
    return nullptr;
  }
  // Only formats measured from their header are decoded: the others (TIFF,
  // SVG, PNM, PCX, TGA, XCF, ...) declare sizes their decoders allocate
  // before any check could see the image, so that a file of a few hundred
  // bytes could ask for gigabytes. The decoder is the one the header names,
  // whatever the file's extension.
  int64_t width = 0;
  int64_t height = 0;
  const char* type = nullptr;
  if (!ReadDeclaredSize(source, width, height, type)) {
    SDL_RWclose(source);
    SDL_SetError("%s is not a PNG, JPEG, GIF, BMP, QOI or WebP image", path.c_str());
    return nullptr;
  }
  if (!WithinImageLimit(width, height)) {
    SDL_RWclose(source);
    return nullptr;
  }
  SDL_Surface* loaded = IMG_LoadTyped_RW(source, 1, type);
  // A decoder that gives more than its header said is held to the limit too.
  if (loaded != nullptr && !WithinImageLimit(loaded->w, loaded->h)) {
    SDL_FreeSurface(loaded);
    return nullptr;
  }
  return loaded;
}

}  // namespace

Texture::~Texture() { free(); }

void Texture::free() {
  if (texture != nullptr) {
    SDL_DestroyTexture(texture);
  }
  texture = nullptr;
  lockedPixels = nullptr;
  pixels = nullptr;
  width = 0;
  height = 0;
  pitch = 0;
  pixelPitch = 0;
  pixelCount = 0;
  loadedPixels.clear();
  loadedPixels.shrink_to_fit();
}

bool Texture::loadFromFile(const std::string& path) {
  free();

  SDL_Surface* loaded = LoadImageFile(path);
  if (loaded == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to load image %s! SDL_image Error: %s\n",
        path.c_str(), SDL_GetError());
    return false;
  }
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA8888, 0);
  // Each copy of the image is let go as soon as the next one holds it, so
  // that a load never holds more than two: a sheet of the largest size is
  // 64 MB a copy, and the viewer's reload holds the old sheet meanwhile.
  SDL_FreeSurface(loaded);
  if (converted == nullptr) {
    Log(LogLevel::Error, LogCategory::Render,
        "File: %s __Unable to convert loaded surface to display format! %s\n", path.c_str(),
        SDL_GetError());
    return false;
  }
  SDL_Texture* created = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888,
                                           SDL_TEXTUREACCESS_STREAMING, converted->w, converted->h);
  if (created == nullptr) {
    Log(LogLevel::Error, LogCategory::Render,
        "File: %s __Unable to create blank texture! SDL Error: %s\n", path.c_str(), SDL_GetError());
    SDL_FreeSurface(converted);
    return false;
  }
  SDL_SetTextureBlendMode(created, SDL_BLENDMODE_BLEND);

  void* locked = nullptr;
  int lockedPitch = 0;
  if (SDL_LockTexture(created, &converted->clip_rect, &locked, &lockedPitch) != 0) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to lock texture! %s\n", SDL_GetError());
    SDL_DestroyTexture(created);
    SDL_FreeSurface(converted);
    return false;
  }
  texture = created;
  width = converted->w;
  height = converted->h;
  pitch = lockedPitch;
  pixelPitch = pitch / 4;
  pixelCount = pixelPitch * height;

  // Colour key straight into the texture, then our own copy of it, which
  // keeps the texture's row layout so that pixelPitch addresses both.
  const uint32_t key = SDL_MapRGB(converted->format, 0, 255, 255);
  const uint32_t clear = SDL_MapRGBA(converted->format, 0, 255, 255, 0);
  auto* lockedRows = static_cast<uint32_t*>(locked);
  for (int y = 0; y < height; ++y) {
    const auto* source = reinterpret_cast<const uint32_t*>(
        static_cast<const uint8_t*>(converted->pixels) + static_cast<size_t>(y) * converted->pitch);
    uint32_t* row = lockedRows + static_cast<size_t>(y) * pixelPitch;
    for (int x = 0; x < width; ++x) {
      row[x] = source[x] == key ? clear : source[x];
    }
    // The row's padding, as the copy below reads it.
    std::fill(row + width, row + pixelPitch, 0u);
  }
  SDL_FreeSurface(converted);
  loadedPixels.assign(lockedRows, lockedRows + static_cast<size_t>(pixelCount));
  SDL_UnlockTexture(texture);
  lockedPixels = nullptr;
  pixels = loadedPixels.data();
  return true;
}

bool Texture::createBlank(int newWidth, int newHeight, SDL_TextureAccess access) {
  SDL_Texture* created =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, access, newWidth, newHeight);
  if (created == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to create blank texture! SDL Error: %s\n",
        SDL_GetError());
    return false;
  }
  // Meant for empty textures; an old texture is released rather than leaked.
  free();
  texture = created;
  width = newWidth;
  height = newHeight;
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);

  // Only a streaming texture can be locked; a render target keeps no pixel
  // access and pitch, pixelPitch and pixelCount stay 0.
  void* locked = nullptr;
  int lockedPitch = 0;
  if (SDL_LockTexture(texture, nullptr, &locked, &lockedPitch) == 0) {
    pitch = lockedPitch;
    pixelPitch = pitch / 4;
    pixels = static_cast<uint32_t*>(locked);
    pixelCount = pixelPitch * height;
    SDL_UnlockTexture(texture);
  } else {
    SDL_ClearError();
  }
  lockedPixels = nullptr;
  return true;
}

void Texture::renderAt(int x, int y, const SDL_Rect* clip) {
  SDL_Rect destination = {x, y, width, height};
  if (clip != nullptr) {
    destination.w = clip->w;
    destination.h = clip->h;
  }
  SDL_RenderCopy(renderer, texture, clip, &destination);
}

void Texture::renderTo(const SDL_Rect* destination, const SDL_Rect* clip) {
  if (destination == nullptr) {
    return;
  }
  SDL_RenderCopy(renderer, texture, clip, destination);
}

void Texture::renderRotatedAt(int x, int y, double angle, const SDL_Rect* clip,
                              const SDL_Point* centre, SDL_RendererFlip flip) {
  SDL_Rect destination = {x, y, width, height};
  if (clip != nullptr) {
    destination.w = clip->w;
    destination.h = clip->h;
  }
  renderRotatedTo(&destination, angle, clip, centre, flip);
}

void Texture::renderRotatedTo(const SDL_Rect* destination, double angle, const SDL_Rect* clip,
                              const SDL_Point* centre, SDL_RendererFlip flip) {
  // SDL turns by the sine and cosine of the angle and sizes its work from
  // them; a NaN or infinite angle (a rotation past the float range) would
  // give it no sound size at all, so such a copy shows nothing.
  if (!std::isfinite(angle)) {
    return;
  }
  if (destination != nullptr && texture != nullptr) {
    SDL_Rect source = {0, 0, width, height};
    const SDL_Rect whole = source;
    if (clip != nullptr && !SDL_IntersectRect(clip, &whole, &source)) {
      return;  // as SDL: a source outside the texture draws nothing
    }
    SDL_Rect view = {};
    SDL_RenderGetViewport(renderer, &view);
    if (ShowsNothingAtGreatCost(*destination, view.w, view.h)) {
      return;
    }
    CopyFrame frame;
    switch (FindReach(*destination, source, angle, centre, flip, view.w, view.h, frame)) {
      case Reach::None:
        return;
      case Reach::Part:
        // Only a loaded image's texels are known on the CPU side. Whole
        // texels larger than the target would cost SDL more than the target
        // does, so translucent ones are then drawn as quads too.
        // Too many texels for quads of their own, magnified far past the
        // target, go to geometry: SDL's copy of them would cost gigabytes.
        if (loadedPixels.empty() ||
            !DrawTexelQuads(texture, loadedPixels.data(), pixelPitch, frame, false)) {
          const double around = TexelsAroundArea(frame);
          const double target = static_cast<double>(view.w) * view.h;
          const bool cheap = around <= MAX_SDL_COPY_AREA;
          if (around <= target && cheap) {
            DrawTexelsAround(texture, frame, angle, flip);
          } else if (loadedPixels.empty() ||
                     !DrawTexelQuads(texture, loadedPixels.data(), pixelPitch, frame, true)) {
            if (around <= 4 * target && cheap) {
              DrawTexelsAround(texture, frame, angle, flip);
            } else {
              DrawReachableGeometry(texture, width, height,
                                    loadedPixels.empty() ? nullptr : loadedPixels.data(),
                                    pixelPitch, frame);
            }
          }
        }
        return;
      case Reach::Whole:
        break;
    }
  }
  SDL_RenderCopyEx(renderer, texture, clip, destination, angle, centre, flip);
}

void Texture::setColor(Uint8 red, Uint8 green, Uint8 blue) {
  SDL_SetTextureColorMod(texture, red, green, blue);
}

void Texture::setBlendMode(SDL_BlendMode blending) { SDL_SetTextureBlendMode(texture, blending); }

void Texture::setAlpha(Uint8 alpha) { SDL_SetTextureAlphaMod(texture, alpha); }

void Texture::setAsRenderTarget() { SDL_SetRenderTarget(renderer, texture); }

bool Texture::lock() { return lockRegion(nullptr); }

bool Texture::lockArea(const SDL_Rect& area) { return lockRegion(&area); }

bool Texture::lockRegion(const SDL_Rect* area) {
  if (lockedPixels != nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is already locked!\n");
    return false;
  }
  if (SDL_LockTexture(texture, area, &lockedPixels, &pitch) != 0) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to lock texture! %s\n", SDL_GetError());
    lockedPixels = nullptr;
    return false;
  }
  pixelPitch = pitch / 4;
  return true;
}

bool Texture::unlock() {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return false;
  }
  SDL_UnlockTexture(texture);
  lockedPixels = nullptr;
  pitch = 0;
  pixelPitch = 0;
  return true;
}

void Texture::copyPixels(const uint32_t* source) {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return;
  }
  pixels = static_cast<uint32_t*>(lockedPixels);
  std::memcpy(pixels, source, static_cast<size_t>(pixelCount) * sizeof(uint32_t));
}

void Texture::copyPixelRect(const uint32_t* source, int x0, int y0, int x1, int y1) {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return;
  }
  pixels = static_cast<uint32_t*>(lockedPixels);
  if (y1 <= y0 || x1 <= x0) {
    return;
  }
  const size_t rowBytes = static_cast<size_t>(x1 - x0) * sizeof(uint32_t);
  for (int y = y0; y < y1; ++y) {
    const size_t offset = static_cast<size_t>(y) * pixelPitch + x0;
    std::memcpy(pixels + offset, source + offset, rowBytes);
  }
}

void Texture::fillPixels(SDL_Color color) {
  if (lockedPixels == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "Texture is not locked!\n");
    return;
  }
  pixels = static_cast<uint32_t*>(lockedPixels);
  const uint32_t value = SDL_MapRGBA(pixelFormat, color.r, color.g, color.b, color.a);
  for (int i = 0; i < pixelCount; ++i) {
    pixels[i] = value;
  }
}

}  // namespace kivmotion
