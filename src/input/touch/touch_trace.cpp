/*
 * Compares each frame's feet and sticks with the values remembered from earlier calls and returns
 * text only for changes, leaving the output to the caller.
 */
#include "input/touch/touch_trace.h"

#include <cmath>

#include <fmt/format.h>

namespace hv {
namespace {
float Distance2(const std::array<float, 2>& a, const std::array<float, 2>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}
}  // namespace

std::vector<std::string> TouchTrace::Frame(std::uint64_t frame, const std::array<float, 3>& feet,
                                           const std::array<float, 2>& left, const std::array<float, 2>& right) {
  std::vector<std::string> lines;
  // The first call is a check too, measured from the origin. After a check at frame 100 the next
  // comes at 115 or later.
  if (!checked_ || frame >= checkFrame_ + 15) {
    const float moved = std::sqrt((feet[0] - feet_[0]) * (feet[0] - feet_[0]) +
                                  (feet[1] - feet_[1]) * (feet[1] - feet_[1]) +
                                  (feet[2] - feet_[2]) * (feet[2] - feet_[2]));
    if (moved > 0.001f)
      lines.push_back(fmt::format("touch: feet {:.3f} {:.3f} {:.3f} moved {:.3f}", feet[0], feet[1], feet[2], moved));
    checked_ = true;
    checkFrame_ = frame;
    feet_ = feet;
  }
  // The remembered sticks change only when a line is made, so slow drift adds up: from 0, a
  // reading of 0.03 is silent and 0.06 is reported.
  if (Distance2(left, left_) > 0.05f || Distance2(right, right_) > 0.05f) {
    lines.push_back(
        fmt::format("touch: game reads left {:.2f} {:.2f} right {:.2f} {:.2f}", left[0], left[1], right[0], right[1]));
    left_ = left;
    right_ = right;
  }
  return lines;
}

}  // namespace hv
