// The banks' graph curves: the ten interpolation shapes of a segment, the
// value scalings, and evaluation of a curve of points at a position.
//
// A curve is a run of points in ascending x; the segment from one point to the
// next follows the shape stored in its first point. Before the first point a
// curve holds the first point's y, past the last point the last point's y.
// Evaluation is pure and allocation-free; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace hv::audio {

// Interpolation shapes, numbered as the banks store them. The shaped value is
// the fraction of the way from a segment's start value to its end value at
// the position t (0 to 1) inside the segment.
enum class CurveShape : std::uint32_t {
  CubicOut = 0,  // 1 - (1 - t)^3
  SineOut = 1,   // sin(t pi/2)
  QuadOut = 2,   // (3 - t) t / 2
  InverseS = 3,  // sin(pi t) / 2 up to t = 0.5, then 1 - sin(pi t) / 2
  Linear = 4,    // t; also every number above 9
  SCurve = 5,    // (1 - cos(pi t)) / 2
  QuadIn = 6,    // (1 + t) t / 2
  SineIn = 7,    // 1 - cos(t pi/2)
  CubicIn = 8,   // t^3
  Hold = 9,      // 0 until t reaches 1
};

// One point of a curve; `interpolation` is the shape (a CurveShape number) of
// the segment that starts here (4 = linear, the default of a point not read
// from a file).
struct GraphPoint {
  float x = 0.0f;
  float y = 0.0f;
  std::uint32_t interpolation = 4;
};

// The shaped value of `shape` at t, with t clamped to 0..1 first. Unknown
// shape numbers interpolate linearly. A NaN t gives NaN.
float ApplyCurveShape(std::uint32_t shape, float t);

// A curve value in the unit its scaling asks for:
//   2  a figure of -1..1 as decibels: -20 log10(1 - |y|) with the sign of y,
//      +-96.3 where that would pass about 96 dB (and for |y| >= 1);
//   4  decibels as a linear gain, 10^(y / 20);
//   any other scaling: y unchanged.
float ScaleCurveValue(std::uint8_t scaling, float y);

// A view of one curve of the banks (game-parameter bindings, attenuation and
// environment curves hold their scaling and points side by side); it does not
// own the points, which must outlive it.
struct Curve {
  std::uint8_t scaling = 0;
  std::span<const GraphPoint> points;

  // The curve's value at x: 0 without points, the first point's y at or before
  // it, the last point's y at or past it, else the shaped value of the segment
  // that holds x (a Hold segment keeps its start value until its end).
  float Evaluate(float x) const;
  // ScaleCurveValue(scaling, Evaluate(x)).
  float EvaluateScaled(float x) const;
};

}  // namespace hv::audio
