// Cutscene lights and camera overrides, and the two scripted accent lights.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "core/name_hash.h"
#include "core/math/light_color.h"
#include "game/blend/tick_blend.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/stage_lights.h"
#include "scene_fixtures.h"

namespace hv::game {
namespace {

using test::ExpectNear;

// These tests check what cutscene lights, cutscene camera settings and the two accent lights write
// into a SceneLighting. The light functions append one record, or nothing when the light is off,
// while ApplyDemoCameraParameters overwrites chosen fields and leaves the others alone. Spot()
// supplies a filled-in cutscene light that the tests copy and alter. Many expected values use the
// shared helpers for colour, solid angle and cones, so those checks cover which inputs are used
// and how they combine, not the helpers' own formulas.
constexpr float kPi = 3.14159265358979323846f;

// The four cone angles all differ, so mixing up inner with outer, or light with shadow, fails a
// check. The placement is a pure translation, which leaves the light pointing down its unrotated
// -Y axis.
DemoSceneLight Spot() {
  DemoSceneLight light;
  light.demo = "d010";
  light.light = "key";
  light.on = true;
  light.colour = {1.0f, 0.8f, 0.6f};
  light.kelvin = 4000.0f;
  light.lumen = 800.0f;
  light.tint = 0.01f;
  light.powerScale = 2.0f;
  light.attenuationExponent = 1.5f;
  light.outerAngle = 50.0f;
  light.innerAngle = 20.0f;
  light.innerRange = 0.5f;
  // Zero is deliberate input: SpotRecord expects it to be raised to 0.01.
  light.outerRange = 0.0f;
  light.castShadow = true;
  light.shadowOuterAngle = 70.0f;
  light.shadowInnerAngle = 10.0f;
  light.viewBias = 3.0f;
  light.shadowBias = 5.0f;
  light.specular = false;
  light.shadowDrawRate = 0.5f;
  light.lightSize = 0.1f;
  light.world = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  return light;
}

TEST(DemoLightTest, SpotRecord) {
  SceneLighting lighting;
  // A null blend means the light's current placement is used as it is, which is why the position
  // is compared with zero tolerance.
  AddDemoLight(Spot(), nullptr, lighting);
  ASSERT_EQ(lighting.lights.size(), 1u);
  const SceneLight& l = lighting.lights[0];
  EXPECT_EQ(l.name, "d010|key");
  // The tag is hashed from the joined "cutscene|light" name, not from the light name alone.
  EXPECT_EQ(l.tag, HashName48("d010|key"));
  EXPECT_EQ(l.spot, 1);
  EXPECT_EQ(l.channelMask, 0u);
  ExpectNear(l.position, {1, 2, 3}, 0.0f);
  ExpectNear(l.direction, {0, -1, 0}, 1e-6f);
  Rgb c{};
  ColorFromTemperature(c, 4000.0f, 0.01f, 800.0f, Rgb{1.0f, 0.8f, 0.6f});
  // The factor 2 is the record's powerScale. The solid angle is computed from the outer angle,
  // inner angle and attenuation exponent.
  const glm::vec3 colour = 2.0f * glm::vec3(c[0], c[1], c[2]) / SpotSolidAngle(50.0f, 20.0f, 1.5f) / kPi;
  // The tolerance grows with the colour's length, which keeps the check relative to its
  // brightness.
  ExpectNear(l.colour, colour, 1e-5f * glm::length(colour));
  EXPECT_FLOAT_EQ(l.innerRange, 0.5f);
  EXPECT_FLOAT_EQ(l.outerRange, 0.01f);
  EXPECT_EQ(l.castShadow, 1);
  EXPECT_FLOAT_EQ(l.specular, 0.0f);
  // Both biases are given in thousandths: 5 becomes 0.005 and 3 becomes 0.003.
  EXPECT_FLOAT_EQ(l.shadowBias, 0.005f);
  EXPECT_FLOAT_EQ(l.viewBias, 0.003f);
  EXPECT_FLOAT_EQ(l.shadowDrawRate, 0.5f);
  EXPECT_FLOAT_EQ(l.sourceSize, LightSizeSine(0.1f));
  EXPECT_EQ(l.shadowPriority, 0x80);
  EXPECT_FLOAT_EQ(l.coneCosine, HalfAngleCos(50.0f));
  // ConeScale takes the inner cosine first. The inner angle is narrower, so its cosine is the
  // larger of the two.
  EXPECT_FLOAT_EQ(l.coneScale, ConeScale(HalfAngleCos(20.0f), HalfAngleCos(50.0f)));
  EXPECT_FLOAT_EQ(l.attenuationExponent, 1.5f);
  EXPECT_FLOAT_EQ(l.shadowConeCosine, HalfAngleCos(70.0f));
  EXPECT_FLOAT_EQ(l.shadowConeScale, ConeScale(HalfAngleCos(10.0f), HalfAngleCos(70.0f)));
  EXPECT_FLOAT_EQ(l.shadowConeAngle, 70.0f * kPi / 180.0f);
}

TEST(DemoLightTest, PointLightAndSwitchedOff) {
  DemoSceneLight point = Spot();
  point.point = true;
  SceneLighting lighting;
  AddDemoLight(point, nullptr, lighting);
  ASSERT_EQ(lighting.lights.size(), 1u);
  Rgb c{};
  ColorFromTemperature(c, 4000.0f, 0.01f, 800.0f, Rgb{1.0f, 0.8f, 0.6f});
  // The fixture's powerScale of 2 does not appear here: a point light ignores it, and likewise its
  // viewBias of 3, which ends up as 0 below.
  ExpectNear(lighting.lights[0].colour, glm::vec3(c[0], c[1], c[2]) / (4.0f * kPi) / kPi, 1e-5f);
  EXPECT_EQ(lighting.lights[0].spot, 0);
  EXPECT_FLOAT_EQ(lighting.lights[0].coneCosine, -1.0f);
  EXPECT_FLOAT_EQ(lighting.lights[0].viewBias, 0.0f);

  // Zero lumens and a cleared switch each suffice to keep a light out of the list.
  DemoSceneLight dark = Spot();
  dark.lumen = 0.0f;
  DemoSceneLight off = Spot();
  off.on = false;
  SceneLighting none;
  AddDemoLight(dark, nullptr, none);
  AddDemoLight(off, nullptr, none);
  EXPECT_TRUE(none.lights.empty());
}

TEST(DemoLightTest, BlendsFromTheSameLightsPreviousPlacement) {
  DemoSceneLight light = Spot();
  // The light moves from the identity to (2, 2, 2) while turning 90 degrees about Z, so halfway
  // lies at (1, 1, 1).
  light.world = glm::translate(glm::mat4(1.0f), glm::vec3(2, 2, 2)) *
                glm::mat4_cast(glm::angleAxis(kPi / 2.0f, glm::vec3(0, 0, 1)));
  TickBlend blend;
  blend.alpha = 0.5f;
  // A second light of the same cutscene comes first as a decoy. Matching on the cutscene name
  // alone would blend from (9, 9, 9) and give (5.5, 5.5, 5.5).
  blend.cutsceneLights.push_back({"d010", "fill", glm::translate(glm::mat4(1.0f), glm::vec3(9, 9, 9))});
  blend.cutsceneLights.push_back({"d010", "key", glm::mat4(1.0f)});
  SceneLighting lighting;
  AddDemoLight(light, &blend, lighting);
  const SceneLight& l = lighting.lights.at(0);
  ExpectNear(l.position, {1, 1, 1}, 1e-6f);
  // Halfway round the 90-degree turn about Z: 45 degrees.
  ExpectNear(l.direction, {std::sin(kPi / 4.0f), -std::cos(kPi / 4.0f), 0.0f}, 1e-5f);

  // Other names are placed unblended.
  for (const char* demo : {"d020", ""}) {
    // With a different or empty cutscene name there is no previous placement to start from, so the
    // light must appear at its current one and not slide in from elsewhere.
    DemoSceneLight other = light;
    other.demo = demo;
    SceneLighting unblended;
    AddDemoLight(other, &blend, unblended);
    ExpectNear(unblended.lights.at(0).position, {2, 2, 2}, 0.0f);
  }
  // At alpha 1 the blend must return the current placement exactly, hence the zero tolerance.
  blend.alpha = 1.0f;
  SceneLighting current;
  AddDemoLight(light, &blend, current);
  ExpectNear(current.lights.at(0).position, {2, 2, 2}, 0.0f);
}

TEST(DemoLightTest, SameLightInTwoCutscenesHasTwoTags) {
  DemoSceneLight a = Spot();
  DemoSceneLight b = Spot();
  // Both lights are called "key"; only the cutscene part of the name keeps their tags apart.
  b.demo = "d020";
  SceneLighting lighting;
  AddDemoLight(a, nullptr, lighting);
  AddDemoLight(b, nullptr, lighting);
  ASSERT_EQ(lighting.lights.size(), 2u);
  EXPECT_NE(lighting.lights[0].tag, lighting.lights[1].tag);
}

TEST(DemoCameraParametersTest, FlagBitsReplaceTheirFields) {
  // Every field is filled in once, and the tests then vary only the flags, so a value that gets
  // through must have been let in by its bit.
  DemoParameterBlock block;
  block.shutter = 0.02f;
  block.exposureCompensation = 1.5f;
  block.minExposure = -3.0f;
  block.maxExposure = 4.0f;
  block.bloomSize = 7.0f;
  block.keyValue = 0.3f;
  block.bloomWeight = 0.9f;
  block.bloomBrightnessExtraction = 5.0f;
  block.addExpComp = {1, 2, 3};
  block.addExpCompEv = {4, 5, 6};
  struct Case {
    std::uint32_t bit;
    // A pointer to member lets one loop read whichever field a row names, both in the result and
    // in the defaults.
    float SceneLighting::*field;
    float value;
  };
  const Case cases[] = {
      {0x8, &SceneLighting::shutter, 0.02f},
      {0x10, &SceneLighting::exposureCompensation, 1.5f},
      {0x20, &SceneLighting::minExposure, -3.0f},
      {0x40, &SceneLighting::maxExposure, 4.0f},
      {0x80, &SceneLighting::bloomSize, 7.0f},
      {0x400, &SceneLighting::keyValue, 0.3f},
      {0x800, &SceneLighting::bloomWeight, 0.9f},
      {0x1000, &SceneLighting::bloomBrightnessExtraction, 5.0f},
  };
  const SceneLighting defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    DemoState demo;
    block.flags = c.bit;
    demo.cameraSettings = block;
    SceneLighting lighting;
    ApplyDemoCameraParameters(demo, lighting);
    EXPECT_FLOAT_EQ(lighting.*c.field, c.value);
    // Nothing else moved.
    for (const Case& other : cases) {
      // The other rows' fields must keep their defaults, which catches a bit that also writes a
      // neighbouring field.
      if (other.bit != c.bit) {
        EXPECT_FLOAT_EQ(lighting.*other.field, defaults.*other.field) << other.bit;
      }
    }
    EXPECT_EQ(lighting.addExpComp, defaults.addExpComp);
  }
  DemoState both;
  // This one bit carries two arrays, addExpComp and addExpCompEv, so it is tested apart from the
  // single-float table.
  block.flags = 0x2000;
  both.cameraSettings = block;
  SceneLighting lighting;
  ApplyDemoCameraParameters(both, lighting);
  EXPECT_EQ(lighting.addExpComp, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(lighting.addExpCompEv, (std::array<float, 3>{4, 5, 6}));
}

TEST(DemoCameraParametersTest, WhichBlockLensAndColour) {
  // The two blocks set the same flag and differ only in shutter, so the resulting shutter tells
  // which block was applied.
  DemoParameterBlock lightingBlock;
  lightingBlock.flags = 0x8;
  lightingBlock.shutter = 0.1f;
  DemoParameterBlock cameraBlock;
  cameraBlock.flags = 0x8;
  cameraBlock.shutter = 0.2f;
  struct Case {
    const char* what;
    bool lighting, camera, devev;
    float shutter;
  };
  // The camera block normally wins, and nightDevev reverses the preference. In both modes the
  // other block is the fallback, and with neither present the default shutter stays.
  const Case cases[] = {
      {"camera block", true, true, false, 0.2f},
      {"no camera block", true, false, false, 0.1f},
      {"devev prefers lighting", true, true, true, 0.1f},
      {"devev without lighting", false, true, true, 0.2f},
      {"nothing", false, false, false, SceneLighting{}.shutter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DemoState demo;
    if (c.lighting) demo.lightingParameters = lightingBlock;
    if (c.camera) demo.cameraSettings = cameraBlock;
    demo.nightDevev = c.devev;
    SceneLighting lighting;
    ApplyDemoCameraParameters(demo, lighting);
    EXPECT_FLOAT_EQ(lighting.shutter, c.shutter);
  }

  DemoState demo;
  demo.lens = DemoLens{50.0f, 2.5f, 8.0f, 0x1};
  demo.sceneParameters = DemoSceneParameters{1, {0.5f, 0.6f, 0.7f}, 0.1f, 0.2f};
  SceneLighting lighting;
  ApplyDemoCameraParameters(demo, lighting);
  EXPECT_FLOAT_EQ(lighting.focalLength, 50.0f);
  EXPECT_FLOAT_EQ(lighting.focusDistance, 2.5f);
  // With 0x1 as the lens's last value the aperture keeps its default, although focal length and
  // focus distance are taken over.
  EXPECT_FLOAT_EQ(lighting.aperture, SceneLighting{}.aperture);
  EXPECT_EQ(lighting.grading.gains, (std::array<float, 3>{0.5f, 0.6f, 0.7f}));
  EXPECT_FLOAT_EQ(lighting.grading.startSlope, 0.1f);
  EXPECT_FLOAT_EQ(lighting.grading.endSlope, 0.2f);

  // The same lens and colour data are still present. With devev on, the lens held and `active` at
  // 2, neither may reach the result.
  demo.nightDevev = true;
  demo.nightHoldsLens = true;
  demo.sceneParameters->active = 2;
  SceneLighting held;
  ApplyDemoCameraParameters(demo, held);
  EXPECT_FLOAT_EQ(held.focalLength, SceneLighting{}.focalLength);
  EXPECT_EQ(held.grading.gains, SceneLighting{}.grading.gains);
}

TEST(AccentLightTest, IntercomLight) {
  AccentLightPose pose;
  pose.lit = true;
  pose.position = {1, 2, 3};
  pose.direction = glm::normalize(glm::vec3(1, -1, 0));
  pose.strength = 0.5f;
  pose.area = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
  pose.areaValid = true;
  // The text gives lumen, then kelvin. The angles and range are not in it and fall back to 150, 80
  // and 5.
  const IntercomLightSettings settings = ReadIntercomLightSettings("800,6500");
  EXPECT_FLOAT_EQ(settings.lumen, 800.0f);
  EXPECT_FLOAT_EQ(settings.kelvin, 6500.0f);
  EXPECT_FLOAT_EQ(settings.outerAngle, 150.0f);
  EXPECT_FLOAT_EQ(settings.innerAngle, 80.0f);
  EXPECT_FLOAT_EQ(settings.range, 5.0f);
  SceneLighting lighting;
  AddIntercomLight(pose, settings, lighting);
  ASSERT_EQ(lighting.lights.size(), 1u);
  const SceneLight& l = lighting.lights[0];
  EXPECT_EQ(l.tag, 0x494E54434F4D4C54ull);
  EXPECT_EQ(l.name, "IntercomLight");
  EXPECT_EQ(l.spot, 1);
  // Up is world Y with its part along the direction removed: for (1, -1, 0) normalised that leaves
  // (0.5, 0.5, 0), which is then normalised.
  ExpectNear(l.up, glm::normalize(glm::vec3(1, 1, 0)), 1e-6f);
  Rgb c{};
  // The pose strength scales the lumens before the conversion: 800 x 0.5 = 400.
  ColorFromTemperature(c, 6500.0f, 0.0f, 400.0f, Rgb{1, 1, 1});
  ExpectNear(l.colour, glm::vec3(c[0], c[1], c[2]) / SpotSolidAngle(150.0f, 80.0f, 1.0f) / kPi, 1e-4f);
  EXPECT_FLOAT_EQ(l.sourceSize, std::sin(std::atan(0.06f)));
  EXPECT_FLOAT_EQ(l.outerRange, 5.0f);
  EXPECT_FLOAT_EQ(l.coneCosine, HalfAngleCos(150.0f));
  EXPECT_EQ(l.castShadow, 0);
  EXPECT_EQ(l.shadowPriority, 0xC0);
  EXPECT_EQ(l.irradiationPointSet, 1);
  EXPECT_EQ(l.hasArea, 1);
  // The area matrix scales by 2, so its inverse scales by 0.5.
  EXPECT_FLOAT_EQ(l.worldToArea[0][0], 0.5f);

  // Along either vertical, removing the direction from world Y leaves nothing to normalise, so up
  // must switch to +Z.
  for (const glm::vec3 vertical : {glm::vec3(0, 1, 0), glm::vec3(0, -1, 0)}) {
    pose.direction = vertical;
    SceneLighting straight;
    AddIntercomLight(pose, settings, straight);
    ExpectNear(straight.lights.at(0).up, {0, 0, 1}, 0.0f);
  }
  pose.lit = false;
  SceneLighting none;
  AddIntercomLight(pose, settings, none);
  EXPECT_TRUE(none.lights.empty());
}

TEST(AccentLightTest, HintGlint) {
  // Text that does not parse as numbers yields the defaults. A shorter list replaces only its
  // leading values, so "2,0.5" sets the offset and keeps the range at 0.3.
  const HintGlintSettings fallback = ReadHintGlintSettings("bright");
  EXPECT_FLOAT_EQ(fallback.intensity, 0.6f);
  EXPECT_FLOAT_EQ(fallback.offset, 0.05f);
  EXPECT_FLOAT_EQ(fallback.range, 0.3f);
  EXPECT_FLOAT_EQ(ReadHintGlintSettings("2,0.5").offset, 0.5f);
  EXPECT_FLOAT_EQ(ReadHintGlintSettings("2,0.5").range, 0.3f);

  AccentLightPose pose;
  pose.lit = true;
  pose.position = {0, 1, 0};
  pose.direction = {0, 0, 1};
  pose.strength = 0.5f;
  SceneLighting lighting;
  AddHintGlintLight(pose, fallback, lighting);
  ASSERT_EQ(lighting.lights.size(), 1u);
  const SceneLight& l = lighting.lights[0];
  EXPECT_EQ(l.name, "NerithHintGlint");
  EXPECT_EQ(l.spot, 0);
  // The tag must differ from the intercom light's, so that the two accent lights stay distinct in
  // one scene.
  EXPECT_NE(l.tag, 0x494E54434F4D4C54ull);
  // The glint is moved along the pose direction by the offset: 0.05 along +Z from (0, 1, 0).
  ExpectNear(l.position, {0, 1, 0.05f}, 1e-7f);
  // Intensity times strength is 0.6 x 0.5 = 0.3, applied to the fixed tint (1, 0.42, 0.7).
  ExpectNear(l.colour, glm::vec3(0.3f, 0.126f, 0.21f), 1e-6f);
  EXPECT_FLOAT_EQ(l.outerRange, 0.3f);
  EXPECT_FLOAT_EQ(l.dimmer, 0.05f);
  EXPECT_FLOAT_EQ(l.diffuse, 0.35f);
  EXPECT_FLOAT_EQ(l.specular, 1.0f);
  EXPECT_EQ(l.castShadow, 0);
}

}  // namespace
}  // namespace hv::game
