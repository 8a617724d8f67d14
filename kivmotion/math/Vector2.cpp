#include "kivmotion/math/Vector2.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kivmotion/math/internal/FloatMath.h"

namespace kivmotion {

const Vector2 Vector2One(1.0f, 1.0f);
const Vector2 Vector2UnitX(1.0f, 0.0f);
const Vector2 Vector2UnitY(0.0f, 1.0f);
const Vector2 Vector2Zero(0.0f, 0.0f);

float Sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float Acos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
namespace {

// The C library's values, rounded to float.
void LibrarySinCos(float x, float& s, float& c) {
#if defined(__GLIBC__)
  // glibc's sincos shares the argument reduction of sin and cos and returns
  // exactly their values.
  double sd = 0.0;
  double cd = 0.0;
  ::sincos(static_cast<double>(x), &sd, &cd);
  s = static_cast<float>(sd);
  c = static_cast<float>(cd);
#else
  s = Sin(x);
  c = Cos(x);
#endif
}

// Rounding a double to float drops its 29 lowest mantissa bits. A value whose
// dropped bits lie this many double units or more from the halfway point
// rounds to the same float as any value that close to it.
constexpr uint64_t kDroppedBits = (uint64_t{1} << 29) - 1;
constexpr uint64_t kHalfway = uint64_t{1} << 28;
constexpr uint64_t kRoundingMargin = 256;

bool RoundsSafely(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const uint64_t dropped = bits & kDroppedBits;
  const uint64_t distance = dropped > kHalfway ? dropped - kHalfway : kHalfway - dropped;
  return distance >= kRoundingMargin;
}

}  // namespace

void SinCos(float x, float& s, float& c) {
  // A float argument reduced by the nearest multiple k of pi/2, in double:
  // pi/2 in two parts, the first of 33 bits so that k * part is exact for
  // every k up to 2^16 and x - k * part too. Then the two series of the
  // standard double kernels on |r| <= pi/4 (errors below 2^-58). Their
  // double results are a few units from the library's, so they round to the
  // same floats unless one lies within kRoundingMargin units of halfway
  // between two floats; such cases, arguments outside 2^-20 <= |x| <= 2^16,
  // NaN, and remainders so small that the reduction's error would count,
  // are left to the library.
  constexpr double kTwoOverPi = 6.36619772367581382433e-01;
  constexpr double kHalfPi1 = 1.57079632673412561417e+00;   // first 33 bits of pi/2
  constexpr double kHalfPi1t = 6.07710050650619224932e-11;  // pi/2 - kHalfPi1
  constexpr double kRoundToInteger = 6755399441055744.0;    // 1.5 * 2^52
  const double xd = static_cast<double>(x);
  const double magnitude = xd < 0.0 ? -xd : xd;
  if (!(magnitude >= 0x1p-20 && magnitude <= 0x1p16)) {
    LibrarySinCos(x, s, c);
    return;
  }
  const double k = (xd * kTwoOverPi + kRoundToInteger) - kRoundToInteger;
  const double r = (xd - k * kHalfPi1) - k * kHalfPi1t;
  if (k != 0.0 && (r < 0x1p-16 && r > -0x1p-16)) {
    LibrarySinCos(x, s, c);
    return;
  }
  // The series in Estrin's order: shorter chains of dependent operations.
  const double z = r * r;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double sinTail = (-1.66666666666666324348e-01 + z * 8.33333333332248946124e-03) +
                         z2 * (-1.98412698298579493134e-04 + z * 2.75573137070700676789e-06) +
                         z4 * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10);
  const double sinR = r + (z * r) * sinTail;
  const double cosTail = (4.16666666666666019037e-02 + z * -1.38888888888741095749e-03) +
                         z2 * (2.48015872894767294178e-05 + z * -2.75573143513906633035e-07) +
                         z4 * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11);
  const double cosR = 1.0 - (0.5 * z - z * (z * cosTail));
  double sd = 0.0;
  double cd = 0.0;
  switch (static_cast<int>(k) & 3) {
    case 0:
      sd = sinR;
      cd = cosR;
      break;
    case 1:
      sd = cosR;
      cd = -sinR;
      break;
    case 2:
      sd = -sinR;
      cd = -cosR;
      break;
    default:
      sd = -cosR;
      cd = sinR;
      break;
  }
  if (!RoundsSafely(sd) || !RoundsSafely(cd)) {
    LibrarySinCos(x, s, c);
    return;
  }
  s = static_cast<float>(sd);
  c = static_cast<float>(cd);
}

