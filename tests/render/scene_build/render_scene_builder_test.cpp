// The builder over stages made of small entity fixtures: the record's reset,
// resident settings, grading crossfade, atmosphere, the caches and the view
// camera's blend between ticks.
#include "render/scene_build/render_scene_builder.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "scene_fixtures.h"
#include "support/common/log_capture.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using test::AddStage;
using test::PlacedEntity;
using test::Zelk2Entity;
using test::Zelk2Writer;

constexpr float kPi = 3.14159265358979323846f;

// GoogleTest makes a fresh fixture for each test, so nothing the builder remembers leaks into the
// next one. Within a test the same builder, stage manager and camera serve repeated builds, which
// is how the caches, the resident settings and the grading fade are observed over several frames.
class RenderSceneBuilderTest : public ::testing::Test {
 protected:
  // Sets the light options and the forced light names to a known start, so the light counts below
  // depend on what a test itself sets.
  RenderSceneBuilderTest() {
    builder.lightOptions = {};
    builder.forceLightsText.clear();
  }

  // Builds into a new record, so values in the result come from this build or from what the
  // builder kept, not from an earlier record. With the default zero seconds a build adds no time
  // to a running fade. The porch light callback stays unset; tests that need it, or need to reuse
  // a record, call Build directly.
  SceneLighting BuildOnce(std::string_view lut = {}, float seconds = 0.0f) {
    SceneLighting lighting;
    SceneBuildInputs inputs;
    inputs.camera = &camera;
    inputs.seconds = seconds;
    inputs.lutName = lut;
    builder.Build(manager, inputs, lighting);
    return lighting;
  }

  // Declared before the manager, which is constructed from it: members are constructed in
  // declaration order and destroyed in reverse.
  Vfs vfs;
  StageManager manager{vfs, nullptr};
  RenderSceneBuilder builder;
  Camera camera;
};

// The order matters to the tests: the spot becomes light 0 and the point becomes light 1, and they
// are addressed by those indices. The wall is a triangle whose vertex 1 is (1, 0, 0), the corner
// that the stage move is later checked on.
Zelk2Writer LightsAndOccluder() {
  Zelk2Writer w;
  Zelk2Entity& spot = PlacedEntity(w, "SpotLight", 0x10, "spot", {0, 3, 0, 0});
  spot.staticProperties.push_back(w.Vectors("color", {{1, 1, 1, 1}}, zelk2::kColor));
  spot.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {200.0f}));
  Zelk2Entity& point = PlacedEntity(w, "PointLight", 0x20, "point", {0, 2, 0, 0});
  point.staticProperties.push_back(w.Vectors("color", {{1, 1, 1, 1}}, zelk2::kColor));
  point.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {100.0f}));
  Zelk2Entity& occluder = PlacedEntity(w, "OccluderEx", 0x30, "wall");
  occluder.staticProperties.push_back(w.Values<std::int32_t>("numVertices", zelk2::kI32, {3}));
  occluder.staticProperties.push_back(
      w.Vectors("positions", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, zelk2::kVec3));
  return w;
}

TEST_F(RenderSceneBuilderTest, EmptyGameGivesADefaultValidRecord) {
  const SceneLighting lighting = BuildOnce();
  EXPECT_EQ(lighting.valid, 1);
  EXPECT_TRUE(lighting.lights.empty());
  EXPECT_TRUE(lighting.occluders.empty());
  EXPECT_EQ(lighting.fogFar, 70.0f);
  EXPECT_EQ(lighting.moonDirection, glm::vec3(0, 1, 0));
  EXPECT_EQ(lighting.moonRadiance, glm::vec3(0.0f));
  EXPECT_EQ(lighting.tonemapEnable, 1);
  EXPECT_EQ(lighting.tonemapSpeed, 1.6f);
  EXPECT_EQ(lighting.localReflections, 0);  // 0x907 has no bit 5
  EXPECT_EQ(lighting.motionBlur, 1);
  EXPECT_EQ(lighting.depthOfField, 0);
}

