#include "core/math/light_color.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hv {

Chromaticity PlanckianLocusXy(double t) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double x = t >= 4000.0 ? -3025846800.0 / t3 + 2107038.0 / t2 + 222.6347 / t + 0.24039
                               : -266123900.0 / t3 - 234358.0 / t2 + 877.6956 / t + 0.17991;
  const double x2 = x * x;
  const double x3 = x2 * x;
  double y;
  if (t >= 4000.0) {
    y = 3.081758 * x3 - 5.873387 * x2 + 3.7511299 * x - 0.37001482;
  } else if (t >= 2222.0) {
    y = -0.9549476 * x3 - 1.3741859 * x2 + 2.09137 * x - 0.16748866;
  } else {
    y = -1.1063814 * x3 - 1.3481102 * x2 + 2.1855583 * x - 0.20219684;
  }
  return {x, y};
}

Uv1960 XyToUv1960(Chromaticity c) {
  const double d = 12.0 * c.y - 2.0 * c.x + 3.0;
  return {4.0 * c.x / d, 6.0 * c.y / d};
}

Rgb& ColorFromTemperature(Rgb& out, float kelvin, float tint, float luminance, const Rgb& base) {
  // A NaN temperature (std::max would pass it on) counts as the neutral
  // 6500 K, a NaN or infinite tint as no tint and a NaN or infinite luminance
  // as no light, so a bad value from a stage file or a curve gives no NaN
  // colour. An infinite temperature needs nothing: the curve has a finite
  // limit there and -inf meets the 1000 K floor.
  if (std::isnan(kelvin)) kelvin = 6500.0f;
  if (!std::isfinite(tint)) tint = 0.0f;
  if (!std::isfinite(luminance)) luminance = 0.0f;
  const double t = std::max(static_cast<double>(kelvin), 1000.0);
  const Uv1960 a = XyToUv1960(PlanckianLocusXy(t));
  const Uv1960 b = XyToUv1960(PlanckianLocusXy(t + 1.0));
  double u = a.u;
  double v = a.v;
  const double length = std::hypot(b.u - a.u, b.v - a.v);
  if (length > 0.0) {
    u = a.u + tint * (b.v - a.v) / length;
    v = a.v + tint * (a.u - b.u) / length;
  }
  const double e = 2.0 * u - 8.0 * v + 4.0;
  const double x = 3.0 * u / e;
  const double y = 2.0 * v / e;
  const double Y = luminance;
  const double X = x * Y / y;
  const double Z = (1.0 - x - y) * Y / y;
  double r = 3.240479 * X - 1.53715 * Y - 0.498535 * Z;
  const double g = -0.969256 * X + 1.875991 * Y + 0.041556 * Z;
  double bl = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
  // These two factors make 6500 K without tint come out neutral.
  r *= 0.94354063;
  bl *= 0.95035714;
  out[0] = static_cast<float>(base[0] * r);
  out[1] = static_cast<float>(base[1] * g);
  out[2] = static_cast<float>(base[2] * bl);
  return out;
}

float SpotSolidAngle(float outerDegrees, float innerDegrees, float falloff) {
  const double co = std::cos(outerDegrees * std::numbers::pi / 360.0);
  const double ci = std::cos(innerDegrees * std::numbers::pi / 360.0);
  const double omega = 2.0 * std::numbers::pi * ((ci - co) / (falloff + 1.0) + 1.0 - ci);
  return static_cast<float>(std::max(omega, 0.0001));
}

float LightSizeSine(float size) { return std::sin(std::atan(size * 0.5f)); }

}  // namespace hv
