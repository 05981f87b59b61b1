// The HV_DEBUG_TOUCH trace of what the game makes of touch input: where the
// player's feet went and what the frame input's sticks read. Pure; main
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hv {

class TouchTrace {
 public:
  // The lines of frame `frame`:
  // - at most every 15 frames a check of the feet: "touch: feet {:.3f}
  //   {:.3f} {:.3f} moved {:.3f}" when they moved more than 0.001 since the
  //   last check (each check remembers the position and the frame);
  // - "touch: game reads left {:.2f} {:.2f} right {:.2f} {:.2f}" when either
  //   stick moved more than 0.05 from the values of the last such line.
  std::vector<std::string> Frame(std::uint64_t frame, const std::array<float, 3>& feet,
                                 const std::array<float, 2>& left, const std::array<float, 2>& right);

 private:
  bool checked_ = false;
  std::uint64_t checkFrame_ = 0;
  std::array<float, 3> feet_{};
  std::array<float, 2> left_{}, right_{};
};

}  // namespace hv
