/*
 * Covers the step between ticking an effect scene and drawing it: effect lights become scene
 * lights, quads are tinted, textures are preloaded, and a render list is handed to the pass. The
 * first tests feed hand-built values to free functions. The fixture tests mount a synthetic game,
 * tick a VfxScene so that particles exist, and then call Prepare, which reads those particles
 * without advancing them. Expected quad and light counts come from the runtime's own particles, so
 * the tests depend on ticking before preparing and on not ticking between two frames they compare.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/math/light_color.h"
#include "formats/entity/zelk2.h"
#include "game/effects/vfx_scene.h"
#include "game/session/game.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "game/survival/survival_night.h"
#include "render/effects/vfx_pass.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/effect/vfx_effects.h"
#include "support/effect/vfx_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using hv::test::LogCapture;

constexpr char kSpark[] = "/Assets/qorv/effect/vfx_data/fx/prep_spark.vfx";
constexpr char kLamp[] = "/Assets/qorv/effect/vfx_data/fx/prep_lamp.vfx";
constexpr char kTexturedA[] = "/Assets/qorv/effect/vfx_data/fx/prep_a.vfx";
constexpr char kTexturedB[] = "/Assets/qorv/effect/vfx_data/fx/prep_b.vfx";

// A shape of `shapeClass` emitting one particle a tick, each living 10 s;
// with `texture`, a dynamic-luminance material naming it.
Bytes ShapeEffect(const char* shapeClass, const std::string& texture = {}) {
  // A life of 600 frames outlasts the twenty or so ticks of the longest test here, so no particle
  // expires and the counts only grow. Without a texture the shape has no material node.
  hv::test::VfxWriter w;
  const auto graph = hv::test::AddGraph(w);
  const auto shape = hv::test::AddShape(w, shapeClass, graph, 0, hv::test::AddInterval(w, 1), 600);
  if (!texture.empty()) {
    const auto material = w.AddNode("FxDynamicLuminanceMaterialNode");
    w.String(material, "textureFile", texture);
    w.Connect(material, shape, 2);
  }
  return w.Build();
}

// A stage data set of effect locators along x.
std::shared_ptr<zelk2::DataSetFile> Locators(const std::vector<std::string>& files) {
  hv::test::Zelk2Writer w;
  // Each entity gets its own address, 0x10 apart, so a file named twice still makes two separate
  // locators. The preload test relies on that.
  std::uint64_t address = 0x100;
  float x = 0.0f;
  for (const std::string& file : files) {
    auto& e = w.AddPlaced("FxLocatorData", address, "fx", {x, 0, -5, 0});
    e.staticProperties.push_back(w.Strings("vfxFile", {file}));
    address += 0x10;
    x += 1.0f;
  }
  auto set = std::make_shared<zelk2::DataSetFile>();
  // EXPECT and not ASSERT: a fatal gtest assertion can only be used in a function returning void,
  // and this one returns the set.
  EXPECT_TRUE(set->Load("stage.zelk2", w.Write().bytes));
  return set;
}

class VfxPrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hv::test::SyntheticGame content = hv::test::DefaultSyntheticGame();
    content.archiveFiles.push_back({kSpark, ShapeEffect("FxSpriteShapeNode")});
    content.archiveFiles.push_back({kLamp, ShapeEffect("FxPointLightShapeNode")});
    content.archiveFiles.push_back({kTexturedA, ShapeEffect("FxSpriteShapeNode", "tex/a.ftex")});
    content.archiveFiles.push_back({kTexturedB, ShapeEffect("FxSpriteShapeNode", "tex/b.ftex")});
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a game
    // that was not written or mounted.
    ASSERT_TRUE(hv::test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    game = std::make_unique<Game>(vfs, nullptr);
    // Starting with no stages means the instances and preloads a test counts are those it added
    // itself. The game must also be unpaused, as a paused tick places instances but gives them no
    // particles.
    game->stages->stages.clear();
    game->paused = false;
    scene.prepareSwitches = VfxPrepareSwitches{};
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
  }

  // The stage is stored under a fixed label, so a second call in the same test would replace the
  // first stage instead of adding one. Pass all the locators at once.
  void AddStage(const std::vector<std::string>& files) {
    auto stage = std::make_unique<Stage>();
    stage->id = 7;
    stage->name = stage->label = "fx_stage";
    stage->contents.push_back(BuildStageContent(Locators(files), "fx_stage.fpk"));
    stage->active = true;
    game->stages->stages["fx_stage"] = std::move(stage);
  }

  // Places effects in front of the camera (at z -5) once the scene has its
  // file reader.
  void Place(const char* effect, std::uint64_t slot, float x = 0.0f) {
    // The scene gets its file reader during an update, and creating an instance needs it to load
    // the effect. This tick runs before the instance exists, so it adds no particles to it, and a
    // second Place in the same test does not tick at all.
    if (scene.runtime.fileReader == nullptr) Tick();
    ASSERT_TRUE(scene.runtime.CreateInstance({0x77, slot}, effect,
                                             glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, -5)), 0));
  }

  void Tick(int n = 1) {
    // The order within a tick matters: the counter goes up first so that the update sees the new
    // tick number, and the transforms are kept before the update moves anything, so they are those
    // of the previous tick.
    for (int i = 0; i < n; ++i) {
      ++game->tickCount;
      scene.runtime.KeepPreviousTransforms();
      scene.Update(*game, 1.0f / 60.0f);
    }
  }

  std::size_t Particles(const vfx::InstanceKey& key) const {
    // A missing instance and one that has not emitted yet both give 0. Tests that compare against
    // this count therefore also require a minimum, or 0 == 0 would pass.
    std::size_t n = 0;
    if (const vfx::EffectInstance* inst = scene.runtime.FindInstance(key))
      for (const vfx::EmitterState& em : inst->emitters) n += em.particles.size();
    return n;
  }

  // Effect lights are appended to the lighting member, which lives as long as the test. A test
  // that prepares twice has to cut the list back to its own lights in between.
  void Prepare() { scene.Prepare(*game, camera, 16.0f / 9.0f, lighting, pass, 1.0f); }

  // Members are destroyed in reverse order, so the scene goes before the game, the game before the
  // vfs it was built on, and the scratch directory last.
  hv::test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<Game> game;
  VfxScene scene{std::string()};
  VfxPass pass;  // never started: a sink for the lists, with no textures
  Camera camera;
  SceneLighting lighting;
};

TEST(VfxPrepareSwitchValues, EffectsOffAndLegacyLighting) {
  struct Case {
    const char* value;
    bool off;
    bool legacy;
  };
  // A text starting with 0 turns the effects off, 1 and 10 ask for legacy lighting, and no row
  // sets both. An unset, empty or non-numeric value changes nothing: "x" must not be taken for a
  // zero, which is what a bare atoi would return for it.
  const Case cases[] = {{nullptr, false, false}, {"1", false, true},  {"x", false, false},
                        {"", false, false},      {"0", true, false},  {"0abc", true, false},
                        {"10", false, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(EffectsOffSetting(c.value), c.off) << (c.value ? c.value : "unset");
    EXPECT_EQ(LitLegacySetting(c.value), c.legacy) << (c.value ? c.value : "unset");
  }
}

TEST(VfxPrepareHdr, OnlyTheEnhancedPipelineWithFreeBrightnessAndAnHdrOutput) {
  struct Case {
    std::int32_t pipeline;
    bool brightnessHeld;
    std::int32_t output;
    bool hdr;
  };
  // Pipeline 1, brightness not held, and output 1 or 2 must all hold together. Output 3 with
  // everything else right is still not HDR, so a mere nonzero check on the output would fail the
  // last row.
  const Case cases[] = {{1, false, 1, true},  {1, false, 2, true},  {1, false, 0, false}, {0, false, 1, false},
                        {0, false, 2, false}, {1, true, 1, false},  {1, true, 2, false},  {1, false, 3, false}};
  for (const Case& c : cases)
    EXPECT_EQ(EffectsHdrOutput(c.pipeline, c.brightnessHeld, c.output), c.hdr)
        << c.pipeline << " " << c.brightnessHeld << " " << c.output;
}

// The expected colour goes through the same temperature conversion as scene lights use, so what
// the callers pin down is the scaling applied after it.
glm::vec3 TemperatureColour(const vfx::LightOut& l) {
  Rgb c{};
  ColorFromTemperature(c, l.temperature, 0.0f, l.intensity, Rgb{l.colour.x, l.colour.y, l.colour.z});
  return {c[0], c[1], c[2]};
}

void ExpectVec(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(VfxEffectSceneLight, PointLightsPerSteradianAndNoShadow) {
  vfx::LightOut l;
  l.spot = false;
  l.temperature = 3000.0f;
  l.intensity = 50.0f;
  l.colour = {1.0f, 0.5f, 0.25f};
  l.castShadow = true;
  l.outerRange = 0.001f;
  l.innerRange = 0.2f;
  l.id = 0x1234;
  const SceneLight s = EffectSceneLight(l);
  EXPECT_EQ(s.spot, 0);
  EXPECT_EQ(s.tag, 0x1234u);
  // 12.566371 is 4 pi, the solid angle of a full sphere, and the result is divided by pi once
  // more. Together that scales the temperature colour by about 0.0253.
  ExpectVec(s.colour, TemperatureColour(l) / 12.566371f / 3.1415927f);
  // The shadow request set above is dropped for a point light. The outer range of 0.001 is raised
  // to the minimum of 0.01, while the inner range stays at 0.2 even though it is now the larger of
  // the two.
  EXPECT_EQ(s.castShadow, 0);
  EXPECT_FLOAT_EQ(s.outerRange, 0.01f);
  EXPECT_FLOAT_EQ(s.innerRange, 0.2f);
  EXPECT_FLOAT_EQ(s.coneCosine, -1.0f);  // spot fields keep their defaults
  EXPECT_EQ(s.index, -1);
  EXPECT_EQ(s.lightClass, 0);
  EXPECT_EQ(s.channelMask, 0u);
}

TEST(VfxEffectSceneLight, SpotConesAndShadows) {
  struct Case {
    float outer, inner;
    float outerUsed, innerUsed;
  };
  // The outer angle is held to 1..179 degrees first and the inner one then to 0..outer. So 200
  // becomes 179, 0.5 becomes 1, an inner 50 under an outer 40 becomes 40, and -5 becomes 0.
  const Case cases[] = {{60, 30, 60, 30}, {200, 30, 179, 30}, {0.5f, 0, 1, 0}, {40, 50, 40, 40}, {40, -5, 40, 0}};
  for (const Case& c : cases) {
    vfx::LightOut l;
    l.spot = true;
    l.intensity = 10.0f;
    l.outerAngle = c.outer;
    l.innerAngle = c.inner;
    l.attenuationExponent = 2.0f;
    l.castShadow = true;
    l.umbraAngle = 50.0f;
    l.penumbraAngle = 20.0f;
    l.textureIndex = 4;
    const SceneLight s = EffectSceneLight(l);
    // The angles are full cone angles in degrees, and dividing by 360 both halves them and
    // converts to radians: an outer angle of 60 gives cos 30 degrees, about 0.866.
    const float cosOuter = std::cos(c.outerUsed * 3.1415927f / 360.0f);
    const float cosInner = std::cos(c.innerUsed * 3.1415927f / 360.0f);
    EXPECT_EQ(s.spot, 1);
    EXPECT_NEAR(s.coneCosine, cosOuter, 1e-6f) << c.outer;
    // The scale is the inverse of the cosine difference, about 10 for 60 and 30. The floor of 1e-4
    // avoids a division by zero when both angles are equal, and also applies to 1 and 0, whose
    // cosines differ by about 3.8e-5; both cases give 10000.
    EXPECT_NEAR(s.coneScale, 1.0f / std::max(cosInner - cosOuter, 1e-4f), 1e-2f) << c.outer << " " << c.inner;
    // The solid angle is taken from the clamped angles, not the requested ones, so the brightness
    // matches the cone that is really lit.
    ExpectVec(s.colour, TemperatureColour(l) / SpotSolidAngle(c.outerUsed, c.innerUsed, 2.0f) / 3.1415927f);
    EXPECT_EQ(s.castShadow, 1);
    EXPECT_NEAR(s.shadowConeCosine, std::cos(50.0f * 3.1415927f / 360.0f), 1e-6f);
    EXPECT_NEAR(s.shadowConeAngle, 50.0f * 3.1415927f / 180.0f, 1e-6f);
    EXPECT_EQ(s.held, 1);
    EXPECT_EQ(s.index, 4);
    EXPECT_NEAR(s.coneAngle, c.outerUsed * 3.1415927f / 180.0f, 1e-6f);
  }
  vfx::LightOut l;
  l.spot = true;
  l.innerAngle = 80.0f;  // above the outer 60
  EXPECT_FLOAT_EQ(EffectSceneLight(l).coneScale, 1e4f);
}

TEST(VfxEffectSceneLight, DirectionAndUpAxis) {
  struct Case {
    glm::vec3 direction, up;
    glm::vec3 wantDirection, wantUp;
  };
  const glm::vec3 down(0, -1, 0);
  // In these notes h is the axis used instead when the up vector lies along the direction. In the
  // last row up (0, 1, 1) has a component of -1 along (0, 0, -1); removing it leaves (0, 1, 0).
  // Directions also come out with unit length, as the rows with 3 and 2 show.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}, down, {0, 0, 1}},            // zero direction: straight down
      {{0, 0, 0}, {0, 1, 0}, down, {1, 0, 0}},            // ... and an up along it: h = x
      {{0, 3, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}},       // near-vertical: h = x
      {{2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}},       // otherwise h = y
      {{0, 0, -1}, {0, 1, 1}, {0, 0, -1}, {0, 1, 0}},     // made square to the direction
  };
  for (const Case& c : cases) {
    vfx::LightOut l;
    l.direction = c.direction;
    l.up = c.up;
    const SceneLight s = EffectSceneLight(l);
    ExpectVec(s.direction, c.wantDirection);
    ExpectVec(s.up, c.wantUp);
  }
}

TEST(VfxEffectSceneLight, TheChandelierPartsTagAndTheLightArea) {
  vfx::LightOut l;
  l.owner = 0x00061C0000000002ull;
  SceneLight s = EffectSceneLight(l);
  EXPECT_EQ(s.lightClass, 1);
  EXPECT_EQ(s.channelMask, 3u);
  // Only the last digit of the owner differs, and the class falls back to 0, so matching the upper
  // part of the value is not enough.
  l.owner = 0x00061C0000000003ull;
  EXPECT_EQ(EffectSceneLight(l).lightClass, 0);

  l.hasLightArea = true;
  l.lightArea = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::vec3(2.0f));
  s = EffectSceneLight(l);
  EXPECT_EQ(s.hasArea, 1);
  EXPECT_EQ(s.areaToWorld, l.lightArea);
  // The inverse undoes the translation and then the scale: (3 - 1) / 2, (4 - 2) / 2 and (5 - 3) /
  // 2 are all 1.
  ExpectVec(glm::vec3(s.worldToArea * glm::vec4(3, 4, 5, 1)), glm::vec3(1.0f));
  // A matrix this close to singular has no usable inverse, so the light must lose its area and
  // keep the identity instead of carrying huge values.
  l.lightArea = glm::scale(glm::mat4(1.0f), glm::vec3(1e-4f));  // det 1e-12
  s = EffectSceneLight(l);
  EXPECT_EQ(s.hasArea, 0);
  EXPECT_EQ(s.areaToWorld, glm::mat4(1.0f));
}

TEST(VfxTint, WorldAndFlareQuadsOnlyAndNeverPastTheList) {
  vfx::RenderList list;
  list.quads.resize(4);
  for (auto& q : list.quads) q.colour = {0.8f, 0.6f, 0.4f, 0.5f};
  list.groups.push_back({vfx::kSpaceWorld, 0, 0, 1});
  list.groups.push_back({vfx::kSpaceFlare, 0, 1, 1});
  list.groups.push_back({vfx::kSpaceScreen, 0, 2, 1});
  list.groups.push_back({vfx::kSpaceWorld, 0, 3, 5});  // counts four quads past the end

  vfx::RenderList same = list;
  // A tint within about a thousandth of white counts as no tint. The comparison is exact, so even
  // multiplying by 1.0005 would be noticed.
  TintEffectQuads(same, {1.0005f, 1.0f, 0.9995f});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(same.quads[i].colour, list.quads[i].colour);

  TintEffectQuads(list, {0.5f, 1.0f, 1.0f});
  // Quads 0, 1 and 3 belong to world or flare groups and are halved from 0.8 to 0.4. Quad 2 is in
  // screen space and keeps 0.8. The last group claims quads 3 to 7, of which just quad 3 exists.
  const float red[] = {0.4f, 0.4f, 0.8f, 0.4f};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(list.quads[i].colour.r, red[i]) << i;
    EXPECT_FLOAT_EQ(list.quads[i].colour.g, 0.6f);
    EXPECT_FLOAT_EQ(list.quads[i].colour.a, 0.5f);
  }
}

TEST_F(VfxPrepareTest, TheListGoesToThePassAndTheScenesCopyIsEmpty) {
  Place(kSpark, 1);
  Tick(5);
  const std::uint64_t serial = pass.ListSerial();
  Prepare();
  // The serial tells that a new list arrived, which the contents alone could not show if two lists
  // were equal.
  EXPECT_EQ(pass.ListSerial(), serial + 1);
  ASSERT_EQ(pass.List().groups.size(), 1u);
  EXPECT_EQ(pass.List().groups[0].space, vfx::kSpaceWorld);
  EXPECT_EQ(pass.List().quads.size(), Particles({0x77, 1}));
  EXPECT_GE(pass.List().quads.size(), 2u);
  EXPECT_FLOAT_EQ(pass.List().nearZ, 0.1f);
  EXPECT_EQ(scene.PrepareCount(), 1u);
}

TEST_F(VfxPrepareTest, EffectsOffHandAnEmptyListDropThePreloadsAndKeepTicking) {
  scene.prepareSwitches.effectsOff = true;
  AddStage({kTexturedA});
  Place(kSpark, 1);
  Tick(3);
  // Makes sure the tick did queue the stage's effect, so that the empty list seen later is the
  // work of Prepare.
  EXPECT_FALSE(scene.PreloadList().empty());
  const std::size_t before = Particles({0x77, 1});
  for (int frame = 0; frame < 3; ++frame) {
    const std::uint64_t serial = pass.ListSerial();
    Prepare();
    // With effects off an empty list is still handed over, because it has to replace whatever list
    // the pass held before.
    EXPECT_EQ(pass.ListSerial(), serial + 1) << "a list every frame";
    EXPECT_TRUE(pass.List().quads.empty());
    EXPECT_TRUE(pass.List().groups.empty());
    EXPECT_TRUE(scene.PreloadList().empty());
    EXPECT_TRUE(scene.PreloadedTextures().empty());
    Tick();
  }
  EXPECT_GT(Particles({0x77, 1}), before) << "the instances keep ticking";
}

TEST_F(VfxPrepareTest, PreloadTakesEachEffectOnceAndEmptiesTheList) {
  AddStage({kTexturedB, kTexturedA, kTexturedB, kTexturedA});
  Tick();
  ASSERT_EQ(scene.PreloadList().size(), 4u);
  Prepare();
  EXPECT_TRUE(scene.PreloadList().empty());
  // In name order, each effect's textures once.
  EXPECT_EQ(scene.PreloadedTextures(), (std::vector<std::string>{"tex/a.ftex", "tex/b.ftex"}));
  // The stage was scanned on its first tick, so another tick does not queue its effects again.
  Tick();
  Prepare();
  EXPECT_TRUE(scene.PreloadList().empty());
}

TEST_F(VfxPrepareTest, StatisticsOnTheFirstOfEvery300CallsAndTheDumpOnlyThen) {
  Place(kSpark, 1);
  Tick(20);
  const std::size_t quads = Particles({0x77, 1});
  ASSERT_GT(quads, 8u);
  unsetenv("HV_VFX_DEBUG");
  {
    LogCapture log;
    // Calls 1, 301 and 601 write a line. Nothing ticks in between, so the quad count stays the one
    // taken above.
    for (int i = 0; i < 601; ++i) Prepare();
    const auto lines = log.LinesStartingWith("vfx: frame quads");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "vfx: frame quads world " + std::to_string(quads) + " flare 0 screen 0, 0 lights");
    EXPECT_TRUE(log.LinesStartingWith("vfx: quad ").empty());
  }
  // An empty value is enough: the variable being present turns the dump on, and it is picked up by
  // a scene that already exists.
  setenv("HV_VFX_DEBUG", "", 1);
  {
    LogCapture log;
    for (int i = 0; i < 300; ++i) Prepare();  // calls 602 .. 901: 601 + 300 is the only one written
    EXPECT_EQ(log.LinesStartingWith("vfx: frame quads").size(), 1u);
    const auto dumped = log.LinesStartingWith("vfx: quad ");
    // More than eight quads are in the list, as asserted above, so it is the default limit that
    // stops the dump here.
    ASSERT_EQ(dumped.size(), 8u);
    EXPECT_TRUE(dumped[0].starts_with("vfx: quad 0 (")) << dumped[0];
    EXPECT_NE(dumped[0].find(" tex 0 flags 0x"), std::string::npos) << dumped[0];
  }
  unsetenv("HV_VFX_DEBUG");
  // The trace switch writes statistics on every call instead of every 300th, and with three quads
  // dumped each time four calls give 12 lines.
  scene.prepareSwitches.traceLog = true;
  scene.prepareSwitches.debugQuads = 3;
  {
    LogCapture log;
    for (int i = 0; i < 4; ++i) Prepare();
    EXPECT_EQ(log.LinesStartingWith("vfx: frame quads").size(), 4u);
    EXPECT_EQ(log.LinesStartingWith("vfx: quad ").size(), 12u);
  }
}

TEST_F(VfxPrepareTest, EffectLightsJoinTheFrameAndTheTintReachesThemAndTheWorldQuads) {
  Place(kLamp, 1);
  Place(kSpark, 2, 1.0f);
  Tick(6);
  const std::size_t sceneLights = 2;
  const std::size_t lamps = Particles({0x77, 1});
  ASSERT_GE(lamps, 2u);
  // Two blank lights stand in front, so the checks below can tell that effect lights are appended
  // after existing ones.
  lighting.lights.resize(sceneLights);
  Prepare();
  ASSERT_EQ(scene.FrameLights().size(), lamps);
  ASSERT_EQ(lighting.lights.size(), sceneLights + lamps);
  for (std::size_t i = 0; i < lamps; ++i) {
    const SceneLight want = EffectSceneLight(scene.FrameLights()[i]);
    EXPECT_EQ(lighting.lights[sceneLights + i].tag, want.tag);
    ExpectVec(lighting.lights[sceneLights + i].colour, want.colour);
  }
  EXPECT_EQ(scene.runtime.lightsHook, nullptr) << "the light output is removed after the view";
  // This has to be a copy, since the next Prepare gives the pass a new list.
  const std::vector<vfx::Quad> untinted = pass.List().quads;
  ASSERT_FALSE(untinted.empty());

  lighting.lights.resize(sceneLights);
  lighting.effectTint = {0.5f, 1.0f, 1.0f};
  Prepare();
  ASSERT_EQ(lighting.lights.size(), sceneLights + lamps);
  for (std::size_t i = 0; i < lamps; ++i) {
    // The expected colour is rebuilt from the scene's own light records, which stay untinted; the
    // tint goes on the converted lights alone.
    const SceneLight want = EffectSceneLight(scene.FrameLights()[i]);
    EXPECT_NEAR(lighting.lights[sceneLights + i].colour.r, 0.5f * want.colour.r, 1e-6f);
    EXPECT_NEAR(lighting.lights[sceneLights + i].colour.g, want.colour.g, 1e-6f);
  }
  const std::vector<vfx::Quad>& tinted = pass.List().quads;
  ASSERT_EQ(tinted.size(), untinted.size());
  for (std::size_t i = 0; i < tinted.size(); ++i) {
    // No tick separates the two frames, so both lists hold the same quads in the same order and
    // can be compared by index.
    EXPECT_FLOAT_EQ(tinted[i].colour.r, 0.5f * untinted[i].colour.r);
    EXPECT_FLOAT_EQ(tinted[i].colour.g, untinted[i].colour.g);
  }
}

TEST_F(VfxPrepareTest, TheLightBlockFollowsTheLegacySwitchAndTheOutdoorFlag) {
  Place(kSpark, 1);
  Tick();
  // The light points up from y 1 with a range of 10, so the query point at y 3 is two units along
  // its axis. The spark effect emits no lights, so this stays the one light in the list across the
  // three frames.
  SceneLight spot;
  spot.spot = 1;
  spot.position = {0, 1, 0};
  spot.direction = {0, 0.5f, 0};
  spot.outerRange = 10.0f;
  spot.colour = glm::vec3(1.0f);
  spot.name = "x_DemoLightFunctor";
  lighting.lights.push_back(spot);

  scene.prepareSwitches.litLegacy = true;
  Prepare();
  EXPECT_EQ(scene.runtime.lightBlockQuery, nullptr);

  scene.prepareSwitches.litLegacy = false;
  Prepare();
  ASSERT_NE(scene.runtime.lightBlockQuery, nullptr);
  EXPECT_EQ(scene.runtime.lightBlockQuery(glm::vec3(0, 3, 0), glm::vec3(0.5f)).lightCount, 1u);
  // The light and the query point are unchanged; the flag alone takes the count from 1 to 0.
  game->streetMode = true;
  Prepare();
  EXPECT_EQ(scene.runtime.lightBlockQuery(glm::vec3(0, 3, 0), glm::vec3(0.5f)).lightCount, 0u);
}

TEST_F(VfxPrepareTest, ARunningNightsOwnQuadsFollowTheEffectsUntinted) {
  Place(kSpark, 1);
  Tick(5);
  SurvivalNight& night = *game->EnsureSurvivalNight();
  night.active = true;
  // Four different numbers let the check on the core quad tell which slot was used: 12 is the
  // second.
  night.armory.effect_textures = {11, 12, 13, 14};
  Flare flare;
  flare.id = 1;
  flare.age = 6.0f;
  flare.position = {0.0f, 0.0f, -5.0f};
  night.litFlares.Place(flare);
  lighting.effectTint = glm::vec3(0.5f);
  Prepare();
  const vfx::RenderList& list = pass.List();
  // The effect's group, then the night's shadows, mist and glows.
  ASSERT_EQ(list.groups.size(), 4u);
  EXPECT_EQ(list.groups[1].blendMode, 3);
  // The groups must follow each other without a gap: the night's first quad comes right after the
  // effect's last, and its last group ends where the list ends.
  EXPECT_EQ(list.groups[1].firstQuad, list.groups[0].quadCount);
  EXPECT_EQ(list.groups[2].blendMode, 0);
  EXPECT_EQ(list.groups[3].blendMode, 1);
  EXPECT_EQ(list.groups[3].firstQuad + list.groups[3].quadCount, list.quads.size());
  const vfx::Quad& core = list.quads[list.groups[3].firstQuad];
  EXPECT_EQ(core.colour, glm::vec4(5.5f, 1.85f, 1.35f, 0.95f));  // not tinted
  EXPECT_EQ(core.texture, 12u);

  // The flare is still placed, but an inactive night adds no groups, so just the effect's own
  // remains.
  night.active = false;
  Prepare();
  EXPECT_EQ(pass.List().groups.size(), 1u);
}

}  // namespace
}  // namespace hv::game
