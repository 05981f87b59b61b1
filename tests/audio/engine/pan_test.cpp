// Speaker panning: constant power for any angle, spread and channel count,
// the tangent law between two speakers, and the spread's points.
#include "audio/engine/pan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using hv::audio::ComputePanGains;
using hv::audio::PanPoint;

double Power(const float rows[7][7]) {
  double sum = 0.0;
  for (int r = 0; r < 7; ++r)
    for (int s = 0; s < 7; ++s) sum += static_cast<double>(rows[r][s]) * rows[r][s];
  return sum;
}

TEST(Pan, TotalPowerIsOneForAnyAngleSpreadAndCount) {
  for (std::uint32_t n = 1; n <= 7; ++n)
    for (const float spread : {0.0f, 10.0f, 33.0f, 50.0f, 77.0f, 100.0f})
      for (const float centre : {0.0f, 0.5f, 1.0f})
        for (float azimuth = -3.2f; azimuth <= 3.2f; azimuth += 0.37f) {
          float rows[7][7];
          ComputePanGains(azimuth, centre, spread, n, rows);
          ASSERT_NEAR(Power(rows), 1.0, 1e-4) << n << " " << spread << " " << centre << " " << azimuth;
        }
}

// A position the game made of NaN pans straight ahead; a spread past 100
// counts as 100.
TEST(Pan, OutOfRangeInputsStayPanned) {
  float rows[7][7];
  float ahead[7][7];
  ComputePanGains(std::nanf(""), 0.0f, 0.0f, 1, rows);
  ComputePanGains(0.0f, 0.0f, 0.0f, 1, ahead);
  EXPECT_EQ(rows[0][0], ahead[0][0]);
  EXPECT_EQ(rows[0][1], ahead[0][1]);
  float wide[7][7];
  float full[7][7];
  ComputePanGains(0.4f, 0.0f, 1e9f, 3, wide);
  ComputePanGains(0.4f, 0.0f, 100.0f, 3, full);
  for (int r = 0; r < 7; ++r)
    for (int s = 0; s < 7; ++s) EXPECT_EQ(wide[r][s], full[r][s]);
}

TEST(Pan, ANegativeSpreadPansNothing) {
  float rows[7][7];
  ComputePanGains(0.3f, 0.0f, -200.0f, 2, rows);
  EXPECT_EQ(Power(rows), 0.0);
}

// Between the front pair (+-43 units about the middle) the amplitudes follow
// the tangent law: (own - other) / (own + other) = tan(phi) / tan(c).
TEST(Pan, OnePointBetweenTwoSpeakersFollowsTheTangentLaw) {
  constexpr double kUnit = 2.0 * std::numbers::pi / 512.0;
  for (int e = 0; e <= 43; e += 5) {
    float gains[7] = {};
    PanPoint(0.0f, e, gains);  // towards the left: front left is its own side
    const double own = std::sqrt(gains[0]);
    const double other = std::sqrt(gains[1]);
    EXPECT_NEAR(gains[0] + gains[1], 1.0, 1e-6) << e;
    EXPECT_NEAR((own - other) / (own + other), std::tan(e * kUnit) / std::tan(43 * kUnit), 1e-5) << e;
  }
  // Side left alone at 142 units, back pair centred behind at 256.
  float side[7] = {};
  PanPoint(0.0f, 142, side);
  EXPECT_NEAR(side[5], 1.0f, 1e-6f);
  float behind[7] = {};
  PanPoint(0.0f, 256, behind);
  EXPECT_NEAR(behind[3], 0.5f, 1e-6f);
  EXPECT_NEAR(behind[4], 0.5f, 1e-6f);
}

// Spread 100 on one channel: seven points, 512 / 7 units apart, around the
// whole circle; every speaker but the centre (centre fraction 0) gets some,
// left and right mirror each other.
TEST(Pan, FullSpreadUsesSevenPointsAroundTheCircle) {
  float rows[7][7];
  ComputePanGains(0.0f, 0.0f, 100.0f, 1, rows);
  float expected[7] = {};
  const float o = 512.0f / 7.0f;
  // h = 6 (even), so the points start at 3 o to the left of straight ahead.
  for (int k = 0; k < 7; ++k) PanPoint(0.0f, static_cast<int>(std::trunc(3.0f * o + 512.0f - k * o + 0.5f)), expected);
  for (int s = 0; s < 7; ++s) {
    EXPECT_NEAR(rows[0][s], std::sqrt(expected[s] / 7.0f), 1e-6f) << s;
    if (s != 2) {
      EXPECT_GT(rows[0][s], 0.0f) << s;
    }
  }
  EXPECT_NEAR(rows[0][0], rows[0][1], 1e-6f);
  EXPECT_NEAR(rows[0][3], rows[0][4], 1e-6f);
}

}  // namespace
