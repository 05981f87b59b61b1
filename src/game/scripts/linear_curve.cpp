/*
 * Binary-searches the sorted points for the segment around x and interpolates linearly along it.
 */
#include "game/scripts/linear_curve.h"

#include <algorithm>

namespace hv {

float LinearCurve::Evaluate(float x) const {
  // Written as a negated comparison so that a NaN x also gives 0.
  if (!(x > 0.0f) || points.empty() || x >= points.back().first) return 0.0f;
  const auto next = std::upper_bound(points.begin(), points.end(), x,
                                     [](float value, const std::pair<float, float>& p) { return value < p.first; });
  if (next == points.begin()) return 0.0f;
  const auto& [x0, y0] = *(next - 1);
  const auto& [x1, y1] = *next;
  if (x1 - x0 <= 1e-6f) return y1;
  // Points (0, 0) and (2, 10) give 2.5 at x = 0.5.
  return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

}  // namespace hv
