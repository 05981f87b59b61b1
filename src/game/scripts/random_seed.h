// The shared seeded random source of the game: with a fixed seed, a
// reproducible sequence; without one, the steady clock.
#pragma once

#include <cstdint>

namespace hv::game {

// Fixes the seed and restarts the draw count.
void SetFixedSeed(std::uint32_t seed);
// With a fixed seed s: the count n is incremented, x = s - n * 0x61C88647
// (32-bit wrap), x ^= x << 13, x ^= x >> 7, result (x << 5) ^ x. Without a
// fixed seed, the steady clock in nanoseconds. Main thread only.
std::uint64_t NextSeed();

}  // namespace hv::game