// Builds twice into the same record. If the lists were appended to without being emptied, the
// second build would end with 2 + 1 + 2 = 5 lights and 2 occluders instead of 2 and 1.
TEST_F(RenderSceneBuilderTest, ListsHoldOnlyThisBuildsItems) {
  AddStage(manager, "current", LightsAndOccluder());
  SceneLighting lighting = BuildOnce();
  lighting.lights.push_back(SceneLight{});  // left over from an earlier frame
  builder.Build(manager, SceneBuildInputs{&camera}, lighting);
  ASSERT_EQ(lighting.lights.size(), 2u);
  EXPECT_EQ(lighting.lights[0].name, "spot");
  EXPECT_EQ(lighting.lights[0].spot, 1);
  EXPECT_EQ(lighting.lights[1].name, "point");
  EXPECT_EQ(lighting.occluders.size(), 1u);
}

TEST_F(RenderSceneBuilderTest, ThePorchLightJoinsAfterTheStageLightsWhenGiven) {
  AddStage(manager, "current", LightsAndOccluder());
  SceneLighting lighting = BuildOnce();
  ASSERT_EQ(lighting.lights.size(), 2u);  // no porch without the street walk
  SceneBuildInputs inputs;
  inputs.camera = &camera;
  int calls = 0;
  // The callback gets the light list itself and appends to it. It has to run once per build and
  // after the stage lights: an earlier call would move the spot from index 0, and a second call
  // would make four lights.
  inputs.porchLight = [&calls](std::vector<SceneLight>& lights) {
    ++calls;
    SceneLight porch;
    porch.name = "porch";
    lights.push_back(porch);
  };
  builder.Build(manager, inputs, lighting);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(lighting.lights.size(), 3u);
  EXPECT_EQ(lighting.lights[0].name, "spot");
  EXPECT_EQ(lighting.lights[2].name, "porch");
}

TEST_F(RenderSceneBuilderTest, InactiveStageAndSwitchedOffLights) {
  Stage& stage = AddStage(manager, "current", LightsAndOccluder());
  // The switches are looked up by the entity behind a light, so the pointer is taken from the
  // loaded stage content rather than from the writer that described it.
  const zelk2::Entity* spot = stage.contents[0]->lights[0].entity;
  stage.EntitySwitches(spot).enable = false;
  EXPECT_EQ(BuildOnce().lights.size(), 1u);
  // Part of the name "spot" is enough to force the light, and forcing wins over the entity switch
  // set above: the count goes from 1 back to 2.
  builder.forceLightsText = "spo";
  EXPECT_EQ(BuildOnce().lights.size(), 2u);
  // The forced name is still set here, so this also shows that forcing does not bring back a light
  // of an inactive stage.
  stage.active = false;
  const SceneLighting lighting = BuildOnce();
  EXPECT_TRUE(lighting.lights.empty());
  EXPECT_TRUE(lighting.occluders.empty());
}

TEST_F(RenderSceneBuilderTest, TintScalesTheColourOnlyWhenNotOne) {
  Stage& stage = AddStage(manager, "current", LightsAndOccluder());
  // The reference colour is taken before tint and brightness are touched. Index 1 is the point
  // light.
  const glm::vec3 plain = BuildOnce().lights[1].colour;
  StageContent& content = *stage.contents[0];
  content.lights[1].tint = glm::vec3(1.0f);
  content.lights[1].brightness = 1.0f;
  EXPECT_EQ(BuildOnce().lights[1].colour, plain);
  // Tint and brightness multiply: (0.5, 1, 1) times 2 gives the factor (1, 2, 2) expected below.
  // Factors that are powers of two keep the float comparison exact.
  content.lights[1].tint = glm::vec3(0.5f, 1.0f, 1.0f);
  content.lights[1].brightness = 2.0f;
  EXPECT_EQ(BuildOnce().lights[1].colour, plain * glm::vec3(1.0f, 2.0f, 2.0f));
  content.lights[1].off = true;
  EXPECT_EQ(BuildOnce().lights.size(), 1u);
}

