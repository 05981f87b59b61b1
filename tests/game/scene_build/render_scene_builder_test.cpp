// The builder over stages made of small entity fixtures: the record's reset,
// resident settings, grading crossfade, atmosphere, the caches and the view
// camera's blend between ticks.
#include "game/scene_build/render_scene_builder.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "core/name_hash.h"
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

// Within one test the builder is kept across builds, so its caches, resident settings and grading
// fade carry over, while another test starts with a new builder. `manager` is constructed on
// `vfs`, so `vfs` has to stay declared before it.
class RenderSceneBuilderTest : public ::testing::Test {
 protected:
  // Both light overrides are emptied so that the light counts and specular values expected below
  // do not depend on what a builder holds after construction.
  RenderSceneBuilderTest() {
    builder.lightOptions = {};
    builder.forceLightsText.clear();
  }

  // Runs one build into a new record with the fixture's long-lived builder. Whatever differs
  // between two calls with the same arguments therefore comes from the builder or from the stages,
  // not from the record. With `seconds` left at 0 a grading fade does not advance.
  SceneLighting BuildOnce(std::string_view lut = {}, float seconds = 0.0f) {
    SceneLighting lighting;
    SceneBuildInputs inputs;
    inputs.camera = &camera;
    inputs.seconds = seconds;
    inputs.lutName = lut;
    builder.Build(manager, inputs, lighting);
    return lighting;
  }

  Vfs vfs;
  StageManager manager{vfs, nullptr};
  RenderSceneBuilder builder;
  Camera camera;
};

// A stage with one spot light, one point light and one triangular occluder. The order matters:
// tests below index the spot as light 0 and the point as light 1, both in the stage content and in
// the built record.
Zelk2Writer LightsAndOccluder() {
  Zelk2Writer w;
  Zelk2Entity& spot = PlacedEntity(w, "SpotLight", 0x10, "spot", {0, 3, 0, 0});
  spot.staticProperties.push_back(w.Vectors("color", {{1, 1, 1, 1}}, zelk2::kColor));
  spot.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {200.0f}));
  Zelk2Entity& point = PlacedEntity(w, "PointLight", 0x20, "point", {0, 2, 0, 0});
  point.staticProperties.push_back(w.Vectors("color", {{1, 1, 1, 1}}, zelk2::kColor));
  point.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {100.0f}));
  Zelk2Entity& occluder = PlacedEntity(w, "OccluderEx", 0x30, "wall");
  // The count matches the three entries of `positions` that follow. The second vertex, at x = 1,
  // is the one the move test follows to its new place.
  occluder.staticProperties.push_back(w.Values<std::int32_t>("numVertices", zelk2::kI32, {3}));
  occluder.staticProperties.push_back(
      w.Vectors("positions", {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}, zelk2::kVec3));
  return w;
}

// No stage exists here, so these are the values a record gets when neither a resident nor a fog
// entity supplies any. The build still has to mark the record valid.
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

// A caller may pass the same record again and again, so a build has to empty the lists before it
// fills them. After the first build the record holds two lights and one occluder. With the extra
// light pushed it has three, yet the second build must end with two and one, not five and two.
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

