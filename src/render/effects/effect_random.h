// The random numbers of effects: a 32-bit xorshift generator (shifts 13, 7,
// 5) whose state every consumer keeps for itself, so that what one effect
// draws never depends on another effect. A zero state is treated as 1, so a
// step never yields 0.
#pragma once

#include <cstdint>

namespace hv::vfx {

// One step: the state is updated and the new state returned.
inline std::uint32_t Rand32(std::uint32_t& state) {
  std::uint32_t x = state == 0 ? 1u : state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 5;
  state = x;
  return x;
}

// One step scaled to [0, 1]: the step's value rounded to float, times 2^-32.
// Steps of 4294967168 and above round up to exactly 1.0.
inline float Rand01(std::uint32_t& state) {
  return static_cast<float>(Rand32(state)) * 2.3283064365386963e-10f;
}

// Start state of one random consumer of an instance whose random state is
// `instanceState` (sums wrap at 32 bits):
//  - gather type 1: seed value + instance state (equal seed values share a
//    sequence within an instance);
//  - gather type 2: the seed value, 1 for 0 (the same in every instance);
//  - other types: seed index + 2 x instance state.
inline std::uint32_t GatherSeed(std::uint32_t instanceState, std::uint32_t seedValue, std::uint32_t gatherType,
                                std::uint32_t seedIndex) {
  if (gatherType == 1) return seedValue + instanceState;
  if (gatherType == 2) return seedValue == 0 ? 1u : seedValue;
  return seedIndex + 2u * instanceState;
}

}  // namespace hv::vfx
