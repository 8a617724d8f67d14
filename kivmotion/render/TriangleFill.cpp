// The distorted triangle fill of SpriteDistort: a scanline walk down the
// triangle's left and right edges, sheet coordinates mapped affinely, the sheet
// sampled bilinearly, and texels whose alpha passes the threshold written over
// the surface.
//
// Every float operation happens in the order the output is defined by, so the
// bits do not depend on the build or on the path a span takes:
//   - whole-number steps (an unturned quad at its source's size, wherever it
//     lies, since an edge starts at its vertex without a sub-pixel step) read
//     each texel with both fractions 0, where the blend returns the texel
//     itself, so the span is an alpha-tested copy;
//   - otherwise the sheet coordinates of a piece of the span are first stepped
//     one addition per pixel, as defined, into a small buffer; the blends then
//     run eight pixels at a time in AVX2 lanes where the processor has them,
//     else one pixel at a time with its four channels in SSE2 lanes, each lane
//     doing the scalar operations in the scalar order.
//
// Index
//   [SECTION] Sampling
//   [SECTION] Spans
//   [SECTION] Edge walk
#include <cstddef>

#include "kivmotion/render/internal/SpriteDistortState.h"

// KIVMOTION_FILL_NO_AVX2 and KIVMOTION_FILL_PORTABLE build the narrower paths
// alone, so that the tests can check them on any x86 processor.
#if defined(__SSE2__) && !defined(KIVMOTION_FILL_PORTABLE)
#include <emmintrin.h>
#define KIVMOTION_FILL_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(KIVMOTION_FILL_NO_AVX2)
#include <immintrin.h>
#define KIVMOTION_FILL_AVX2 1
#endif
#endif

namespace kivmotion {

namespace {

// =============================================================================
// [SECTION] Sampling
// =============================================================================

// Texel coordinates are clamped to +-2^30 before they are truncated. A float
// that large is a whole number, so the clamp changes neither the fraction (0)
// nor the texel read (clamped to the sheet's edge anyway), while NaN and
// values beyond the int range never reach a conversion. NaN becomes +2^30.
constexpr float kTexelLimit = 1073741824.0f;

inline float ClampTexelCoordinate(float t) {
  return t < -kTexelLimit ? -kTexelLimit : (t < kTexelLimit ? t : kTexelLimit);
}

inline int ClampIndex(int i, int last) { return i < 0 ? 0 : (i > last ? last : i); }

struct SheetView {
  const uint32_t* pixels;
  int pitch;  // pixels per row
  int lastColumn;
  int lastRow;
};

// Bilinear blend of four RGBA8888 texels: per byte,
// (p00 (1 - fu) + p10 fu) (1 - fv) + (p01 (1 - fu) + p11 fu) fv, truncated,
// low 8 bits. The bytes keep their places, so the result is already the
// RGBA8888 value of the four channels.
#if KIVMOTION_FILL_SSE2
inline __m128 Channels(uint32_t texel) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(texel));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

inline uint32_t Blend(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, float fu, float fv) {
  const __m128 restU = _mm_set1_ps(1.0f - fu);
  const __m128 partU = _mm_set1_ps(fu);
  const __m128 restV = _mm_set1_ps(1.0f - fv);
  const __m128 partV = _mm_set1_ps(fv);
  const __m128 upper =
      _mm_add_ps(_mm_mul_ps(Channels(p00), restU), _mm_mul_ps(Channels(p10), partU));
  const __m128 lower =
      _mm_add_ps(_mm_mul_ps(Channels(p01), restU), _mm_mul_ps(Channels(p11), partU));
  const __m128 sum = _mm_add_ps(_mm_mul_ps(upper, restV), _mm_mul_ps(lower, partV));
  // |sum| stays below 2040, so the truncation is exact; masking then keeps
  // the low 8 bits (also of a negative value) and the packs cannot saturate.
  __m128i bytes = _mm_and_si128(_mm_cvttps_epi32(sum), _mm_set1_epi32(0xFF));
  bytes = _mm_packs_epi32(bytes, bytes);
  bytes = _mm_packus_epi16(bytes, bytes);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
}
#else
inline uint32_t Blend(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, float fu, float fv) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float c00 = static_cast<float>((p00 >> shift) & 0xFF);
    const float c10 = static_cast<float>((p10 >> shift) & 0xFF);
    const float c01 = static_cast<float>((p01 >> shift) & 0xFF);
    const float c11 = static_cast<float>((p11 >> shift) & 0xFF);
    const float c =
        (c00 * (1.0f - fu) + c10 * fu) * (1.0f - fv) + (c01 * (1.0f - fu) + c11 * fu) * fv;
    value |= (static_cast<uint32_t>(static_cast<int>(c)) & 0xFF) << shift;
  }
  return value;
}
#endif

