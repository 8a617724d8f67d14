/*
 * Checks the vector type and its free helpers against small hand-computed values, and SinCos
 * against Sin and Cos over large sweeps of floats. Comparisons are exact wherever the arithmetic
 * is, and allow a few units of rounding elsewhere. The two sweeps complement each other: one takes
 * coarse steps through all finite magnitudes, the other goes densely through the range where
 * SinCos uses its own series and compares bit patterns.
 */
#include "kivmotion/math/Vector2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kivmotion/math/internal/FloatMath.h"

using namespace kivmotion;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
// The float nearest to pi/2, which lies slightly above it. Its cosine is about -4e-8, not 0, hence
// the tolerance where a turned component should vanish.
const float kHalfPi = 1.5707964f;

// No tolerance, but -0 and 0 count as equal.
void ExpectExactly(const Vector2& v, float x, float y) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
}

TEST(Vector2, Construction) {
  ExpectExactly(Vector2(), 0, 0);
  ExpectExactly(Vector2(2.5f), 2.5f, 2.5f);
  ExpectExactly(Vector2(1, 2), 1, 2);
  ExpectExactly(Vector2One, 1, 1);
  ExpectExactly(Vector2UnitX, 1, 0);
  ExpectExactly(Vector2UnitY, 0, 1);
  ExpectExactly(Vector2Zero, 0, 0);
}

TEST(Vector2, Operators) {
  Vector2 a(1, 2), b(3, -5);
  ExpectExactly(a + b, 4, -3);
  ExpectExactly(a - b, -2, 7);
  ExpectExactly(a * 3, 3, 6);
  ExpectExactly(a / 2, 0.5f, 1);
  ExpectExactly(-a, -1, -2);
  Vector2 c = a;
  // Comparing addresses shows that += returns the object itself and not a copy.
  EXPECT_EQ(&(c += b), &c);
  ExpectExactly(c, 4, -3);
  // Each line works on the result of the one before: (4, -3) back to (1, 2), then (4, 8), then
  // (0.5, 1).
  ExpectExactly(c -= b, 1, 2);
  ExpectExactly(c *= 4, 4, 8);
  ExpectExactly(c /= 8, 0.5f, 1);
  EXPECT_FLOAT_EQ(a.Dot(b), -7);
  EXPECT_FLOAT_EQ(Dot(a, b), -7);
  EXPECT_FLOAT_EQ(Vector2(3, 4).Length(), 5);
  EXPECT_FLOAT_EQ(Distance(Vector2(1, 1), Vector2(4, 5)), 5);
}

TEST(Vector2, ComparisonIsExactAndNaNNeverEqual) {
  EXPECT_TRUE(Vector2(1, 2) == Vector2(1, 2));
  EXPECT_FALSE(Vector2(1, 2) != Vector2(1, 2));
  // The second components are neighbouring floats, the smallest difference there can be at 2.
  EXPECT_TRUE(Vector2(1, 2) != Vector2(1, std::nextafter(2.0f, 3.0f)));
  EXPECT_TRUE(Vector2(1, kNaN) != Vector2(1, kNaN));
  EXPECT_FALSE(Vector2(1, kNaN) == Vector2(1, kNaN));
}

struct NormalizeCase {
  const char* name;
  Vector2 input;
  Vector2 expected;
};

TEST(Vector2, Normalize) {
  const NormalizeCase cases[] = {
      {"zero vector becomes unit x", {0, 0}, {1, 0}},
      {"tiny vector pointing down becomes unit y", {1e-8f, 5e-8f}, {0, 1}},
      {"tiny vector pointing right becomes unit x", {5e-8f, 1e-8f}, {1, 0}},
      {"3-4-5 triangle", {3, 4}, {0.6f, 0.8f}},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Vector2 v = c.input;
    v.Normalize();
    EXPECT_FLOAT_EQ(v.x, c.expected.x);
    EXPECT_FLOAT_EQ(v.y, c.expected.y);
    Vector2 copy = Normalized(c.input);
    // Exact, unlike the lines above, because Normalized runs the same Normalize on its own copy.
    EXPECT_EQ(copy, v);
  }
}

