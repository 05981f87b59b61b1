// The photo lens on a frame's lighting: focus choices and the measured
// focus, apertures, exposure steps and the flashlight's lights.
#include "app/loop/photo_lens.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

SceneLight Light(std::uint64_t tag, const char* name) {
  SceneLight light;
  light.tag = tag;
  light.name = name;
  return light;
}

// Eight letters as a tag, written out by hand.
constexpr std::uint64_t kReflect2 = 0x5245464c45435432ull;  // "REFLECT2"

LensRaycast Wall(std::optional<float> at) {
  return [at](const glm::vec3&, const glm::vec3&, float reach) -> std::optional<float> {
    if (at && *at < reach) return at;
    return std::nullopt;
  };
}

TEST(PhotoLens, ExposureStepsAreHalfStopsAroundSix) {
  struct Case {
    int steps;
    float ev;
  };
  for (const Case c : {Case{6, 0.0f}, Case{8, 1.0f}, Case{0, -3.0f}, Case{12, 3.0f}}) {
    SCOPED_TRACE(c.steps);
    PhotoSettings photo;
    photo.exposure = c.steps;
    SceneLighting lighting;
    lighting.exposureCompensation = 0.25f;
    ApplyPhotoLens(photo, Camera{}, glm::vec3(0.0f), {}, lighting);
    EXPECT_FLOAT_EQ(lighting.exposureCompensation, 0.25f + c.ev);
  }
}

TEST(PhotoLens, AutoFocusAtTheSkyKeepsTheFocus) {
  PhotoSettings photo;
  photo.depthOfField = 1;
  Camera camera;
  camera.pitch = 1.2f;  // up, away from the player far below
  SceneLighting lighting;
  lighting.focusDistance = 7.5f;
  ApplyPhotoLens(photo, camera, glm::vec3(0.0f, -20.0f, 0.0f), Wall(std::nullopt), lighting);
  EXPECT_FLOAT_EQ(lighting.focusDistance, 7.5f);
  EXPECT_EQ(lighting.depthOfField, 1);
  // A wall 40 units away is past the reach as well.
  ApplyPhotoLens(photo, camera, glm::vec3(0.0f, -20.0f, 0.0f), Wall(40.0f), lighting);
  EXPECT_FLOAT_EQ(lighting.focusDistance, 7.5f);
  // A wall 6 units away is focused on.
  ApplyPhotoLens(photo, camera, glm::vec3(0.0f, -20.0f, 0.0f), Wall(6.0f), lighting);
  EXPECT_FLOAT_EQ(lighting.focusDistance, 6.0f);
}

TEST(PhotoLens, AutoFocusFindsThePlayerBeforeTheWall) {
  Camera camera;  // looks along -Z from the origin
  const glm::vec3 head(0.0f, 0.0f, -2.0f);
  const auto focus = AutoFocusDistance(camera, head, Wall(5.0f));
  ASSERT_TRUE(focus.has_value());
  EXPECT_NEAR(*focus, 2.0f - 0.18f, 1e-5f);
  // From inside the head: at least 0.1.
  EXPECT_FLOAT_EQ(*AutoFocusDistance(camera, glm::vec3(0.0f, 0.0f, -0.05f), Wall(std::nullopt)), 0.1f);
  // The player behind the camera is not focused on.
  EXPECT_FALSE(AutoFocusDistance(camera, glm::vec3(0.0f, 0.0f, 2.0f), Wall(std::nullopt)).has_value());
  // Looking down from the head's centre: the head is not ahead, the body
  // sphere 0.55 below it is.
  camera.pitch = -1.5707963f;
  EXPECT_NEAR(*AutoFocusDistance(camera, glm::vec3(0.0f, 0.0f, 0.0f), Wall(std::nullopt)), 0.55f - 0.3f, 1e-4f);
  camera.position = {0.0f, 1.0f, 0.0f};
  EXPECT_NEAR(*AutoFocusDistance(camera, glm::vec3(0.0f, 0.5f, 0.0f), Wall(std::nullopt)), 0.5f - 0.18f, 1e-4f);
}