// Follows two counters through load, steady frames, move, unload and reload. Clears go 1, 1, 2, 3
// and occluder reads go 1, 2, 2, 3: a move costs a new read without a clear, and an unload costs a
// clear without a read.
TEST_F(RenderSceneBuilderTest, LoadsClearTheCachesAndMovesRebuild) {
  Stage& stage = AddStage(manager, "current", LightsAndOccluder());
  BuildOnce();
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 1u);
  EXPECT_EQ(builder.OccluderReads(), 1u);

  // Moving a stage rebuilds its polygon in the next frame, at the new place.
  manager.PlaceStage(stage, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)));
  SceneLighting lighting = BuildOnce();
  EXPECT_EQ(builder.OccluderReads(), 2u);
  EXPECT_EQ(builder.CacheClears(), 1u);
  ASSERT_EQ(lighting.occluders.size(), 1u);
  // Vertex 1 of the wall, (1, 0, 0), moved by the stage's (0, 0, 5). A polygon kept from before
  // the move would still have z = 0.
  EXPECT_EQ(lighting.occluders[0].vertices[1], glm::vec3(1, 0, 5));

  // Unload and load again under the same label and id: a load still clears.
  const std::uint32_t id = stage.id;
  manager.stages.erase("current");
  // This build, with no stage present, lets the builder notice the unload by itself; the reload
  // then counts as a second change.
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 2u);
  Stage& again = AddStage(manager, "current", LightsAndOccluder());
  again.id = id;
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 3u);
  EXPECT_EQ(builder.OccluderReads(), 3u);
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 3u);
}

// A dot counts as the start of an extension only when it follows the last slash. A name without a
// slash therefore stays whole, and so does a path whose dot belongs to a folder, such as lut.d.
TEST(LookupTexturePathTest, ExtensionDroppedOnlyAfterTheLastSlash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/Assets/qorv/lut/hall.ftex", "/Assets/qorv/lut/hall"},
      {"hall.ftex", "hall.ftex"},
      {"/Assets/qorv/lut.d/hall", "/Assets/qorv/lut.d/hall"},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupTexturePath(c.in), c.out);
}

// Leaves properties out on purpose, so the test can tell read values from defaults: the plugin has
// no bloom size, the colour correction has no properties at all, and the tonemap has a threshold
// but no speed.
Zelk2Writer ResidentSettings() {
  Zelk2Writer w;
  Zelk2Entity& plugin = w.AddEntity("GrPluginSettings", 0x10);
  plugin.staticProperties.push_back(w.Values<float>("bloomWeight", zelk2::kF32, {0.5f}));
  plugin.staticProperties.push_back(w.Values<std::uint32_t>("flags", zelk2::kU32, {0x2C}));
  w.AddEntity("ColorCorrectionData", 0x20);
  Zelk2Entity& loader = w.AddEntity("QorvTextureLoader", 0x30);
  const std::vector<std::string> keys = {"hall", "dark"};
  // Two path values of 8 bytes, one per key and in the order of the keys. The stride of 8 passed
  // to Keyed has to match this packing.
  std::vector<std::uint8_t> codes(16);
  const std::uint64_t a = w.Text("/Assets/qorv/lut/hall.ftex"), b = w.Text("/Assets/qorv/lut/dark.ftex");
  std::memcpy(codes.data(), &a, 8);
  std::memcpy(codes.data() + 8, &b, 8);
  loader.staticProperties.push_back(w.Keyed("textures", zelk2::kPath, keys, codes, 8));
  Zelk2Entity& tonemap = w.AddEntity("QuonTonemap", 0x40);
  tonemap.staticProperties.push_back(w.Values<float>("threshold", zelk2::kF32, {0.7f}));
  return w;
}

