#include "core/math/light_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hv {
namespace {

const Rgb kWhite = {1.0f, 1.0f, 1.0f};

Rgb Color(float kelvin, float tint = 0.0f, float luminance = 1.0f, const Rgb& base = kWhite) {
  Rgb out{};
  return ColorFromTemperature(out, kelvin, tint, luminance, base);
}

TEST(LightColor, DaylightIsNeutral) {
  const Rgb c = Color(6500.0f);
  for (float v : c) EXPECT_NEAR(v, 0.98377, 5e-5);
  // Luminance and base scale the result linearly.
  const Rgb d = Color(6500.0f, 0.0f, 3.0f, {0.5f, 1.0f, 2.0f});
  EXPECT_NEAR(d[0], 3 * 0.5 * c[0], 1e-5);
  EXPECT_NEAR(d[2], 3 * 2.0 * c[2], 1e-5);
}

TEST(LightColor, CandleLightAndTheFloor) {
  const Rgb c = Color(1000.0f);
  EXPECT_NEAR(c[0], 2.705, 5e-3);
  EXPECT_NEAR(c[2], -0.029, 2e-3);  // out of gamut, passed on unclamped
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
  const Uv1960 uv = XyToUv1960({0.3127, 0.3290});  // D65
  EXPECT_NEAR(uv.u, 0.1978, 1e-4);
  EXPECT_NEAR(uv.v, 0.3122, 1e-4);
}

double HardCone(double degrees) { return 2 * std::numbers::pi * (1 - std::cos(degrees * std::numbers::pi / 360)); }

TEST(SpotSolidAngle, HardAndSoftCones) {
  for (float falloff : {0.0f, 1.0f, 7.5f}) {
    EXPECT_NEAR(SpotSolidAngle(60, 60, falloff), HardCone(60), 1e-6);
    const float soft = SpotSolidAngle(90, 30, falloff);
    EXPECT_GT(soft, HardCone(30));
    EXPECT_LT(soft, HardCone(90) + 1e-6);
  }
  EXPECT_NEAR(SpotSolidAngle(90, 30, 0.0f), HardCone(90), 1e-6);  // no falloff: the whole outer cone
  EXPECT_NEAR(SpotSolidAngle(360, 360, 1.0f), 4 * std::numbers::pi, 1e-5);
  EXPECT_FLOAT_EQ(SpotSolidAngle(0, 0, 1.0f), 0.0001f);
}

TEST(LightSizeSine, Values) {
  EXPECT_EQ(LightSizeSine(0.0f), 0.0f);
  EXPECT_NEAR(LightSizeSine(2.0f), std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(LightSizeSine(1e9f), 1.0, 1e-6);
}

}  // namespace
}  // namespace hv
