/*
 * Hands out seeds from the steady clock, or, after SetFixedSeed, from a sequence that starts over
 * with each such call.
 */
#include "game/scripts/random_seed.h"

#include <chrono>

namespace hv::game {

namespace {
bool fixed = false;
std::uint32_t seedValue = 0;
std::uint32_t drawCount = 0;
}  // namespace

void SetFixedSeed(std::uint32_t seed) {
  fixed = true;
  seedValue = seed;
  drawCount = 0;
}

std::uint64_t NextSeed() {
  if (!fixed) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  ++drawCount;
  // Unsigned arithmetic wraps, so equal seeds and draw counts give equal results.
  std::uint32_t x = seedValue - drawCount * 0x61C88647u;
  x ^= x << 13;
  x ^= x >> 7;
  return static_cast<std::uint32_t>((x << 5) ^ x);
}

}  // namespace hv::game
