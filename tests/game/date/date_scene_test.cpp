// The date's scene hooks on a bare date whose members a test sets: the
// draws, the camera with its zoom, shake and override, the backdrop record
// and its post-chain values, and the three lights.
#include "game/date/date_scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <glm/trigonometric.hpp>

#include "game/date/nerith_date.h"
#include "game/scene_build/game_lights.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {
namespace {

// Results that pass through trigonometry or a normalise are compared within this absolute margin.
// The backdrop offsets that were worked out by hand to three digits use a wider one.
constexpr float kTolerance = 1e-4f;

// The mesh is default-constructed and nothing is uploaded, so these tests need no device: a draw
// only has to carry its address. Returning the entry moves the owned mesh, which keeps that
// address.
ModelEntry ModelWithMesh() {
  ModelEntry entry;
  entry.mesh = std::make_unique<GpuMesh>();
  return entry;
}

class DateSceneTest : public ::testing::Test {
 protected:
  // The scene is shown, with a model and bones, so AddDraws has all it asks for and each test
  // changes only what it is about. The override is cleared because it would replace the eye and
  // target that the camera tests set.
  DateSceneTest() {
    date.cameraOverride.reset();
    date.sceneShown = true;
    date.ghostModel = &ghost;
    // Three bones, so the count in the draw differs from the single item already in the list and
    // from the player's four.
    date.boneMatrices.assign(3, glm::mat4(2.0f));
    date.ghostMask = {1, 2, 3, 4};
    date.cameraPoint = {0.0f, 0.27f, 0.0f};
    date.cameraFov = 32.0f;
  }
  // The date keeps plain pointers to these two entries. They are declared before it, so they are
  // destroyed after it.
  ModelEntry ghost = ModelWithMesh();
  ModelEntry player = ModelWithMesh();
  NerithDate date{nullptr, nullptr, nullptr, nullptr};
};

TEST_F(DateSceneTest, AddDrawsAppendsTheGhostWithHerBonesMaskAndTag) {
  std::vector<DrawItem> draws(1);  // the list's own item stays first
  date.AddDraws(draws);
  ASSERT_EQ(draws.size(), 2u);
  const DrawItem& item = draws[1];
  EXPECT_EQ(item.mesh, ghost.mesh.get());
  // The ghost is drawn with an identity world matrix, so her bone matrices alone place her.
  EXPECT_EQ(item.world, glm::mat4(1.0f));
  // The draw borrows the date's own array instead of copying it. The vector must therefore not be
  // resized or cleared while a draw list still points into it.
  EXPECT_EQ(item.bones, date.boneMatrices.data());
  EXPECT_EQ(item.boneCount, 3u);
  EXPECT_EQ(item.hiddenSubmeshes, date.ghostMask);
  EXPECT_EQ(item.tag, kNerithDateDrawTag);
  // A plain model draw otherwise.
  const DrawItem plain;
  EXPECT_EQ(item.tint, plain.tint);
  EXPECT_EQ(item.materialOverride, -1);
  EXPECT_EQ(item.flags, plain.flags);
  EXPECT_EQ(item.armExclusion, 0);
  EXPECT_EQ(item.modelKey, 0u);
}

TEST_F(DateSceneTest, AddDrawsDrawsNothingWithoutTheSceneModelOrBones) {
  // Each case takes away one condition and leaves the other two met, so an empty list can only
  // come from that one.
  const std::function<void(NerithDate&)> cases[] = {
      [](NerithDate& d) { d.sceneShown = false; },
      [](NerithDate& d) { d.ghostModel = nullptr; },
      [](NerithDate& d) { d.boneMatrices.clear(); },
  };
  for (const auto& change : cases) {
    // A new date for each case, as a change left over from the case before would hide which
    // condition emptied the list.
    NerithDate d{nullptr, nullptr, nullptr, nullptr};
    d.sceneShown = true;
    d.ghostModel = &ghost;
    d.boneMatrices.assign(2, glm::mat4(1.0f));
    change(d);
    std::vector<DrawItem> draws;
    d.AddDraws(draws);
    EXPECT_TRUE(draws.empty());
  }
}

TEST_F(DateSceneTest, ThePlayerIsDrawnOnlyWhileTheSelfieRunsWithAModelAndAPose) {
  date.playerModel = &player;
  date.playerBones.assign(4, glm::mat4(3.0f));
  // A pure translation among scaled bones gives a result that can be checked by hand: the bone at
  // (0, 1.5, 0), moved by the player's (0.8, 0, -1.2), must land at (0.8, 1.5, -1.2).
  date.playerBones[2] = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.5f, 0.0f));
  date.playerTransform = glm::translate(glm::mat4(1.0f), glm::vec3(0.8f, 0.0f, -1.2f));
  date.playerHiddenMask = {9, 0, 0, 0};
  std::vector<DrawItem> draws;
  date.AddDraws(draws);
  EXPECT_EQ(draws.size(), 1u) << "no selfie: the ghost alone";

  date.selfieRunning = true;
  // AddDraws appends, so the list is emptied before each call. Otherwise the counts would include
  // the draws of the call before.
  draws.clear();
  date.AddDraws(draws);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].mesh, player.mesh.get());
  EXPECT_EQ(draws[1].world, date.playerTransform);
  // The renderer skins in the world: the palette is the pose placed there.
  ASSERT_EQ(draws[1].boneCount, 4u);
  ASSERT_NE(draws[1].bones, nullptr);
  // The order of the product matters: the player's transform stands on the left, so the pose is
  // applied first and then placed in the world.
  for (std::uint32_t b = 0; b < 4; ++b) EXPECT_EQ(draws[1].bones[b], date.playerTransform * date.playerBones[b]) << b;
  EXPECT_EQ(glm::vec3(draws[1].bones[2][3]), glm::vec3(0.8f, 1.5f, -1.2f));
  EXPECT_EQ(draws[1].hiddenSubmeshes, date.playerHiddenMask);
  EXPECT_EQ(draws[1].tag, 0x53454c4649450000ull);  // "SELFIE"

  // The selfie is still running and the model is still set here, so the missing pose alone removes
  // the player while the ghost stays.
  date.playerBones.clear();
  draws.clear();
  date.AddDraws(draws);
  EXPECT_EQ(draws.size(), 1u) << "no pose: no player";
}