// The porch light comes through an optional callback that appends straight to the light list. With
// the callback unset the build yields the stage's two lights. With it set, the reused record ends
// at 2 + 1 = 3 and the porch light is last.
TEST_F(RenderSceneBuilderTest, ThePorchLightJoinsAfterTheStageLightsWhenGiven) {
  AddStage(manager, "current", LightsAndOccluder());
  SceneLighting lighting = BuildOnce();
  ASSERT_EQ(lighting.lights.size(), 2u);  // no porch without the street walk
  SceneBuildInputs inputs;
  inputs.camera = &camera;
  // Counted because a second call in the same build would add the porch light twice.
  int calls = 0;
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

// Fixes the order in which lights are appended: the stage's two at indices 0 and 1, the porch
// light at 2, then whatever the night callback adds from 3 on. The night callback gets the whole
// record, not just the list as the porch callback does.
TEST_F(RenderSceneBuilderTest, TheNightsLightsFollowThePorchLightOncePerBuild) {
  AddStage(manager, "current", LightsAndOccluder());
  SceneLighting lighting = BuildOnce();
  SceneBuildInputs inputs;
  inputs.camera = &camera;
  inputs.porchLight = [](std::vector<SceneLight>& lights) {
    SceneLight porch;
    porch.name = "porch";
    lights.push_back(porch);
  };
  int calls = 0;
  inputs.nightLights = [&calls](SceneLighting& frame) {
    ++calls;
    // Checked inside the callback because the order is what matters: the final list alone would
    // not show how many lights were there at the moment of the call.
    EXPECT_EQ(frame.lights.size(), 3u) << "after the stage's lights and the porch light";
    SceneLight muzzle;
    // The tag serves to recognise this entry afterwards, as it is given no name.
    muzzle.tag = 0x5355525600000001ull;
    frame.lights.push_back(muzzle);
  };
  builder.Build(manager, inputs, lighting);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(lighting.lights.size(), 4u);
  EXPECT_EQ(lighting.lights[2].name, "porch");
  EXPECT_EQ(lighting.lights[3].tag, 0x5355525600000001ull);
}

// Goes through three levels in turn on one builder: an entity switch removes one light, the force
// text brings it back, and an inactive stage removes everything, the forced light included.
TEST_F(RenderSceneBuilderTest, InactiveStageAndSwitchedOffLights) {
  Stage& stage = AddStage(manager, "current", LightsAndOccluder());
  // Switches are looked up by entity pointer, so the test takes the pointer from the loaded
  // content and not from the writer that described it.
  const zelk2::Entity* spot = stage.contents[0]->lights[0].entity;
  stage.EntitySwitches(spot).enable = false;
  EXPECT_EQ(BuildOnce().lights.size(), 1u);
  // Part of a name is enough for a match: "spo" is found in "spot" but not in "point". The count
  // returns to 2 although the entity's switch is still off.
  builder.forceLightsText = "spo";
  EXPECT_EQ(BuildOnce().lights.size(), 2u);
  stage.active = false;
  const SceneLighting lighting = BuildOnce();
  EXPECT_TRUE(lighting.lights.empty());
  EXPECT_TRUE(lighting.occluders.empty());
}

// Light 1 is the point light. Tint and brightness are set on the loaded content between builds,
// and each following build has to show them at once although the content itself is not loaded
// again.
TEST_F(RenderSceneBuilderTest, TintScalesTheColourOnlyWhenNotOne) {
  Stage& stage = AddStage(manager, "current", LightsAndOccluder());
  const glm::vec3 plain = BuildOnce().lights[1].colour;
  StageContent& content = *stage.contents[0];
  // A neutral tint and brightness must leave the colour exactly equal, not just close, hence the
  // comparison without tolerance.
  content.lights[1].tint = glm::vec3(1.0f);
  content.lights[1].brightness = 1.0f;
  EXPECT_EQ(BuildOnce().lights[1].colour, plain);
  // Tint and brightness multiply: (0.5, 1, 1) × 2 gives the factor (1, 2, 2) expected below. Red
  // ends up unchanged while green and blue double.
  content.lights[1].tint = glm::vec3(0.5f, 1.0f, 1.0f);
  content.lights[1].brightness = 2.0f;
  EXPECT_EQ(BuildOnce().lights[1].colour, plain * glm::vec3(1.0f, 2.0f, 2.0f));
  // A light marked off is left out of the list altogether instead of being kept with a black
  // colour, so the count drops to 1.
  content.lights[1].off = true;
  EXPECT_EQ(BuildOnce().lights.size(), 1u);
}

// Separates two kinds of staleness through the builder's counters. A load or unload clears the
// caches, while a moved stage has just its occluder read again. The first build counts as one
// clear and one read, and the second adds neither.
TEST_F(RenderSceneBuilderTest, LoadsClearTheCachesAndMovesRebuild) {
  Stage& stage = AddStage(manager, "current", LightsAndOccluder());
  BuildOnce();
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 1u);
  EXPECT_EQ(builder.OccluderReads(), 1u);

  // Moving a stage rebuilds its polygon in the next frame, at the new place.
  manager.PlaceStage(stage, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)));
  // The stage was shifted by 5 along z, so the second vertex goes from (1, 0, 0) to (1, 0, 5).
  // Reads rise to 2 while clears stay at 1.
  SceneLighting lighting = BuildOnce();
  EXPECT_EQ(builder.OccluderReads(), 2u);
  EXPECT_EQ(builder.CacheClears(), 1u);
  ASSERT_EQ(lighting.occluders.size(), 1u);
  EXPECT_EQ(lighting.occluders[0].vertices[1], glm::vec3(1, 0, 5));

  // Unload and load again under the same label and id: a load still clears.
  const std::uint32_t id = stage.id;
  // `stage` refers into the manager's map and dangles after this line, which is why its id was
  // copied first.
  manager.stages.erase("current");
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 2u);
  Stage& again = AddStage(manager, "current", LightsAndOccluder());
  // With the old id put back, label and id both equal those of the erased stage. A builder that
  // compared just these two would take the new stage for the old one and go on using stale
  // entries.
  again.id = id;
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 3u);
  EXPECT_EQ(builder.OccluderReads(), 3u);
  // Nothing has changed since the last build, so the clear count has to stay at 3.
  BuildOnce();
  EXPECT_EQ(builder.CacheClears(), 3u);
}

// The extension goes only when the last dot comes after a slash. "hall.ftex" has no slash and
// keeps its ending, and in "/Assets/qorv/lut.d/hall" the dot belongs to a directory, so cutting
// there would lose the file name.
TEST(LookupTexturePathTest, ExtensionDroppedOnlyAfterTheLastSlash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/Assets/qorv/lut/hall.ftex", "/Assets/qorv/lut/hall"},
      {"hall.ftex", "hall.ftex"},
      {"/Assets/qorv/lut.d/hall", "/Assets/qorv/lut.d/hall"},
  };
  // The `in` text is in no failure message, but the differing paths printed by the comparison are
  // enough to tell the three cases apart.
  for (const Case& c : cases) EXPECT_EQ(LookupTexturePath(c.in), c.out);
}