// One pixel at texel-space coordinates (u, v).
inline void SamplePixel(uint32_t* target, float u, float v, const SheetView& sheet, int threshold) {
  const float clampedU = ClampTexelCoordinate(u);
  const float clampedV = ClampTexelCoordinate(v);
  const int iu = static_cast<int>(clampedU);
  const int iv = static_cast<int>(clampedV);
  const float fu = clampedU - static_cast<float>(iu);
  const float fv = clampedV - static_cast<float>(iv);
  const uint32_t* upper =
      sheet.pixels + static_cast<ptrdiff_t>(ClampIndex(iv, sheet.lastRow)) * sheet.pitch;
  const uint32_t* lower =
      sheet.pixels + static_cast<ptrdiff_t>(ClampIndex(iv + 1, sheet.lastRow)) * sheet.pitch;
  const int left = ClampIndex(iu, sheet.lastColumn);
  const int right = ClampIndex(iu + 1, sheet.lastColumn);
  const uint32_t p00 = upper[left];
  const uint32_t p10 = upper[right];
  const uint32_t p01 = lower[left];
  const uint32_t p11 = lower[right];
  // Four transparent texels blend to alpha 0, which never passes.
  if (((p00 | p10 | p01 | p11) & 0xFF) != 0) {
    const uint32_t value = Blend(p00, p10, p01, p11, fu, fv);
    if (static_cast<int>(value & 0xFF) > threshold) {
      *target = value;
    }
  }
}

// Pixels 0 .. count - 1 at the buffered coordinates, one at a time.
void BlendPiece(uint32_t* target, const float* u, const float* v, int count, const SheetView& sheet,
                int threshold) {
  for (int i = 0; i < count; ++i) {
    SamplePixel(target + i, u[i], v[i], sheet, threshold);
  }
}

#if KIVMOTION_FILL_AVX2
// Eight pairs of horizontally adjacent texels, at offsets[i] and offsets[i] + 1:
// the left texels in *left, the right ones in *right, in lane order.
__attribute__((target("avx2"))) inline void LoadTexelPairs(const uint32_t* texels,
                                                           const int* offsets, __m256i* left,
                                                           __m256i* right) {
  auto pair = [texels, offsets](int i) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + offsets[i]));
  };
  auto two = [&](int i) { return _mm_unpacklo_epi64(pair(i), pair(i + 1)); };
  // Lanes 0-1 and 4-5 in a, 2-3 and 6-7 in b, so that one shuffle per side
  // puts every texel in its pixel's lane.
  const __m256 a =
      _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(4), 1));
  const __m256 b =
      _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(two(2)), two(6), 1));
  *left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
  *right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
}

// One channel of eight texels as floats; select moves the channel's byte of
// every lane to the bottom and clears the rest.
__attribute__((target("avx2"))) inline __m256 ChannelAvx2(__m256i texels, __m256i select) {
  return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(texels, select));
}

