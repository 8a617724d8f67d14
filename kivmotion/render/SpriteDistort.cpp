// SpriteDistort: batches, draws and the upload. The triangle fill itself is in
// TriangleFill.cpp.
//
// Index
//   [SECTION] Set-up and release
//   [SECTION] Paths
//   [SECTION] Batches
//   [SECTION] Draws
//   [SECTION] Bands
//   [SECTION] Geometry path
#include "kivmotion/render/SpriteDistort.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kivmotion/core/Globals.h"
#include "kivmotion/core/internal/LogMessage.h"
#include "kivmotion/math/internal/FloatMath.h"
#include "kivmotion/render/internal/SpriteDistortState.h"

namespace kivmotion {

namespace {

// Truncates toward zero when the value fits in an int with room for the
// 2-pixel margins of the dirty rectangle; false for NaN, infinities and
// everything beyond +-2^31 (whose conversion would be undefined).
bool TruncateToInt(float value, int* result) {
  if (!ConvertsToInt(value)) {
    return false;
  }
  // The largest float below 2^31 is 2^31 - 128, so the margins cannot overflow.
  *result = static_cast<int>(value);
  return true;
}

bool FitsInt(long long value) { return value >= INT32_MIN && value <= INT32_MAX; }

// Quads the geometry lists have room for from Init on.
constexpr size_t kKeptQuads = 64;
// Triangles a threaded batch has room for from SetThreads on: a character
// of a hundred quads.
constexpr size_t kKeptTriangles = 256;
// No rows to clear.
constexpr internal::SpriteDistortState::DirtyRect kNoRows = {0, 0, 0, 0};

// Extends the index list to two triangles, (1, 2, 3) and (1, 3, 4), for each
// of the first quads quads.
void GrowIndices(std::vector<int>& indices, size_t quads) {
  if (indices.size() >= quads * 6) {
    return;
  }
  indices.reserve(quads * 6);
  for (size_t quad = indices.size() / 6; quad < quads; ++quad) {
    const int first = static_cast<int>(quad * 4);
    const int triangles[6] = {first, first + 1, first + 2, first, first + 2, first + 3};
    indices.insert(indices.end(), triangles, triangles + 6);
  }
}

}  // namespace

// =============================================================================
// [SECTION] Set-up and release
// =============================================================================

SpriteDistort::SpriteDistort()
    : pivotFraction(0.5f, 0.5f), state(std::make_unique<internal::SpriteDistortState>()) {}

SpriteDistort::~SpriteDistort() { Free(); }

void SpriteDistort::Init(int width, int height, Texture* sheet) {
  if (sheet != nullptr) {
    state->spriteSheet = sheet;
    state->sheetPixels = sheet->pixels;
    state->sheetPitch = sheet->pixelPitch;
  }
  // A texture left from an earlier Init must not outlive a failed
  // createBlank: the upload relies on the texture having the surface's size.
  outputTexture.free();
  outputTexture.createBlank(width, height, SDL_TEXTUREACCESS_STREAMING);
  FreeSpareOutputs();

  delete[] state->pixelBuffer;
  state->pixelBuffer = nullptr;
  state->bufferWidth = 0;
  state->bufferHeight = 0;
  // A size that is not positive, or too large to index with an int, leaves
  // the renderer uninitialised (createBlank has already said why).
  const long long count = static_cast<long long>(width) * height;
  if (width > 0 && height > 0 && count <= INT32_MAX) {
    state->pixelBuffer = new (std::nothrow) uint32_t[static_cast<size_t>(count)];
    if (state->pixelBuffer != nullptr) {
      state->bufferWidth = width;
      state->bufferHeight = height;
    }
  }
  state->dirtyRect = {state->bufferWidth, state->bufferHeight, 0, 0};
  state->keptTriangles.clear();
  state->pendingClear = kNoRows;
  origin = Vector2(static_cast<float>(width / 2), static_cast<float>(height / 2));
  // Room for the geometry path's usual batches, so that batches allocate
  // nothing; a larger batch grows the lists once.
  state->vertices.reserve(4 * kKeptQuads);
  GrowIndices(state->indices, kKeptQuads);
}

void SpriteDistort::Free() {
  delete[] state->pixelBuffer;
  state->pixelBuffer = nullptr;
  state->bufferWidth = 0;
  state->bufferHeight = 0;
  outputTexture.free();
  FreeSpareOutputs();
  std::vector<SDL_Vertex>().swap(state->vertices);
  std::vector<int>().swap(state->indices);
  state->pool.Stop();
  state->poolTried = false;
  std::vector<internal::SpriteDistortState::KeptTriangle>().swap(state->keptTriangles);
  state->pendingClear = kNoRows;
}

void SpriteDistort::SetThreads(int count) {
  count = count < 1 ? 1 : (count > kMostThreads ? kMostThreads : count);
  // The open batch's kept work is done by the threads it was kept for.
  state->FinishFill();
  if (count != state->threads) {
    state->pool.Stop();
    state->poolTried = false;
    state->threads = count;
  }
  if (count > 1) {
    state->keptTriangles.reserve(kKeptTriangles);
  }
}

int SpriteDistort::GetThreads() const { return state->threads; }

void SpriteDistort::MakeSpareOutputs() {
  state->sparesMade = true;
  SDL_RendererInfo info;
  if (outputTexture.texture == nullptr || renderer == nullptr ||
      SDL_GetRendererInfo(renderer, &info) != 0 || IsSoftwareRenderer(info)) {
    return;
  }
  while (state->outputCount < 1 + state->kSpareOutputs &&
         state->spareOutputs[state->outputCount - 1].createBlank(
             outputTexture.width, outputTexture.height, SDL_TEXTUREACCESS_STREAMING)) {
    Texture& spare = state->spareOutputs[state->outputCount - 1];
    spare.setBlendMode(state->blendMode);
    spare.setColor(state->color.r, state->color.g, state->color.b);
    spare.setAlpha(state->color.a);
    ++state->outputCount;
  }
}

void SpriteDistort::FreeSpareOutputs() {
  for (Texture& spare : state->spareOutputs) {
    spare.free();
  }
  state->outputCount = 1;
  state->nextOutput = 0;
  state->sparesMade = false;
}

void SpriteDistort::SetBlendMode(SDL_BlendMode blending) {
  outputTexture.setBlendMode(blending);
  for (int i = 1; i < state->outputCount; ++i) {
    state->spareOutputs[i - 1].setBlendMode(blending);
  }
  state->blendMode = blending;
}

void SpriteDistort::SetColor(SDL_Color color) {
  outputTexture.setColor(color.r, color.g, color.b);
  outputTexture.setAlpha(color.a);
  for (int i = 1; i < state->outputCount; ++i) {
    state->spareOutputs[i - 1].setColor(color.r, color.g, color.b);
    state->spareOutputs[i - 1].setAlpha(color.a);
  }
  state->color = color;
}

void SpriteDistort::SetAlphaThreshold(uint8_t threshold) { state->alphaThreshold = threshold; }

// =============================================================================
// [SECTION] Paths
// =============================================================================

void SpriteDistort::SetPath(Path path) { this->path = path; }

const char* SpriteDistort::PathName(Path path) {
  switch (path) {
    case Path::Geometry:
      return "geometry";
    case Path::Auto:
      return "auto";
    case Path::Software:
      break;
  }
  return "software";
}

SpriteDistort::Path SpriteDistort::AutoPath(const SDL_RendererInfo& info) {
  const bool accelerated = (info.flags & SDL_RENDERER_ACCELERATED) != 0;
  return accelerated && !IsSoftwareRenderer(info) ? Path::Geometry : Path::Software;
}

SpriteDistort::Path SpriteDistort::PathFor(const Texture* sheet) {
  if (path == Path::Software || sheet == nullptr || sheet->texture == nullptr) {
    return Path::Software;
  }
  if (path == Path::Geometry) {
    return Path::Geometry;
  }
  // Asked at every batch: the game may replace the renderer.
  SDL_RendererInfo info;
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) {
    return Path::Software;
  }
  return AutoPath(info);
}