// A resident stage that deliberately leaves properties out, so that the tests can tell a value
// that was read from one that fell back. It also supplies the two lookup tables that the crossfade
// test fades between.
Zelk2Writer ResidentSettings() {
  Zelk2Writer w;
  Zelk2Entity& plugin = w.AddEntity("GrPluginSettings", 0x10);
  plugin.staticProperties.push_back(w.Values<float>("bloomWeight", zelk2::kF32, {0.5f}));
  // 0x2C sets bits 2, 3 and 5. The start value 0x907 has bit 2 but neither 3 nor 5, which is why
  // local reflections and depth of field turn on with this stage while motion blur is on either
  // way.
  plugin.staticProperties.push_back(w.Values<std::uint32_t>("flags", zelk2::kU32, {0x2C}));
  // Added without properties: the color scale then reads as zero and does not keep the builder's
  // start value of (1, 1.12, 1.3).
  w.AddEntity("ColorCorrectionData", 0x20);
  Zelk2Entity& loader = w.AddEntity("QorvTextureLoader", 0x30);
  const std::vector<std::string> keys = {"hall", "dark"};
  // Two path codes of 8 bytes each, packed in the order of `keys`: bytes 0 to 7 belong to "hall"
  // and 8 to 15 to "dark". Swapping the copies would exchange the tables behind the two names.
  std::vector<std::uint8_t> codes(16);
  const std::uint64_t a = w.Text("/Assets/qorv/lut/hall.ftex"), b = w.Text("/Assets/qorv/lut/dark.ftex");
  std::memcpy(codes.data(), &a, 8);
  std::memcpy(codes.data() + 8, &b, 8);
  loader.staticProperties.push_back(w.Keyed("textures", zelk2::kPath, keys, codes, 8));
  Zelk2Entity& tonemap = w.AddEntity("QuonTonemap", 0x40);
  tonemap.staticProperties.push_back(w.Values<float>("threshold", zelk2::kF32, {0.7f}));
  return w;
}

// Settings are tried on each build until a resident stage is there. Missing properties do not all
// fall back alike: the tonemap speed becomes 1.0 instead of the start value 1.6, whereas the bloom
// size stays at its start value of 2.0.
TEST_F(RenderSceneBuilderTest, ResidentSettingsReadOnceWithTheirDefaults) {
  test::LogCapture log;
  BuildOnce();
  EXPECT_FALSE(builder.Resident().read);  // no resident stage yet: tried again next frame
  AddStage(manager, StageManager::kResidentLabel, ResidentSettings());
  const SceneLighting lighting = BuildOnce();
  const ResidentRenderSettings& r = builder.Resident();
  EXPECT_TRUE(r.read);
  EXPECT_EQ(r.tonemapSpeed, 1.0f);  // the entity lacks it
  EXPECT_EQ(r.bloomSize, 2.0f);     // kept
  EXPECT_EQ(r.bloomWeight, 0.5f);
  EXPECT_EQ(r.colorScale, glm::vec3(0.0f));
  EXPECT_EQ(r.tonemapThreshold, 0.7f);
  ASSERT_EQ(r.lookupTextures.size(), 2u);
  // The stage names the file with its ".ftex" ending, but the map stores the path without it, as
  // LookupTexturePath gives it.
  EXPECT_EQ(r.lookupTextures.at("hall"), "/Assets/qorv/lut/hall");
  // The same values have to reach the record in the very build that read them, not one frame
  // later.
  EXPECT_EQ(lighting.tonemapSpeed, 1.0f);
  EXPECT_EQ(lighting.bloomWeight, 0.5f);
  EXPECT_EQ(lighting.tonemapThreshold, 0.7f);
  EXPECT_EQ(lighting.localReflections, 1);
  EXPECT_EQ(lighting.depthOfField, 1);
  EXPECT_EQ(lighting.motionBlur, 1);
  EXPECT_TRUE(log.Contains("render scene: resident settings, tonemap speed 1, color scale (0 0 0), 2 LUTs, plugin "
                           "flags 0x2c, reflection texture "));
}

TEST(RenderSceneBuilderStart, ANewBuilderHoldsTheLoopsStartValues) {
  // The values the frame loop's builder (and a theater's own) starts with,
  // before any resident stage was read.
  for (int builderIndex = 0; builderIndex < 2; ++builderIndex) {
    // The second pass constructs another builder after the first is gone, so a start value that
    // depended on an earlier instance would show up here.
    SCOPED_TRACE(builderIndex);
    const RenderSceneBuilder builder;
    const ResidentRenderSettings& r = builder.Resident();
    EXPECT_FALSE(r.read);
    EXPECT_EQ(r.tonemapSpeed, 1.6f);
    EXPECT_EQ(r.minExposure, -10.0f);
    EXPECT_EQ(r.maxExposure, 1.0f);
    EXPECT_EQ(r.exposureCompensation, 0.0f);
    EXPECT_EQ(r.keyValue, 1.0f);
    // The parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(r.addExpComp, (std::array<float, 3>{-4.8f, -3.8f, -2.4f}));
    EXPECT_EQ(r.addExpCompEv, (std::array<float, 3>{0.0f, -3.0f, -5.0f}));
    EXPECT_EQ(r.workingTonemapSpeed, 1.6f);
    EXPECT_EQ(r.bloomWeight, 1.2f);
    EXPECT_EQ(r.bloomBrightnessExtraction, 3.0f);
    EXPECT_EQ(r.bloomSize, 2.0f);
    EXPECT_EQ(r.colorScale, glm::vec3(1.0f, 1.12f, 1.3f));
    EXPECT_EQ(r.startSlope, 0.4f);
    EXPECT_EQ(r.endSlope, 0.6f);
    EXPECT_TRUE(r.lookupTextures.empty());
    EXPECT_TRUE(r.tonemapEnable);
    EXPECT_EQ(r.tonemapThreshold, 0.3f);
    EXPECT_EQ(r.tonemapRange, 8.0f);
    EXPECT_EQ(r.pluginFlags, 0x907u);
    EXPECT_TRUE(r.reflectionTexture.empty());
  }
}