// One channel of the bilinear blend for eight pixels, truncated; |sum| < 2040
// keeps the truncation exact.
__attribute__((target("avx2"), always_inline)) inline __m256i BlendChannelAvx2(
    __m256i p00, __m256i p10, __m256i p01, __m256i p11, __m256i select, __m256 restU, __m256 fu,
    __m256 restV, __m256 fv) {
  const __m256 upper = _mm256_add_ps(_mm256_mul_ps(ChannelAvx2(p00, select), restU),
                                     _mm256_mul_ps(ChannelAvx2(p10, select), fu));
  const __m256 lower = _mm256_add_ps(_mm256_mul_ps(ChannelAvx2(p01, select), restU),
                                     _mm256_mul_ps(ChannelAvx2(p11, select), fu));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(upper, restV), _mm256_mul_ps(lower, fv)));
}

// The same per pixel, eight pixels a lane each. u and v hold count values,
// padded to a whole group of 8 with values that are read but not written.
__attribute__((target("avx2"))) void BlendPieceAvx2(uint32_t* target, const float* u,
                                                    const float* v, int count,
                                                    const SheetView& sheet, int threshold) {
  const __m256 limit = _mm256_set1_ps(kTexelLimit);
  const __m256 negativeLimit = _mm256_set1_ps(-kTexelLimit);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i oneIndex = _mm256_set1_epi32(1);
  const __m256i minusOne = _mm256_set1_epi32(-1);
  const __m256i lastColumn = _mm256_set1_epi32(sheet.lastColumn);
  const __m256i lastRow = _mm256_set1_epi32(sheet.lastRow);
  const __m256i pitch = _mm256_set1_epi32(sheet.pitch);
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256i thresholds = _mm256_set1_epi32(threshold);
  // Byte k of each lane to byte 0 (and, for the result, byte 0 back to k).
  // Shuffle indices count bytes within each 128-bit half.
  __m256i takeByte[4];
  __m256i placeByte[4];
  for (int k = 0; k < 4; ++k) {
    alignas(32) uint32_t take[8];
    alignas(32) uint32_t place[8];
    for (int lane = 0; lane < 8; ++lane) {
      const uint32_t first = 4u * static_cast<uint32_t>(lane % 4);
      take[lane] = 0x80808000u | (first + static_cast<uint32_t>(k));
      place[lane] = (0x80808080u & ~(0xFFu << (8 * k))) | (first << (8 * k));
    }
    takeByte[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(take));
    placeByte[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(place));
  }
  const int* texels = reinterpret_cast<const int*>(sheet.pixels);
  alignas(32) int offsets[8];

  for (int i = 0; i < count; i += 8) {
    // min returns its second operand for NaN, as ClampTexelCoordinate does.
    const __m256 clampedU =
        _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(u + i), limit), negativeLimit);
    const __m256 clampedV =
        _mm256_max_ps(_mm256_min_ps(_mm256_loadu_ps(v + i), limit), negativeLimit);
    const __m256i iu = _mm256_cvttps_epi32(clampedU);
    const __m256i iv = _mm256_cvttps_epi32(clampedV);
    const __m256 fu = _mm256_sub_ps(clampedU, _mm256_cvtepi32_ps(iu));
    const __m256 fv = _mm256_sub_ps(clampedV, _mm256_cvtepi32_ps(iv));

    __m256i p00, p10, p01, p11;
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(iu, minusOne), _mm256_cmpgt_epi32(lastColumn, iu)),
        _mm256_and_si256(_mm256_cmpgt_epi32(iv, minusOne), _mm256_cmpgt_epi32(lastRow, iv)));
    if (_mm256_movemask_epi8(inside) == -1) {
      // No index needs clamping: each texel's right neighbour is the next one
      // in memory and its lower neighbour a row further.
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets),
                         _mm256_add_epi32(_mm256_mullo_epi32(iv, pitch), iu));
      LoadTexelPairs(sheet.pixels, offsets, &p00, &p10);
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(offsets),
          _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<__m256i*>(offsets)), pitch));
      LoadTexelPairs(sheet.pixels, offsets, &p01, &p11);
    } else {
      const __m256i left = _mm256_min_epi32(_mm256_max_epi32(iu, zero), lastColumn);
      const __m256i right =
          _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(iu, oneIndex), zero), lastColumn);
      const __m256i upper =
          _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(iv, zero), lastRow), pitch);
      const __m256i lower = _mm256_mullo_epi32(
          _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(iv, oneIndex), zero), lastRow), pitch);
      p00 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(upper, left), 4);
      p10 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(upper, right), 4);
      p01 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(lower, left), 4);
      p11 = _mm256_i32gather_epi32(texels, _mm256_add_epi32(lower, right), 4);
    }
    const __m256i anyAlpha = _mm256_and_si256(
        _mm256_or_si256(_mm256_or_si256(p00, p10), _mm256_or_si256(p01, p11)), byteMask);
    if (_mm256_testz_si256(anyAlpha, anyAlpha)) {
      continue;
    }

    const __m256 restU = _mm256_sub_ps(one, fu);
    const __m256 restV = _mm256_sub_ps(one, fv);
    const __m256i whole0 = BlendChannelAvx2(p00, p10, p01, p11, takeByte[0], restU, fu, restV, fv);
    const __m256i whole1 = BlendChannelAvx2(p00, p10, p01, p11, takeByte[1], restU, fu, restV, fv);
    const __m256i whole2 = BlendChannelAvx2(p00, p10, p01, p11, takeByte[2], restU, fu, restV, fv);
    const __m256i whole3 = BlendChannelAvx2(p00, p10, p01, p11, takeByte[3], restU, fu, restV, fv);
    // The shuffles keep the low 8 bits of each channel, in its place.
    const __m256i alpha = _mm256_and_si256(whole0, byteMask);
    const __m256i value =
        _mm256_or_si256(_mm256_or_si256(alpha, _mm256_shuffle_epi8(whole1, placeByte[1])),
                        _mm256_or_si256(_mm256_shuffle_epi8(whole2, placeByte[2]),
                                        _mm256_shuffle_epi8(whole3, placeByte[3])));
    // Pixels that do not pass keep their value: blending with what is there
    // is cheaper than a masked store, which only the last, partial group
    // needs (its lanes past count must not be touched).
    const __m256i passes = _mm256_cmpgt_epi32(alpha, thresholds);
    if (i + 8 <= count) {
      __m256i* pixels = reinterpret_cast<__m256i*>(target + i);
      _mm256_storeu_si256(pixels, _mm256_blendv_epi8(_mm256_loadu_si256(pixels), value, passes));
    } else {
      const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i),
                                               _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      _mm256_maskstore_epi32(reinterpret_cast<int*>(target + i), _mm256_and_si256(passes, lanes),
                             value);
    }
  }
}

