// The dominant light's choice around the camera and its smoothing.
#include <gtest/gtest.h>

#include <cmath>

#include "render/scene/dominant_light.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::LogCapture;

// Turns straight down towards +x within the xy plane: 0 gives (0, -1, 0) and 90 gives (1, 0, 0) up
// to rounding. The result has unit length, so tests can compare it directly with an output.
glm::vec3 AtAngleFromDown(float degrees) {
  const float a = glm::radians(degrees);
  return {std::sin(a), -std::cos(a), 0.0f};
}

// Neither vector may be zero, since both are normalised. The clamp matters for nearly equal
// directions: rounding can lift the dot product just above 1, where acos returns NaN.
float DegreesBetween(glm::vec3 a, glm::vec3 b) {
  return glm::degrees(std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f)));
}

SceneLight Light(const char* name, glm::vec3 at, float range, float brightness) {
  SceneLight l;
  l.name = name;
  l.position = at;
  l.outerRange = range;
  l.colour = glm::vec3(brightness);
  return l;
}

TEST(DominantLight, NoLightKeepsStraightDown) {
  DominantLight state;
  LogCapture log;
  UpdateDominantLight(state, Camera{}, SceneLighting{}, 0.016f, 3, true);
  EXPECT_EQ(state.output, glm::vec4(0, -1, 0, 1));
  EXPECT_TRUE(log.Contains("dominant light: frame 3 eye (0.000 0.000 0.000) found (0.000 -1.000 0.000) from none "
                           "(0 candidates) out (0.000 -1.000 0.000 1.000)"));
}

TEST(DominantLight, ProbeBoxSitsTwoAlongZ) {
  SceneLighting alongZ;
  alongZ.lights.push_back(Light("lamp", {0.2f, 0.0f, 2.0f}, 0.3f, 1.0f));
  DominantLight state;
  UpdateDominantLight(state, Camera{}, alongZ, 1.0f, 0, false);
  // The direction runs from the lamp to the probe point: (0, 0, 2) - (0.2, 0, 2) points along -x.
  // The lamp's range of 0.3 covers that 0.2 but not the 2 units to the eye.
  EXPECT_LT(DegreesBetween(glm::vec3(state.output), glm::vec3(-1.0f, 0.0f, 0.0f)), 0.01f);

  SceneLighting alongY;
  alongY.lights.push_back(Light("lamp", {0.2f, 2.0f, 0.0f}, 0.3f, 1.0f));
  DominantLight other;
  UpdateDominantLight(other, Camera{}, alongY, 1.0f, 0, false);
  // Here the lamp is about 2.8 from the probe point, far outside its range of 0.3, so the initial
  // direction stays.
  EXPECT_EQ(other.output, glm::vec4(0, -1, 0, 1));

  // A light at the reference point itself is never chosen.
  SceneLighting onPoint;
  onPoint.lights.push_back(Light("here", {0.0f, 0.0f, 2.0f}, 0.3f, 1.0f));
  DominantLight third;
  UpdateDominantLight(third, Camera{}, onPoint, 1.0f, 0, false);
  EXPECT_EQ(third.output, glm::vec4(0, -1, 0, 1));
}

TEST(DominantLight, AFifthStrongerCandidateLoses) {
  SceneLighting lighting;
  lighting.lights.push_back(Light("a", {0.5f, 0.0f, 2.0f}, 10.0f, 1.0f));
  lighting.lights.push_back(Light("b", {-0.5f, 0.0f, 2.0f}, 10.0f, 1.0f));
  lighting.lights.push_back(Light("c", {0.0f, 0.5f, 2.0f}, 10.0f, 1.0f));
  lighting.lights.push_back(Light("d", {0.0f, -0.5f, 2.0f}, 10.0f, 1.0f));
  lighting.lights.push_back(Light("strong", {0.0f, 3.0f, 2.0f}, 10.0f, 3.0f));
  DominantLight state;
  LogCapture log;
  UpdateDominantLight(state, Camera{}, lighting, 1.0f, 0, true);
  // The fifth light is 3 from the probe point with a range of 10, so it counts as a candidate. The
  // count below is needed too: without it this check would also pass if nothing had been logged.
  EXPECT_FALSE(log.Contains("from strong"));
  EXPECT_TRUE(log.Contains("(5 candidates)"));
}

TEST(DominantLight, ThirtyDegreesTurns) {
  DominantLight s;
  const glm::vec3 n = AtAngleFromDown(30.0f);
  // A transition takes 0.25 s, so 0.125 s covers half of the 30 degrees. The second call ends
  // exactly on the goal.
  const glm::vec4 half = s.Update(n, 0.125f);
  EXPECT_NEAR(DegreesBetween(glm::vec3(half), glm::vec3(0, -1, 0)), 15.0f, 0.01f);
  EXPECT_EQ(half.w, 1.0f);
  EXPECT_EQ(s.Update(n, 0.125f), glm::vec4(n, 1.0f));
}

TEST(DominantLight, NinetyDegreesFades) {
  DominantLight s;
  const glm::vec3 a(0, -1, 0);
  const glm::vec3 n = AtAngleFromDown(90.0f);
  // Each step adds 0.25 to the progress. The old direction fades out over the first half, the
  // direction switches where w is 0, and the new one fades in.
  const glm::vec4 expected[] = {{a, 0.5f}, {n, 0.0f}, {n, 0.5f}, {n, 1.0f}};
  for (const glm::vec4& e : expected) {
    const glm::vec4 out = s.Update(n, 0.0625f);
    EXPECT_NEAR(out.w, e.w, 1e-6f);
    EXPECT_LT(DegreesBetween(glm::vec3(out), glm::vec3(e)), 0.01f);
  }
}

TEST(DominantLight, SmallChangesAndFrozenTime) {
  DominantLight settled;
  const glm::vec3 ten = AtAngleFromDown(10.0f);
  // A small change is taken over at once, even when no time passes.
  EXPECT_EQ(settled.Update(ten, 0.0f), glm::vec4(ten, 1.0f));
  EXPECT_EQ(settled.progress, 1.0f);

  DominantLight fading;
  const glm::vec3 n = AtAngleFromDown(90.0f);
  fading.Update(n, 0.0625f);  // progress 0.25
  const glm::vec4 frozen = fading.output;
  EXPECT_EQ(fading.Update(n, 0.0f), frozen);
  EXPECT_EQ(fading.Update(n, -1.0f), frozen);
  const glm::vec3 n2 = AtAngleFromDown(100.0f);
  // The new goal is only 10 degrees from the old one, so the progress runs on from 0.25 to 0.5
  // instead of restarting. That is the switching point, hence the new direction with w = 0.
  const glm::vec4 moved = fading.Update(n2, 0.0625f);  // the goal moves, the fade goes on
  EXPECT_EQ(fading.mode, 0);
  EXPECT_FLOAT_EQ(fading.progress, 0.5f);
  EXPECT_EQ(moved, glm::vec4(n2, 0.0f));
}

}  // namespace
}  // namespace hv