// Each change of name makes the old table the second one and restarts the blend, which then grows
// by `seconds` up to 1. The builds depend on each other, so their order cannot be changed.
TEST_F(RenderSceneBuilderTest, GradingCrossfade) {
  AddStage(manager, StageManager::kResidentLabel, ResidentSettings());
  // This build also reads the resident stage, so the name-to-path map must be filled before the
  // name is looked up. The first table appears at full weight after 0.1 s, as there is no earlier
  // table to fade from.
  SceneLighting lighting = BuildOnce("hall", 0.1f);
  EXPECT_EQ(lighting.grading.table, "/Assets/qorv/lut/hall");
  EXPECT_EQ(lighting.grading.secondTable, "");
  EXPECT_EQ(lighting.grading.tableBlend, 1.0f);
  // The frame that changes the name already counts towards the fade: the blend restarts at 0 and
  // gains 0.25 at once. The next build adds 0.5 for 0.75, and the one after would reach 1.75 but
  // is held at 1.
  lighting = BuildOnce("dark", 0.25f);
  EXPECT_EQ(lighting.grading.table, "/Assets/qorv/lut/dark");
  EXPECT_EQ(lighting.grading.secondTable, "/Assets/qorv/lut/hall");
  EXPECT_EQ(lighting.grading.tableBlend, 0.25f);
  lighting = BuildOnce("dark", 0.5f);  // the same name changes nothing but the fade
  EXPECT_EQ(lighting.grading.secondTable, "/Assets/qorv/lut/hall");
  EXPECT_EQ(lighting.grading.tableBlend, 0.75f);
  lighting = BuildOnce("dark", 1.0f);
  EXPECT_EQ(lighting.grading.tableBlend, 1.0f);
  lighting = BuildOnce("unknown", 0.0f);  // unmapped: fades to no table
  EXPECT_EQ(lighting.grading.table, "");
  EXPECT_EQ(lighting.grading.secondTable, "/Assets/qorv/lut/dark");
  EXPECT_EQ(lighting.grading.tableBlend, 0.0f);
}

// An atmosphere and a sky entity on their own change nothing: the record keeps the default moon
// and no sky until a global fog entity is loaded. That entity may arrive with another stage.
TEST_F(RenderSceneBuilderTest, MoonAndSkyNeedAGlobalFog) {
  Zelk2Writer w;
  Zelk2Entity& moon = w.AddEntity("QuonAtmosphere", 0x10);
  // A value of π makes the radiance easy to check: π × 0.5 / π gives 0.5 for the green channel,
  // which is tested with a small tolerance because of the division.
  moon.staticProperties.push_back(w.Values<float>("moonLux", zelk2::kF32, {kPi}));
  moon.staticProperties.push_back(w.Vectors("moonColor", {{1, 0.5f, 0.25f, 1}}, zelk2::kColor));
  w.AddEntity("QuonSky", 0x20);
  AddStage(manager, "current", w);
  SceneLighting lighting = BuildOnce();
  EXPECT_EQ(lighting.globalFog, 0);
  EXPECT_EQ(lighting.moonDirection, glm::vec3(0, 1, 0));
  EXPECT_EQ(lighting.moonRadiance, glm::vec3(0.0f));
  EXPECT_EQ(lighting.skyEnabled, 0);

  // The copy already contains the atmosphere and the sky, so the second stage holds all three
  // entities. The first stage stays loaded beside it.
  Zelk2Writer fog = w;
  Zelk2Entity& param = fog.AddEntity("QuonGlobalVolumetricFogParam", 0x30);
  param.staticProperties.push_back(fog.Values<float>("mieAnisotropy", zelk2::kF32, {-1.0f}));
  // The fourth component acts as a multiplier: (1, 1, 0) × 0.5 × luminance 4 gives the self
  // illumination (2, 2, 0). In the same way the scattering (1, 2, 3) × 0.5 gives (0.5, 1, 1.5).
  param.staticProperties.push_back(fog.Vectors("selfColor", {{1, 1, 0, 0.5f}}, zelk2::kColor));
  param.staticProperties.push_back(fog.Values<float>("selfLuminance", zelk2::kF32, {4.0f}));
  param.staticProperties.push_back(fog.Vectors("mieScattering", {{1, 2, 3, 0.5f}}, zelk2::kColor));
  AddStage(manager, "other", fog);
  lighting = BuildOnce();
  EXPECT_EQ(lighting.globalFog, 1);
  EXPECT_FLOAT_EQ(lighting.mieAnisotropy, -1.0f);
  // The fog entity has no far distance, so the default of 70 remains.
  EXPECT_EQ(lighting.fogFar, 70.0f);
  EXPECT_EQ(lighting.fogSelfIllumination, glm::vec3(2, 2, 0));
  EXPECT_EQ(lighting.mieScattering, glm::vec3(0.5f, 1.0f, 1.5f));
  EXPECT_EQ(lighting.skyEnabled, 1);
  EXPECT_EQ(lighting.moonDirection, glm::vec3(0.39491f, 0.85361f, 0.33969f));
  EXPECT_NEAR(lighting.moonRadiance.y, 0.5f, 1e-6f);
}

// Volume "a" points to a disabled parameter set and is passed over, "b" is taken, and "c" is
// ignored although it uses the same enabled set as "b". The box tells "b" and "c" apart, since "c"
// stands at the origin.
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
  // The volume is a unit box around its position. Scale 2 makes the half size 1, so x runs from 4
  // - 1 = 3 to 4 + 1 = 5, and y and z from -1 to 1.
  PlacedEntity(w, "QuonAreaVolumetricFog", 0x200, "b", {4, 0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2, 0})
      .staticProperties.push_back(w.Refs("param", {0x20}));
  PlacedEntity(w, "QuonAreaVolumetricFog", 0x300, "c").staticProperties.push_back(w.Refs("param", {0x20}));
  AddStage(manager, "current", w);
  const SceneLighting lighting = BuildOnce();
  EXPECT_EQ(lighting.areaFog, 1);
  EXPECT_EQ(lighting.areaFogMin, glm::vec3(3, -1, -1));
  EXPECT_EQ(lighting.areaFogMax, glm::vec3(5, 1, 1));
  // Colour times luminance: (1, 0.5, 0) × 2.
  EXPECT_EQ(lighting.areaFogColour, glm::vec3(2, 1, 0));
  EXPECT_EQ(lighting.areaFogDensity, 0.25f);
}