// =============================================================================
// [SECTION] Batches
// =============================================================================

void SpriteDistort::Begin(Texture* sheet) {
  if (begun) {
    return;
  }
  if (state->bufferWidth == 0) {
    Log(LogLevel::Error, LogCategory::Render,
        "Need to call Init before Begin for SpriteDistort.\n");
    return;
  }
  if (sheet == nullptr) {
    Log(LogLevel::Error, LogCategory::Render, "spriteSheet is null\n");
    return;
  }
  state->spriteSheet = sheet;
  state->sheetPixels = sheet->pixels;
  state->sheetPitch = sheet->pixelPitch;
  state->batchPath = PathFor(sheet);
  if (state->batchPath == Path::Geometry) {
    // The surface is not drawn on: it keeps the last software batch, and
    // dirtyRect what the next software Begin must clear.
    state->vertices.clear();
    FitGeometryTo(renderer);
    begun = true;
    return;
  }

  if (state->threads > 1) {
    // Cleared with the fill, band by band, at End.
    const internal::SpriteDistortState::DirtyRect& d = state->dirtyRect;
    state->pendingClear = d.right > 0 ? (d.right > d.left ? d : kNoRows)
                                      : internal::SpriteDistortState::DirtyRect{
                                            0, 0, state->bufferWidth, state->bufferHeight};
  } else if (state->dirtyRect.right > 0) {
    const size_t rowBytes =
        static_cast<size_t>(state->dirtyRect.right - state->dirtyRect.left) * sizeof(uint32_t);
    if (state->dirtyRect.right > state->dirtyRect.left) {
      for (int y = state->dirtyRect.top; y < state->dirtyRect.bottom; ++y) {
        std::memset(state->pixelBuffer + static_cast<size_t>(y) * state->bufferWidth +
                        state->dirtyRect.left,
                    0, rowBytes);
      }
    }
  } else {
    std::memset(state->pixelBuffer, 0,
                static_cast<size_t>(state->bufferWidth) * state->bufferHeight * sizeof(uint32_t));
  }
  state->dirtyRect = {state->bufferWidth, state->bufferHeight, 0, 0};
  begun = true;
}