TEST(Vector2, LerpUsesTheExactForm) {
  // The difference b - a is 0, so even a huge t adds nothing. A weighted sum would lose the small
  // values in rounding.
  ExpectExactly(Lerp(Vector2(1, 2), Vector2(1, 2), -1e7f), 1, 2);
  ExpectExactly(Lerp(Vector2(0, 0), Vector2(10, 20), 1.5f), 15, 30);
  EXPECT_EQ(Lerp(0.1f, 0.1f, 12345.0f), 0.1f);
  // (b - a) * t + a in float, not (1 - t) * a + t * b.
  float a = 0.1f, b = 0.7f, t = 0.3f;
  EXPECT_EQ(Lerp(a, b, t), (b - a) * t + a);
  ExpectExactly(LerpWeighted(Vector2(0, 0), Vector2(10, 20), 0.5f), 5, 10);
}

TEST(Vector2, SmoothLerpClampsAndEases) {
  Vector2 a(0, 0), b(10, -4);
  // t is clamped to 1, and the easing gives 1 * (3 - 2) = 1, the end point itself.
  EXPECT_EQ(SmoothLerp(a, b, 2), b);
  EXPECT_EQ(SmoothLerp(a, b, -1), a);
  // The easing leaves the middle in place: 0.25 * (3 - 1) = 0.5.
  ExpectExactly(SmoothLerp(a, b, 0.5f), 5, -2);
}

TEST(Vector2, Curves) {
  Vector2 p0(0, 0), m0(1, 0), p1(2, 2), m1(0, 1);
  EXPECT_EQ(Hermite(p0, m0, p1, m1, 0), p0);
  // At t = 1 the weights of p0, m0 and m1 are 0 and that of p1 is 1, so the tangents have no
  // influence at the ends.
  EXPECT_EQ(Hermite(p0, m0, p1, m1, 1), p1);
  Vector2 q0(-1, 0), q1(0, 0), q2(1, 1), q3(2, 1);
  EXPECT_EQ(CatmullRom(q0, q1, q2, q3, 0), q1);
  // At t = 1 the terms of q0, q1 and q3 cancel and leave 2 * q2, which the final factor 0.5
  // halves.
  EXPECT_EQ(CatmullRom(q0, q1, q2, q3, 1), q2);
}

TEST(Vector2, AngleBetween) {
  EXPECT_FLOAT_EQ(Vector2(1, 0).AngleBetween(Vector2(0, 1)), kHalfPi);
  EXPECT_EQ(Vector2(0, 0).AngleBetween(Vector2(0, 1)), 0);
  // Opposite vectors give a cosine of -1, which AngleBetween answers with 0 and not pi. Callers
  // cannot tell the two directions apart by this angle.
  EXPECT_EQ(Vector2(1, 0).AngleBetween(Vector2(-1, 0)), 0);
  EXPECT_EQ(Vector2(2, 0).AngleBetween(Vector2(5, 0)), 0);
}

TEST(Vector2, TurnsAreClockwiseOnScreen) {
  Vector2 v(1, 0);
  v.Perpendicular();
  ExpectExactly(v, 0, 1);
  v.Perpendicular();
  ExpectExactly(v, -1, 0);

  Vector2 r = Rotate(Vector2(1, 0), kHalfPi);
  EXPECT_NEAR(r.x, 0, 1e-6);
  EXPECT_FLOAT_EQ(r.y, 1);
  // The offset from the pivot, (1, 0), turns to (0, 1), which added to (1, 1) gives (1, 2).
  Vector2 around = RotateAround(Vector2(1, 1), Vector2(2, 1), kHalfPi);
  EXPECT_NEAR(around.x, 1, 1e-6);
  EXPECT_FLOAT_EQ(around.y, 2);
}

