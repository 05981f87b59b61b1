// A piecewise-linear curve for envelopes and timed ramps: points sorted by x
// ascending, straight lines between them, 0 outside (0, last x).
#pragma once

#include <utility>
#include <vector>

namespace hv {

struct LinearCurve {
  std::vector<std::pair<float, float>> points;  // (x, y), x ascending; the owner fills it

  // 0 for x <= 0, no points, x at or past the last point, or x before the
  // first point; otherwise the line through the points around x. At a
  // point's x the segment that starts there gives its y.
  float Evaluate(float x) const;
};

}  // namespace hv
