/*
 * Checks the light rig that ArmoryStudioLighting builds around an item from a camera, the item's
 * centre and its size. ArmoryStudioScale turns the size into the distance s, and the lights'
 * positions, ranges, source sizes and colours are all checked as multiples of s. The tests cover
 * the smallest size, the replacement of lighting already present, and the rig following the
 * camera's yaw and pitch. No state is shared between them; each fills its own SceneLighting.
 */
#include "app/armory/armory_studio.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

namespace hv {
namespace {

constexpr float kEps = 1e-5f;

// Compares axis by axis, so a failure names the component that is off; eps is an absolute
// tolerance.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(ArmoryStudio, TagsSpellArmoryAndTheIndex) {
  // The six ASCII letters fill the high bytes, a zero byte follows, and the index sits in the
  // lowest byte.
  EXPECT_EQ(ArmoryLightTag(0), 0x41524D4F52590000ull);
  EXPECT_EQ(ArmoryLightTag(3), 0x41524D4F52590003ull);
  EXPECT_EQ(ArmoryLightTag(0x10), 0x41524D4F52590010ull);
}

TEST(ArmoryStudio, SizeZeroOrBelowLightsAsSizeFiveCentimetres) {
  for (float size : {0.0f, -1.0f, 0.05f}) {
    SceneLighting lighting;
    ArmoryStudioLighting(lighting, Camera{}, glm::vec3(0.0f, 0.0f, -1.0f), size);
    ASSERT_EQ(lighting.lights.size(), 4u);
    // The scale is 3.8 times the size, with the size held at 0.05 or more: 3.8 * 0.05 = 0.19.
    const float s = 0.19f;
    EXPECT_NEAR(ArmoryStudioScale(size), s, kEps);
    for (const SceneLight& light : lighting.lights) {
      EXPECT_NEAR(glm::length(light.position - glm::vec3(0.0f, 0.0f, -1.0f)), s, kEps);
      EXPECT_NEAR(light.outerRange, 5.0f * s, kEps);
      EXPECT_NEAR(light.sourceSize, 0.1f * s, kEps);
      EXPECT_NEAR(light.innerRange, 0.14f * s, kEps);
    }
    // Colour grows with s squared while the light stands s away, so under inverse-square falloff a
    // small and a large item are lit alike.
    ExpectNear(lighting.lights[0].colour, glm::vec3(1.0f, 0.98f, 0.95f) * 0.78f * s * s);
    ExpectNear(lighting.lights[3].colour, glm::vec3(0.86f, 0.88f, 0.94f) * 0.28f * s * s);
  }
}

TEST(ArmoryStudio, ReplacesTheLightingWithTheRig) {
  SceneLighting lighting;
  // Seven stale lights and the fog flag go in first, so a rig that was merely appended would leave
  // eleven lights and fail.
  lighting.lights.resize(7);
  lighting.globalFog = 1;
  ArmoryStudioLighting(lighting, Camera{}, glm::vec3(0.1f, 0.2f, -0.5f), 0.2f);
  const float s = 0.76f;
  EXPECT_EQ(lighting.valid, 1);
  EXPECT_EQ(lighting.globalFog, 0);
  ASSERT_EQ(lighting.lights.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lighting.lights[i].name, "ArmoryStudio");
    EXPECT_EQ(lighting.lights[i].tag, ArmoryLightTag(static_cast<std::uint8_t>(i)));
  }
  // Default camera: back (0, 0, 1), right (1, 0, 0), up (0, 1, 0).
  ExpectNear(lighting.lights[0].position,
             glm::vec3(0.1f, 0.2f, -0.5f) + s * glm::normalize(glm::vec3(-0.96f, 1.15f, 0.42f)));
  ExpectNear(lighting.lights[3].position,
             glm::vec3(0.1f, 0.2f, -0.5f) + s * glm::normalize(glm::vec3(0.0f, -0.95f, 0.4f)));
  ASSERT_EQ(lighting.probes.size(), 1u);
  const SceneProbe& ambient = lighting.probes[0];
  EXPECT_EQ(ambient.name, "ArmoryAmbient");
  // The ambient box reaches 4 s = 3.04 from the item along X: the point at x = 3.14 maps to 1 on
  // that axis and 0 on the others.
  ExpectNear(glm::vec3(ambient.worldToBox * glm::vec4(0.1f + 4.0f * s, 0.2f, -0.5f, 1.0f)), glm::vec3(1, 0, 0));
  ExpectNear(ambient.sh[0], glm::vec3(0.21f, 0.22f, 0.25f));
  EXPECT_GT(ambient.weight, 0.0f);
  EXPECT_EQ(lighting.depthOfField, 0);
  EXPECT_EQ(lighting.fixedExposure, 1);
  EXPECT_EQ(lighting.fixedEv, 0.0f);
  EXPECT_EQ(lighting.exposureCompensation, 0.0f);
}

TEST(ArmoryStudio, TheRigTurnsWithTheCamera) {
  const glm::vec3 item(0.0f, 0.0f, 0.0f);
  Camera front;
  Camera side;
  side.yaw = 1.5707963f;  // looking along -X
  SceneLighting a, b;
  ArmoryStudioLighting(a, front, item, 0.2f);
  ArmoryStudioLighting(b, side, item, 0.2f);
  for (std::size_t i = 0; i < 4; ++i) {
    const glm::vec3 pa = a.lights[i].position, pb = b.lights[i].position;
    // A quarter turn about Y: (x, y, z) -> (z, y, -x).
    ExpectNear(pb, glm::vec3(pa.z, pa.y, -pa.x), 1e-4f);
  }
}

TEST(ArmoryStudio, LookingStraightDownStaysDefined) {
  Camera camera;
  // Looking straight down, the view direction is parallel to the world's up axis; a cross product
  // of the two has no length, and normalising it would give NaN positions.
  camera.pitch = -1.5707963f;
  SceneLighting lighting;
  ArmoryStudioLighting(lighting, camera, glm::vec3(0.0f), 0.3f);
  for (const SceneLight& light : lighting.lights) {
    EXPECT_TRUE(std::isfinite(light.position.x) && std::isfinite(light.position.y) && std::isfinite(light.position.z));
  }
}

}  // namespace
}  // namespace hv
