// Small number steps of the night's hot loops, inline so that those loops
// make no calls for them: the random streams' step (the rules' streams take
// it, and the loops that draw many values in a row, a hit's blood, take it on
// a copy of a stream's state), and the flat distance of the melee's reach
// test.
#pragma once

#include <cmath>
#include <cstdint>

namespace hv::game {

// One step of the night's random streams: state x 1664525 + 1013904223, the
// value (state >> 8) / 2^24, in [0, 1).
inline float StreamDraw(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
}

// std::hypot(x, z) without the library call: for finite values the double
// sum of squares rounded once to float is the library's own answer; the
// rest (infinities, NaN) go to the library.
inline float FlatDistance(float x, float z) {
  const auto d = static_cast<float>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(z) * z));
  return std::isfinite(d) ? d : std::hypot(x, z);
}

}  // namespace hv::game
