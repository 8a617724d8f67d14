// Vector2: the 2-D point or direction of the run-time, in single precision.
//
// Screen and character coordinates grow to the right (x) and downwards (y),
// so a positive angle turns a vector clockwise on screen, the same sense as
// SDL's rotated drawing. All angles are in radians.
#pragma once

namespace kivmotion {

struct Vector2 {
  float x;
  float y;

  Vector2() : x(0.0f), y(0.0f) {}
  explicit Vector2(float s) : x(s), y(s) {}
  Vector2(float x, float y) : x(x), y(y) {}

  Vector2 operator+(const Vector2& b) const { return Vector2(x + b.x, y + b.y); }
  Vector2 operator-(const Vector2& b) const { return Vector2(x - b.x, y - b.y); }
  Vector2 operator*(float s) const { return Vector2(x * s, y * s); }
  // No check for s == 0.
  Vector2 operator/(float s) const { return Vector2(x / s, y / s); }
  Vector2 operator-() const { return Vector2(-x, -y); }

  Vector2& operator+=(const Vector2& b) {
    x += b.x;
    y += b.y;
    return *this;
  }
  Vector2& operator-=(const Vector2& b) {
    x -= b.x;
    y -= b.y;
    return *this;
  }
  Vector2& operator*=(float s) {
    x *= s;
    y *= s;
    return *this;
  }
  Vector2& operator/=(float s) {
    x /= s;
    y /= s;
    return *this;
  }

  // Exact comparison; a NaN component makes == false and != true.
  bool operator==(const Vector2& b) const { return x == b.x && y == b.y; }
  bool operator!=(const Vector2& b) const { return x != b.x || y != b.y; }

  float Dot(const Vector2& b) const { return x * b.x + y * b.y; }
  float Length() const;
  // Scales to unit length in place. A vector shorter than 1e-7 becomes
  // Vector2UnitY when y > x, otherwise Vector2UnitX.
  void Normalize();
  // A quarter turn in place: (x, y) becomes (-y, x).
  void Perpendicular();
  // Unsigned angle to b in radians; 0 for a zero vector and for vectors that
  // point exactly the same or exactly opposite ways.
  float AngleBetween(const Vector2& b) const;
};

extern const Vector2 Vector2One;    // (1, 1)
extern const Vector2 Vector2UnitX;  // (1, 0)
extern const Vector2 Vector2UnitY;  // (0, 1)
extern const Vector2 Vector2Zero;   // (0, 0)

// ---------------------------------------------------------------------------
// Float helpers.
// ---------------------------------------------------------------------------
// (b - a) * t + a, t not clamped: equal end values give that value exactly
// for every finite t.
inline float Lerp(float a, float b, float t) { return (b - a) * t + a; }
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Clamp(float x, float lo, float hi) { return Max(lo, Min(hi, x)); }

// ---------------------------------------------------------------------------
// Vector helpers; the arguments are never changed.
// ---------------------------------------------------------------------------
float Dot(const Vector2& a, const Vector2& b);
float Distance(const Vector2& a, const Vector2& b);
Vector2 Normalized(Vector2 v);
// Per component (b - a) * t + a; t not clamped, so it extrapolates outside [0, 1].
inline Vector2 Lerp(const Vector2& a, const Vector2& b, float t) {
  return Vector2((b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y);
}
// Per component (1 - t) * a + t * b; t not clamped.
Vector2 LerpWeighted(const Vector2& a, const Vector2& b, float t);
// t clamped to [0, 1], eased with t * t * (3 - 2 * t).
Vector2 SmoothLerp(const Vector2& a, const Vector2& b, float t);
// Cubic Hermite curve through p0 (tangent m0) and p1 (tangent m1).
Vector2 Hermite(const Vector2& p0, const Vector2& m0, const Vector2& p1, const Vector2& m1,
                float t);
// Uniform Catmull-Rom point between p1 and p2.
Vector2 CatmullRom(const Vector2& p0, const Vector2& p1, const Vector2& p2, const Vector2& p3,
                   float t);
// Turns v by angle radians (clockwise on a y-down screen).
Vector2 Rotate(const Vector2& v, float angle);
Vector2 RotateAround(const Vector2& pivot, const Vector2& p, float angle);
// Mirror of v on the line with unit normal n (n is not normalised here).
Vector2 Reflect(const Vector2& v, const Vector2& n);
Vector2 Min(const Vector2& a, const Vector2& b);
Vector2 Max(const Vector2& a, const Vector2& b);
Vector2 Clamp(const Vector2& v, float lo, float hi);
Vector2 Negated(const Vector2& v);
Vector2 Clamp(const Vector2& v, const Vector2& lo, const Vector2& hi);

}  // namespace kivmotion
