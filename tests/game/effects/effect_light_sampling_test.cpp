/*
 * Checks how effects pick up scene light: a block of at most three lights for a box, an ambient
 * colour from box-shaped probes, a sum of point lights at a position, and a sample holding either
 * ambient or direct light. Each test builds its own small scene with the Point and Box helpers, so
 * no state passes between tests. The sampling functions are then called directly and their results
 * compared with numbers worked out by hand from the falloff, cone and fade formulas.
 */
#include "game/effects/effect_light_sampling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace hv::vfx {
namespace {

// Sets only what a point light needs; tests turn the result into a spot by setting spot to 1 and
// filling in the cone fields afterwards.
SceneLight Point(glm::vec3 at, glm::vec3 colour, float range) {
  SceneLight l;
  l.spot = 0;
  l.position = at;
  l.colour = colour;
  l.outerRange = range;
  return l;
}

// A box centred at `centre` with half extent `half`, its fades all `fade`.
SceneProbe Box(glm::vec3 centre, glm::vec3 half, glm::vec3 ambient, float fade = 1.0f, std::int32_t priority = 0) {
  SceneProbe p;
  // Scale is applied before translation, so worldToBox maps the box's faces to -1 and 1 on each
  // axis, whatever its size or place.
  p.box = glm::scale(glm::translate(glm::mat4(1.0f), centre), half);
  p.worldToBox = glm::inverse(p.box);
  p.fades.fill(fade);
  p.weight = 1.0f;
  p.priority = priority;
  p.sh[0] = ambient;
  return p;
}

void ExpectVec(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// An empty scene must still give usable values: every softening entry is filled although
// lightCount is 0, and the ambient is the 0.02 default.
TEST(LightBlockAt, NoLightsFillNothingButTheSoftenings) {
  const SceneLighting lighting;
  const LightBlock b = LightBlockAt(lighting, false, glm::vec3(0.0f), glm::vec3(1.0f));
  EXPECT_EQ(b.lightCount, 0u);
  for (float s : b.lightSoftening) EXPECT_FLOAT_EQ(s, 0.01f);
  ExpectVec(b.ambient, glm::vec3(0.02f));  // no probes
  ExpectVec(b.directional, glm::vec3(0.0f));
}

TEST(LightBlockAt, TheThreeBestScoresWinAndANegativeScoreStillCounts) {
  SceneLighting lighting;
  // Two lights near the box and one whose reach only touches a corner of
  // it: farther than its range plus the box's size, its score is negative,
  // yet with only two others it is the third entry.
  lighting.lights.push_back(Point({0.5f, 0, 0}, glm::vec3(1.0f), 4.0f));
  // Its distance to the box is about 0.28 (0.2 on both x and y beyond the face at 3), inside its
  // range of 0.5, so it is a candidate at all.
  lighting.lights.push_back(Point({3.2f, 3.2f, 0}, glm::vec3(1.0f), 0.5f));
  lighting.lights.push_back(Point({0, 1.0f, 0}, glm::vec3(2.0f), 4.0f));
  const LightBlock three = LightBlockAt(lighting, false, glm::vec3(0.0f), glm::vec3(3.0f));
  ASSERT_EQ(three.lightCount, 3u);
  ExpectVec(three.lightPosition[0], {0.5f, 0, 0});  // 1.73 / 0.25 beats 3.46 / 1
  ExpectVec(three.lightPosition[1], {0, 1.0f, 0});
  ExpectVec(three.lightPosition[2], {3.2f, 3.2f, 0});
  // The stored reach is one over the range to the fourth power, here 1 / 0.0625 = 16.
  EXPECT_FLOAT_EQ(three.lightInvReach4[2], 1.0f / std::pow(0.5f, 4.0f));

  // A fourth, stronger light pushes the negative one out.
  lighting.lights.push_back(Point({0, 0, 2.0f}, glm::vec3(3.0f), 4.0f));
  const LightBlock four = LightBlockAt(lighting, false, glm::vec3(0.0f), glm::vec3(3.0f));
  ASSERT_EQ(four.lightCount, 3u);
  for (const glm::vec3& p : four.lightPosition) EXPECT_NE(p.x, 3.2f);
}

// Each of the four lights fails for one reason of its own, so a count of 0 proves all the filters:
// too far away, hidden by viewExclusion, a spot value that is neither 0 nor 1, and a range of 0.
TEST(LightBlockAt, LightsOutOfReachAndHiddenOnesAreLeftOut) {
  SceneLighting lighting;
  lighting.lights.push_back(Point({10, 0, 0}, glm::vec3(1.0f), 1.0f));
  SceneLight hidden = Point({0, 0, 0}, glm::vec3(1.0f), 1.0f);
  hidden.viewExclusion = 1;
  lighting.lights.push_back(hidden);
  SceneLight odd = Point({0, 0, 0}, glm::vec3(1.0f), 1.0f);
  odd.spot = 2;
  lighting.lights.push_back(odd);
  lighting.lights.push_back(Point({0, 0, 0}, glm::vec3(1.0f), 0.0f));
  EXPECT_EQ(LightBlockAt(lighting, false, glm::vec3(0.0f), glm::vec3(0.5f)).lightCount, 0u);
}

// Name and upward direction are the same in all three cases, so neither is enough to drop the
// light: it takes outdoor lighting and a low position together.
TEST(LightBlockAt, OutdoorsTheLowUpwardCutsceneSpotIsSkipped) {
  struct Case {
    bool outdoor;
    float height;
    std::uint32_t count;
  };
  const Case cases[] = {{true, 1.0f, 0}, {false, 1.0f, 1}, {true, 6.0f, 1}};
  for (const Case& c : cases) {
    SceneLighting lighting;
    SceneLight spot = Point({0, c.height, 0}, glm::vec3(1.0f), 10.0f);
    spot.spot = 1;
    spot.direction = {0, 0.5f, 0};
    // A cone cosine of -1 spans every direction, and the range of 10 covers both heights seen from
    // the box at height 3, so neither cone nor range decides the count.
    spot.coneCosine = -1.0f;
    spot.coneScale = 1.0f;
    spot.name = "demo|DemoLightFunctor_3";
    lighting.lights.push_back(spot);
    const LightBlock b = LightBlockAt(lighting, c.outdoor, glm::vec3(0, 3.0f, 0), glm::vec3(0.5f));
    EXPECT_EQ(b.lightCount, c.count) << c.outdoor << " " << c.height;
  }
}

TEST(LightBlockAt, OutdoorsTheSofteningFollowsTheBoxAndTheRange) {
  SceneLighting lighting;
  SceneLight spot = Point({0, 0, 0}, glm::vec3(1.0f), 10.0f);
  spot.spot = 1;
  // The side sample below depends on this being normalised: with length 2 the cosine would come
  // out as 1.71 and clamp to a factor of 1.
  spot.direction = {0, 0, -2.0f};  // not unit length
  spot.coneCosine = 0.5f;
  spot.coneScale = 2.0f;
  lighting.lights.push_back(spot);
  const LightBlock outdoor = LightBlockAt(lighting, true, glm::vec3(0, 0, -2.0f), glm::vec3(0.2f, 0.4f, 0.1f));
  ASSERT_EQ(outdoor.lightCount, 1u);
  // The softening is the larger of the two terms: 0.35 x 10 = 3.5 against 1.5 x 0.4 = 0.6, where
  // 0.4 is the largest half extent.
  EXPECT_FLOAT_EQ(outdoor.lightSoftening[0], 3.5f);  // 0.35 x range beats 1.5 x 0.4
  ExpectVec(outdoor.lightColour[0], glm::vec3(1.0f));  // on the axis: spot factor 1
  const LightBlock indoor = LightBlockAt(lighting, false, glm::vec3(0, 0, -2.0f), glm::vec3(0.2f, 0.4f, 0.1f));
  EXPECT_FLOAT_EQ(indoor.lightSoftening[0], 0.01f);
  // Off the cone's axis the colour falls with the spot factor.
  const LightBlock side = LightBlockAt(lighting, false, glm::vec3(1.2f, 0, -2.0f), glm::vec3(0.1f));
  // Cosine between the axis and the direction to (1.2, 0, -2): 2 / 2.332 = 0.857. The factor is
  // then (0.357 x 2) to the power 2.718, about 0.40.
  const float s = 2.0f / std::sqrt(1.44f + 4.0f);
  const float w = std::pow(std::clamp((s - 0.5f) * 2.0f, 0.0f, 1.0f), 2.718282f);
  EXPECT_NEAR(side.lightColour[0].x, w, 1e-5f);
}

// Distance 0 would divide by zero in the falloff and in normalising the direction to a spot. The
// box has no extent either, so nothing but the code's own guards keeps the values finite.
TEST(LightBlockAt, APointAtALightsPositionStaysFinite) {
  SceneLighting lighting;
  lighting.lights.push_back(Point({1, 1, 1}, glm::vec3(5.0f), 2.0f));
  SceneLight spot = Point({1, 1, 1}, glm::vec3(5.0f), 2.0f);
  spot.spot = 1;
  lighting.lights.push_back(spot);
  for (bool outdoor : {false, true}) {
    const LightBlock b = LightBlockAt(lighting, outdoor, glm::vec3(1.0f), glm::vec3(0.0f));
    ASSERT_EQ(b.lightCount, 2u);
    for (std::uint32_t i = 0; i < b.lightCount; ++i) {
      EXPECT_TRUE(std::isfinite(b.lightColour[i].x));
      EXPECT_TRUE(std::isfinite(b.lightInvReach4[i]));
    }
  }
  EXPECT_TRUE(std::isfinite(PointLightSum(lighting.lights, glm::vec3(1.0f)).x));
}

// With fades of 0 a weighted probe would contribute nothing; a lone containing probe is taken in
// full instead. Coefficients 2 and 6 together add 0.2 to each channel of the 0.3, 0.2, 0.1 in
// coefficient 0.
TEST(LightBlockAt, OneContainingProbeGivesItsAmbientWhateverItsFades) {
  SceneLighting lighting;
  SceneProbe p = Box(glm::vec3(0.0f), glm::vec3(2.0f), glm::vec3(0.3f, 0.2f, 0.1f), 0.0f);  // fades of 0
  p.sh[2] = glm::vec3(0.1f);
  p.sh[6] = glm::vec3(0.05f);
  lighting.probes.push_back(p);
  const LightBlock b = LightBlockAt(lighting, false, glm::vec3(0.5f), glm::vec3(0.1f));
  ExpectVec(b.ambient, glm::vec3(0.5f, 0.4f, 0.3f));
}

TEST(LightBlockAt, OverlappingProbesShareByPriority) {
  SceneLighting lighting;
  // The higher priority number is taken second: weights 0.5 and 0.5 x 1.
  lighting.probes.push_back(Box(glm::vec3(0.0f), glm::vec3(2.0f), glm::vec3(1.0f, 0, 0), 1.0f, 5));
  lighting.probes.push_back(Box(glm::vec3(0.0f), glm::vec3(2.0f), glm::vec3(0, 1.0f, 0), 0.5f, 1));
  // At the centre the second box (priority 1) has fade min(1 x 0.5) = 0.5
  // per axis: weight 0.125; the first then 0.875.
  const LightBlock b = LightBlockAt(lighting, false, glm::vec3(0.0f), glm::vec3(0.1f));
  ExpectVec(b.ambient, glm::vec3(0.875f, 0.125f, 0.0f));
}

TEST(ProbeAmbient, InsideNoneFallsBackToTheNearestOrTheDefault) {
  std::vector<SceneProbe> probes;
  ExpectVec(ProbeAmbient(probes, glm::vec3(0.0f)), glm::vec3(0.02f));
  probes.push_back(Box({10, 0, 0}, glm::vec3(1.0f), glm::vec3(1, 0, 0)));
  probes.push_back(Box({-4, 0, 0}, glm::vec3(1.0f), glm::vec3(0, 1, 0)));
  // Distances are 10 and 4, so the second probe wins although it comes later in the list.
  ExpectVec(ProbeAmbient(probes, glm::vec3(0.0f)), glm::vec3(0, 1, 0));
  // Inside both (one weighted down by its fades): the weighted mean.
  probes.clear();
  probes.push_back(Box({0, 0, 0}, glm::vec3(2.0f), glm::vec3(1, 0, 0)));
  probes.push_back(Box({0, 0, 0}, glm::vec3(2.0f), glm::vec3(0, 1, 0), 0.5f));
  // The weights are 1 and 0.5 x 0.5 x 0.5 = 0.125, divided by their sum. Here both probes count
  // side by side, unlike the priority split in LightBlockAt.
  ExpectVec(ProbeAmbient(probes, glm::vec3(0.0f)), glm::vec3(1.0f, 0.125f, 0) / 1.125f);
}

TEST(PointLightSum, KeepsTheThreeLargestAndATieKeepsTheEarlierLight) {
  std::vector<SceneLight> lights;
  // At distance 1 with range 10: k = 1 - 1e-4.
  const float k = 1.0f - 1.0f / 10000.0f;
  lights.push_back(Point({1, 0, 0}, {1, 0, 0}, 10.0f));
  lights.push_back(Point({0, 1, 0}, {0, 1, 0}, 10.0f));
  lights.push_back(Point({0, 0, 1}, {0, 0, 2}, 10.0f));
  // Its channels add up to 1 like those of the first two lights, and an equal light does not
  // displace one already kept.
  lights.push_back(Point({-1, 0, 0}, {0.5f, 0.5f, 0}, 10.0f));  // ties the first two: left out
  ExpectVec(PointLightSum(lights, glm::vec3(0.0f)), glm::vec3(1, 1, 2) * k);
  lights.push_back(Point({0, -1, 0}, {0, 0, 1.5f}, 10.0f));  // beats the first two: the second goes
  // Kept are red 1, blue 2 and blue 1.5, which gives (1, 0, 3.5). Of the two equal smallest lights
  // the later one is dropped.
  ExpectVec(PointLightSum(lights, glm::vec3(0.0f)), glm::vec3(1, 0, 3.5f) * k);
  // Spots, and lights out of range, give nothing.
  SceneLight spot = Point({0, 0, 0.5f}, {9, 9, 9}, 10.0f);
  spot.spot = 1;
  EXPECT_EQ(PointLightSum(std::vector<SceneLight>{spot, Point({5, 0, 0}, {9, 9, 9}, 4.0f)}, glm::vec3(0.0f)),
            glm::vec3(0.0f));
}

// The flag selects one half of the sample and leaves the other at zero, so a caller that needs
// both has to sample twice.
TEST(SampleLighting, AmbientOnlyOrLightsAndTheMoon) {
  SceneLighting lighting;
  lighting.moonRadiance = {0.1f, 0.2f, 0.3f};
  lighting.lights.push_back(Point({1, 0, 0}, {1, 1, 1}, 10.0f));
  lighting.probes.push_back(Box({0, 0, 0}, glm::vec3(2.0f), glm::vec3(0.4f)));
  const LightingSample ambient = SampleLighting(lighting, glm::vec3(0.0f), true);
  ExpectVec(ambient.ambient, glm::vec3(0.4f));
  ExpectVec(ambient.point, glm::vec3(0.0f));
  ExpectVec(ambient.directional, glm::vec3(0.0f));
  const LightingSample lit = SampleLighting(lighting, glm::vec3(0.0f), false);
  ExpectVec(lit.ambient, glm::vec3(0.0f));
  ExpectVec(lit.point, glm::vec3(1.0f - 1e-4f));
  ExpectVec(lit.directional, lighting.moonRadiance);
}

}  // namespace
}  // namespace hv::vfx