// The light records' values as a build gives them (all that a placement or
// a tint changes, and the name).
void ExpectSameLights(const SceneLighting& a, const SceneLighting& b) {
  // Guards the indexing below when the lists differ in length. A failed ASSERT leaves just this
  // helper, so the calling test goes on. The fields are compared exactly because both builds
  // should run the same arithmetic on the same input.
  ASSERT_EQ(a.lights.size(), b.lights.size());
  for (std::size_t i = 0; i < a.lights.size(); ++i) {
    SCOPED_TRACE(i);
    const SceneLight& x = a.lights[i];
    const SceneLight& y = b.lights[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.tag, y.tag);
    EXPECT_EQ(x.position, y.position);
    EXPECT_EQ(x.direction, y.direction);
    EXPECT_EQ(x.up, y.up);
    EXPECT_EQ(x.colour, y.colour);
    EXPECT_EQ(x.irradiationPoint, y.irradiationPoint);
    EXPECT_EQ(x.coneCosine, y.coneCosine);
    EXPECT_EQ(x.outerRange, y.outerRange);
    EXPECT_EQ(x.specular, y.specular);
    EXPECT_EQ(x.hasArea, y.hasArea);
    EXPECT_EQ(x.areaToWorld, y.areaToWorld);
  }
}

// Lights read once per content are placed, switched and tinted afresh in
// every build: a warm build gives what a new builder gives.
TEST_F(RenderSceneBuilderTest, WarmBuildGivesTheColdBuildsLights) {
  // Extends the common stage with a spot light that refers to two locators, one for its area and
  // one for its irradiation point. The placement of a light with references depends on more than
  // its own transform, so a stale cache would show here first.
  Zelk2Writer w = LightsAndOccluder();
  PlacedEntity(w, "Locator", 0x40, "area", {0, 3, 0, 0});
  PlacedEntity(w, "Locator", 0x50, "target", {5, 0, 0, 0});
  // The quaternion is a turn of 0.5 radians about y: sin 0.25 ≈ 0.2474 and cos 0.25 ≈ 0.9689.
  Zelk2Entity& areaSpot = PlacedEntity(w, "SpotLight", 0x60, "x|spot_area", {1, 3, 0, 0}, {0, 0.2474f, 0, 0.9689f});
  areaSpot.staticProperties.push_back(w.Refs("lightArea", {0x40}));
  areaSpot.staticProperties.push_back(w.Refs("irradiationPoint", {0x50}));
  areaSpot.staticProperties.push_back(w.Values<float>("lumen", zelk2::kF32, {50.0f}));
  Stage& stage = AddStage(manager, "current", w);
  // Builds the same stages with a builder that has nothing cached. The options are copied on each
  // call, so changes the test makes to them later apply to both sides of the comparison.
  const auto fresh = [&] {
    RenderSceneBuilder cold;
    cold.lightOptions = builder.lightOptions;
    cold.forceLightsText = builder.forceLightsText;
    SceneLighting lighting;
    cold.Build(manager, SceneBuildInputs{&camera}, lighting);
    return lighting;
  };
  // Fills the caches, so that the builds compared from here on are warm ones.
  BuildOnce();
  ExpectSameLights(BuildOnce(), fresh());
  ASSERT_EQ(BuildOnce().lights.size(), 3u);

  // The stage is turned about its own origin and then moved by 5 along z. Positions, directions
  // and the area matrix all change, so a cached world-space value would differ from the cold
  // build.
  manager.PlaceStage(stage, glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)), 0.5f, glm::vec3(0, 1, 0)));
  ExpectSameLights(BuildOnce(), fresh());
  EXPECT_EQ(BuildOnce().lights[2].areaToWorld, fresh().lights[2].areaToWorld);

  stage.contents[0]->lights[2].tint = glm::vec3(0.5f, 1.0f, 1.0f);
  // With the first spot switched off the lists shift: content light 2 becomes record light 1,
  // which is the one whose specular is checked below.
  stage.EntitySwitches(stage.contents[0]->lights[0].entity).enable = false;
  builder.lightOptions.noSpecular = "spot_area";
  builder.lightOptions.spotAxis = "target";
  const SceneLighting warm = BuildOnce();
  ASSERT_EQ(warm.lights.size(), 2u);
  EXPECT_EQ(warm.lights[1].specular, 0.0f);
  ExpectSameLights(warm, fresh());
  // Skipping the point light as well leaves just the area spot. The options take effect on a
  // builder that is already warm, without a reload.
  builder.lightOptions.skip = "point";
  ExpectSameLights(BuildOnce(), fresh());
  EXPECT_EQ(BuildOnce().lights.size(), 1u);
}