TEST(Vector2, SinCosGivesExactlySinAndCos) {
  // Angles of every size and sign, spread over the float range.
  for (uint32_t bits = 0; bits < 0x7f800000u; bits += 0x00012345u) {
    float x;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&x, &bits, sizeof x);
    for (float angle : {x, -x}) {
      float s = 0, c = 0;
      SinCos(angle, s, c);
      ASSERT_EQ(s, Sin(angle)) << angle;
      ASSERT_EQ(c, Cos(angle)) << angle;
    }
  }
}

TEST(Vector2, SinCosGivesTheSameBitsAsSinAndCosDensely) {
  // Every 61st float of both signs where SinCos takes its own series
  // (2^-20 to 2^16), and around the multiples of pi/2 near which it leaves
  // the work to the library; an offline run over every float of that range
  // found no difference either.
  auto expectSame = [](float angle) {
    // Comparing bytes also tells -0 from 0 and lets identical NaNs match, neither of which ==
    // does.
    float s = 0, c = 0;
    SinCos(angle, s, c);
    const float sin = Sin(angle);
    const float cos = Cos(angle);
    return std::memcmp(&s, &sin, sizeof s) == 0 && std::memcmp(&c, &cos, sizeof c) == 0;
  };
  // One power of two beyond each end of the series' range, so both changeovers to the library are
  // crossed.
  float low = 0x1p-21f;
  float high = 0x1p17f;
  uint32_t lowBits = 0;
  uint32_t highBits = 0;
  std::memcpy(&lowBits, &low, sizeof low);
  std::memcpy(&highBits, &high, sizeof high);
  // Positive floats sort like their bit patterns, so counting up the bits walks up the values,
  // some 5 million of them. The odd step keeps the low mantissa bits varying.
  for (uint32_t bits = lowBits; bits <= highBits; bits += 61u) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      const uint32_t signedBits = bits | sign;
      float angle;
      std::memcpy(&angle, &signedBits, sizeof angle);
      ASSERT_TRUE(expectSame(angle)) << angle;
    }
  }
  for (int k = -100; k <= 100; ++k) {
    float angle = static_cast<float>(k * 1.5707963267948966);
    for (int step = 0; step < 64; ++step) {
      ASSERT_TRUE(expectSame(angle)) << angle;
      // Moves one float upwards. Near pi/2 the 64 steps cover about 2^-17, inside the band of
      // 2^-16 where the remainder is left to the library.
      angle = std::nextafter(angle, 1e9f);
    }
  }
  for (float angle : {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN()}) {
    float s = 0, c = 0;
    SinCos(angle, s, c);
    const float sin = Sin(angle);
    const float cos = Cos(angle);
    EXPECT_EQ(std::memcmp(&s, &sin, sizeof s), 0) << angle;
    EXPECT_EQ(std::memcmp(&c, &cos, sizeof c), 0) << angle;
  }
}

TEST(Vector2, ComponentHelpers) {
  // The dot product is -1, so v - n * -2 = (1, -1) + (0, 2) = (1, 1).
  ExpectExactly(Reflect(Vector2(1, -1), Vector2(0, 1)), 1, 1);
  ExpectExactly(Min(Vector2(1, 5), Vector2(3, 2)), 1, 2);
  ExpectExactly(Max(Vector2(1, 5), Vector2(3, 2)), 3, 5);
  ExpectExactly(Clamp(Vector2(-2, 7), 0, 5), 0, 5);
  // Each axis has its own bounds here: x is held to [-1, 1] and y to [0, 6].
  ExpectExactly(Clamp(Vector2(-2, 7), Vector2(-1, 0), Vector2(1, 6)), -1, 6);
  ExpectExactly(Negated(Vector2(1, -2)), -1, 2);
  EXPECT_EQ(Min(1.0f, 2.0f), 1);
  EXPECT_EQ(Max(1.0f, 2.0f), 2);
  EXPECT_EQ(Clamp(3.0f, 0.0f, 2.0f), 2);
}

}  // namespace