TEST_F(RenderSceneBuilderTest, ResidentSettingsReadOnceWithTheirDefaults) {
  test::LogCapture log;
  BuildOnce();
  EXPECT_FALSE(builder.Resident().read);  // no resident stage yet: tried again next frame
  AddStage(manager, StageManager::kResidentLabel, ResidentSettings());
  const SceneLighting lighting = BuildOnce();
  const ResidentRenderSettings& r = builder.Resident();
  EXPECT_TRUE(r.read);
  // A tonemap entity without a speed gives 1, which differs from the 1.6 a record holds when there
  // is no resident stage at all.
  EXPECT_EQ(r.tonemapSpeed, 1.0f);  // the entity lacks it
  EXPECT_EQ(r.bloomSize, 2.0f);     // kept
  EXPECT_EQ(r.bloomWeight, 0.5f);
  EXPECT_EQ(r.colorScale, glm::vec3(0.0f));
  EXPECT_EQ(r.tonemapThreshold, 0.7f);
  ASSERT_EQ(r.lookupTextures.size(), 2u);
  EXPECT_EQ(r.lookupTextures.at("hall"), "/Assets/qorv/lut/hall");
  EXPECT_EQ(lighting.tonemapSpeed, 1.0f);
  EXPECT_EQ(lighting.bloomWeight, 0.5f);
  EXPECT_EQ(lighting.tonemapThreshold, 0.7f);
  // The fixture's flags 0x2C are bits 2, 3 and 5. Bit 5 turns local reflections on, while the
  // default 0x907 (bits 0, 1, 2, 8 and 11) leaves them off. The two values share bit 2 alone.
  EXPECT_EQ(lighting.localReflections, 1);
  EXPECT_EQ(lighting.depthOfField, 1);
  EXPECT_EQ(lighting.motionBlur, 1);
  EXPECT_TRUE(log.Contains("render scene: resident settings, tonemap speed 1, color scale (0 0 0), 2 LUTs, plugin "
                           "flags 0x2c, reflection texture "));
}

TEST_F(RenderSceneBuilderTest, GradingCrossfade) {
  AddStage(manager, StageManager::kResidentLabel, ResidentSettings());
  // The first name has nothing to fade from, so the blend is 1 at once although just 0.1 s was
  // passed.
  SceneLighting lighting = BuildOnce("hall", 0.1f);
  EXPECT_EQ(lighting.grading.table, "/Assets/qorv/lut/hall");
  EXPECT_EQ(lighting.grading.secondTable, "");
  EXPECT_EQ(lighting.grading.tableBlend, 1.0f);
  // A new name moves the old table to second place and restarts the blend, and the time of the
  // changing frame already counts: 0.25 s gives 0.25. The next frame adds 0.5 to reach 0.75, and a
  // further 1.0 is capped at 1.
  lighting = BuildOnce("dark", 0.25f);
  EXPECT_EQ(lighting.grading.table, "/Assets/qorv/lut/dark");
  EXPECT_EQ(lighting.grading.secondTable, "/Assets/qorv/lut/hall");
  EXPECT_EQ(lighting.grading.tableBlend, 0.25f);
  lighting = BuildOnce("dark", 0.5f);  // the same name changes nothing but the fade
  EXPECT_EQ(lighting.grading.secondTable, "/Assets/qorv/lut/hall");
  EXPECT_EQ(lighting.grading.tableBlend, 0.75f);
  lighting = BuildOnce("dark", 1.0f);
  EXPECT_EQ(lighting.grading.tableBlend, 1.0f);
  // Zero seconds shows the very start of a fade, with the blend at 0 and the previous table in
  // second place.
  lighting = BuildOnce("unknown", 0.0f);  // unmapped: fades to no table
  EXPECT_EQ(lighting.grading.table, "");
  EXPECT_EQ(lighting.grading.secondTable, "/Assets/qorv/lut/dark");
  EXPECT_EQ(lighting.grading.tableBlend, 0.0f);
}

