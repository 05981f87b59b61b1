/*
 * Evaluates a curve in stages: find the segment around x, turn x into a fraction of it, shape that
 * fraction, blend the two end values, and, for the scaled form, convert the blended result. The
 * segment search takes the first point beyond x, so it relies on points in ascending x.
 */
#include "audio/media/curves.h"

#include <cmath>
#include <cstdlib>

namespace hv::audio {
namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

}  // namespace

float ApplyCurveShape(std::uint32_t shape, float t) {
  if (t > 1.0f) t = 1.0f;
  if (t < 0.0f) t = 0.0f;
  switch (static_cast<CurveShape>(shape)) {
    case CurveShape::CubicOut: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    case CurveShape::SineOut:
      return std::sin(t * kHalfPi);
    case CurveShape::QuadOut:
      return (3.0f - t) * t / 2.0f;
    case CurveShape::InverseS:
      return t <= 0.5f ? std::sin(kPi * t) / 2.0f : 1.0f - std::sin(kPi * t) / 2.0f;
    case CurveShape::SCurve:
      return (1.0f - std::cos(kPi * t)) / 2.0f;
    case CurveShape::QuadIn:
      return (1.0f + t) * t / 2.0f;
    case CurveShape::SineIn:
      return 1.0f - std::cos(t * kHalfPi);
    case CurveShape::CubicIn:
      return t * t * t;
    case CurveShape::Hold:
      return t >= 1.0f ? 1.0f : 0.0f;
    case CurveShape::Linear:
    default:
      return t;
  }
}

float ScaleCurveValue(std::uint8_t scaling, float y) {
  if (scaling == 4) return std::pow(10.0f, y / 20.0f);
  if (scaling != 2) return y;
  // For y = 0.5, d is 0.5 and r about -6.02, so the result is +6.02 dB; y = -0.5 gives -6.02 dB.
  const float d = (y >= -1.0f && y <= 1.0f) ? 1.0f - std::fabs(y) : 0.0f;
  if (d > 1.5849e-5f) {
    const float r = 20.0f * std::log10(d);
    return y < 0.0f ? r : -r;
  }
  return y < 0.0f ? -96.3f : 96.3f;
}

float Curve::Evaluate(float x) const {
  if (points.empty()) return 0.0f;
  if (x <= points.front().x) return points.front().y;
  if (x >= points.back().x) return points.back().y;
  // The last point's x lies above x, so the search ends at the latest there;
  // only a NaN x finds no segment, and then holds the last value.
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Points equal to x are skipped, so of several points at one x the last one counts: with x
    // values 0, 5, 5, 9, position 5 starts from the third point.
    if (!(points[i].x > x)) continue;
    const GraphPoint& start = points[i - 1];
    const GraphPoint& end = points[i];
    if (start.interpolation == static_cast<std::uint32_t>(CurveShape::Hold)) return start.y;
    const float dx = end.x - start.x;
    const float t = dx > 0.0f ? (x - start.x) / dx : 1.0f;
    return ApplyCurveShape(start.interpolation, t) * (end.y - start.y) + start.y;
  }
  return points.back().y;
}

// Blending happens in stored units, before scaling: with scaling 4, halfway along a linear segment
// from 0 to -20 is -10 dB, a gain of about 0.316 and not 0.55.
float Curve::EvaluateScaled(float x) const { return ScaleCurveValue(scaling, Evaluate(x)); }

}  // namespace hv::audio
