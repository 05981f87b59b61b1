/*
 * Checks the light helpers against known values and limits: colour from temperature, tint and
 * luminance, the black-body curve beneath it, a spot's solid angle and the sine for a light's
 * size. The colour tests go through Color, which fills in neutral defaults so that each test
 * varies only what it is about. Exact comparison is used where a bad input must act just like a
 * good one, tolerances where the result is computed.
 */
#include "core/math/light_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace hv {
namespace {

const Rgb kWhite = {1.0f, 1.0f, 1.0f};

Rgb Color(float kelvin, float tint = 0.0f, float luminance = 1.0f, const Rgb& base = kWhite) {
  Rgb out{};
  return ColorFromTemperature(out, kelvin, tint, luminance, base);
}

TEST(LightColor, DaylightIsNeutral) {
  const Rgb c = Color(6500.0f);
  // Neutral means three equal channels, not channels of 1.
  for (float v : c) EXPECT_NEAR(v, 0.98377, 5e-5);
  // Luminance and base scale the result linearly.
  const Rgb d = Color(6500.0f, 0.0f, 3.0f, {0.5f, 1.0f, 2.0f});
  // Red is 3 * 0.5 * 0.98377, about 1.476, and blue 3 * 2 * 0.98377, about 5.903.
  EXPECT_NEAR(d[0], 3 * 0.5 * c[0], 1e-5);
  EXPECT_NEAR(d[2], 3 * 2.0 * c[2], 1e-5);
}

TEST(LightColor, CandleLightAndTheFloor) {
  const Rgb c = Color(1000.0f);
  EXPECT_NEAR(c[0], 2.705, 5e-3);
  EXPECT_NEAR(c[2], -0.029, 2e-3);  // out of gamut, passed on unclamped
  // Temperatures below 1000 are raised to 1000, so the result is equal to the bit and not merely
  // close.
  for (float below : {999.0f, 0.0f, -500.0f}) EXPECT_EQ(Color(below), c) << below;
}

TEST(LightColor, TintMovesAcrossTheLocus) {
  const Rgb green = Color(6500.0f, 0.01f);
  const Rgb magenta = Color(6500.0f, -0.01f);
  EXPECT_GT(green[1], green[0]);
  EXPECT_GT(green[1], green[2]);
  EXPECT_LT(magenta[1], magenta[0]);
  EXPECT_LT(magenta[1], magenta[2]);
}

TEST(LightColor, NonFiniteInputsGiveFiniteChannels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Rgb black = {0.0f, 0.0f, 0.0f};
  const struct {
    float kelvin, tint, luminance;
    // Only NaN falls back to 6500; minus infinity meets the 1000 floor like any low value.
    // Luminance decides last, so the row of three NaNs is black and not daylight.
    std::optional<Rgb> expected;  // none: the channels need only be finite
  } cases[] = {
      {nan, 0.0f, 1.0f, Color(6500.0f)},  // a bad temperature is neutral daylight
      {inf, 0.0f, 1.0f, std::nullopt},    // the curve's limit
      {-inf, 0.0f, 1.0f, Color(1000.0f)},
      {3000.0f, nan, 1.0f, Color(3000.0f)},  // a bad tint is no tint
      {3000.0f, inf, 1.0f, Color(3000.0f)},
      {3000.0f, -inf, 1.0f, Color(3000.0f)},
      {3000.0f, 0.0f, nan, black},  // a bad luminance is no light
      {3000.0f, 0.0f, inf, black},
      {nan, nan, nan, black},
  };
  for (const auto& c : cases) {
    const Rgb got = Color(c.kelvin, c.tint, c.luminance);
    for (float v : got) EXPECT_TRUE(std::isfinite(v)) << c.kelvin << " " << c.tint << " " << c.luminance;
    if (c.expected) {
      EXPECT_EQ(got, *c.expected) << c.kelvin << " " << c.tint << " " << c.luminance;
    }
  }
  // The infinite-temperature limit is a bluish white.
  const Rgb hot = Color(inf);
  EXPECT_GT(hot[2], hot[0]);
}

TEST(LightColor, LocusAgainstPublishedChromaticities) {
  // CIE 1931 chromaticities of the Planckian locus (tabulated values).
  const struct {
    double kelvin, x, y;
  } cases[] = {{2856, 0.4476, 0.4074}, {4000, 0.3805, 0.3768}, {6500, 0.3135, 0.3237}, {10000, 0.2807, 0.2884}};
  for (const auto& c : cases) {
    const Chromaticity xy = PlanckianLocusXy(c.kelvin);
    EXPECT_NEAR(xy.x, c.x, 1.5e-3) << c.kelvin;
    EXPECT_NEAR(xy.y, c.y, 1.5e-3) << c.kelvin;
  }
  // u = 4x / (-2x + 12y + 3) = 1.2508 / 6.3226 and v = 6y / 6.3226. The later 1976 scale has 9y
  // and would give about 0.468 for v.
  const Uv1960 uv = XyToUv1960({0.3127, 0.3290});  // D65
  EXPECT_NEAR(uv.u, 0.1978, 1e-4);
  EXPECT_NEAR(uv.v, 0.3122, 1e-4);
}

// Takes the full opening angle, so dividing by 360 halves it and turns it into radians: 60 degrees
// gives 2 pi (1 - cos 30°), about 0.842.
double HardCone(double degrees) { return 2 * std::numbers::pi * (1 - std::cos(degrees * std::numbers::pi / 360)); }

TEST(SpotSolidAngle, HardAndSoftCones) {
  for (float falloff : {0.0f, 1.0f, 7.5f}) {
    // With equal outer and inner angles there is no soft edge, so the falloff must not matter.
    EXPECT_NEAR(SpotSolidAngle(60, 60, falloff), HardCone(60), 1e-6);
    const float soft = SpotSolidAngle(90, 30, falloff);
    EXPECT_GT(soft, HardCone(30));
    // The slack is for falloff 0, where the soft cone reaches the whole outer cone and rounding
    // may put it just above.
    EXPECT_LT(soft, HardCone(90) + 1e-6);
  }
  EXPECT_NEAR(SpotSolidAngle(90, 30, 0.0f), HardCone(90), 1e-6);  // no falloff: the whole outer cone
  EXPECT_NEAR(SpotSolidAngle(360, 360, 1.0f), 4 * std::numbers::pi, 1e-5);
  // A closed cone gives a small positive floor instead of 0.
  EXPECT_FLOAT_EQ(SpotSolidAngle(0, 0, 1.0f), 0.0001f);
}

TEST(LightSizeSine, Values) {
  EXPECT_EQ(LightSizeSine(0.0f), 0.0f);
  // The three values fit x / sqrt(x * x + 4): 2 / sqrt(8) is sqrt(0.5), and large sizes approach
  // 1.
  EXPECT_NEAR(LightSizeSine(2.0f), std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(LightSizeSine(1e9f), 1.0, 1e-6);
}

}  // namespace
}  // namespace hv