// The first stage has a moon and a sky but no global fog, so the record keeps its defaults for
// both. They take effect once a stage that carries the fog entity is added.
TEST_F(RenderSceneBuilderTest, MoonAndSkyNeedAGlobalFog) {
  Zelk2Writer w;
  Zelk2Entity& moon = w.AddEntity("QuonAtmosphere", 0x10);
  // Pi is chosen so that the division by pi cancels: green comes out as pi * 0.5 / pi = 0.5, the
  // radiance checked at the end.
  moon.staticProperties.push_back(w.Values<float>("moonLux", zelk2::kF32, {kPi}));
  moon.staticProperties.push_back(w.Vectors("moonColor", {{1, 0.5f, 0.25f, 1}}, zelk2::kColor));
  w.AddEntity("QuonSky", 0x20);
  AddStage(manager, "current", w);
  SceneLighting lighting = BuildOnce();
  EXPECT_EQ(lighting.globalFog, 0);
  EXPECT_EQ(lighting.moonDirection, glm::vec3(0, 1, 0));
  EXPECT_EQ(lighting.moonRadiance, glm::vec3(0.0f));
  EXPECT_EQ(lighting.skyEnabled, 0);

  // A copy of the writer, so the second stage holds the moon and the sky as well as the fog.
  Zelk2Writer fog = w;
  Zelk2Entity& param = fog.AddEntity("QuonGlobalVolumetricFogParam", 0x30);
  param.staticProperties.push_back(fog.Values<float>("mieAnisotropy", zelk2::kF32, {-1.0f}));
  param.staticProperties.push_back(fog.Vectors("selfColor", {{1, 1, 0, 0.5f}}, zelk2::kColor));
  param.staticProperties.push_back(fog.Values<float>("selfLuminance", zelk2::kF32, {4.0f}));
  param.staticProperties.push_back(fog.Vectors("mieScattering", {{1, 2, 3, 0.5f}}, zelk2::kColor));
  AddStage(manager, "other", fog);
  lighting = BuildOnce();
  EXPECT_EQ(lighting.globalFog, 1);
  EXPECT_FLOAT_EQ(lighting.mieAnisotropy, -1.0f);
  EXPECT_EQ(lighting.fogFar, 70.0f);
  // Colour times its alpha times the luminance: (1, 1, 0) * 0.5 * 4 = (2, 2, 0). The scattering
  // below is scaled by its alpha in the same way: (1, 2, 3) * 0.5.
  EXPECT_EQ(lighting.fogSelfIllumination, glm::vec3(2, 2, 0));
  EXPECT_EQ(lighting.mieScattering, glm::vec3(0.5f, 1.0f, 1.5f));
  EXPECT_EQ(lighting.skyEnabled, 1);
  // The moon entity gives no direction, so this is the builder's own direction for a moon without
  // one, unlike the straight up of a record without fog.
  EXPECT_EQ(lighting.moonDirection, glm::vec3(0.39491f, 0.85361f, 0.33969f));
  EXPECT_NEAR(lighting.moonRadiance.y, 0.5f, 1e-6f);
}

// Three areas in order: a points to disabled parameters, b and c share the enabled ones. Colour
// and density are therefore the same for b and c, and it is the box that proves b was taken.
TEST_F(RenderSceneBuilderTest, FirstEnabledAreaFogIsTaken) {
  Zelk2Writer w;
  Zelk2Entity& off = w.AddEntity("FogParam", 0x10);
  off.staticProperties.push_back(w.Values<std::uint8_t>("enable", zelk2::kBool, {0}));
  Zelk2Entity& on = w.AddEntity("FogParam", 0x20);
  on.staticProperties.push_back(w.Values<std::uint8_t>("enable", zelk2::kBool, {1}));
  on.staticProperties.push_back(w.Vectors("color", {{1, 0.5f, 0, 1}}, zelk2::kColor));
  on.staticProperties.push_back(w.Values<float>("luminance", zelk2::kF32, {2.0f}));
  on.staticProperties.push_back(w.Values<float>("density", zelk2::kF32, {0.25f}));
  PlacedEntity(w, "QuonAreaVolumetricFog", 0x100, "a").staticProperties.push_back(w.Refs("param", {0x10}));
  PlacedEntity(w, "QuonAreaVolumetricFog", 0x200, "b", {4, 0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2, 0})
      .staticProperties.push_back(w.Refs("param", {0x20}));
  PlacedEntity(w, "QuonAreaVolumetricFog", 0x300, "c").staticProperties.push_back(w.Refs("param", {0x20}));
  AddStage(manager, "current", w);
  const SceneLighting lighting = BuildOnce();
  EXPECT_EQ(lighting.areaFog, 1);
  // The area is a unit cube around its position, scaled: centre x = 4 with scale 2 reaches 1 to
  // either side, from 3 to 5. The unscaled area c would give a box 1 wide.
  EXPECT_EQ(lighting.areaFogMin, glm::vec3(3, -1, -1));
  EXPECT_EQ(lighting.areaFogMax, glm::vec3(5, 1, 1));
  // Colour times luminance: (1, 0.5, 0) * 2.
  EXPECT_EQ(lighting.areaFogColour, glm::vec3(2, 1, 0));
  EXPECT_EQ(lighting.areaFogDensity, 0.25f);
}