void SpriteDistort::End(float x, float y) {
  if (!begun) {
    return;
  }
  if (state->bufferWidth == 0) {
    Log(LogLevel::Error, LogCategory::Render, "Need to call Init first");
    return;
  }
  if (state->batchPath == Path::Geometry) {
    begun = false;
    int targetX = 0;
    int targetY = 0;
    if (!TruncateToInt(x, &targetX) || !TruncateToInt(y, &targetY)) {
      return;
    }
    // Where surface pixel (0, 0) lands, as on the software path.
    const long long dx = static_cast<long long>(targetX) - static_cast<int>(origin.x);
    const long long dy = static_cast<long long>(targetY) - static_cast<int>(origin.y);
    if (FitsInt(dx) && FitsInt(dy)) {
      DrawKeptQuads(static_cast<float>(dx), static_cast<float>(dy));
    }
    return;
  }
  state->FinishFill();
  if (!state->sparesMade) {
    MakeSpareOutputs();
  }
  Texture& output =
      state->nextOutput == 0 ? outputTexture : state->spareOutputs[state->nextOutput - 1];
  // Only the dirty rectangle (inside the texture) is locked, so that an
  // accelerated renderer uploads that much and not the whole surface; an
  // empty batch locks one pixel and writes none.
  const internal::SpriteDistortState::DirtyRect& d = state->dirtyRect;
  const int copyRight = d.right < output.width ? d.right : output.width;
  const int copyBottom = d.bottom < output.height ? d.bottom : output.height;
  const bool copies = copyRight > d.left && copyBottom > d.top;
  const SDL_Rect area = copies ? SDL_Rect{d.left, d.top, copyRight - d.left, copyBottom - d.top}
                               : SDL_Rect{0, 0, 1, 1};
  if (!output.lockArea(area)) {
    return;
  }
  if (copies) {
    auto* target = static_cast<uint8_t*>(output.lockedPixels);
    const size_t copyBytes = static_cast<size_t>(area.w) * sizeof(uint32_t);
    for (int row = 0; row < area.h; ++row) {
      std::memcpy(
          target + static_cast<size_t>(row) * output.pitch,
          state->pixelBuffer + static_cast<size_t>(d.top + row) * state->bufferWidth + d.left,
          copyBytes);
    }
  }
  if (!output.unlock()) {
    return;
  }
  state->nextOutput = state->nextOutput + 1 < state->outputCount ? state->nextOutput + 1 : 0;
  begun = false;

  // A position no int can hold places the batch nowhere: nothing is drawn.
  int targetX = 0;
  int targetY = 0;
  if (!TruncateToInt(x, &targetX) || !TruncateToInt(y, &targetY)) {
    return;
  }
  const long long destinationX =
      static_cast<long long>(d.left) + targetX - static_cast<int>(origin.x);
  const long long destinationY =
      static_cast<long long>(d.top) + targetY - static_cast<int>(origin.y);
  if (d.right <= d.left || d.bottom <= d.top || !FitsInt(destinationX) || !FitsInt(destinationY)) {
    return;
  }
  const SDL_Rect clip = {d.left, d.top, d.right - d.left, d.bottom - d.top};
  const SDL_Rect destination = {static_cast<int>(destinationX), static_cast<int>(destinationY),
                                clip.w, clip.h};
  output.renderTo(&destination, &clip);
}

