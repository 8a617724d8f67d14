/*
 * Gives the 2D vector type its length, angle, interpolation, curve and rotation helpers, on top of
 * float wrappers around the standard maths functions. The wrappers compute in double and round the
 * result to float, and the vector code goes through them for its roots and trigonometry. Apart
 * from the in-place members Normalize and Perpendicular, the vector functions return new values
 * and leave their arguments unchanged.
 */
#include "kivmotion/math/Vector2.h"

#include <cmath>

namespace kivmotion {

const Vector2 Vector2One(1.0f, 1.0f);
const Vector2 Vector2UnitX(1.0f, 0.0f);
const Vector2 Vector2UnitY(0.0f, 1.0f);
const Vector2 Vector2Zero(0.0f, 0.0f);

float Sqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float Acos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
void SinCos(float x, float& s, float& c) {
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

float Abs(float x) { return static_cast<float>(std::fabs(static_cast<double>(x))); }

float Vector2::Length() const { return Sqrt(x * x + y * y); }

void Vector2::Normalize() {
  float len = Sqrt(x * x + y * y);
  // Too short to divide by reliably, so an axis is chosen instead and the result still has length
  // 1. The zero vector becomes Vector2UnitX, since y > x is false.
  if (len < 1e-7f) {
    *this = y > x ? Vector2UnitY : Vector2UnitX;
    return;
  }
  x /= len;
  y /= len;
}

// Quarter turn in the direction of a positive Rotate angle: (3, 4) becomes (-4, 3).
void Vector2::Perpendicular() {
  float oldX = x;
  x = -y;
  y = oldX;
}

float Vector2::AngleBetween(const Vector2& b) const {
  float m = Length() * b.Length();
  // A zero-length vector has no direction; leaving here avoids dividing by zero.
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
  // Flattens the curve at both ends: t = 0.25 gives 0.0625 * 2.5 = 0.15625.
  float f = t * t * (3.0f - 2.0f * t);
  return Lerp(a, b, f);
}

// The weights make the curve start at p0 and end at p1, with m0 and m1 as its tangents there. At t
// = 0.5 they are 0.5, 0.125, 0.5 and -0.125.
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

// Runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the tangents. The sum is twice the
// point, hence the final half.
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

// n must have unit length. For v (1, -1) and n (0, 1) the dot product is -1, giving (1, 1).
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