// Beyond a move of 1.0 or a turn of 0.5 radians the current camera is returned unblended. The rows
// sit just past one limit at a time: a distance of 1.01, a yaw step of 3.6 - 3.0 = 0.6 and a pitch
// of 0.6.
TEST(BlendViewCameraTest, BlendsOnlySmallSteps) {
  Camera previous;
  previous.position = {0, 0, 0};
  previous.yaw = 3.0f;
  struct Case {
    const char* what;
    float alpha;
    glm::vec3 position;
    float yaw, pitch;
    bool blended;
  } cases[] = {
      {"alpha 1", 1.0f, {0.5f, 0, 0}, 3.2f, 0.0f, false},
      {"half way", 0.5f, {0.5f, 0, 0}, 3.2f, 0.0f, true},
      {"a jump over 1.0", 0.5f, {1.01f, 0, 0}, 3.0f, 0.0f, false},
      {"a turn over 0.5", 0.5f, {0, 0, 0}, 3.6f, 0.0f, false},
      {"a pitch over 0.5", 0.5f, {0, 0, 0}, 3.0f, 0.6f, false},
  };
  for (const Case& c : cases) {
    TickBlend blend;
    blend.alpha = c.alpha;
    blend.eyeCamera = previous;
    Camera current;
    current.position = c.position;
    current.yaw = c.yaw;
    current.pitch = c.pitch;
    const Camera out = BlendViewCamera(current, &blend);
    if (c.blended) {
      // Half the position is the midpoint because the previous camera stands at the origin. The
      // yaw of 3.1 lies halfway from 3.0 to 3.2 and is fixed here, so another blended row with a
      // different yaw or alpha would need its own expected values.
      EXPECT_EQ(out.position, c.position * 0.5f) << c.what;
      EXPECT_NEAR(out.yaw, 3.1f, 1e-6f) << c.what;
    } else {
      EXPECT_EQ(out.position, c.position) << c.what;
      EXPECT_EQ(out.yaw, c.yaw) << c.what;
      EXPECT_EQ(out.pitch, c.pitch) << c.what;
    }
  }
  Camera current;
  current.yaw = 2.0f;
  // Without a blend the camera passes through unchanged.
  EXPECT_EQ(BlendViewCamera(current, nullptr).yaw, 2.0f);
}

// The yaws lie 0.1 to either side of the seam. Their plain difference is about 6.08, far over the
// turn limit, while the short way is 0.2; half of that added to pi - 0.1 gives pi. Roll crosses in
// the opposite direction.
TEST(BlendViewCameraTest, YawAcrossTheSeamTakesTheShortArc) {
  TickBlend blend;
  blend.alpha = 0.5f;
  blend.eyeCamera.yaw = kPi - 0.1f;
  blend.eyeCamera.roll = -kPi + 0.1f;
  Camera current;
  current.yaw = -kPi + 0.1f;
  current.roll = kPi - 0.1f;
  const Camera out = BlendViewCamera(current, &blend);
  EXPECT_NEAR(out.yaw, kPi, 1e-5f);
  // Pi and -pi are the same roll, so either sign is accepted.
  EXPECT_NEAR(std::fabs(out.roll), kPi, 1e-5f);
}

}  // namespace
}  // namespace hv::game