// =============================================================================
// [SECTION] Draws
// =============================================================================

bool internal::SpriteDistortState::SheetHasPixels() const {
  return spriteSheet != nullptr && sheetPixels != nullptr && spriteSheet->width > 0 &&
         spriteSheet->height > 0;
}

void SpriteDistort::SetSourceRect(SDL_Rect source, int flip) {
  sourceRect = source;
  const float sheetWidth = static_cast<float>(state->spriteSheet->width);
  const float sheetHeight = static_cast<float>(state->spriteSheet->height);
  // The far edges are summed in 64 bits: a rectangle reaching past INT_MAX
  // must not overflow.
  const long long right = static_cast<long long>(source.x) + source.w;
  const long long bottom = static_cast<long long>(source.y) + source.h;
  float u0 = static_cast<float>(source.x) / sheetWidth;
  float v0 = static_cast<float>(source.y) / sheetHeight;
  float u1 = static_cast<float>(right) / sheetWidth;
  float v1 = static_cast<float>(bottom) / sheetHeight;
  if ((flip & VerticalFlip) != 0) {
    const float swap = v0;
    v0 = v1;
    v1 = swap;
  }
  if ((flip & HorizontalFlip) != 0) {
    const float swap = u0;
    u0 = u1;
    u1 = swap;
  }
  textureRect[0] = u0;
  textureRect[1] = v0;
  textureRect[2] = u1;
  textureRect[3] = v1;
}