// Texels 0 .. count - 1 of one sheet row onto pixels 0 .. count - 1, each
// pixel taking its texel where the alpha passes and keeping its value
// elsewhere. The last few go through masked loads that touch nothing past
// count.
__attribute__((target("avx2"))) void CopyTexelRowAvx2(uint32_t* target, const uint32_t* texels,
                                                      int count, int threshold) {
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256i thresholds = _mm256_set1_epi32(threshold);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i texel = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels + i));
    const __m256i passes = _mm256_cmpgt_epi32(_mm256_and_si256(texel, byteMask), thresholds);
    __m256i* pixels = reinterpret_cast<__m256i*>(target + i);
    _mm256_storeu_si256(pixels, _mm256_blendv_epi8(_mm256_loadu_si256(pixels), texel, passes));
  }
  if (i < count) {
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i texel = _mm256_maskload_epi32(reinterpret_cast<const int*>(texels + i), lanes);
    const __m256i passes =
        _mm256_and_si256(lanes, _mm256_cmpgt_epi32(_mm256_and_si256(texel, byteMask), thresholds));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(target + i), passes, texel);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// =============================================================================
// [SECTION] Spans
// =============================================================================

// A whole number small enough that adding whole steps to it stays exact.
inline bool IsSmallWholeNumber(float t) {
  return t > -16777216.0f && t < 16777216.0f && t == static_cast<float>(static_cast<int>(t));
}

