// The run-time's single-precision mathematics: what the pose and the fill
// compute with, kept out of the public headers because the names are too
// common to put in front of a game. The mathematical functions widen their
// argument to double, apply the C library's double function and round the
// result to float.
#pragma once

namespace kivmotion {

float Sqrt(float x);
float Sin(float x);
float Cos(float x);
float Acos(float x);
float Abs(float x);
// Sin(x) and Cos(x) together, bit for bit the same values. For 2^-20 <= |x|
// <= 2^16 it takes its own double series and keeps their values wherever
// they are sure to round to the library's floats (all but a few arguments in a
// million); elsewhere it asks the library.
void SinCos(float x, float& s, float& c);

// True when the value truncates to an int with defined behaviour: not NaN and
// strictly inside int's range (infinities and values from 2^31 on fail).
inline bool ConvertsToInt(float v) { return v > -2147483648.0f && v < 2147483648.0f; }

}  // namespace kivmotion
