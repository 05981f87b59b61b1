/*
 * Checks the hash and the tiling noise functions the skin patterns are built from. Known hash
 * values come first, and the later tests lean on them: noise is compared with the hash at lattice
 * corners, layered noise with sums of plain noise, and cell edges with feature points rebuilt from
 * the hash. Tiling and value ranges are checked by sampling.
 */
#include "game/survival/armory/pattern_noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace hv::game::survival_armory {
namespace {

// 2 to the power 24. A float holds whole numbers up to this size exactly, and dividing by a power
// of two adds no rounding, so the hash values can be compared with EXPECT_EQ.
constexpr float kTwo24 = 16777216.0f;

TEST(PatternNoise, CellHashValues) {
  struct Case {
    std::uint32_t ix, iy, seed;
    float want;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, 0.0f},
      {1, 0, 0, 1339862.0f / kTwo24},
      {3, 7, 17, 200656.0f / kTwo24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellHash(c.ix, c.iy, c.seed), c.want) << c.ix << "," << c.iy << "," << c.seed;
  }
}

TEST(PatternNoise, CellHashStaysBelowOne) {
  float highest = 0.0f;
  for (std::uint32_t seed : {0u, 1u, 17u, 2246822519u, 0xFFFFFFFFu}) {
    for (std::uint32_t i = 0; i < 300; ++i) {
      for (std::uint32_t j = 0; j < 300; ++j) {
        const float h = CellHash(i * 7919u, 0xFFFFFFFFu - j * 104729u, seed);
        ASSERT_GE(h, 0.0f);
        // One must stay excluded. Turning a full 32-bit number into a float can round it up, and
        // the largest would then scale to exactly 1.
        ASSERT_LT(h, 1.0f);
        highest = std::max(highest, h);
      }
    }
  }
  EXPECT_GT(highest, 0.99f);  // the sweep reaches the top of the range
}

using Field = float (*)(float, float);

// The three tiling functions at a few periods and seeds.
const std::vector<std::pair<const char*, Field>>& Fields() {
  // The lambdas capture nothing, so they convert to plain function pointers. Period and seed are
  // fixed inside each one, which leaves x and y as the only arguments.
  static const std::vector<std::pair<const char*, Field>> fields = {
      {"TileNoise 4", [](float x, float y) { return TileNoise(x, y, 4, 17u); }},
      {"TileNoise 7", [](float x, float y) { return TileNoise(x, y, 7, 900u); }},
      {"TileFbm 4x3", [](float x, float y) { return TileFbm(x, y, 4, 3, 17u); }},
      {"TileFbm 3x4", [](float x, float y) { return TileFbm(x, y, 3, 4, 1234567u); }},
      {"TileCellEdge 8", [](float x, float y) { return TileCellEdge(x, y, 8, 17u); }},
      {"TileCellEdge 5", [](float x, float y) { return TileCellEdge(x, y, 5, 4000000000u); }},
  };
  return fields;
}

TEST(PatternNoise, EveryFieldTilesOverTheUnitSquare) {
  // Coordinates chosen exact in binary so that x + 1 and x - 1 lose nothing.
  const std::array<float, 6> points = {0.0f, 0.125f, 0.3125f, 0.5f, 0.6875f, 0.96875f};
  for (const auto& [name, field] : Fields()) {
    for (const float x : points) {
      for (const float y : points) {
        const float here = field(x, y);
        EXPECT_NEAR(field(x + 1.0f, y), here, 1e-5f) << name << " at " << x << "," << y;
        EXPECT_NEAR(field(x, y + 1.0f), here, 1e-5f) << name << " at " << x << "," << y;
        // Steps into negative coordinates, where rounding toward zero instead of down would pick
        // the wrong cell.
        EXPECT_NEAR(field(x - 1.0f, y - 1.0f), here, 1e-5f) << name << " at " << x << "," << y;
      }
    }
    EXPECT_NEAR(field(-0.25f, 0.4375f), field(0.75f, 0.4375f), 1e-5f) << name;
    EXPECT_NEAR(field(0.4375f, -0.25f), field(0.4375f, 0.75f), 1e-5f) << name;
  }
}

TEST(PatternNoise, TileNoiseAtALatticePointIsThatCornersHash) {
  struct Case {
    float x, y;
    int n;
    std::uint32_t seed;
    std::uint32_t ix, iy;  // the wrapped corner
  };
  // Multiplying by n gives the corner: 0.25 and 0.5 with n = 4 give (1, 2). Corners wrap, so -0.25
  // gives -1 and then 3, and 1.0 gives 4 and then 0.
  const std::vector<Case> cases = {
      {0.0f, 0.0f, 4, 17u, 0, 0},       {0.25f, 0.5f, 4, 17u, 1, 2},     {0.75f, 0.125f, 8, 99u, 6, 1},
      {1.0f, 1.0f, 4, 5u, 0, 0},        {-0.25f, 0.5f, 4, 17u, 3, 2},    {0.5f, 0.0625f, 16, 7u, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TileNoise(c.x, c.y, c.n, c.seed), CellHash(c.ix, c.iy, c.seed)) << c.x << "," << c.y << " n " << c.n;
  }
}