// With whole-number coordinates and steps every sum is exact, both fractions
// are 0, and the blend gives back texel (u, v) itself.
bool StepsInWholeTexels(float u, float v, float du, float dv, int count) {
  if (!IsSmallWholeNumber(u) || !IsSmallWholeNumber(v) || !IsSmallWholeNumber(du) ||
      !IsSmallWholeNumber(dv)) {
    return false;
  }
  const double reachU = (u < 0 ? -u : u) + static_cast<double>(count) * (du < 0 ? -du : du);
  const double reachV = (v < 0 ? -v : v) + static_cast<double>(count) * (dv < 0 ? -dv : dv);
  return reachU < 16777216.0 && reachV < 16777216.0;
}

void CopyWholeTexels(uint32_t* target, int count, float u, float v, float du, float dv,
                     const SheetView& sheet, int threshold) {
  int iu = static_cast<int>(u);
  int iv = static_cast<int>(v);
  const int stepU = static_cast<int>(du);
  const int stepV = static_cast<int>(dv);
  int i = 0;
#if KIVMOTION_FILL_SSE2
  // Along one texel row inside the sheet, several texels at a time.
  if (stepU == 1 && stepV == 0 && iv >= 0 && iv <= sheet.lastRow && iu >= 0 &&
      iu + count - 1 <= sheet.lastColumn) {
    const uint32_t* texels = sheet.pixels + static_cast<ptrdiff_t>(iv) * sheet.pitch + iu;
#if KIVMOTION_FILL_AVX2
    if (HasAvx2()) {
      CopyTexelRowAvx2(target, texels, count, threshold);
      return;
    }
#endif
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i thresholds = _mm_set1_epi32(threshold);
    for (; i + 4 <= count; i += 4) {
      const __m128i texel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels + i));
      const __m128i passes = _mm_cmpgt_epi32(_mm_and_si128(texel, byteMask), thresholds);
      __m128i* pixels = reinterpret_cast<__m128i*>(target + i);
      _mm_storeu_si128(pixels, _mm_or_si128(_mm_and_si128(passes, texel),
                                            _mm_andnot_si128(passes, _mm_loadu_si128(pixels))));
    }
    iu += i;
  }
#endif
  for (; i < count; ++i) {
    const uint32_t texel =
        sheet.pixels[static_cast<ptrdiff_t>(ClampIndex(iv, sheet.lastRow)) * sheet.pitch +
                     ClampIndex(iu, sheet.lastColumn)];
    if (static_cast<int>(texel & 0xFF) > threshold) {
      target[i] = texel;
    }
    iu += stepU;
    iv += stepV;
  }
}

// Fills columns first .. end - 1 of one row, and always the first one.
// u and v are texel-space coordinates, advanced by one addition per pixel.
void FillSpan(uint32_t* row, int first, int end, float u, float v, float du, float dv,
              const SheetView& sheet, int threshold) {
  int count = end > first ? end - first : 1;
  uint32_t* target = row + first;
  if (StepsInWholeTexels(u, v, du, dv, count)) {
    CopyWholeTexels(target, count, u, v, du, dv, sheet, threshold);
    return;
  }
  constexpr int kPiece = 64;  // a multiple of 8
  float pieceU[kPiece];
  float pieceV[kPiece];
  while (count > 0) {
    const int n = count < kPiece ? count : kPiece;
    for (int i = 0; i < n; ++i) {
      pieceU[i] = u;
      pieceV[i] = v;
      u += du;
      v += dv;
    }
#if KIVMOTION_FILL_AVX2
    if (HasAvx2()) {
      for (int i = n; i < ((n + 7) & ~7); ++i) {
        pieceU[i] = pieceU[n - 1];
        pieceV[i] = pieceV[n - 1];
      }
      BlendPieceAvx2(target, pieceU, pieceV, n, sheet, threshold);
    } else {
      BlendPiece(target, pieceU, pieceV, n, sheet, threshold);
    }
#else
    BlendPiece(target, pieceU, pieceV, n, sheet, threshold);
#endif
    target += n;
    count -= n;
  }
}

}  // namespace