TEST(PhotoLens, FixedFocusAndApertureChoices) {
  EXPECT_FLOAT_EQ(PhotoFocusDistance(1), 0.3f);
  EXPECT_FLOAT_EQ(PhotoFocusDistance(14), 15.0f);
  EXPECT_FLOAT_EQ(PhotoFocusDistance(15), 0.0f);
  EXPECT_FLOAT_EQ(PhotoFNumber(3), 2.8f);
  EXPECT_FLOAT_EQ(PhotoFNumber(0), 0.0f);
  PhotoSettings photo;
  photo.depthOfField = 1;
  photo.focus = 7;
  photo.aperture = 8;
  SceneLighting lighting;
  lighting.depthOfField = 0;
  ApplyPhotoLens(photo, Camera{}, glm::vec3(0.0f), Wall(1.0f), lighting);
  EXPECT_FLOAT_EQ(lighting.focusDistance, 2.0f);
  EXPECT_FLOAT_EQ(lighting.aperture, 16.0f);
  EXPECT_EQ(lighting.depthOfField, 1);
  // No aperture choice: an f-number out of 0..100 becomes f/4, one inside stays.
  photo.aperture = 0;
  lighting.aperture = 100.0f;
  ApplyPhotoLens(photo, Camera{}, glm::vec3(0.0f), Wall(1.0f), lighting);
  EXPECT_FLOAT_EQ(lighting.aperture, 4.0f);
  lighting.aperture = 5.6f;
  ApplyPhotoLens(photo, Camera{}, glm::vec3(0.0f), Wall(1.0f), lighting);
  EXPECT_FLOAT_EQ(lighting.aperture, 5.6f);
}

TEST(PhotoLens, DepthOfFieldOffLeavesTheBuildersFocusButCopiesTheLens) {
  PhotoSettings photo;
  photo.depthOfField = 0;
  photo.focus = 3;
  photo.aperture = 1;
  photo.focalLength = 70.0f;
  SceneLighting lighting;
  lighting.depthOfField = 0;
  lighting.focusDistance = 9.0f;
  lighting.aperture = 100.0f;
  ApplyPhotoLens(photo, Camera{}, glm::vec3(0.0f), Wall(1.0f), lighting);
  EXPECT_EQ(lighting.depthOfField, 0);
  EXPECT_FLOAT_EQ(lighting.focusDistance, 9.0f);
  EXPECT_FLOAT_EQ(lighting.aperture, 100.0f);
  EXPECT_FLOAT_EQ(lighting.focalLength, 70.0f);
}

TEST(PhotoLens, AHiddenFlashlightRemovesItsSixLightsOnly) {
  SceneLighting lighting;
  lighting.lights = {Light(kHandyLightTag, "handy"), Light(1, "lamp"),      Light(kMirrorLightTag, "mirror"),
                     Light(0x5245464c45435430ull, "r0"), Light(0x5245464c45435431ull, "r1"), Light(2, "desk"),
                     Light(kReflect2, "r2"), Light(0x5245464c45435433ull, "r3"), Light(0x5245464c45435434ull, "r4")};
  PhotoSettings photo;
  SceneLighting shown = lighting;
  ApplyPhotoLens(photo, Camera{}, glm::vec3(0.0f), {}, shown);
  EXPECT_EQ(shown.lights.size(), 9u);  // the flashlight shown: none removed
  photo.flashlight = 0;
  ApplyPhotoLens(photo, Camera{}, glm::vec3(0.0f), {}, lighting);
  std::vector<std::string> left;
  for (const SceneLight& l : lighting.lights) left.push_back(l.name);
  EXPECT_EQ(left, (std::vector<std::string>{"lamp", "desk", "r4"}));
}

}  // namespace
}  // namespace hv
