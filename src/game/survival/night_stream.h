// The night's random stream step, inline for the loops that draw many
// values in a row (a hit's blood) from a copy of the stream's state.
#pragma once

#include <cstdint>

namespace hv::game {

// One step of the night's random streams: state x 1664525 + 1013904223, the
// value (state >> 8) / 2^24, in [0, 1).
inline float StreamDraw(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
}

}  // namespace hv::game
