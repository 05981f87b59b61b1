// The light pass's volume helpers: the spot box, the depth-bounds range and
// the contact ray count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>
#include <glm/vector_relational.hpp>

#include "render/scene/frame_constants.h"
#include "render/scene/light_cull.h"
#include "render/scene/light_volumes.h"
#include "render/scene/lighting_pass.h"
#include "render/scene/view_record.h"

namespace hv {
namespace {

SceneLight Spot(float coneCosine) {
  SceneLight l;
  l.spot = 1;
  l.position = {1, 2, 3};
  l.direction = {0, 0, -2};
  l.coneCosine = coneCosine;
  l.coneScale = 1.0f;
  l.attenuationExponent = 1.0f;
  return l;
}

TEST(LightVolumes, SpotBox) {
  // A cone wider than a half space: the box reaches behind the light.
  const SpotBox wide = SpotLightBox(Spot(-0.5f), 4.0f);
  const float nearEnd = std::max(4.0f * (-0.501f) - 0.05f, -4.0f);
  const float h = (4.0f - nearEnd) / 2.0f;
  EXPECT_FLOAT_EQ(wide.volume, 4.0f * 4.0f * h);
  EXPECT_FLOAT_EQ(wide.matrix[3].z, 3.0f - (nearEnd + 4.0f) / 2.0f);
  EXPECT_FLOAT_EQ(glm::length(glm::vec3(wide.matrix[0])), 4.0f);
  // A narrow cone: the half width follows the cone.
  const SpotBox narrow = SpotLightBox(Spot(0.9f), 4.0f);
  EXPECT_NEAR(glm::length(glm::vec3(narrow.matrix[0])), 4.0f * std::sqrt(1.0f - 0.899f * 0.899f) + 0.05f, 1e-5f);
  // Unusable inputs: identity and no volume.
  SceneLight bad = Spot(0.5f);
  bad.coneScale = 0.0f;
  EXPECT_EQ(SpotLightBox(bad, 4.0f).volume, 0.0f);
  EXPECT_EQ(SpotLightBox(bad, 4.0f).matrix, glm::mat4(1.0f));
  EXPECT_EQ(SpotLightBox(Spot(NAN), 4.0f).volume, 0.0f);
  EXPECT_EQ(SpotLightBox(Spot(0.5f), 0.0f).volume, 0.0f);
}

// The light shader's window reaches zero only at the record's reach (outer
// range + dimmer): the drawn volume and the cull box must hold every point
// short of it, or the light ends at a hard edge and is dropped while it
// still lights what the camera sees.
TEST(LightVolumes, VolumeAndCullBoxHoldTheRecordsReach) {
  for (const bool spot : {false, true}) {
    for (const float dimmer : {0.0f, 0.1f, 1.0f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << (spot ? "spot" : "point") << " dimmer " << dimmer);
      SceneLight l = Spot(0.5f);
      l.spot = spot ? 1 : 0;
      l.up = {0, 1, 0};
      l.outerRange = 2.0f;
      l.dimmer = dimmer;
      std::vector<std::uint8_t> block(kFrameConstantsBytes);
      ASSERT_TRUE(WriteLightRecord(block, 0, l, glm::vec3(1.0f), false));
      glm::vec4 range;
      std::memcpy(&range, block.data() + kLightRecordsOffset + kLightRecordRange, sizeof range);
      const float reach = std::pow(1.0f / range.z, 0.25f);
      const glm::vec3 axis = spot ? glm::normalize(l.direction) : glm::vec3(1, 0, 0);
      const glm::vec3 p = l.position + axis * (reach - 0.01f);

      const LightBounds box = LightBox(l);
      EXPECT_TRUE(glm::all(glm::lessThanEqual(box.min, p)) && glm::all(glm::lessThanEqual(p, box.max)))
          << "reach " << reach << " box up to " << box.max.x << " " << box.min.z;
      for (const bool spotBoxes : {false, true}) {
        const glm::vec3 q(glm::inverse(LightVolumeOf(l, spotBoxes).matrix) * glm::vec4(p, 1.0f));
        EXPECT_LE(std::max({std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)}), 1.0f)
            << "reach " << reach << (spotBoxes ? " with" : " without") << " spot boxes";
      }
    }
  }
  // A dimmer below zero ends the shading sooner; the box keeps the outer range.
  SceneLight shorter;
  shorter.outerRange = 2.0f;
  shorter.dimmer = -0.5f;
  EXPECT_EQ(LightBox(shorter).max, shorter.position + glm::vec3(2.0f));
  EXPECT_EQ(LightVolumeOf(shorter, false).matrix, glm::scale(glm::mat4(1.0f), glm::vec3(1.02f * 2.0f + 0.05f)));
}

TEST(LightVolumes, DepthBounds) {
  std::vector<std::uint8_t> block(kFrameConstantsBytes, 0);
  SceneLight point;
  point.outerRange = 1.0f;
  point.position = {0, 0, -10};
  ASSERT_TRUE(WriteLightRecord(block, 0, point, glm::vec3(1.0f), false));
  ViewFrameValues frame;
  frame.nearPlane = 0.5f;
  ASSERT_TRUE(WriteViewRecord(block, 0, CameraProjection(1.0f, 1.0f, 0.5f), glm::mat4(1.0f), glm::vec3(0.0f),
                              glm::vec4(0.0f), frame));
  const std::span<const std::uint8_t> light(block.data() + kLightRecordsOffset, kLightRecordBytes);
  const std::span<const std::uint8_t> view(block.data(), kViewRecordBytes);
  const double r = 1.0 * 1.02 + 0.05;
  glm::vec2 b = LightDepthBounds(light, view, nullptr);
  EXPECT_NEAR(b.x, 0.5 / (10 + r) * 0.9999, 1e-6);
  EXPECT_NEAR(b.y, 0.5 / (10 - r) * 1.0001, 1e-6);
  // A tighter volume narrows it.
  glm::mat4 box(0.25f);
  box[3] = glm::vec4(0, 0, -10, 1);
  const glm::vec2 tight = LightDepthBounds(light, view, &box);
  EXPECT_GT(tight.x, b.x);
  EXPECT_LT(tight.y, b.y);

  // Behind the camera: the whole range.
  point.position = {0, 0, 10};
  ASSERT_TRUE(WriteLightRecord(block, 0, point, glm::vec3(1.0f), false));
  EXPECT_EQ(LightDepthBounds(light, view, nullptr), glm::vec2(0.0f, 1.0f));
  // Around the camera: the near end is behind it, so the far side is 1.
  point.position = {0, 0, -0.5f};
  ASSERT_TRUE(WriteLightRecord(block, 0, point, glm::vec3(1.0f), false));
  b = LightDepthBounds(light, view, nullptr);
  EXPECT_EQ(b.y, 1.0f);
  EXPECT_GT(b.x, 0.0f);
}

TEST(LightVolumes, ContactRays) {
  EXPECT_EQ(ParseContactShadowRays(nullptr), 2.0f);
  EXPECT_EQ(ParseContactShadowRays("0"), 1.0f);
  EXPECT_EQ(ParseContactShadowRays("1"), 1.0f);
  EXPECT_EQ(ParseContactShadowRays("5"), 5.0f);
  EXPECT_EQ(ParseContactShadowRays("20"), 8.0f);
}

}  // namespace
}  // namespace hv
