// The parameter block of a rumble motion generator (the Fx object a motion
// node's source names): a fixed duration and one constant curve per motor.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::test::audio {

// Gains 1, `seconds` long, curve mode, and per level of `curveLevels` a
// one-point curve holding that level.
std::vector<std::uint8_t> MotionBlock(float seconds, const std::vector<float>& curveLevels);

}  // namespace hv::test::audio
