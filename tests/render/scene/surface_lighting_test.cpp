// Lights and probes chosen for a forward-shaded surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/surface_lighting.h"

namespace hv {
namespace {

// Owns the lights and probes of one case and runs the selection over them. The light numbers
// packed into the result are positions in `lights`, because Select fills both of its arrays in
// that order.
struct Scene {
  std::vector<SceneLight> lights;
  std::vector<SceneProbe> probes;
  std::uint32_t Select(SurfaceLighting& out, std::uint8_t mask = 1) {
    // `culled` and `bounds` run in parallel: entry i of each describes light i, so both must be
    // pushed together. The pointers lead into `lights` and serve for this one call.
    std::vector<const SceneLight*> culled;
    std::vector<LightBounds> bounds;
    for (const SceneLight& l : lights) {
      culled.push_back(&l);
      bounds.push_back(LightBox(l));
    }
    // A unit surface at the origin.
    return SelectSurfaceLighting(glm::vec3(-0.5f), glm::vec3(0.5f), glm::mat4(1.0f), mask, culled, bounds, probes, 7,
                                 out);
  }
};

SceneLight Point(glm::vec3 at, float brightness = 1.0f) {
  SceneLight l;
  l.position = at;
  l.outerRange = 5.0f;
  l.colour = glm::vec3(brightness);
  return l;
}

SceneProbe Probe(float half, int priority, glm::vec3 up) {
  SceneProbe p;
  p.box = glm::scale(glm::mat4(1.0f), glm::vec3(half));
  p.worldToBox = glm::inverse(p.box);
  p.fades = {1, 1, 1, 1, 1, 1};
  p.weight = 1.0f;
  p.priority = priority;
  p.sh[0] = up;
  return p;
}

TEST(SurfaceLighting, NoLight) {
  Scene s;
  s.lights.push_back(Point({50, 0, 0}));  // its box does not reach the surface
  SurfaceLighting out;
  // Each byte of the result holds one light number and 0xFF marks an empty place, so three empty
  // places give 0xFFFFFF. The 7 handed in by Select comes back as the reflection texture.
  EXPECT_EQ(s.Select(out), 0xFFFFFFu);
  EXPECT_EQ(out.lightWeights, 0u);
  EXPECT_EQ(out.reflectionTexture, 7u);
  EXPECT_EQ(out.ambientMean, glm::vec3(0.0f));
}

TEST(SurfaceLighting, TwoLightsByImportance) {
  Scene s;
  s.lights.push_back(Point({2, 0, 0}, 1.0f));
  s.lights.push_back(Point({1.5f, 0, 0}, 4.0f));
  SceneLight hidden = Point({1, 0, 0}, 10.0f);
  hidden.viewExclusion = 1;
  s.lights.push_back(hidden);
  SurfaceLighting out;
  // The brighter, nearer light 1 takes the low byte and light 0 the next one. Light 2 would win,
  // but its exclusion bit 1 meets the default mask 1; mask 2 shares no bit with it.
  EXPECT_EQ(s.Select(out), (0u << 8) | 1u | 0xFF0000u);
  EXPECT_EQ(out.lightWeights, (1023u << 10) | 1023u);
  // In the mirror view the hidden one counts and comes first.
  EXPECT_EQ(s.Select(out, 2) & 0xFFu, 2u);
}

TEST(SurfaceLighting, SpotFacingAwayKeepsItsPlace) {
  Scene s;
  SceneLight away = Point({0, 0.4f, 0});  // its cone box still reaches the surface
  away.spot = 1;
  away.direction = {0, 1, 0};
  away.coneCosine = 0.5f;
  away.coneScale = 2.0f;
  s.lights.push_back(away);
  SurfaceLighting out;
  // The light points up while the surface lies below it, so the cosine is -1 against a cone limit
  // of 0.5. The light keeps place 0 with weight 0.
  EXPECT_EQ(s.Select(out), 0xFFFF00u);
  EXPECT_EQ(out.lightWeights, 0u);
  float spot = 1.0f;
  EXPECT_EQ(LightImportance(away, glm::vec3(0.0f), 1.0f, spot), 0.0f);
  EXPECT_EQ(spot, 0.0f);
}

// Lights whose values give NaN count for nothing: the sort keeps its
// order and the weights stay defined.
TEST(SurfaceLighting, LightsThatAreNotFiniteCountForNothing) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  SceneLight edge = Point({0, 1, 0}, 8.0f);  // the surface lies on its cone's edge
  edge.spot = 1;
  edge.direction = {0, -1, 0};
  edge.coneCosine = 1.0f;
  // The cosine towards the surface is 1, the same as the cone's, and a difference of 0 times an
  // infinite scale is NaN.
  edge.coneScale = kInf;
  SceneLight dark = Point({0, -1, 0}, 8.0f);
  dark.colour = glm::vec3(kNan);
  SceneLight aimless = Point({0, 0, 1}, 8.0f);
  aimless.spot = 1;
  aimless.direction = glm::vec3(kNan);
  aimless.coneCosine = 0.5f;
  aimless.coneScale = 2.0f;
  for (const SceneLight& broken : {edge, dark, aimless}) {
    float spot = 1.0f;
    EXPECT_EQ(LightImportance(broken, glm::vec3(0.0f), 1.0f, spot), 0.0f);
    EXPECT_TRUE(std::isfinite(spot));
  }
  Scene s;
  // Broken lights stand between the good ones, at 0, 1 and 3, so a NaN reaching the sort's
  // comparison could upset the order. Lights 4 and 2 must still come first.
  s.lights = {edge, dark, Point({2, 0, 0}, 1.0f), aimless, Point({1.5f, 0, 0}, 4.0f)};
  SurfaceLighting out;
  const std::uint32_t packed = s.Select(out);
  EXPECT_EQ(packed & 0xFFFFu, (2u << 8) | 4u);
  EXPECT_EQ(out.lightWeights & 0xFFFFFu, (1023u << 10) | 1023u);
}

TEST(SurfaceLighting, ProbeBlending) {
  Scene one;
  SceneProbe single = Probe(4.0f, 0, {1, 2, 3});
  single.weight = 0.25f;
  single.fades = {0, 0, 0, 0, 0, 0};
  one.probes.push_back(single);
  SurfaceLighting out;
  one.Select(out);
  EXPECT_EQ(out.ambientMean, glm::vec3(1, 2, 3));  // weight 1 regardless of weight and fades
  EXPECT_EQ(out.ambientHalfDifference, glm::vec3(0.0f));

  Scene three;
  three.probes.push_back(Probe(4.0f, 5, {9, 9, 9}));
  three.probes.push_back(Probe(4.0f, 1, {1, 1, 1}));
  three.probes.push_back(Probe(4.0f, 3, {5, 5, 5}));
  three.Select(out);
  EXPECT_EQ(out.ambientMean, glm::vec3(1, 1, 1));  // the lowest priority takes all

  Scene outside;
  outside.probes.push_back(Probe(4.0f, 0, {1, 1, 1}));
  // Replaces the matrix, so the box now spans x = 19 to 21. worldToBox still describes the old box
  // around the surface, so the zero result has to come from `box`.
  outside.probes[0].box = glm::translate(glm::mat4(1.0f), glm::vec3(20, 0, 0));
  outside.Select(out);
  EXPECT_EQ(out.ambientMean, glm::vec3(0.0f));
}

TEST(SurfaceLighting, BoxTests) {
  const Obb a = ObbFromMatrix(glm::mat4(1.0f));
  // The identity gives a box from -1 to 1, so this one starts at x = 1 and shares a face, which
  // counts as overlap. At 2.1 a gap of 0.1 remains.
  const Obb touching = ObbFromMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 0)));
  const Obb apart = ObbFromMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(2.1f, 0, 0)));
  const Obb turned = ObbFromMatrix(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(2.3f, 0, 0)), 0.785398f,
                                               glm::vec3(0, 0, 1)));
  EXPECT_TRUE(ObbOverlap(a, touching));
  EXPECT_FALSE(ObbOverlap(a, apart));
  EXPECT_TRUE(ObbOverlap(a, turned));  // its corner reaches to x = 2.3 - 1.414
  EXPECT_TRUE(PointInObb({1, 1, 1}, a));
  EXPECT_FALSE(PointInObb({1.01f, 1, 1}, a));
}

}  // namespace
}  // namespace hv