TEST(PatternNoise, TileFbmOctaves) {
  for (const float x : {0.1f, 0.37f, 0.9f}) {
    for (const float y : {0.05f, 0.6f}) {
      // With no octaves the total weight is zero as well, so the result must be a plain 0 and not
      // a division of zero by zero.
      EXPECT_EQ(TileFbm(x, y, 4, 0, 17u), 0.0f);
      EXPECT_EQ(TileFbm(x, y, 4, 1, 17u), TileNoise(x, y, 4, 17u));
      // Two octaves: the second has twice the period, seed + 97, half the weight.
      const float two = (0.5f * TileNoise(x, y, 4, 17u) + 0.25f * TileNoise(x, y, 8, 114u)) / 0.75f;
      EXPECT_NEAR(TileFbm(x, y, 4, 2, 17u), two, 1e-6f);
    }
  }
}

TEST(PatternNoise, ValuesStayInRange) {
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      const float x = (static_cast<float>(i) + 0.37f) / 64.0f, y = (static_cast<float>(j) + 0.81f) / 64.0f;
      const float noise = TileNoise(x, y, 5, 3u);
      const float fbm = TileFbm(x, y, 3, 5, 3u);
      ASSERT_GE(noise, 0.0f);
      ASSERT_LT(noise, 1.0f);
      ASSERT_GE(fbm, 0.0f);
      ASSERT_LT(fbm, 1.0f);
      ASSERT_GE(TileCellEdge(x, y, 7, 40u), 0.0f) << x << "," << y;
    }
  }
}

// The feature point of cell (gx, gy) as the cellular noise places it.
std::array<float, 2> Feature(int gx, int gy, int n, std::uint32_t seed) {
  // The remainder in C++ keeps the sign, so n is added before the second one: -1 with n = 6
  // becomes 5. Only the hash input is wrapped; the position keeps the original cell and stays
  // beside its neighbours.
  const auto wx = static_cast<std::uint32_t>(((gx % n) + n) % n);
  const auto wy = static_cast<std::uint32_t>(((gy % n) + n) % n);
  // Keeps the point between 0.15 and 0.85 of the cell. The second hash uses another seed so that x
  // and y vary separately.
  return {static_cast<float>(gx) + 0.15f + 0.7f * CellHash(wx, wy, seed),
          static_cast<float>(gy) + 0.15f + 0.7f * CellHash(wx, wy, seed + 53u)};
}

TEST(PatternNoise, TileCellEdgeIsZeroMidwayBetweenTheTwoNearestPoints) {
  constexpr int n = 6;
  int checked = 0;
  // Tries up to 39 seeds and stops after five usable ones, since many may have a third point too
  // close.
  for (std::uint32_t seed = 1; seed < 40 && checked < 5; ++seed) {
    // Midway between the points of cells (2, 3) and (3, 3), in lattice units.
    const auto p = Feature(2, 3, n, seed);
    const auto q = Feature(3, 3, n, seed);
    const float mx = 0.5f * (p[0] + q[0]), my = 0.5f * (p[1] + q[1]);
    // Keep the seed only when those two really are the nearest there.
    const float dp = std::hypot(mx - p[0], my - p[1]);
    bool nearest = true;
    const int cx = static_cast<int>(std::floor(mx)), cy = static_cast<int>(std::floor(my));
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int gx = cx + dx, gy = cy + dy;
        if ((gx == 2 || gx == 3) && gy == 3) continue;
        const auto f = Feature(gx, gy, n, seed);
        // The margin also drops near ties, where rounding could change which two points count as
        // nearest.
        if (std::hypot(mx - f[0], my - f[1]) <= dp + 1e-3f) nearest = false;
      }
    }
    if (!nearest) continue;
    ++checked;
    // Feature points are in lattice units, so they are divided by n to get back to the unit
    // square.
    EXPECT_NEAR(TileCellEdge(mx / n, my / n, n, seed), 0.0f, 2e-5f) << "seed " << seed;
    // Towards a feature point the value grows.
    EXPECT_GT(TileCellEdge(p[0] / n, p[1] / n, n, seed), 0.05f) << "seed " << seed;
  }
  // Keeps the test from passing when nearly all seeds were skipped.
  EXPECT_GE(checked, 3);
}

}  // namespace
}  // namespace hv::game::survival_armory