// Parameter codes of the cutscene tracks that animate the fog.
constexpr std::uint64_t kFogDensity = 0x899f4232248dull;
constexpr std::uint64_t kFogNear = 0x5e28e698728cull;
constexpr std::uint64_t kFogSelfLuminance = 0xbb4946a517ecull;
constexpr std::uint64_t kFogFar = 0x232188f03793ull;
constexpr std::uint64_t kFogSelfColour = 0x10363b1d0048ull;
constexpr std::uint64_t kAreaEnable = 0x1c873769ca1full;
constexpr std::uint64_t kAreaDensity = 0xd8c7dbee04f7ull;
constexpr std::uint64_t kAreaColour = 0x66f326fa2ce2ull;

// One builder runs through the whole table on unchanged stages. Tracks must therefore alter the
// record alone: the density of 0.1 from "global values" has to be back at 0.5 in the next case.
TEST_F(RenderSceneBuilderTest, CutsceneTracksAnimateTheFog) {
  Zelk2Writer w;
  Zelk2Entity& param = w.AddEntity("QuonGlobalVolumetricFogParam", 0x10);
  param.staticProperties.push_back(w.Vectors("selfColor", {{1, 1, 1, 1}}, zelk2::kColor));
  param.staticProperties.push_back(w.Values<float>("selfLuminance", zelk2::kF32, {1.0f}));
  param.staticProperties.push_back(w.Values<float>("density", zelk2::kF32, {0.5f}));
  Zelk2Entity& fogParam = w.AddEntity("FogParam", 0x20);
  fogParam.staticProperties.push_back(w.Values<std::uint8_t>("enable", zelk2::kBool, {1}));
  fogParam.staticProperties.push_back(w.Vectors("color", {{1, 1, 1, 1}}, zelk2::kColor));
  fogParam.staticProperties.push_back(w.Values<float>("luminance", zelk2::kF32, {1.0f}));
  fogParam.staticProperties.push_back(w.Values<float>("density", zelk2::kF32, {0.25f}));
  PlacedEntity(w, "QuonAreaVolumetricFog", 0x100, "first").staticProperties.push_back(w.Refs("param", {0x20}));
  // Both volumes share one parameter set and differ in place, so the box's lower x shows which was
  // taken: -0.5 for the one at the origin, 3.5 for the one at x = 4.
  PlacedEntity(w, "QuonAreaVolumetricFog", 0x200, "second", {4, 0, 0, 0})
      .staticProperties.push_back(w.Refs("param", {0x20}));
  AddStage(manager, "current", w);
  // Per-entity tracks are keyed by the parameter code together with the hash of the entity's name,
  // so this key addresses the first volume and leaves "second" alone.
  const std::uint64_t first = HashName48("first");

  struct Case {
    const char* name;
    std::unordered_map<std::uint64_t, std::vector<float>> tracks;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<float>> entityTracks;
    float density, near, far;
    glm::vec3 selfIllumination;
    float areaMinX, areaDensity;
    glm::vec3 areaColour;
  };
  // Tracks may be shorter than the value they drive, in which case just the components present are
  // replaced; an empty track replaces none. In the last case the scene-wide area density of 9 has
  // no effect, while the first volume's own track gives 0.75.
  const Case cases[] = {
      {"no tracks", {}, {}, 0.5f, 0.0f, 70.0f, {1, 1, 1}, -0.5f, 0.25f, {1, 1, 1}},
      {"global values",
       {{kFogDensity, {0.1f}}, {kFogNear, {2.0f}}, {kFogFar, {30.0f}}, {kFogSelfLuminance, {2.0f}}},
       {},
       0.1f, 2.0f, 30.0f, {2, 2, 2}, -0.5f, 0.25f, {1, 1, 1}},
      {"a one-element colour track changes red only", {{kFogSelfColour, {0.5f}}}, {}, 0.5f, 0.0f, 70.0f,
       {0.5f, 1, 1}, -0.5f, 0.25f, {1, 1, 1}},
      {"an empty track changes nothing", {{kFogDensity, {}}}, {}, 0.5f, 0.0f, 70.0f, {1, 1, 1}, -0.5f, 0.25f,
       {1, 1, 1}},
      {"the first volume switched off lets the second in", {}, {{{kAreaEnable, first}, {0.0f}}}, 0.5f, 0.0f, 70.0f,
       {1, 1, 1}, 3.5f, 0.25f, {1, 1, 1}},
      {"per-volume density and colour", {{kAreaDensity, {9.0f}}},
       {{{kAreaDensity, first}, {0.75f}}, {{kAreaColour, first}, {0.0f, 0.5f, 2.0f}}}, 0.5f, 0.0f, 70.0f, {1, 1, 1},
       -0.5f, 0.75f, {0.0f, 0.5f, 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoState demo;
    // The optional is engaged even in the "no tracks" case, which therefore tests empty track maps
    // and not an absent parameter set.
    demo.sceneParameters.emplace();
    demo.sceneParameters->tracks = c.tracks;
    demo.sceneParameters->entityTracks = c.entityTracks;
    SceneBuildInputs inputs{&camera};
    inputs.demo = &demo;
    SceneLighting lighting;
    builder.Build(manager, inputs, lighting);
    EXPECT_EQ(lighting.fogDensity, c.density);
    EXPECT_EQ(lighting.fogNear, c.near);
    EXPECT_EQ(lighting.fogFar, c.far);
    EXPECT_EQ(lighting.fogSelfIllumination, c.selfIllumination);
    EXPECT_EQ(lighting.areaFog, 1);
    EXPECT_EQ(lighting.areaFogMin.x, c.areaMinX);
    EXPECT_EQ(lighting.areaFogDensity, c.areaDensity);
    EXPECT_EQ(lighting.areaFogColour, c.areaColour);
  }
}

// One record and one set of inputs pass through four builds: plain look values, a floor's lighting
// row, a night, and a night with a pulse. Later steps rely on the look values set at the top,
// above all the grain strength of 0.5 and the grain being off.
TEST_F(RenderSceneBuilderTest, LookValuesNightAndShutter) {
  SceneBuildInputs inputs{&camera};
  inputs.look.filmGrain = false;
  inputs.look.grainStrength = 0.5f;
  inputs.look.grainValues = {0.25f, 0.75f};
  inputs.look.endingFloor = true;
  inputs.look.distortion = false;
  inputs.look.blur = true;
  inputs.look.banding = true;
  inputs.look.blurBlend = 0.5f;
  inputs.look.blurBand = 1.5f;
  inputs.look.peephole = true;
  inputs.look.zoom = 2.0f;
  inputs.look.lookFlag = 1;
  inputs.look.lookByte = 3;
  inputs.look.lookValue = 0.25f;
  inputs.look.endingLookValues = {3.0f, 0.05f};
  inputs.look.endingLookBytes = {1, 0, 1};
  inputs.look.streetMode = true;
  inputs.look.focalLength = 24.0f;
  LensState lens;
  inputs.lensOut = &lens;
  SceneLighting lighting;
  builder.Build(manager, inputs, lighting);
  EXPECT_EQ(lighting.filmGrain, 0);
  EXPECT_EQ(lighting.grainStrength, 0.5f);
  EXPECT_EQ(lighting.grainValues, (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_EQ(lighting.endingFloor, 1);
  EXPECT_EQ(lighting.distortion, 0);
  EXPECT_EQ(lighting.blur, 1);
  EXPECT_EQ(lighting.banding, 1);
  EXPECT_EQ(lighting.blurBlend, 0.5f);
  EXPECT_EQ(lighting.blurBand, 1.5f);
  EXPECT_EQ(lighting.peephole, 1);
  EXPECT_EQ(lighting.zoom, 2.0f);
  EXPECT_EQ(lighting.lookFlag, 1);
  EXPECT_EQ(lighting.lookByte, 3);
  EXPECT_EQ(lighting.lookValue, 0.25f);
  EXPECT_EQ(lighting.endingLookValues, (std::array<float, 2>{3.0f, 0.05f}));
  EXPECT_EQ(lighting.endingLookBytes, (std::array<std::uint8_t, 3>{1, 0, 1}));
  EXPECT_EQ(lighting.streetMode, 1);
  EXPECT_EQ(lighting.focalLength, 24.0f);
  EXPECT_EQ(lighting.aperture, 1.0f);
  EXPECT_EQ(lighting.survivalFlags, 0);
  // 1/120 of a second, used as long as no floor lighting is given.
  EXPECT_FLOAT_EQ(lighting.shutter, 0.008333333f);
  EXPECT_EQ(lens.focusDistance, lighting.focusDistance);
  EXPECT_EQ(lens.aperture, 1.0f);
  EXPECT_EQ(lens.shutter, lighting.shutter);

  // A floor with lighting parameters: its exposure, bloom and shutter; the
  // tonemap speed and the resident bytes stay the resident ones.
  game::LightingRowValues row{};
  // Each field gets its own value, index + 0.5, so an expectation also names the index it came
  // from: 0.5 is field 0 and the shutter's 13.5 is field 13. Two swapped fields could not go
  // unnoticed.
  for (int i = 0; i < game::kLightingFieldCount; ++i) row[static_cast<std::size_t>(i)] = 0.5f + static_cast<float>(i);
  inputs.floorLighting = row.data();
  // Saved before the next build overwrites the record, to show that the row leaves these two
  // alone.
  const float tonemapSpeed = lighting.tonemapSpeed;
  const auto residentBytes = lighting.residentBytes;
  builder.Build(manager, inputs, lighting);
  EXPECT_EQ(lighting.minExposure, 0.5f);
  EXPECT_EQ(lighting.maxExposure, 1.5f);
  EXPECT_EQ(lighting.exposureCompensation, 2.5f);
  EXPECT_EQ(lighting.keyValue, 3.5f);
  EXPECT_EQ(lighting.addExpComp, (std::array<float, 3>{4.5f, 5.5f, 6.5f}));
  EXPECT_EQ(lighting.addExpCompEv, (std::array<float, 3>{7.5f, 8.5f, 9.5f}));
  EXPECT_EQ(lighting.bloomWeight, 10.5f);
  EXPECT_EQ(lighting.bloomBrightnessExtraction, 11.5f);
  EXPECT_EQ(lighting.bloomSize, 12.5f);
  EXPECT_EQ(lighting.shutter, 13.5f);
  EXPECT_EQ(lens.shutter, 13.5f);
  EXPECT_EQ(lighting.tonemapSpeed, tonemapSpeed);
  EXPECT_EQ(lighting.residentBytes, residentBytes);
  // Takes the row out again, so that the night builds below run without floor lighting.
  inputs.floorLighting = nullptr;

  // A night at intensity 1 with no pulse and no hit: h = 0.75, j = 0.75.
  NightLook night;
  night.active = true;
  night.intensity = 1.0f;
  inputs.night = &night;
  builder.Build(manager, inputs, lighting);
  EXPECT_EQ(lighting.survivalFlags, 1);
  EXPECT_FLOAT_EQ(lighting.grading.gains[0], 1.0f);
  // The gains start from the color scale (1, 1.12, 1.3), as no resident stage is loaded. With 0.75
  // this gives 1.12 × 0.715 = 0.8008 for green and 1.3 × 0.685 = 0.8905 for blue, while red is not
  // dimmed.
  EXPECT_FLOAT_EQ(lighting.grading.gains[1], 1.12f * (1.0f - 0.38f * 0.75f));
  EXPECT_FLOAT_EQ(lighting.grading.gains[2], 1.3f * (1.0f - 0.42f * 0.75f));
  // 0.5 × 2.65 = 1.325. The factor applies to the input's strength, not to the record's last
  // value, so it does not build up from frame to frame.
  EXPECT_FLOAT_EQ(lighting.grainStrength, 0.5f * (1.0f + 2.2f * 0.75f));
  EXPECT_EQ(lighting.filmGrain, 1) << "a night above 0.05 turns the grain on";
  // A pulse just started: k = 1, h = 1; a hit flash cannot push j over 1.
  night.pulseStrength = 1.0f;
  // Equal times mean that no part of the pulse has elapsed. `inputs.night` still points to this
  // object, so the edits reach the next build without being assigned again.
  night.time = night.pulseStart = 4.0f;
  night.hitFlash = 1.0f;
  night.thirdPersonView = true;
  builder.Build(manager, inputs, lighting);
  // The night is still active; the third person view is what takes the flag away. The grading and
  // the grain still follow the night.
  EXPECT_EQ(lighting.survivalFlags, 0);
  EXPECT_FLOAT_EQ(lighting.grading.gains[1], 1.12f * 0.62f);
  EXPECT_FLOAT_EQ(lighting.grainStrength, 0.5f * 3.2f);
}

// A request logs once on whatever frame it comes, and the build resets it. Tracing logs on frames
// divisible by 30, so 0 and 30 give a line and 31 does not. Frame 60 without tracing gives none.
TEST_F(RenderSceneBuilderTest, LensLineOnRequestAndEveryThirtiethFrame) {
  test::LogCapture log;
  SceneBuildInputs inputs{&camera};
  inputs.floorName = "f010";
  SceneLighting lighting;
  struct Case {
    std::uint64_t frame;
    bool request, trace;
    bool logged;
  };
  const Case cases[] = {{7, false, false, false}, {7, true, false, true},  {0, false, true, true},
                        {30, false, true, true},  {31, false, true, false}, {60, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    inputs.frame = c.frame;
    builder.lensLogRequest = c.request;
    builder.traceLens = c.trace;
    // The capture collects lines over the whole loop, so each case compares against the count
    // taken just before its own build.
    const std::size_t before = log.LinesStartingWith("lens: ").size();
    builder.Build(manager, inputs, lighting);
    EXPECT_EQ(log.LinesStartingWith("lens: ").size(), before + (c.logged ? 1u : 0u));
    EXPECT_FALSE(builder.lensLogRequest);
  }
  const std::vector<std::string> lines = log.LinesStartingWith("lens: ");
  ASSERT_FALSE(lines.empty());
  // The first captured line comes from the second case, the request on frame 7, because the first
  // case logs nothing.
  EXPECT_EQ(lines[0],
            "lens: frame 7 floor f010 auto 1500.000 applied 1500.000 focal 35.000 aperture 1.000 blur 0 blend 0.850 "
            "band 2.50 dof 0 motion blur 1 shutter 0.0083 zoom 1.00 distortion 1 demo camera 0");
}

// The sums are averaged over 120 builds: equal inputs give back the per-build times, such as
// 1.000, where a plain total would print 120.000. The 120th call returns the line and resets the
// sums, so the call after it starts a new round and returns nothing.
TEST(BuildProfileTest, OneLinePerHundredAndTwentyBuilds) {
  BuildProfileSums sums;
  const std::array<double, 6> ms{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  for (int i = 0; i < 119; ++i) EXPECT_FALSE(AddBuildProfile(sums, ms, 4, 2).has_value());
  const auto line = AddBuildProfile(sums, ms, 4, 2);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line,
            "build profile: resident 1.000 lights 2.000 probes 3.000 focus 4.000 rest 5.000 atmosphere 6.000 ms (4 "
            "lights, 2 probes)");
  EXPECT_EQ(sums.samples, 0);
  EXPECT_FALSE(AddBuildProfile(sums, ms, 4, 2).has_value());
}

// The view is blended between ticks only when the step is small. A move of more than 1.0 or a turn
// of more than 0.5 in yaw or pitch counts as a cut and yields the current camera unchanged, since
// blending would sweep the view through places in between.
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
    // With the previous camera at the origin and alpha 0.5 the blended position is half the
    // current one, and the yaw lies midway between 3.0 and 3.2.
    if (c.blended) {
      EXPECT_EQ(out.position, c.position * 0.5f) << c.what;
      EXPECT_NEAR(out.yaw, 3.1f, 1e-6f) << c.what;
    } else {
      EXPECT_EQ(out.position, c.position) << c.what;
      EXPECT_EQ(out.yaw, c.yaw) << c.what;
      EXPECT_EQ(out.pitch, c.pitch) << c.what;
    }
  }
  // A null blend is allowed and returns the current camera as it is.
  Camera current;
  current.yaw = 2.0f;
  EXPECT_EQ(BlendViewCamera(current, nullptr).yaw, 2.0f);
}

// From π - 0.1 to -π + 0.1 is a turn of 0.2 across the seam, although the plain difference is
// almost -2π. Halfway along the short arc lies π; a plain blend would give 0 and face the opposite
// way.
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
  // Roll crosses the seam in the other direction, where the midpoint may come out as π or -π. Both
  // are the same angle, so the sign is dropped.
  EXPECT_NEAR(std::fabs(out.roll), kPi, 1e-5f);
}

}  // namespace
}  // namespace hv::game