// The vertical view the camera should have for a field of view and zoom.
float ExpectedView(float degrees, float zoom) {
  // Zoom divides the tangent of the half angle, not the angle itself, and never counts as less
  // than 0.5. At 32 degrees and zoom 0.5 the tangent of 16 degrees, 0.287, doubles to 0.573, which
  // gives a view of about 59.7 degrees. The result is in radians.
  return 2.0f * std::atan(std::tan(glm::radians(degrees) / 2.0f) / std::max(zoom, 0.5f));
}

TEST_F(DateSceneTest, ViewCameraLooksFromTheSeatAtTheTarget) {
  struct Case {
    const char* what;
    glm::vec3 target;
    float fov, zoom;
    bool selfie;
    glm::vec3 eye;
    float view;
  };
  // The seat's eye stays at (0, 0.3, 2.1) whatever the target is. The last row sets zoom 2 but
  // expects the plain 50 degrees, since the selfie camera brings its own eye, target and field of
  // view and ignores the zoom.
  const Case cases[] = {
      {"the seat", {0.0f, 0.27f, 0.0f}, 32.0f, 1.0f, false, {0.0f, 0.3f, 2.1f}, ExpectedView(32.0f, 1.0f)},
      {"zoom 2 halves the tangent", {0.0f, 0.27f, 0.0f}, 32.0f, 2.0f, false, {0.0f, 0.3f, 2.1f},
       2.0f * std::atan(std::tan(glm::radians(16.0f)) / 2.0f)},
      {"zoom 0.3 counts as 0.5", {0.0f, 0.27f, 0.0f}, 32.0f, 0.3f, false, {0.0f, 0.3f, 2.1f}, ExpectedView(32.0f, 0.5f)},
      {"a target to the side", {1.0f, 0.8f, 0.5f}, 40.0f, 1.0f, false, {0.0f, 0.3f, 2.1f}, ExpectedView(40.0f, 1.0f)},
      {"the selfie camera at zoom 1", {0.0f, 0.27f, 0.0f}, 32.0f, 2.0f, true, {0.2f, 1.1f, 0.6f},
       ExpectedView(50.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    date.cameraPoint = c.target;
    date.cameraFov = c.fov;
    // The camera reads its zoom from this element of the pose.
    date.pose[7] = c.zoom;
    date.selfieCamera = c.selfie;
    date.selfieEye = {0.2f, 1.1f, 0.6f};
    date.selfieTarget = {-0.1f, 0.9f, 0.0f};
    date.selfieFov = 50.0f;
    const Camera camera = date.ViewCamera();
    const glm::vec3 target = c.selfie ? date.selfieTarget : c.target;
    const glm::vec3 d = glm::normalize(target - c.eye);
    EXPECT_NEAR(glm::distance(camera.position, c.eye), 0.0f, kTolerance);
    // Yaw 0 looks along -z and a positive yaw turns left, towards -x: a direction of (-1, 0, 0)
    // gives atan2(1, 0), a quarter turn. The pitch below is a plain arcsine, which needs the
    // direction normalised.
    EXPECT_NEAR(camera.yaw, std::atan2(-d.x, -d.z), kTolerance);
    EXPECT_NEAR(camera.pitch, std::asin(d.y), kTolerance);
    EXPECT_EQ(camera.roll, 0.0f);
    // Ties the two angles back to a direction, so the signs of yaw and pitch must also agree with
    // how the camera itself turns them into a view.
    EXPECT_NEAR(glm::distance(camera.Forward(), d), 0.0f, kTolerance);
    EXPECT_NEAR(camera.fieldOfView, c.view, kTolerance);
    EXPECT_FLOAT_EQ(camera.nearPlane, 0.05f);
    EXPECT_FLOAT_EQ(camera.farPlane, 100.0f);
  }
}

TEST_F(DateSceneTest, ShakeMovesTheTargetByItsTwoWaves) {
  date.totalTime = 1.3f;
  // Taken before any shake is set, as the reference that the shaken yaw must differ from.
  const Camera still = date.ViewCamera();
  for (const float shake : {0.2f, 0.5f, 3.0f}) {
    SCOPED_TRACE(shake);
    date.shakeTimer = shake;
    // The strength grows with the time left and is capped from 0.5 on: a timer of 0.2 reaches
    // 0.008, while 0.5 and 3.0 both reach 0.02.
    const float reach = std::min(2.0f * shake, 1.0f) * 0.02f;
    const glm::vec3 target = date.cameraPoint + glm::vec3(reach * std::sin(71.0f * 1.3f),
                                                          reach * std::sin(53.0f * 1.3f + 1.0f), 0.0f);
    // The direction starts at the unmoved seat, so a shake that also moved the eye would fail
    // here.
    const glm::vec3 d = glm::normalize(target - glm::vec3(0.0f, 0.3f, 2.1f));
    const Camera camera = date.ViewCamera();
    EXPECT_NEAR(camera.yaw, std::atan2(-d.x, -d.z), kTolerance);
    EXPECT_NEAR(camera.pitch, std::asin(d.y), kTolerance);
    EXPECT_NE(camera.yaw, still.yaw);
  }
}

TEST_F(DateSceneTest, TheCameraOverrideReplacesEyeAndTargetOnlyWithSixNumbers) {
  EXPECT_FALSE(ParseNerithDateCamera("1,2,3,4,5"));
  EXPECT_FALSE(ParseNerithDateCamera("1,2,3,4,5,x"));
  EXPECT_FALSE(ParseNerithDateCamera(""));
  EXPECT_FALSE(ParseNerithDateCamera("1,2,3,4,5,nan")) << "no camera from a number that is none";
  // Blanks after a comma, a leading plus and an exponent are all accepted; the last number reads
  // as 0.1.
  const auto parsed = ParseNerithDateCamera("0.5, 1, -2.25,0,0.3,+1e-1");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->eye, glm::vec3(0.5f, 1.0f, -2.25f));
  EXPECT_EQ(parsed->target, glm::vec3(0.0f, 0.3f, 0.1f));

  date.cameraFov = 40.0f;
  // From (1, 1, 1) to (1, 1, 0) is straight along -z. The override carries no field of view, so
  // the date's 40 degrees still apply.
  date.cameraOverride = ParseNerithDateCamera("1,1,1,1,1,0");
  const Camera camera = date.ViewCamera();
  EXPECT_EQ(camera.position, glm::vec3(1.0f));
  EXPECT_NEAR(glm::distance(camera.Forward(), glm::vec3(0.0f, 0.0f, -1.0f)), 0.0f, kTolerance);
  EXPECT_NEAR(camera.fieldOfView, ExpectedView(40.0f, 1.0f), kTolerance) << "the field of view stays";

  // A target on the eye looks straight ahead instead of giving no direction.
  date.cameraOverride = ParseNerithDateCamera("1,1,1,1,1,1");
  const Camera same = date.ViewCamera();
  // Normalising the zero vector between eye and target would give NaN, and NaN angles would spoil
  // the whole view matrix.
  EXPECT_TRUE(std::isfinite(same.yaw) && std::isfinite(same.pitch));
  EXPECT_NEAR(glm::distance(same.Forward(), glm::vec3(0.0f, 0.0f, -1.0f)), 0.0f, kTolerance);
}

TEST_F(DateSceneTest, BackdropIsEmptyWhileHiddenOrWithoutAPicture) {
  // Image 0 means no picture. Its aspect of 1.5 must not reach the record, which keeps 16:9.
  date.backdropPicture = {0, 1.5f};
  for (const bool shown : {false, true}) {
    date.sceneShown = shown;
    const NerithDateBackdrop record = date.Backdrop();
    EXPECT_EQ(record.image, 0u);
    EXPECT_EQ(record.enabled, 0.0f);
    EXPECT_EQ(record.tint, glm::vec3(1.0f));
    EXPECT_FLOAT_EQ(record.aspect, 1.7777778f);
    EXPECT_EQ(record.placement, 0.5f);
    EXPECT_EQ(record.scale, 1.0f);
    EXPECT_EQ(record.darkening, 0.0f);
    EXPECT_EQ(record.offsetX, 0.0f);
    // The empty record still has a white tint and a scale of 1, yet all twelve values must be
    // zero: being disabled outweighs the other fields.
    const std::array<float, 12> values = NerithDateBackdropValues(record);
    EXPECT_EQ(values, (std::array<float, 12>{})) << "nothing drawn";
  }
  date.sceneShown = false;
  date.backdropPicture = {7, 1.5f};
  EXPECT_EQ(date.Backdrop().enabled, 0.0f) << "hidden with a picture";
}

TEST_F(DateSceneTest, BackdropFollowsTheViewTheLightsAndTheFlicker) {
  date.backdropPicture = {7, 1.5f};
  date.glitchBackdrop = {9, 1.7777778f};
  date.lightLevel = 0.5f;
  date.glitch = 0.4f;
  date.tear = 0.1f;
  date.totalTime = 12.0f;
  date.lights[3] = {0.9f, 0.8f, 0.7f};
  // A view straight along -z with a 30-degree view.
  date.cameraOverride = NerithDateCameraOverride{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
  date.cameraFov = 30.0f;
  // With a level view along -z at 30 degrees the scale is 1 and the sideways offset 0, so this
  // view is the reference that the turned one below is measured against.
  NerithDateBackdrop record = date.Backdrop();
  EXPECT_EQ(record.image, 7u);
  EXPECT_EQ(record.enabled, 1.0f);
  EXPECT_EQ(record.placement, 0.375f);
  EXPECT_NEAR(record.scale, 1.0f, kTolerance);
  EXPECT_NEAR(record.offsetX, 0.0f, kTolerance);
  EXPECT_NEAR(record.offsetY, 0.0533f, 1e-4f);
  // The darkening is 0.6 of the light level, so a level of 0.5 gives 0.3.
  EXPECT_FLOAT_EQ(record.darkening, 0.3f);
  EXPECT_FLOAT_EQ(record.glitch, 0.14f);  // 0.35 x 0.4 over the tear
  EXPECT_EQ(record.time, 12.0f);
  // The fourth light colour tints the picture; the first three belong to the scene's lights.
  EXPECT_EQ(record.tint, date.lights[3]);
  EXPECT_EQ(record.aspect, 1.5f);

  // Turned 10 degrees to the left at a 20-degree view.
  const float yaw = glm::radians(10.0f);
  date.cameraOverride->target = {-std::sin(yaw), 0.0f, -std::cos(yaw)};
  date.cameraFov = 20.0f;
  date.tear = 0.3f;
  record = date.Backdrop();
  // The offset is measured in units of the reference view's half height, tan 15 degrees = 0.268.
  // Ten degrees to the left gives -0.1763 / 0.2679 = -0.658.
  EXPECT_NEAR(record.offsetX, -0.658f, 1e-3f);
  EXPECT_NEAR(record.offsetY, 0.0533f, 1e-4f);
  // A narrower view enlarges the picture by the ratio of the half-angle tangents: 0.2679 / 0.1763
  // is about 1.52.
  EXPECT_NEAR(record.scale, 0.2679492f / std::tan(glm::radians(10.0f)), kTolerance);
  // The larger of the two wins: the tear of 0.3 now exceeds 0.35 x 0.4 = 0.14.
  EXPECT_FLOAT_EQ(record.glitch, 0.3f);

  // The glitch picture only while a flicker shows and it has one.
  date.flickerEnd = 12.5f;
  EXPECT_EQ(date.Backdrop().image, 9u);
  // Without a glitch picture the flicker falls back to the ordinary one instead of showing
  // nothing.
  date.glitchBackdrop.image = 0;
  EXPECT_EQ(date.Backdrop().image, 7u);
  date.glitchBackdrop.image = 9;
  // The end is exclusive: at a total time of 12.0 a flicker that ends at 12.0 is already over.
  date.flickerEnd = 12.0f;
  EXPECT_EQ(date.Backdrop().image, 7u);
}

TEST_F(DateSceneTest, SoftenedFlashesKeepTheBackdropOffTheGlitchPicture) {
  date.backdropPicture = {7, 1.5f};
  date.glitchBackdrop = {9, 1.7777778f};
  date.totalTime = 12.0f;
  date.flickerEnd = 12.5f;
  // The flicker is running and has its picture, so the flag alone decides. Clearing it below
  // brings the glitch picture back in the same state.
  date.softenedFlashes = true;
  EXPECT_EQ(date.Backdrop().image, 7u);
  date.softenedFlashes = false;
  EXPECT_EQ(date.Backdrop().image, 9u);
}

TEST_F(DateSceneTest, BackdropValuesMapTheRecordOntoThePicture) {
  // The aspect is left at the record's default of 16:9, which is the divisor expected in the third
  // value.
  NerithDateBackdrop record;
  record.image = 3;
  record.enabled = 1.0f;
  record.placement = 0.375f;
  record.scale = 2.0f;
  record.offsetX = -0.658f;
  record.offsetY = 0.0533f;
  record.tint = {0.5f, 0.6f, 0.7f};
  record.darkening = 0.6f;
  const std::array<float, 12> v = NerithDateBackdropValues(record);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_FLOAT_EQ(v[1], 0.375f) << "a view half as tall sees half the span";
  EXPECT_FLOAT_EQ(v[2], -0.658f * 0.375f / 1.7777778f) << "turned left: the picture's left";
  EXPECT_FLOAT_EQ(v[3], -0.0533f * 0.375f) << "looking up: the picture's upper part";
  EXPECT_EQ(v[4], 0.5f);
  EXPECT_EQ(v[6], 0.7f);
  EXPECT_FLOAT_EQ(v[7], 0.4f) << "brightness after the darkening";
  EXPECT_EQ(v[8], 0.0f) << "no tear without glitch";
  record.glitch = 0.5f;
  EXPECT_EQ(NerithDateBackdropValues(record)[8], 0.5f);
}

TEST_F(DateSceneTest, LightingIsReplacedByTheDatesThreeLights) {
  SceneLighting lighting;
  // Leftovers that must vanish: five lights, fog and a free exposure show whether the lighting is
  // replaced or only added to.
  lighting.lights.resize(5);
  lighting.fixedExposure = 0;
  lighting.fogDensity = 3.0f;
  date.tint = {0.5f, 1.0f, 1.0f};
  // Four colours but three lights: the white fourth one must not become a light.
  date.lights = {glm::vec3(1.0f, 0.5f, 0.25f), glm::vec3(0.2f), glm::vec3(1.0f, 0.0f, 1.0f), glm::vec3(1.0f)};
  date.lightLevel = 0.4f;
  date.Lighting(lighting);
  EXPECT_EQ(lighting.fogDensity, 0.0f) << "replaced whole";
  EXPECT_EQ(lighting.valid, 1);
  EXPECT_EQ(lighting.fixedExposure, 1);
  EXPECT_EQ(lighting.motionBlur, 0);
  EXPECT_EQ(lighting.depthOfField, 0);
  ASSERT_EQ(lighting.lights.size(), 3u);
  const glm::vec3 positions[3] = {{-1.1f, 1.4f, 1.7f}, {1.5f, 0.6f, 1.3f}, {0.5f, 1.5f, -1.3f}};
  const float strengths[3] = {7.0f, 3.2f, 4.5f};
  // The light level takes away up to 0.85 of the colour, so 0.4 leaves 0.66. The first light's red
  // is then 0.5 x 1.0 x 7.0 x 0.66 = 2.31.
  const float dimming = 1.0f - 0.85f * 0.4f;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SceneLight& light = lighting.lights[i];
    EXPECT_EQ(light.name, "NerithDate");
    // The tags are consecutive from the base, so each light keeps its own from frame to frame.
    EXPECT_EQ(light.tag, kNerithDateLightTag + i);
    EXPECT_EQ(light.position, positions[i]);
    const glm::vec3 colour = date.tint * date.lights[i] * strengths[i] * dimming;
    EXPECT_NEAR(glm::distance(light.colour, colour), 0.0f, kTolerance);
    EXPECT_EQ(light.sourceSize, 0.3f);
    EXPECT_EQ(light.innerRange, 0.2f);
    EXPECT_EQ(light.outerRange, 8.0f);
    EXPECT_EQ(light.dimmer, 0.4f);
    EXPECT_EQ(light.coneCosine, 1.0f);
    EXPECT_EQ(light.spot, 0);
  }
  // The selfie's own tint while its pose override is on.
  date.selfiePoseOverride = true;
  date.selfieTint = {1.0f, 0.0f, 1.0f};
  date.Lighting(lighting);
  // The selfie tint has no green, while the date's own tint would leave some, so a zero shows that
  // the tint was swapped.
  EXPECT_EQ(lighting.lights[0].colour.y, 0.0f);
}

TEST_F(DateSceneTest, UnderTheGlitchLightTheKeyLightStutters) {
  struct Case {
    const char* light;
    float time;
    float factor;
  };
  // sin(37 t) > 0.2 at t = 0.04 (0.996), not at t = 0.1 (-0.53).
  const Case cases[] = {{"glitch", 0.04f, 1.0f}, {"glitch", 0.1f, 0.72f}, {"warm", 0.1f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    date.lightName = c.light;
    date.totalTime = c.time;
    SceneLighting lighting;
    date.Lighting(lighting);
    // Off the beat the key light's strength falls to 0.72 of itself, 7.0 to 5.04. The third case
    // repeats that time under another light name and keeps the full 7.0.
    EXPECT_NEAR(lighting.lights[0].colour.x, 7.0f * c.factor, kTolerance);
    EXPECT_NEAR(lighting.lights[1].colour.x, 3.2f, kTolerance) << "the others stay";
  }
}

}  // namespace
}  // namespace hv::game
