// The hand-held light: its tint fade, record, mask up vector, street mode and
// the reflection lights where its beam lands.
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "core/math/light_color.h"
#include "game/blend/tick_blend.h"
#include "game/scene_build/game_lights.h"
#include "game/scene_build/render_scene_builder.h"
#include "game/scene_build/stage_lights.h"
#include "support/common/log_capture.h"
#include "scene_fixtures.h"

namespace hv::game {
namespace {

using test::ExpectNear;

constexpr float kPi = 3.14159265358979323846f;

// Returns the first match, or null when there is none. The pointer leads into the vector of the
// lighting passed in, so that object must outlive it and must not gain lights meanwhile.
const SceneLight* FindTag(const SceneLighting& lighting, std::uint64_t tag) {
  for (const SceneLight& light : lighting.lights) {
    if (light.tag == tag) return &light;
  }
  return nullptr;
}

// Holds one set of light inputs that the tests change field by field. The builder lives as long as
// the test and carries the tint fade from one call to the next.
class HandyLightTest : public ::testing::Test {
 protected:
  HandyLightTest() {
    builder.gameLightOptions = GameLightOptions{};
    game.on = true;
    game.parameters.colour = {1.0f, 0.9f, 0.8f};
    game.parameters.kelvin = 5000.0f;
    game.parameters.lumen = 300.0f;
    game.parameters.lightSize = 0.05f;
    game.parameters.innerRange = 1.0f;
    game.parameters.outerRange = 9.0f;
    game.parameters.umbraAngle = 60.0f;
    game.parameters.penumbraAngle = 30.0f;
    game.parameters.attenuationExponent = 2.0f;
    game.parameters.dimmer = 0.5f;
    game.parameters.powerScale = 1.5f;
    game.aimTarget = {0.0f, 0.0f, -10.0f};
  }

  // Every call returns a fresh lighting, so the hand-held light is at index 0. The default of zero
  // seconds leaves a running fade where it is, and the null blend means that positions are not
  // eased between ticks.
  SceneLighting Add(float seconds = 0.0f) {
    SceneLighting lighting;
    builder.AddHandyLight(game, camera, seconds, lighting, nullptr);
    return lighting;
  }