void SpriteDistort::AddQuad(const Vector2 corners[4]) {
  // Every corner is truncated below, so one that no int can hold drops the
  // quad before the dirty rectangle changes.
  int truncatedX[4];
  int truncatedY[4];
  for (int i = 0; i < 4; ++i) {
    if (!TruncateToInt(corners[i].x, &truncatedX[i]) ||
        !TruncateToInt(corners[i].y, &truncatedY[i])) {
      return;
    }
  }
  if (state->batchPath == Path::Geometry) {
    KeepQuad(corners);
    return;
  }
  // Each pass compares with the value as updated so far.
  internal::SpriteDistortState::DirtyRect& d = state->dirtyRect;
  for (int i = 0; i < 4; ++i) {
    if (static_cast<float>(d.left) > corners[i].x) {
      d.left = truncatedX[i] - 2;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (corners[i].x > static_cast<float>(d.right)) {
      d.right = truncatedX[i] + 2;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (static_cast<float>(d.top) > corners[i].y) {
      d.top = truncatedY[i] - 2;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (corners[i].y > static_cast<float>(d.bottom)) {
      d.bottom = truncatedY[i] + 2;
    }
  }
  // The fill numbers rows by truncating the top row toward zero, so a quad
  // starting above the surface is filled up to one row lower than its corners,
  // down to row (int)lowest + 1; and a quad less than a pixel left of the
  // surface can still write column 0. The rectangle must cover those pixels:
  // rows outside it would be neither uploaded nor ever cleared again.
  int highest = 0;
  int lowest = 0;
  int rightmost = 0;
  for (int i = 1; i < 4; ++i) {
    if (corners[i].y < corners[highest].y) highest = i;
    if (corners[i].y > corners[lowest].y) lowest = i;
    if (corners[i].x > corners[rightmost].x) rightmost = i;
  }
  if (corners[highest].y < 0.0f && corners[lowest].y > -1.0f && d.bottom < truncatedY[lowest] + 2) {
    d.bottom = truncatedY[lowest] + 2;
  }
  if (d.right < 1 && corners[rightmost].x > -1.0f) {
    d.right = 1;
  }
  if (d.left < 0) d.left = 0;
  if (d.top < 0) d.top = 0;
  if (d.right > state->bufferWidth) d.right = state->bufferWidth;
  if (d.bottom > state->bufferHeight) d.bottom = state->bufferHeight;

  const float u0 = textureRect[0];
  const float v0 = textureRect[1];
  const float u1 = textureRect[2];
  const float v1 = textureRect[3];
  if (state->threads > 1) {
    const uint8_t threshold = state->alphaThreshold;
    state->keptTriangles.push_back({{{corners[0].x, corners[0].y, u0, v0},
                                     {corners[1].x, corners[1].y, u1, v0},
                                     {corners[2].x, corners[2].y, u1, v1}},
                                    threshold});
    state->keptTriangles.push_back({{{corners[0].x, corners[0].y, u0, v0},
                                     {corners[2].x, corners[2].y, u1, v1},
                                     {corners[3].x, corners[3].y, u0, v1}},
                                    threshold});
    return;
  }
  state->triangle[0] = {corners[0].x, corners[0].y, u0, v0};
  state->triangle[1] = {corners[1].x, corners[1].y, u1, v0};
  state->triangle[2] = {corners[2].x, corners[2].y, u1, v1};
  state->FillTriangle();
  state->triangle[0] = {corners[0].x, corners[0].y, u0, v0};
  state->triangle[1] = {corners[2].x, corners[2].y, u1, v1};
  state->triangle[2] = {corners[3].x, corners[3].y, u0, v1};
  state->FillTriangle();
}

void SpriteDistort::Draw(SDL_Rect source, float x, float y, float pivotX, float pivotY,
                         float scaleX, float scaleY, float angle, int x1, int y1, int x2, int y2,
                         int x3, int y3, int x4, int y4, float alpha, int flip) {
  (void)alpha;  // texels are written with their own alpha
  if (!begun) {
    Log(LogLevel::Error, LogCategory::Render,
        "BEGIN not called before batch Draw. Draw aborted.\n");
    return;
  }
  if (!state->SheetHasPixels()) {
    return;
  }
  float width = static_cast<float>(source.w);
  float height = static_cast<float>(source.h);
  float pX = pivotX;
  float pY = pivotY;
  float offsetX[4] = {static_cast<float>(x1), static_cast<float>(x2), static_cast<float>(x3),
                      static_cast<float>(x4)};
  float offsetY[4] = {static_cast<float>(y1), static_cast<float>(y2), static_cast<float>(y3),
                      static_cast<float>(y4)};
  if (!(scaleX == 1.0f && scaleY == 1.0f)) {
    width = static_cast<float>(source.w) * scaleX;
    height = static_cast<float>(source.h) * scaleY;
    if (width == 0.0f || height == 0.0f) {
      width = static_cast<float>(state->spriteSheet->width) * scaleX;
      height = static_cast<float>(state->spriteSheet->height) * scaleY;
    }
    pX = pivotX * scaleX;
    pY = pivotY * scaleY;
    for (int i = 0; i < 4; ++i) {
      offsetX[i] *= scaleX;
      offsetY[i] *= scaleY;
    }
  }
  quad[0] = Vector2(x + offsetX[0], y + offsetY[0]);
  quad[1] = Vector2(x + width + offsetX[1], y + offsetY[1]);
  quad[2] = Vector2(x + width + offsetX[2], y + height + offsetY[2]);
  quad[3] = Vector2(x + offsetX[3], y + height + offsetY[3]);
  if (angle != 0.0f) {
    const Vector2 centre(x + pX, y + pY);
    const float c = Cos(angle);
    const float s = Sin(angle);
    for (Vector2& corner : quad) {
      const float dx = corner.x - centre.x;
      const float dy = corner.y - centre.y;
      corner = Vector2(centre.x + dx * c - dy * s, centre.y + dx * s + dy * c);
    }
  }
  SetSourceRect(source, flip);
  AddQuad(quad);
}

void SpriteDistort::Draw(SDL_Rect source, float x, float y, float pivotX, float pivotY,
                         float scaleX, float scaleY, float angle, float alpha, int flip) {
  Draw(source, x, y, pivotX, pivotY, scaleX, scaleY, angle, 0, 0, 0, 0, 0, 0, 0, 0, alpha, flip);
}

void SpriteDistort::Draw(SDL_Rect source, float x, float y, float scaleX, float scaleY, float angle,
                         float alpha, int flip) {
  // The pivot comes from the batch's sheet, which only an open batch has.
  if (!begun) {
    Log(LogLevel::Error, LogCategory::Render,
        "BEGIN not called before batch Draw. Draw aborted.\n");
    return;
  }
  const float pivotX = static_cast<float>(state->spriteSheet->width) * pivotFraction.x;
  const float pivotY = static_cast<float>(state->spriteSheet->height) * pivotFraction.y;
  Draw(source, x, y, pivotX, pivotY, scaleX, scaleY, angle, alpha, flip);
}

void SpriteDistort::TransformedDraw(SDL_Rect source, Vector2 p1, Vector2 p2, Vector2 p3, Vector2 p4,
                                    float alpha, int flip) {
  (void)alpha;  // texels are written with their own alpha
  if (!begun) {
    Log(LogLevel::Error, LogCategory::Render,
        "BEGIN not called before Transformed Draw. Draw aborted.\n");
    return;
  }
  if (!state->SheetHasPixels()) {
    return;
  }
  const Vector2 corners[4] = {p1 + origin, p2 + origin, p3 + origin, p4 + origin};
  SetSourceRect(source, flip);
  AddQuad(corners);
}

// =============================================================================
// [SECTION] Bands
// =============================================================================

void internal::SpriteDistortState::FinishFill() {
  if (keptTriangles.empty() && pendingClear.right <= pendingClear.left) {
    return;
  }
  if (!poolTried) {
    poolTried = true;
    pool.Start(threads - 1);
  }
  // The rows that change, split evenly; the first and the last band reach
  // the surface's edges, so every row belongs to one band.
  const bool clears =
      pendingClear.right > pendingClear.left && pendingClear.bottom > pendingClear.top;
  int top = dirtyRect.top;
  int bottom = dirtyRect.bottom;
  if (clears) {
    top = pendingClear.top < top ? pendingClear.top : top;
    bottom = pendingClear.bottom > bottom ? pendingClear.bottom : bottom;
  }
  // Two bands a thread, so that a thread the system keeps waiting leaves
  // little to the others; too few rows to share are done by the calling
  // thread alone.
  constexpr int kRowsPerBand = 4;
  int bands = 2 * (pool.Helpers() + 1);
  if (bands > (bottom - top) / kRowsPerBand) {
    bands = (bottom - top) / kRowsPerBand;
  }
  if (bands < 2) {
    bands = 1;
  }
  bandRows[0] = 0;
  for (int band = 1; band < bands; ++band) {
    bandRows[band] = top + static_cast<int>(static_cast<long long>(bottom - top) * band / bands);
  }
  bandRows[bands] = bufferHeight;
  if (bands == 1) {
    FillBand(this, 0);
  } else {
    pool.Run(FillBand, this, bands);
  }
  keptTriangles.clear();
  pendingClear = kNoRows;
}

void internal::SpriteDistortState::FillBand(void* data, int band) {
  const SpriteDistortState& s = *static_cast<const SpriteDistortState*>(data);
  const int first = s.bandRows[band];
  const int end = s.bandRows[band + 1];
  if (first >= end) {
    return;
  }
  const DirtyRect& c = s.pendingClear;
  if (c.right > c.left) {
    const int from = c.top > first ? c.top : first;
    const int to = c.bottom < end ? c.bottom : end;
    const size_t rowBytes = static_cast<size_t>(c.right - c.left) * sizeof(uint32_t);
    for (int y = from; y < to; ++y) {
      std::memset(s.pixelBuffer + static_cast<size_t>(y) * s.bufferWidth + c.left, 0, rowBytes);
    }
  }
  EdgeWalk walk = {};
  for (const KeptTriangle& kept : s.keptTriangles) {
    s.FillTriangleRows(kept.corners, walk, kept.threshold, first, end);
  }
}

// =============================================================================
// [SECTION] Geometry path
// =============================================================================

namespace {

// A sheet coordinate for the renderer, moved by shift (normalised units).
// SDL refuses coordinates outside 0..1, so a source reaching past the sheet
// is squeezed onto it (the fill clamps its reads to the sheet likewise).
float RendererCoordinate(float t, float shift) {
  const float moved = t + shift;
  return moved > 0.0f ? (moved < 1.0f ? moved : 1.0f) : 0.0f;  // NaN becomes 0
}

}  // namespace

void SpriteDistort::FitGeometryTo(SDL_Renderer* target) {
  // The fill gives pixel (c, r) the bilinear sample at texel coordinate U,
  // with texel i's value at i; it samples, on average, at the pixel's centre.
  // A renderer that interpolates in floats puts texel i's value at i + 0.5
  // and samples at pixel centres: half a texel more makes its nearest or
  // linear sample read what the fill reads, with the corners where they are.
  state->cornerShift = 0.0f;
  state->texelShift = 0.5f;
  // SDL's software renderer truncates each corner to whole pixels and each
  // sheet coordinate to a whole texel, and samples at pixel corners: half a
  // pixel more rounds the corners, and one texel more (and a quarter for the
  // rounding of the normalised coordinate) meets the fill's samples best.
  SDL_RendererInfo info;
  if (target != nullptr && SDL_GetRendererInfo(target, &info) == 0 && IsSoftwareRenderer(info)) {
    state->cornerShift = 0.5f;
    state->texelShift = 1.25f;
  }
}

void SpriteDistort::KeepQuad(const Vector2 corners[4]) {
  const float shiftU = state->texelShift / static_cast<float>(state->spriteSheet->width);
  const float shiftV = state->texelShift / static_cast<float>(state->spriteSheet->height);
  const float u0 = RendererCoordinate(textureRect[0], shiftU);
  const float v0 = RendererCoordinate(textureRect[1], shiftV);
  const float u1 = RendererCoordinate(textureRect[2], shiftU);
  const float v1 = RendererCoordinate(textureRect[3], shiftV);
  const SDL_FPoint sheetCorners[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  for (int i = 0; i < 4; ++i) {
    state->vertices.push_back({{corners[i].x, corners[i].y}, state->color, sheetCorners[i]});
  }
}

void SpriteDistort::DrawKeptQuads(float dx, float dy) {
  const size_t quads = state->vertices.size() / 4;
  if (quads == 0 || quads > static_cast<size_t>(INT32_MAX / 6)) {
    return;
  }
  GrowIndices(state->indices, quads);
  const float moveX = dx + state->cornerShift;
  const float moveY = dy + state->cornerShift;
  for (SDL_Vertex& vertex : state->vertices) {
    vertex.position.x += moveX;
    vertex.position.y += moveY;
    vertex.color = state->color;
  }
  // The triangles blend by SetBlendMode and are coloured by SetColor only,
  // as the output texture is on the software path: the sheet's own blend
  // mode and its colour and alpha modulation (which rectangle parts set) are
  // put aside for the call. SDL takes them when the call is queued.
  SDL_Texture* texture = state->spriteSheet->texture;
  SDL_BlendMode sheetMode = SDL_BLENDMODE_BLEND;
  Uint8 sheetRed = 255;
  Uint8 sheetGreen = 255;
  Uint8 sheetBlue = 255;
  Uint8 sheetAlpha = 255;
  SDL_GetTextureBlendMode(texture, &sheetMode);
  SDL_GetTextureColorMod(texture, &sheetRed, &sheetGreen, &sheetBlue);
  SDL_GetTextureAlphaMod(texture, &sheetAlpha);
  const bool modulated = sheetRed != 255 || sheetGreen != 255 || sheetBlue != 255;
  if (sheetMode != state->blendMode) {
    SDL_SetTextureBlendMode(texture, state->blendMode);
  }
  if (modulated) {
    SDL_SetTextureColorMod(texture, 255, 255, 255);
  }
  if (sheetAlpha != 255) {
    SDL_SetTextureAlphaMod(texture, 255);
  }
  if (SDL_RenderGeometry(renderer, texture, state->vertices.data(),
                         static_cast<int>(state->vertices.size()), state->indices.data(),
                         static_cast<int>(quads * 6)) != 0) {
    Log(LogLevel::Error, LogCategory::Render, "Unable to draw quads! SDL Error: %s\n",
        SDL_GetError());
  }
  if (sheetMode != state->blendMode) {
    SDL_SetTextureBlendMode(texture, sheetMode);
  }
  if (modulated) {
    SDL_SetTextureColorMod(texture, sheetRed, sheetGreen, sheetBlue);
  }
  if (sheetAlpha != 255) {
    SDL_SetTextureAlphaMod(texture, sheetAlpha);
  }
}

}  // namespace kivmotion