float Abs(float x) { return static_cast<float>(std::fabs(static_cast<double>(x))); }

float Vector2::Length() const { return Sqrt(x * x + y * y); }

void Vector2::Normalize() {
  float len = Sqrt(x * x + y * y);
  if (len < 1e-7f) {
    *this = y > x ? Vector2UnitY : Vector2UnitX;
    return;
  }
  x /= len;
  y /= len;
}

void Vector2::Perpendicular() {
  float oldX = x;
  x = -y;
  y = oldX;
}

float Vector2::AngleBetween(const Vector2& b) const {
  float m = Length() * b.Length();
  if (m <= 0.0f) {
    return 0.0f;
  }
  float c = Dot(b) / m;
  if (Abs(c) >= 1.0f) {
    return 0.0f;
  }
  return Acos(c);
}

float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }

float Distance(const Vector2& a, const Vector2& b) {
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  return Sqrt(dx * dx + dy * dy);
}

Vector2 Normalized(Vector2 v) {
  v.Normalize();
  return v;
}

Vector2 LerpWeighted(const Vector2& a, const Vector2& b, float t) {
  return Vector2((1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y);
}

Vector2 SmoothLerp(const Vector2& a, const Vector2& b, float t) {
  t = Clamp(t, 0.0f, 1.0f);
  float f = t * t * (3.0f - 2.0f * t);
  return Lerp(a, b, f);
}

Vector2 Hermite(const Vector2& p0, const Vector2& m0, const Vector2& p1, const Vector2& m1,
                float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
  float h10 = t3 - 2.0f * t2 + t;
  float h01 = -2.0f * t3 + 3.0f * t2;
  float h11 = t3 - t2;
  return p0 * h00 + m0 * h10 + p1 * h01 + m1 * h11;
}

Vector2 CatmullRom(const Vector2& p0, const Vector2& p1, const Vector2& p2, const Vector2& p3,
                   float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  Vector2 sum = p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 +
                (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3;
  return sum * 0.5f;
}

Vector2 Rotate(const Vector2& v, float angle) {
  float c = Cos(angle);
  float s = Sin(angle);
  return Vector2(v.x * c - v.y * s, v.x * s + v.y * c);
}

Vector2 RotateAround(const Vector2& pivot, const Vector2& p, float angle) {
  return pivot + Rotate(p - pivot, angle);
}

Vector2 Reflect(const Vector2& v, const Vector2& n) { return v - n * (2.0f * Dot(v, n)); }

Vector2 Min(const Vector2& a, const Vector2& b) { return Vector2(Min(a.x, b.x), Min(a.y, b.y)); }
Vector2 Max(const Vector2& a, const Vector2& b) { return Vector2(Max(a.x, b.x), Max(a.y, b.y)); }

Vector2 Clamp(const Vector2& v, float lo, float hi) {
  return Vector2(Clamp(v.x, lo, hi), Clamp(v.y, lo, hi));
}

Vector2 Negated(const Vector2& v) { return -v; }

Vector2 Clamp(const Vector2& v, const Vector2& lo, const Vector2& hi) {
  return Vector2(Clamp(v.x, lo.x, hi.x), Clamp(v.y, lo.y, hi.y));
}

}  // namespace kivmotion
