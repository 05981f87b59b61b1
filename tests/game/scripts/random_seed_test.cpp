/*
 * Checks the seed sequence against a separate calculation, its restart after SetFixedSeed, and
 * that SharedSeeds draws from the same source.
 */
#include "game/scripts/random_seed.h"

#include <gtest/gtest.h>

namespace hv::game {
namespace {

// Computes the n-th draw directly. The subtraction wraps modulo 2^32: seed 1 starts mixing from
// 0x9E3779BA for n = 1 and 0x3C6EF373 for n = 2.
std::uint32_t Expected(std::uint32_t seed, std::uint32_t n) {
  std::uint32_t x = seed - n * 0x61C88647u;
  x ^= x << 13;
  x ^= x >> 7;
  return (x << 5) ^ x;
}

TEST(RandomSeedTest, FixedSeedGivesTheSameSequenceAndRestarts) {
  SetFixedSeed(1);
  const std::uint64_t a = NextSeed();
  const std::uint64_t b = NextSeed();
  EXPECT_EQ(a, Expected(1, 1));
  EXPECT_EQ(b, Expected(1, 2));
  SetFixedSeed(1);
  EXPECT_EQ(NextSeed(), a);
  EXPECT_EQ(NextSeed(), b);
}

}  // namespace
}  // namespace hv::game

#include "game/scripts/shared_seeds.h"

namespace hv::game {
namespace {

TEST(RandomSeedTest, UiGraphSeedsDrawFromTheSharedSource) {
  SharedSeeds seeds;
  ui::UiGraphSeeds& ui = seeds;
  SetFixedSeed(9);
  const std::uint64_t first = NextSeed();
  SetFixedSeed(9);
  EXPECT_EQ(ui.NextSeed(), first);
}

}  // namespace
}  // namespace hv::game
