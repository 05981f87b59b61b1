// The generated textures' noise and random streams against values worked
// out by hand (Python integers modulo 2^32) from their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "game/survival/models/texture_noise.h"

namespace hv::game::survival_materials {
namespace {

// The mix is kept as an integer below 2^24, which a float holds exactly, so the test can repeat
// the division and compare without a tolerance.
struct HashCase {
  int ix, iy, seed;
  std::uint32_t mixed;  // the 24-bit mix before the division
};

TEST(TextureNoise, LatticeHashIsTheMixOverTwoToTheTwentyFourMinusOne) {
  constexpr HashCase kCases[] = {
      {0, 0, 0, 0},           {1, 0, 0, 1339862},     {0, 1, 0, 11379749},
      {0, 0, 1, 13842010},    {-1, -1, 7, 1007191},   {5, 3, 77, 8216677},
      {123456, -654321, 11, 11389096},
  };
  for (const HashCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.ix << "," << c.iy << "," << c.seed);
    EXPECT_EQ(LatticeHash(c.ix, c.iy, c.seed), static_cast<float>(c.mixed) / 16777215.0f);
  }
  EXPECT_EQ(LatticeHash(0, 0, 0), 0.0f);
}

TEST(TextureNoise, HashNoiseAndFbmStayInTheUnitRange) {
  // Each starts at the far end of the range, so the first samples replace them.
  float lowest = 1.0f;
  float highest = 0.0f;
  for (int i = -200; i < 200; ++i) {
    for (int j = -50; j < 50; ++j) {
      // The large strides reach far-off and negative lattice points, yet the products stay within
      // a few million and cannot overflow an int.
      const float h = LatticeHash(i * 7919, j * 104729, i + j);
      ASSERT_GE(h, 0.0f);
      ASSERT_LE(h, 1.0f);
      const float x = static_cast<float>(i) * 0.173f;
      const float y = static_cast<float>(j) * 0.291f;
      const float n = ValueNoise(x, y, j);
      ASSERT_GE(n, 0.0f);
      ASSERT_LE(n, 1.0f);
      const float f = Fbm(x, y, i);
      ASSERT_GE(f, 0.0f) << x << "," << y;
      ASSERT_LE(f, 1.0f) << x << "," << y;
      lowest = std::min(lowest, f);
      highest = std::max(highest, f);
    }
  }
  // Not a constant: the octaves spread over most of the range.
  EXPECT_LT(lowest, 0.25f);
  // A constant 0.5 would pass all the range checks above; these two bounds rule it out.
  EXPECT_GT(highest, 0.75f);
}

TEST(TextureNoise, ValueNoiseAtLatticePointsIsTheHashAndBlendsBetweenThem) {
  for (int x = -3; x <= 3; ++x) {
    for (int y = -3; y <= 3; ++y) {
      // At whole coordinates the fraction is zero, so the result is one hash, exactly. The
      // negative values check that the cell is found by rounding down, not toward zero.
      EXPECT_EQ(ValueNoise(static_cast<float>(x), static_cast<float>(y), 9), LatticeHash(x, y, 9)) << x << "," << y;
    }
  }
  // Half way along x between (2, 5) and (3, 5): smoothstep(0.5) = 0.5.
  EXPECT_FLOAT_EQ(ValueNoise(2.5f, 5.0f, 4), 0.5f * (LatticeHash(2, 5, 4) + LatticeHash(3, 5, 4)));
  // A quarter along y: weight 0.15625 on the upper row.
  const float s = 0.25f * 0.25f * (3.0f - 0.5f);
  // The weight is t * t * (3 - 2t) at t = 0.25: 0.0625 * 2.5 = 0.15625.
  EXPECT_FLOAT_EQ(ValueNoise(-1.0f, 0.25f, 4), (1.0f - s) * LatticeHash(-1, 0, 4) + s * LatticeHash(-1, 1, 4));
}

TEST(TextureNoise, FbmSumsFourOctavesWithTheirOwnSeeds) {
  const float x = 0.37f;
  const float y = -1.9f;
  float expected = 0.0f;
  float scale = 1.0f;
  const float weights[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
  for (int i = 0; i < 4; ++i) {
    // The octaves use seeds 12, 113, 214 and 315 at scales 1, 2.03, 4.1209 and about 8.365.
    expected += weights[i] * ValueNoise(x * scale, y * scale, 12 + 101 * i);
    scale *= 2.03f;
  }
  // The weights add up to 0.9375, so the division brings the sum back to the unit range. The
  // tolerance allows for another order of rounding.
  EXPECT_NEAR(Fbm(x, y, 12), expected / 0.9375f, 1e-6f);
}

// All three results start from the same state; they are not chained.
struct StepCase {
  std::uint32_t state, a, b, c;
};

TEST(TextureNoise, TheThreeStepsAreTheirLinearCongruentialConstants) {
  constexpr StepCase kCases[] = {
      {0u, 1013904223u, 1196435762u, 3519870697u},
      {1u, 1015568748u, 1586005467u, 2165703038u},
      {356761u, 2146020900u, 3627230003u, 118034166u},
      {725076u, 1035222947u, 1725702310u, 1523892173u},
      {0xFFFFFFFFu, 1012239698u, 806866057u, 579071060u},
  };
  for (const StepCase& c : kCases) {
    SCOPED_TRACE(c.state);
    // State 0 shows the added constant and state 1 less state 0 the multiplier: for StepA
    // 1015568748 - 1013904223 = 1664525. From state 0, StepB lands where two StepA calls do, and
    // StepC where three do.
    EXPECT_EQ(StepA(c.state), c.a);
    EXPECT_EQ(StepB(c.state), c.b);
    EXPECT_EQ(StepC(c.state), c.c);
  }
  EXPECT_EQ(Unit(0u), 0.0f);
  EXPECT_EQ(Unit(0x80000000u), 0.5f);
  // The top 24 bits over 2^24 stay below 1 even at the largest state; converting all 32 bits to
  // float would round up to 1.
  EXPECT_LT(Unit(0xFFFFFFFFu), 1.0f);
  EXPECT_EQ(Unit(0x000000FFu), 0.0f);  // the low 8 bits are dropped
}

}  // namespace
}  // namespace hv::game::survival_materials