// =============================================================================
// [SECTION] Edge walk
// =============================================================================

namespace internal {

float SpriteDistortState::BeginLeftSection(const Vertex* corners, EdgeWalk& e) {
  const Vertex& a = corners[e.leftList[e.leftSection]];
  const Vertex& b = corners[e.leftList[e.leftSection - 1]];
  const float h = b.y - a.y;
  if (h == 0.0f) {
    return 0.0f;
  }
  e.leftXStep = (b.x - a.x) / h;
  e.leftX = a.x;
  e.leftUStep = (b.u - a.u) / h;
  e.leftU = a.u;
  e.leftVStep = (b.v - a.v) / h;
  e.leftV = a.v;
  e.leftHeight = h;
  return h;
}

float SpriteDistortState::BeginRightSection(const Vertex* corners, EdgeWalk& e) {
  const Vertex& a = corners[e.rightList[e.rightSection]];
  const Vertex& b = corners[e.rightList[e.rightSection - 1]];
  const float h = b.y - a.y;
  if (h == 0.0f) {
    return 0.0f;
  }
  e.rightXStep = (b.x - a.x) / h;
  e.rightX = a.x;
  e.rightHeight = h;
  return h;
}

float SpriteDistortState::BeginLeftSection() { return BeginLeftSection(triangle, edgeWalk); }

float SpriteDistortState::BeginRightSection() { return BeginRightSection(triangle, edgeWalk); }

void SpriteDistortState::FillTriangle() {
  FillTriangleRows(triangle, edgeWalk, alphaThreshold, 0, bufferHeight);
}

void SpriteDistortState::FillTriangleRows(const Vertex* triangle, EdgeWalk& e, int threshold,
                                          int firstRow, int endRow) const {
  if (pixelBuffer == nullptr || !SheetHasPixels()) {
    return;
  }
  int top = 0;
  int middle = 1;
  int bottom = 2;
  auto swapIfBelow = [triangle](int& upper, int& lower) {
    if (triangle[upper].y > triangle[lower].y) {
      const int swap = upper;
      upper = lower;
      lower = swap;
    }
  };
  swapIfBelow(top, middle);
  swapIfBelow(top, bottom);
  swapIfBelow(middle, bottom);
  const Vertex& T = triangle[top];
  const Vertex& M = triangle[middle];
  const Vertex& B = triangle[bottom];

  const float height = B.y - T.y;
  if (height == 0.0f) {
    return;
  }
  // Rows start at (int)T.y. A triangle starting 2000 rows or more above the
  // surface, or at its last row or below, writes nothing; the bounds also keep
  // that conversion defined (NaN fails the first test). The last row is
  // never written, so a band that reaches it ends one row earlier.
  const int W = bufferWidth;
  const int lastRow = endRow < bufferHeight - 1 ? endRow : bufferHeight - 1;
  if (!(T.y > -2000.0f) || T.y >= static_cast<float>(lastRow)) {
    return;
  }
  // A side covers at most its height rounded up, from (int)T.y <= T.y + 1
  // on, so nothing is written below B.y + 3: a band wholly below that is
  // left alone without walking the edges down to it.
  if (B.y + 4.0f < static_cast<float>(firstRow)) {
    return;
  }

  const float t = (M.y - T.y) / height;
  float longest = t * (B.x - T.x) + (T.x - M.x);
  if (longest == 0.0f) {
    return;
  }
  if (longest < 0.0f) {
    e.rightList[0] = bottom;
    e.rightList[1] = middle;
    e.rightList[2] = top;
    e.rightSection = 2;
    e.leftList[0] = bottom;
    e.leftList[1] = top;
    e.leftSection = 1;
    if (BeginLeftSection(triangle, e) <= 0.0f) {
      return;
    }
    if (BeginRightSection(triangle, e) <= 0.0f) {
      e.rightSection = 1;
      if (BeginRightSection(triangle, e) <= 0.0f) {
        return;
      }
    }
    if (longest > -0.0625f) {
      longest = -0.0625f;
    }
  } else {
    e.leftList[0] = bottom;
    e.leftList[1] = middle;
    e.leftList[2] = top;
    e.leftSection = 2;
    e.rightList[0] = bottom;
    e.rightList[1] = top;
    e.rightSection = 1;
    if (BeginRightSection(triangle, e) <= 0.0f) {
      return;
    }
    if (BeginLeftSection(triangle, e) <= 0.0f) {
      e.leftSection = 1;
      if (BeginLeftSection(triangle, e) <= 0.0f) {
        return;
      }
    }
    if (longest < 0.0625f) {
      longest = 0.0625f;
    }
  }
  const float du = (t * (B.u - T.u) + (T.u - M.u)) / longest;
  const float dv = (t * (B.v - T.v) + (T.v - M.v)) / longest;

  const SheetView sheet = {sheetPixels, sheetPitch, spriteSheet->width - 1,
                           spriteSheet->height - 1};
  const float sheetWidth = static_cast<float>(spriteSheet->width);
  const float sheetHeight = static_cast<float>(spriteSheet->height);
  const float texelDU = du * sheetWidth;
  const float texelDV = dv * sheetHeight;
  const float surfaceWidth = static_cast<float>(W);
  const float lastColumn = static_cast<float>(W - 1);
  uint32_t* const surface = pixelBuffer;

  // The walk runs in locals; the object's storage is what the section
  // set-ups read and write, so the locals are reloaded after each of them.
  float leftX = e.leftX, leftXStep = e.leftXStep, leftHeight = e.leftHeight;
  float leftU = e.leftU, leftUStep = e.leftUStep, leftV = e.leftV, leftVStep = e.leftVStep;
  float rightX = e.rightX, rightXStep = e.rightXStep, rightHeight = e.rightHeight;
  int y = static_cast<int>(T.y);
  for (int rows = 0; rows < 2000; ++rows) {
    if (y >= lastRow) {
      return;
    }
    const float xs = leftX;
    const float span = rightX - leftX;
    if (y >= firstRow && span > 0.0f && xs < surfaceWidth && xs + span >= 0.0f) {
      float u = leftU * sheetWidth;
      float v = leftV * sheetHeight;
      float xe = xs + span;
      if (xe >= surfaceWidth) {
        xe = lastColumn;
      }
      // xs < 0 is replaced by column 0, so only xs in [0, W) is truncated.
      int firstColumn = 0;
      if (xs < 0.0f) {
        u += (-xs) * texelDU;
        v += (-xs) * texelDV;
      } else {
        firstColumn = static_cast<int>(xs);
      }
      FillSpan(surface + static_cast<size_t>(y) * W, firstColumn, static_cast<int>(xe), u, v,
               texelDU, texelDV, sheet, threshold);
    }
    ++y;
    leftHeight -= 1.0f;
    if (leftHeight <= 0.0f) {
      e.leftSection -= 1;
      if (e.leftSection <= 0 || BeginLeftSection(triangle, e) <= 0.0f) {
        return;
      }
      leftX = e.leftX;
      leftXStep = e.leftXStep;
      leftHeight = e.leftHeight;
      leftU = e.leftU;
      leftUStep = e.leftUStep;
      leftV = e.leftV;
      leftVStep = e.leftVStep;
    } else {
      leftX += leftXStep;
      leftU += leftUStep;
      leftV += leftVStep;
    }
    rightHeight -= 1.0f;
    if (rightHeight <= 0.0f) {
      e.rightSection -= 1;
      if (e.rightSection <= 0 || BeginRightSection(triangle, e) <= 0.0f) {
        return;
      }
      rightX = e.rightX;
      rightXStep = e.rightXStep;
      rightHeight = e.rightHeight;
    } else {
      rightX += rightXStep;
    }
  }
}

}  // namespace internal
}  // namespace kivmotion