  RenderSceneBuilder builder;
  HandyLightInputs game;
  Camera camera;
};

TEST_F(HandyLightTest, FixedValuesAndColour) {
  const SceneLighting lighting = Add();
  ASSERT_EQ(lighting.lights.size(), 1u);
  const SceneLight& l = lighting.lights[0];
  EXPECT_EQ(l.tag, 0x48414E44594C4954ull);
  EXPECT_EQ(l.name, "PlayerHandyLight");
  EXPECT_EQ(l.spot, 1);
  EXPECT_EQ(l.channelMask, 63u);
  // The shadow cone has a fixed half angle of 39 degrees, whatever the light's own angles are; the
  // full 78 degrees are the 1.3613568 radians expected below.
  EXPECT_NEAR(l.shadowConeCosine, std::cos(39.0f * kPi / 180.0f), 1e-6f);
  EXPECT_FLOAT_EQ(l.shadowConeScale, 1e5f);
  EXPECT_FLOAT_EQ(l.shadowConeAngle, 1.3613568f);
  EXPECT_FLOAT_EQ(l.shadowBias, -0.01f);
  EXPECT_FLOAT_EQ(l.viewBias, -0.005f);
  EXPECT_EQ(l.castShadow, 1);
  EXPECT_EQ(l.held, 1);
  EXPECT_EQ(l.street, 0);

  Rgb c{};
  // Rebuilds the colour step by step: temperature, lumen and tint give a flux, which is divided by
  // the solid angle of the beam, scaled by powerScale 1.5 and divided by pi. The dimmer is not
  // part of it and is passed on in a field of its own.
  ColorFromTemperature(c, 5000.0f, 0.0f, 300.0f, Rgb{1.0f, 0.9f, 0.8f});
  const glm::vec3 colour = glm::vec3(c[0], c[1], c[2]) / SpotSolidAngle(60.0f, 30.0f, 2.0f) * 1.5f / kPi;
  ExpectNear(l.colour, colour, 1e-5f * glm::length(colour));
  // AddHandyLight also writes to its input: the radiance is left in game for the caller.
  ExpectNear(game.radiance, colour / 0.001256637f, 1e-3f * glm::length(colour / 0.001256637f));
  EXPECT_FLOAT_EQ(l.sourceSize, LightSizeSine(0.05f));
  EXPECT_FLOAT_EQ(l.innerRange, 1.0f);
  EXPECT_FLOAT_EQ(l.outerRange, 9.0f);
  EXPECT_FLOAT_EQ(l.dimmer, 0.5f);
  EXPECT_FLOAT_EQ(l.coneCosine, HalfAngleCos(60.0f));
  EXPECT_FLOAT_EQ(l.coneScale, ConeScale(HalfAngleCos(30.0f), HalfAngleCos(60.0f)));
  EXPECT_FLOAT_EQ(l.attenuationExponent, 2.0f);
  EXPECT_FLOAT_EQ(l.coneAngle, 60.0f * kPi / 180.0f);
  // Held at the camera's lower left, aiming ahead.
  EXPECT_LT(l.position.x, -0.1f);
  EXPECT_LT(l.position.y, 0.0f);
  EXPECT_LT(l.direction.z, -0.99f);
}

TEST_F(HandyLightTest, StreetModeWidensAndBrightens) {
  // Taken before street mode is switched on, as the base for the gain of 16, which is the default
  // streetGain.
  const glm::vec3 plain = Add().lights.at(0).colour;
  game.street = true;
  const SceneLighting lighting = Add();
  const SceneLight& l = lighting.lights.at(0);
  EXPECT_FLOAT_EQ(l.outerRange, 14.0f);
  ExpectNear(l.colour, plain * 16.0f, 1e-5f * glm::length(plain * 16.0f));
  EXPECT_EQ(l.street, 1);
  // Street mode sets a lower limit of 14 and adds nothing: 9 is raised to 14, while 20 stays 20.
  game.parameters.outerRange = 20.0f;
  EXPECT_FLOAT_EQ(Add().lights.at(0).outerRange, 20.0f);
}

TEST_F(HandyLightTest, TintFadesOverTwoSecondsOrJumps) {
  struct Case {
    const char* what;
    bool fade;
    glm::vec3 after;
  };
  const Case cases[] = {
      {"fade", true, {0.625f, 0.45f, 0.525f}},
      {"jump", false, {1.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandyTintFade fade;
    // The first tint is taken at once even when a fade is asked for, since there is no earlier one
    // to fade from.
    fade.Advance({0.5f, 0.6f, 0.7f}, {1.0f, 1.0f, 1.0f}, c.fade, 0.5f);
    ExpectNear(fade.current, {0.5f, 0.6f, 0.7f}, 1e-6f);
    // Half a second of a two-second fade is a quarter of the way: red 0.5 + 0.25 * 0.5 = 0.625,
    // green 0.6 * 0.75 = 0.45, blue 0.7 * 0.75 = 0.525, with 1.5 seconds left.
    fade.Advance({1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, c.fade, 0.5f);
    ExpectNear(fade.current, c.after, 1e-6f);
    EXPECT_FLOAT_EQ(fade.timeLeft, c.fade ? 1.5f : 0.0f);
    fade.Advance({1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, c.fade, 1.5f);
    ExpectNear(fade.current, {1.0f, 0.0f, 0.0f}, 1e-6f);
  }
  // Exactly white takes the fallback; a NaN counts as a change every frame.
  HandyTintFade fallback;
  fallback.Advance({1.0f, 1.0f, 1.0f}, {0.2f, 0.3f, 0.4f}, false, 0.1f);
  ExpectNear(fallback.current, {0.2f, 0.3f, 0.4f}, 0.0f);
  HandyTintFade broken;
  broken.Advance({0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}, true, 0.1f);
  // A NaN is unequal to everything, itself included, so the timer starts again at 2.0 and stands
  // at 2.0 - 0.1 = 1.9 after this frame.
  broken.Advance({NAN, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f}, true, 0.1f);
  EXPECT_FLOAT_EQ(broken.timeLeft, 1.9f);
}

TEST_F(HandyLightTest, SwitchedOffAddsNothingButTheTintStillFades) {
  game.tint = {0.5f, 0.6f, 0.7f};
  game.tintFade = true;
  // Sets the first tint, so that the change below starts a fade and not a jump.
  Add();
  game.tint = {1.0f, 0.0f, 0.0f};
  game.fallbackTint = {1.0f, 0.0f, 0.0f};
  // With full weights the reflection would add lights of its own, so the empty list below shows
  // that the switch stops those as well.
  game.reflection.present = true;
  game.reflection.weights = {1.0f, 1.0f};
  game.reflection.attenuations = {1.0f, 1.0f};
  builder.gameLightOptions.handyOff = true;
  EXPECT_TRUE(Add(0.5f).lights.empty());
  // The fade went on for its half second although no light was added, so the light does not come
  // back with an outdated tint.
  ExpectNear(builder.HandyTint().current, {0.625f, 0.45f, 0.525f}, 1e-6f);
  builder.gameLightOptions.handyOff = false;
  game.on = false;
  EXPECT_TRUE(Add(0.5f).lights.empty());
  // Two calls of 0.5 seconds have gone by, one with the option off and one with the light switched
  // off in the game: 2.0 - 1.0 = 1.0.
  EXPECT_FLOAT_EQ(builder.HandyTint().timeLeft, 1.0f);
  // The variable holds a list separated by commas, and handy counts in any place, here the second.
  EXPECT_TRUE(ReadGameLightOptions([](const char* n) {
                return std::string(n) == "HV_RENDER_OFF" ? "lights,handy" : nullptr;
              }).handyOff);
}

TEST_F(HandyLightTest, PoseLogLines) {
  builder.gameLightOptions.handyPoseLog = true;
  game.frame = 7;
  game.maskRollOffset = 12.5f;
  // Has to exist before the light is added, since it is then that the lines are logged.
  test::LogCapture capture;
  Add();
  EXPECT_TRUE(capture.Contains("handy pose: frame 7 at ("));
  EXPECT_TRUE(capture.Contains("breath 0.00"));
  // The light's up lies 1 radian from the camera's (towards its left) plus
  // the offset.
  EXPECT_TRUE(capture.Contains("handy mask: frame 7 roll "));
  EXPECT_TRUE(capture.Contains("clip roll +12.500"));
}

TEST(HandyLightUpTest, MaskRollCases) {
  struct Case {
    const char* what;
    float cameraRoll;
    glm::vec3 direction;
    float offset, target, weight;
    glm::vec3 up;
  };
  // Angles from the camera's up, with right as positive: level is -57.3 degrees, that is 1 radian
  // to the left, giving (-sin 1, cos 1). An offset of 90 makes it 32.7. A target replaces the
  // angle by its weight: half way from -57.3 to 90 is 16.35, giving (0.2815, 0.9596). A camera
  // roll of 0.5 leaves half a radian to the left. For a light pointing straight up, offset and
  // target have no effect.
  const Case cases[] = {
      {"level", 0.0f, {0, 0, -1}, 0, 0, 0, {-0.8416f, 0.5402f, 0}},
      {"offset 90", 0.0f, {0, 0, -1}, 90, 0, 0, {0.5402f, 0.8416f, 0}},
      {"target 90 weight 1", 0.0f, {0, 0, -1}, 0, 90, 1, {1, 0, 0}},
      {"target 90 weight 0.5", 0.0f, {0, 0, -1}, 0, 90, 0.5f, {0.2815f, 0.9596f, 0}},
      {"weight above 1 acts as 1", 0.0f, {0, 0, -1}, 0, 90, 3, {1, 0, 0}},
      {"camera rolled", 0.5f, {0, 0, -1}, 0, 0, 0, {-0.4796f, 0.8775f, 0}},
      {"straight up", 0.0f, {0, 1, 0}, 0, 0, 0, {-0.8414f, 0, 0.5404f}},
      {"straight up, offset ignored", 0.0f, {0, 1, 0}, 45, 90, 1, {-0.8414f, 0, 0.5404f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Camera camera;
    camera.roll = c.cameraRoll;
    ExpectNear(HandyLightUp(camera, c.direction, c.offset, c.target, c.weight), c.up, 2e-4f);
  }
  // Straight down, against the hold direction's turn: still a unit vector
  // across the light.
  const glm::vec3 down = HandyLightUp(Camera{}, {0, -1, 0}, 0, 0, 0);
  // Only the length and the right angle to the beam are checked: a zero or NaN vector here would
  // spoil the mask.
  EXPECT_NEAR(glm::length(down), 1.0f, 1e-5f);
  EXPECT_NEAR(down.y, 0.0f, 1e-5f);
}

TEST_F(HandyLightTest, FixedPoseTakesTheGamesPoseAndTheCameraUp) {
  game.fixedPose = true;
  game.fixedPosition = {1.0f, 2.0f, 3.0f};
  game.fixedDirection = {0.3094f, -0.2063f, -0.9283f};
  // The roll inputs change at full weight while the expected up stays the same, so a fixed pose
  // ignores them.
  for (float roll : {0.0f, 40.0f}) {
    game.maskRollOffset = roll;
    game.maskRollTarget = roll;
    game.maskRollWeight = 1.0f;
    const SceneLighting lighting = Add();
    const SceneLight& l = lighting.lights.at(0);
    ExpectNear(l.position, {1.0f, 2.0f, 3.0f}, 0.0f);
    ExpectNear(l.direction, glm::normalize(game.fixedDirection), 1e-6f);
    // The camera's up (0, 1, 0) without its part along the beam: adding 0.2063 times the direction
    // gives (0.0638, 0.9574, -0.1915), and dividing by the length 0.9785 gives these numbers.
    ExpectNear(l.up, {0.0652f, 0.9785f, -0.1957f}, 2e-4f);
  }
}

TEST_F(HandyLightTest, BodyFlashPointPlacesTheLight) {
  game.bodyFlash = true;
  game.bodyFlashPoint = {0.0f, 1.0f, -0.5f};
  // In first person the flash point has no weight even with bodyFlash set, so this is the plain
  // held position that the cases blend from.
  const glm::vec3 held = Add().lights.at(0).position;
  struct Case {
    const char* what;
    bool third, free, body, status;
    float time;
    float weight;  // of the flash point
  };
  // A free camera, or a body shown without the status bit, takes the flash point in full.
  // Otherwise third person eases in with its time: 0.125 gives half the way, and 1.0 is already
  // past the end.
  const Case cases[] = {
      {"first person", false, false, false, false, 0, 0},
      {"first person, free camera", false, true, false, false, 0, 1},
      {"third person, body shown", true, false, true, false, 0, 1},
      {"third person, body shown, status bit", true, false, true, true, 0.125f, 0.5f},
      {"third person, eased in", true, false, false, false, 1.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.thirdPerson = c.third;
    game.freeCamera = c.free;
    game.thirdPersonBody = c.body;
    game.statusBit0 = c.status;
    game.thirdPersonTime = c.time;
    ExpectNear(Add().lights.at(0).position, held + (game.bodyFlashPoint - held) * c.weight, 1e-5f);
  }
  // Between ticks the point eases from the previous one when it is close.
  game.thirdPerson = false;
  // The free camera gives the flash point full weight, so the position below shows the easing
  // between ticks and nothing else.
  game.freeCamera = true;
  TickBlend blend;
  blend.alpha = 0.25f;
  blend.bodyFlashValid = true;
  blend.bodyFlashPoint = {0.0f, 1.0f, 0.3f};
  SceneLighting lighting;
  builder.AddHandyLight(game, camera, 0.0f, lighting, &blend);
  // The previous z of 0.3 moves a quarter of the way to -0.5: 0.3 - 0.25 * 0.8 = 0.1.
  ExpectNear(lighting.lights.at(0).position, {0.0f, 1.0f, 0.1f}, 1e-6f);
  // Now the points are 2.5 apart instead of 0.8. That counts as a jump, and the new point is used
  // as it is.
  blend.bodyFlashPoint = {0.0f, 1.0f, 2.0f};
  // AddHandyLight appends, so without a fresh lighting index 0 would still be the light of the
  // call before.
  lighting = SceneLighting{};
  builder.AddHandyLight(game, camera, 0.0f, lighting, &blend);
  ExpectNear(lighting.lights.at(0).position, game.bodyFlashPoint, 0.0f);
}

// Adds two beam hits to the base inputs. Only the first has weight, and the spot share lies
// between 0 and 1, so that hit gets both a point light and a spot light.
class ReflectLightsTest : public HandyLightTest {
 protected:
  ReflectLightsTest() {
    game.reflection.present = true;
    game.reflection.hits = {glm::vec3(0.0f, 0.0f, -3.0f), glm::vec3(0.0f, 1.0f, -2.0f)};
    game.reflection.bounce = {0.0f, 0.99f, 0.14f};
    game.reflection.weights = {1.0f, 0.0f};
    game.reflection.attenuations = {2.0f, 2.0f};
    game.reflection.spotShare = 0.4f;
  }
};

TEST_F(ReflectLightsTest, PointAndSpotWhereTheBeamLands) {
  const SceneLighting lighting = Add();
  ASSERT_EQ(lighting.lights.size(), 3u);
  const glm::vec3 handy = lighting.lights[0].colour;
  const SceneLight* point = FindTag(lighting, 0x5245464C45435430ull);
  const SceneLight* spot = FindTag(lighting, 0x5245464C45435431ull);
  ASSERT_NE(point, nullptr);
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(point->name, "reflectLightPoint1");
  EXPECT_EQ(spot->name, "reflectLight0");
  for (const SceneLight* l : {point, spot}) {
    ExpectNear(l->colour, 3.0f * handy, 1e-5f * glm::length(handy));
    ExpectNear(l->position, {0.0f, 0.0f, -3.0f}, 0.0f);
    EXPECT_FLOAT_EQ(l->innerRange, 0.4f);
    EXPECT_FLOAT_EQ(l->outerRange, 3.6f);
    EXPECT_FLOAT_EQ(l->dimmer, 4.0f);
    EXPECT_FLOAT_EQ(l->specular, 0.0f);
    EXPECT_EQ(l->castShadow, 0);
  }
  EXPECT_EQ(point->spot, 0);
  EXPECT_EQ(spot->spot, 1);
  // The spot takes the bounce direction exactly as given, hence the tolerance of zero.
  ExpectNear(spot->direction, {0.0f, 0.99f, 0.14f}, 0.0f);
  ExpectNear(spot->up, {0.0f, 0.0f, 1.0f}, 0.0f);
  EXPECT_FLOAT_EQ(spot->coneCosine, HalfAngleCos(200.0f));
  EXPECT_FLOAT_EQ(spot->coneScale, ConeScale(1.0f, HalfAngleCos(200.0f)));
}

TEST_F(ReflectLightsTest, SpotShareAndWeightsChooseTheLights) {
  struct Case {
    const char* what;
    float share;
    std::array<float, 2> weights;
    std::vector<std::uint64_t> tags;
  };
  const std::uint64_t r = 0x5245464C45435430ull;
  // Each hit has two tags, r + 2 * hit for the point and one more for the spot. A share of 1 drops
  // the points, a share of 0 drops the spots, and a hit without weight drops both of its lights.
  const Case cases[] = {
      {"only spots", 1.0f, {1, 1}, {r + 1, r + 3}},
      {"only points", 0.0f, {1, 1}, {r, r + 2}},
      {"both", 0.5f, {1, 1}, {r, r + 1, r + 2, r + 3}},
      {"second hit skipped", 0.5f, {1, 0}, {r, r + 1}},
      {"no weight", 0.5f, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.reflection.spotShare = c.share;
    game.reflection.weights = c.weights;
    const SceneLighting lighting = Add();
    std::vector<std::uint64_t> tags;
    // Starts at 1 because the hand-held light itself comes first.
    for (std::size_t i = 1; i < lighting.lights.size(); ++i) tags.push_back(lighting.lights[i].tag);
    EXPECT_EQ(tags, c.tags);
  }
  game.reflection.spotShare = 0.5f;
  game.reflection.weights = {1, 1};
  const SceneLighting both = Add();
  EXPECT_EQ(both.lights[3].name, "reflectLightPoint2");
  EXPECT_EQ(both.lights[4].name, "reflectLight02");
  builder.gameLightOptions.reflect = false;
  EXPECT_EQ(Add().lights.size(), 1u);
}

TEST_F(ReflectLightsTest, ReadBackColourOnlyWhenFresh) {
  builder.gameLightOptions.reflectSample = true;
  game.reflection.readBack = {0.5f, 0.25f, 1.0f};
  game.reflection.readBackValid = true;
  game.reflection.sampleRequest = 1;
  game.reflection.samplePoint = {1.0f, 2.0f, 3.0f};
  struct Case {
    std::uint32_t age;
    glm::vec3 factor;
  };
  // An age of 8 is the last that counts as fresh. At 9 the colour read back is ignored and the
  // factor is white, while the flags and the sample point checked below stay the same.
  for (const Case& c : {Case{8, {0.5f, 0.25f, 1.0f}}, Case{9, {1.0f, 1.0f, 1.0f}}}) {
    SCOPED_TRACE(c.age);
    game.reflection.readBackAge = c.age;
    const SceneLighting lighting = Add();
    const glm::vec3 handy = lighting.lights[0].colour;
    ExpectNear(lighting.lights.at(1).colour, 3.0f * c.factor * handy, 1e-5f * glm::length(handy));
    EXPECT_EQ(lighting.reflectReadBack, 1);
    EXPECT_EQ(lighting.reflectSampleRequest, 1);
    ExpectNear(lighting.reflectSamplePoint, {1.0f, 2.0f, 3.0f}, 0.0f);
  }
  // A free camera turns the read-back off although the option is still on.
  game.freeCamera = true;
  EXPECT_EQ(Add().reflectReadBack, 0);
  builder.gameLightOptions.reflectSample = false;
  game.freeCamera = false;
  const SceneLighting unsampled = Add();
  EXPECT_EQ(unsampled.reflectReadBack, 0);
  // The request comes from the game's input and is passed on even with the option off; only the
  // read-back flag follows the option.
  EXPECT_EQ(unsampled.reflectSampleRequest, 1);
}

TEST_F(ReflectLightsTest, TraceLinesNameThePointLights) {
  builder.gameLightOptions.vfxTrace = true;
  test::LogCapture capture;
  Add();
  EXPECT_TRUE(capture.Contains("reflect trace: hit (0.0000 0.0000 -3.0000)"));
  EXPECT_TRUE(capture.Contains("reflect trace: reflectLightPoint1 position (0.0000 0.0000 -3.0000)"));
  EXPECT_TRUE(capture.Contains("range 7.600"));
}

TEST(GameLightOptionsTest, ReadsTheSwitches) {
  const auto read = [](std::map<std::string, std::string> env) {
    // The lambda holds its own copy of the map, so the returned text stays valid while the options
    // are read. A name that is not in the map gives null, as getenv does.
    return ReadGameLightOptions([env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  };
  const GameLightOptions defaults = read({});
  EXPECT_FALSE(defaults.handyOff);
  EXPECT_FLOAT_EQ(defaults.streetGain, 16.0f);
  EXPECT_TRUE(defaults.reflect);
  EXPECT_TRUE(defaults.mirrorCapture);
  EXPECT_TRUE(defaults.mirrorLightShadow);
  EXPECT_TRUE(defaults.mirrorLightClip);
  EXPECT_EQ(defaults.mirrorViewExclusion, 0);
  EXPECT_FALSE(defaults.mirrorLightOff);
  EXPECT_FALSE(defaults.mirrorShadowConeHandy);

  EXPECT_FLOAT_EQ(read({{"HV_STREET_HANDY_GAIN", "4.5"}}).streetGain, 4.5f);
  // Text that is not a number leaves the default gain in place instead of giving 0, which would
  // put the light out.
  EXPECT_FLOAT_EQ(read({{"HV_STREET_HANDY_GAIN", "bright"}}).streetGain, 16.0f);
  EXPECT_FALSE(read({{"HV_REFLECT", "0"}}).reflect);
  EXPECT_TRUE(read({{"HV_REFLECT", "2"}}).reflect);
  // The text starts with the digit zero, not a letter, and counts as 0.
  EXPECT_FALSE(read({{"HV_MIRROR_CAPTURE", "0ff"}}).mirrorCapture);
  EXPECT_TRUE(read({{"HV_MIRROR_SHADOW_CONE", "handy"}}).mirrorShadowConeHandy);
  // The word must match in case; another spelling leaves the default.
  EXPECT_FALSE(read({{"HV_MIRROR_SHADOW_CONE", "Handy"}}).mirrorShadowConeHandy);
  EXPECT_FALSE(read({{"HV_MIRROR_LIGHT_SHADOW", "0"}}).mirrorLightShadow);
  // The sense is reversed here: 0 in the variable turns the exclusion on.
  EXPECT_EQ(read({{"HV_MIRROR_LIGHT_CAMERA", "0"}}).mirrorViewExclusion, 1);
  EXPECT_EQ(read({{"HV_MIRROR_LIGHT_CAMERA", "1"}}).mirrorViewExclusion, 0);
  EXPECT_FALSE(read({{"HV_MIRROR_LIGHT_CLIP", "0"}}).mirrorLightClip);
  EXPECT_TRUE(read({{"HV_MIRROR_LIGHT_OFF", "10"}}).mirrorLightOff);
  EXPECT_FALSE(read({{"HV_MIRROR_LIGHT_OFF", "0"}}).mirrorLightOff);
}

}  // namespace
}  // namespace hv::game
