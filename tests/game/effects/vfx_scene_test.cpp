/*
 * Checks how VfxScene turns the state of the game into effect instances, tick by tick: stage
 * locators, cutscene effect records, stage and cutscene wind, and an optional test effect. The
 * fixture mounts a synthetic game with one effect that draws and one that the runtime refuses;
 * tests then edit the stages or the demo player directly, call Tick and look at the runtime.
 * Instances are found by key, made of the stage id and entity address for a locator, or of the
 * hashed demo name and record id for a cutscene. Log lines are counted as well, to show that
 * something happened once and not on each tick.
 */
#include "game/effects/vfx_scene.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/demo/demo_stream.h"
#include "formats/entity/zelk2.h"
#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/sim/sim_rigid.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/effect/vfx_effects.h"
#include "support/effect/vfx_writer.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/game/running_demos.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using hv::test::LogCapture;

constexpr char kSpark[] = "/Assets/qorv/effect/vfx_data/fx/spark.vfx";
constexpr char kEmpty[] = "/Assets/qorv/effect/vfx_data/fx/empty.vfx";

// One sprite that emits a particle every frame, each living a second.
Bytes SparkEffect() { return hv::test::SimpleEffect(); }

// A graph without shapes: the runtime refuses it.
Bytes EmptyEffect() {
  hv::test::VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", 600);
  return w.Build();
}

// A value of -1 leaves the property out of the data set altogether, which differs from writing 0.
// The fields are 64 bits wide so that the whole unsigned 32-bit range remains usable beside it.
struct Locator {
  std::string vfxFile;
  std::array<float, 3> at{0, 0, 0};
  std::int64_t seed = -1;  // "userRandomSeed" with "enableUserRandomSeed" when not -1
  std::int64_t flags = -1;  // "flags" when not -1
};

// A stage data set: the locators, then any "WindGlobal" entities with the
// given velocities.
std::shared_ptr<zelk2::DataSetFile> StageData(const std::vector<Locator>& locators,
                                              const std::vector<std::array<float, 4>>& winds = {}) {
  hv::test::Zelk2Writer w;
  std::uint64_t address = 0x100;
  for (const Locator& l : locators) {
    auto& e = w.AddPlaced("FxLocatorData", address, "fx", {l.at[0], l.at[1], l.at[2], 0});
    e.staticProperties.push_back(w.Strings("vfxFile", {l.vfxFile}));
    if (l.seed >= 0) {
      e.staticProperties.push_back(w.Values<std::uint8_t>("enableUserRandomSeed", zelk2::kBool, {1}));
      e.staticProperties.push_back(
          w.Values<std::uint32_t>("userRandomSeed", zelk2::kU32, {static_cast<std::uint32_t>(l.seed)}));
    }
    if (l.flags >= 0)
      e.staticProperties.push_back(w.Values<std::uint32_t>("flags", zelk2::kU32, {static_cast<std::uint32_t>(l.flags)}));
    address += 0x10;
  }
  for (const auto& v : winds) {
    auto& wind = w.AddEntity("WindGlobal", address);
    // A wind entity holds no velocity itself but refers by address to a parameter entity, placed
    // one past its own. The step of 0x10 per entity keeps these pairs from colliding.
    wind.staticProperties.push_back(w.Refs("parameter", {address + 1}));
    auto& parameter = w.AddEntity("WindParameter", address + 1);
    parameter.staticProperties.push_back(w.Vectors("velocity", {v}));
    address += 0x10;
  }
  auto set = std::make_shared<zelk2::DataSetFile>();
  const Bytes bytes = w.Write().bytes;
  EXPECT_TRUE(set->Load("stage.zelk2", bytes));
  return set;
}

// The scene is driven only through Update, as in the game, and its public runtime is read
// afterwards. Its stages start out empty, so the instances counted in a test come from what that
// test added.
class VfxSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hv::test::SyntheticGame content = hv::test::DefaultSyntheticGame();
    content.archiveFiles.push_back({kSpark, SparkEffect()});
    content.archiveFiles.push_back({kEmpty, EmptyEffect()});
    std::string error;
    ASSERT_TRUE(hv::test::WriteSyntheticGame(content, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    game = std::make_unique<Game>(vfs, nullptr);
    game->stages->stages.clear();
    game->paused = false;
  }

  Stage& AddStage(const std::string& label, std::uint32_t id, std::shared_ptr<zelk2::DataSetFile> set,
                  const glm::mat4& placement = glm::mat4(1.0f)) {
    auto stage = std::make_unique<Stage>();
    stage->id = id;
    stage->name = label;
    stage->label = label;
    stage->placement = placement;
    stage->contents.push_back(BuildStageContent(std::move(set), label + ".fpk"));
    // The reference stays good after the move below, because only the owning pointer moves and not
    // the stage. It dangles once the stage list is cleared or the label is added again.
    Stage& out = *stage;
    game->stages->stages[label] = std::move(stage);
    return out;
  }

  // Rebuilds the key the scene gives to a locator: the stage id and the address of the entity
  // inside the loaded data set. The index counts locator entities of any kind, sound ones
  // included, and an index past the last gives an empty key. A key means something only while its
  // data set is alive.
  static vfx::InstanceKey KeyOf(const Stage& stage, std::size_t locator = 0) {
    const auto& entities = stage.contents.front()->dataSet->entities;
    std::size_t seen = 0;
    // Must be a reference: the address of a copy would match no instance.
    for (const auto& e : entities) {
      if (e.className != "FxLocatorData") continue;
      if (seen++ == locator) return {stage.id, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&e))};
    }
    return {};
  }

  std::size_t Particles(const vfx::InstanceKey& key) const {
    std::size_t n = 0;
    if (const auto* inst = scene->runtime.FindInstance(key))
      for (const auto& em : inst->emitters) n += em.particles.size();
    return n;
  }

  // The seed an instance gets from a given seed of 0 (never the counter).
  std::uint32_t SeedZero() const {
    // Uses a runtime of its own so that the counter of the scene under test is not touched. A
    // plain 0 asks for the next counter value, whereas 1 << 32 is not zero but has 32 low bits
    // that are, so it counts as a given seed of 0. The first instance uses up a counter value so
    // that the two cannot be confused.
    vfx::EffectRuntime reference;
    reference.fileReader = scene->runtime.fileReader;
    reference.CreateInstance({1, 1}, kSpark, glm::mat4(1.0f), 0);  // advances the counter
    EXPECT_TRUE(reference.CreateInstance({1, 2}, kSpark, glm::mat4(1.0f), std::uint64_t{1} << 32));
    return reference.FindInstance({1, 2})->seed;
  }

  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      // Raised before the update, so the first tick is frame 1, as the log lines expect.
      ++game->tickCount;
      scene->Update(*game, 1.0f / 60.0f);
    }
  }

  hv::test::ScratchDir dir;
  Vfs vfs;
  std::unique_ptr<Game> game;
  // Held by pointer so that a test can swap in a scene built with another test effect or started
  // under other settings.
  std::unique_ptr<VfxScene> scene = std::make_unique<VfxScene>(std::string());
};

TEST(VfxSceneNames, SoundEffectNames) {
  // Either the sound directory or the fxsd_ prefix marks a sound effect. The second name lies in
  // the same directory as the ordinary one and differs from it by the prefix.
  EXPECT_TRUE(IsSoundEffectName("/Assets/qorv/effect/vfx_data/sound/hum.vfx"));
  EXPECT_TRUE(IsSoundEffectName("/Assets/qorv/effect/vfx_data/fx/fxsd_drip.vfx"));
  EXPECT_FALSE(IsSoundEffectName("/Assets/qorv/effect/vfx_data/fx/spark.vfx"));
}

TEST(VfxSceneView, EffectViewLooksDownMinusZWithReversedInfiniteDepth) {
  Camera camera;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  const vfx::EffectView view = MakeEffectView(camera, 2.0f);
  EXPECT_NEAR(view.forward.z, -1.0f, 1e-6f);
  EXPECT_NEAR(view.right.x, 1.0f, 1e-6f);
  const float f = 1.0f / std::tan(0.5f);
  const glm::vec4 clip = view.viewProjection * glm::vec4(0, 0, -4, 1);
  // Depth is the near distance over the view distance, here 0.1 / 4 = 0.025. It is 1 at the near
  // plane and falls towards 0 far away, so larger means closer.
  EXPECT_NEAR(clip.z / clip.w, 0.1f / 4.0f, 1e-6f);
  const glm::vec4 up = view.viewProjection * glm::vec4(0, 1, -1, 1);
  EXPECT_NEAR(up.y / up.w, -f, 1e-5f);  // y points down
  const glm::vec4 side = view.viewProjection * glm::vec4(1, 0, -1, 1);
  // Sideways the focal factor is also divided by the aspect ratio, 2 here. An aspect of 0 would
  // divide by zero, so 16:9 takes its place.
  EXPECT_NEAR(side.x / side.w, f / 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(MakeEffectView(camera, 0.0f).aspect, 1.7777778f);
}

TEST(VfxSceneTestEffect, PlacesTheTestEffect) {
  Camera camera;
  camera.position = {1, 1, 1};
  struct Case {
    const char* setting;
    const char* name;
    glm::vec3 at;
  };
  // Without coordinates the effect goes two units in front of the camera, which looks down -z from
  // (1, 1, 1), hence (1, 1, -1). Coordinates replace that point one by one from the left, so
  // "fx|5" changes x alone.
  const Case cases[] = {
      {"fx", "fx", {1, 1, -1}},
      {"fx|1 2 3", "fx", {1, 2, 3}},
      {"fx|5", "fx", {5, 1, -1}},
      {"fx|", "fx", {1, 1, -1}},
  };
  for (const Case& c : cases) {
    const TestEffectPlace place = PlaceTestEffect(c.setting, camera);
    EXPECT_EQ(place.name, c.name) << c.setting;
    EXPECT_NEAR(place.position.x, c.at.x, 1e-5f) << c.setting;
    EXPECT_NEAR(place.position.y, c.at.y, 1e-5f) << c.setting;
    EXPECT_NEAR(place.position.z, c.at.z, 1e-5f) << c.setting;
  }
}

TEST_F(VfxSceneTest, StageLocatorsFollowTheirStage) {
  LogCapture log;
  const glm::mat4 placement = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
  // Two of the three locators name sound effects, one by directory and one by prefix. They are
  // left out of the counts in the log as well as of the instances.
  Stage& stage = AddStage("hall", 7,
                          StageData({{kSpark, {1, 2, 3}}, {"/Assets/qorv/effect/vfx_data/sound/hum.vfx"},
                                     {"/Assets/qorv/effect/vfx_data/fx/fxsd_drip.vfx"}}),
                          placement);
  Tick();
  EXPECT_TRUE(log.Contains("vfx: stage hall (7) has 1 effect locators"));
  EXPECT_TRUE(log.Contains("vfx: stage hall (7) active at frame 1, 1 of 1 effect locators on"));
  ASSERT_EQ(scene->Stages().at(7).locators.size(), 1u);
  const vfx::InstanceKey key = KeyOf(stage);
  const auto* inst = scene->runtime.FindInstance(key);
  ASSERT_NE(inst, nullptr);
  // The stage's placement is applied on top of the locator's own position: 10 + 1 = 11 in x.
  EXPECT_NEAR(inst->transform[3].x, 11.0f, 1e-5f);
  EXPECT_NEAR(inst->transform[3].z, 3.0f, 1e-5f);
  EXPECT_EQ(scene->runtime.Instances().size(), 1u);

  Tick(3);
  EXPECT_GT(Particles(key), 0u);
  // Emission is reported as the runtime saw it in this tick, for this key only.
  bool emitted = false;
  for (int i = 0; i < 4 && !emitted; ++i) {
    Tick();
    emitted = scene->runtime.FindInstance(key)->emittedThisTick;
    // The slot of the key is the entity's address, so casting it back gives the pointer the query
    // expects. Comparing on each pass covers ticks without emission too.
    EXPECT_EQ(scene->IsEmitting(7, reinterpret_cast<const zelk2::Entity*>(key.slot)), emitted);
  }
  EXPECT_TRUE(emitted);
  // The same entity asked for under another stage id is not emitting, so the id takes part in the
  // lookup.
  EXPECT_FALSE(scene->IsEmitting(8, reinterpret_cast<const zelk2::Entity*>(key.slot)));

  // A script switches the locator off: its instance goes at once.
  stage.EntitySwitches(reinterpret_cast<const zelk2::Entity*>(key.slot)).enable = false;
  Tick();
  EXPECT_EQ(scene->runtime.FindInstance(key), nullptr);
  stage.EntitySwitches(reinterpret_cast<const zelk2::Entity*>(key.slot)).enable = true;
  Tick();
  EXPECT_NE(scene->runtime.FindInstance(key), nullptr);

  // Deactivation removes the instance in the same tick and is logged once.
  stage.active = false;
  // Two ticks, so that a message repeated on each inactive tick would show up as a second line.
  Tick(2);
  EXPECT_EQ(scene->runtime.FindInstance(key), nullptr);
  EXPECT_EQ(log.LinesStartingWith("vfx: stage hall (7) inactive").size(), 1u) << log.Text();

  // Unloading forgets the stage; loading it again scans and logs again.
  stage.active = true;
  Tick();
  // Frees the stage and its entities. The reference and the key taken earlier must not be followed
  // from here on, which is why the reloaded stage gets a new key below.
  game->stages->stages.clear();
  Tick();
  EXPECT_TRUE(scene->runtime.Instances().empty());
  EXPECT_TRUE(scene->Stages().empty());
  Stage& again = AddStage("hall", 7, StageData({{kSpark, {1, 2, 3}}}));
  Tick();
  // One line from the first load and one from the reload: a forgotten stage is treated as new,
  // even with the same name and id.
  EXPECT_EQ(log.LinesStartingWith("vfx: stage hall (7) has 1 effect locators").size(), 2u);
  EXPECT_NE(scene->runtime.FindInstance(KeyOf(again)), nullptr);
}

TEST_F(VfxSceneTest, StageReloadedBetweenTwoTicksIsScannedAfresh) {
  LogCapture log;
  Stage& first = AddStage("hall", 7, StageData({{kSpark}, {kSpark}}));
  Tick();
  // Copied now, since the stage it is computed from is destroyed before the comparison.
  const vfx::InstanceKey oldKey = KeyOf(first);
  ASSERT_EQ(scene->runtime.Instances().size(), 2u);
  // The stage is replaced by a new load of the same id with one locator; the
  // old data set is freed before the scene sees it again.
  game->stages->stages.clear();
  Stage& second = AddStage("hall", 7, StageData({{kSpark, {0, 5, 0}}}));
  Tick();
  EXPECT_EQ(log.LinesStartingWith("vfx: stage hall (7) has").size(), 2u);
  EXPECT_EQ(scene->Stages().at(7).locators.size(), 1u);
  // Both instances of the first load have to be gone, although the stage id never disappeared
  // between two ticks.
  ASSERT_EQ(scene->runtime.Instances().size(), 1u);
  const auto* inst = scene->runtime.FindInstance(KeyOf(second));
  ASSERT_NE(inst, nullptr);
  EXPECT_NEAR(inst->transform[3].y, 5.0f, 1e-5f);
  // The new entity may be allocated at the address the old one had. Both keys are then equal and
  // finding an instance under the old key is correct, so its absence is checked just when they
  // differ.
  if (KeyOf(second) != oldKey) {
    EXPECT_EQ(scene->runtime.FindInstance(oldKey), nullptr);
  }
}

TEST_F(VfxSceneTest, FlagsBitZeroSwitchesALocator) {
  // 6 is binary 110, with bit 0 clear, so that locator stays off although other bits are set. 1
  // has bit 0 set and is on.
  Stage& stage = AddStage("hall", 7, StageData({{kSpark, {}, -1, 6}, {kSpark, {}, -1, 1}}));
  Tick();
  EXPECT_EQ(scene->runtime.FindInstance(KeyOf(stage, 0)), nullptr);
  EXPECT_NE(scene->runtime.FindInstance(KeyOf(stage, 1)), nullptr);
}

TEST_F(VfxSceneTest, RefusedAndMissingEffectsAreNotTriedAgain) {
  LogCapture log;
  AddStage("hall", 7, StageData({{kEmpty}, {"/Assets/qorv/effect/vfx_data/fx/missing.vfx"}}));
  Tick(5);
  const auto& locators = scene->Stages().at(7).locators;
  ASSERT_EQ(locators.size(), 2u);
  // Both failures, a file that loads but is refused and a file that does not exist, mark the
  // locator. The mark is what keeps the next four ticks from trying again, so the message appears
  // once.
  EXPECT_TRUE(locators[0].nothingToDraw);
  EXPECT_TRUE(locators[1].nothingToDraw);
  EXPECT_EQ(log.LinesStartingWith(std::string("vfx: ") + kEmpty + " has nothing to draw").size(), 1u);
  EXPECT_TRUE(scene->runtime.Instances().empty());
  EXPECT_TRUE(log.Contains("vfx: stage hall (7) active at frame 1, 0 of 2 effect locators on"));
}

TEST_F(VfxSceneTest, SeedsAndWindOfTheStage) {
  // Turned a quarter about Y: the wind's x becomes -z.
  const glm::mat4 placement = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 1, 0));
  Stage& stage = AddStage("hall", 7, StageData({{kSpark, {}, 77}, {kSpark}}, {{2, 0, 0, 0}, {0, 9, 0, 0}}), placement);
  Tick();
  const auto* seeded = scene->runtime.FindInstance(KeyOf(stage, 0));
  ASSERT_NE(seeded, nullptr);
  // The seed from the data set reaches the instance unchanged. The second locator has none, which
  // is kept as an absent value and not as 0.
  EXPECT_EQ(seeded->seed, 77u);
  const auto& record = scene->Stages().at(7);
  EXPECT_FALSE(record.locators[1].seed.has_value());
  ASSERT_TRUE(record.hasWind);
  EXPECT_NEAR(record.wind.x, 0.0f, 1e-5f);
  EXPECT_NEAR(record.wind.z, -2.0f, 1e-5f);
  EXPECT_NEAR(scene->runtime.wind.z, -2.0f, 1e-5f);
  // The same wind goes to the simulation as to the effects, so both are blown the same way.
  EXPECT_NEAR(anim::SimWind()[2], -2.0f, 1e-5f);
}

TEST_F(VfxSceneTest, PausedTicksPlaceInstancesButAdvanceNothing) {
  LogCapture log;
  game->paused = true;
  Stage& stage = AddStage("hall", 7, StageData({{kSpark}}, {{3, 0, 0, 0}}));
  // Past the 600 ticks at which statistics would be due, so their absence is caused by the pause.
  // The update is called directly to keep the counter at this value.
  game->tickCount = 700;
  scene->Update(*game, 1.0f / 60.0f);
  const vfx::InstanceKey key = KeyOf(stage);
  EXPECT_NE(scene->runtime.FindInstance(key), nullptr);
  EXPECT_EQ(Particles(key), 0u);
  // The stage has a wind of 3 along x, but a paused update does not pass it on.
  EXPECT_EQ(scene->runtime.wind, glm::vec3(0.0f));
  EXPECT_EQ(scene->LastStatsTick(), 0u);
  EXPECT_FALSE(log.Contains("vfx: frame"));
}

TEST_F(VfxSceneTest, StatisticsEvery600Ticks) {
  LogCapture log;
  AddStage("hall", 7, StageData({{kSpark}}));
  Tick(599);
  EXPECT_FALSE(log.Contains("vfx: frame"));
  Tick();
  const auto lines = log.LinesStartingWith("vfx: frame 600, 1 instances,");
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  EXPECT_NE(lines[0].find(" ms per rendered frame: spark.vfx "), std::string::npos) << lines[0];
  // No rendered frame was counted: that rate reads 0.
  EXPECT_NE(lines[0].find(", 0.000 ms per rendered frame"), std::string::npos) << lines[0];
  EXPECT_EQ(scene->LastStatsTick(), 600u);
  // The interval starts over at 600: 599 further ticks reach 1199 and write nothing, and the next
  // one is 1200.
  Tick(599);
  EXPECT_EQ(log.LinesStartingWith("vfx: frame").size(), 1u);
  Tick();
  EXPECT_EQ(log.LinesStartingWith("vfx: frame 1200,").size(), 1u);
}

TEST_F(VfxSceneTest, CutsceneEffectsFollowTheirRecords) {
  LogCapture log;
  DemoPlayer& player = *game->demos;
  hv::test::AddRunningDemo(player, hv::test::StartedDemo("d1"));
  DemoEffect record;
  record.demoName = "d1";
  record.id = 4;
  record.effectPath = kSpark;
  record.world = glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0));
  record.rotation = {10, 20, 30};
  record.startFrame = 0;
  // Given out of order on purpose: the instance must hold them sorted by id, 2 before 9.
  record.paramOverrides = {{9, glm::vec4(9)}, {2, glm::vec4(2)}};
  player.currentEffects = {record};
  // A sound-only record makes no instance.
  DemoEffect sound = record;
  sound.id = 5;
  sound.effectPath = "/Assets/qorv/effect/vfx_data/sound/s.vfx";
  player.currentEffects.push_back(sound);
  Tick();

  // The owner half of the key is the hashed demo name combined with a fixed constant by exclusive
  // or; the slot half is the record id. A locator's key has a plain stage id in the owner half
  // instead.
  const vfx::InstanceKey key{HashName48("d1") ^ 0x00DE300000000000ull, 4};
  const auto* inst = scene->runtime.FindInstance(key);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(scene->runtime.Instances().size(), 1u);
  // Start frame 0 counts as a given seed of 0, so the effect looks the same on each playback and
  // does not depend on how many instances were created before.
  EXPECT_EQ(inst->seed, SeedZero());
  const float d = 0.017453292f;
  // The record's angles are degrees, turned about y, then x, then z within the record's world
  // matrix. Three different angles make any other order fail.
  const glm::mat4 expected = record.world * glm::rotate(glm::mat4(1.0f), 20 * d, glm::vec3(0, 1, 0)) *
                             glm::rotate(glm::mat4(1.0f), 10 * d, glm::vec3(1, 0, 0)) *
                             glm::rotate(glm::mat4(1.0f), 30 * d, glm::vec3(0, 0, 1));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(inst->transform[c][r], expected[c][r], 1e-5f);
  ASSERT_EQ(inst->parameters.size(), 2u);
  EXPECT_EQ(inst->parameters[0].first, 2);
  EXPECT_EQ(inst->parameters[1].first, 9);
  EXPECT_TRUE(log.Contains(std::string("vfx: demo d1 effect ") + kSpark + " created"));

  // The record goes while its demo runs: stopped, not removed.
  player.currentEffects.clear();
  Tick();
  ASSERT_NE(scene->runtime.FindInstance(key), nullptr);
  // Clearing the records while the demo is still listed leaves the instance in place but stopped.
  // Further down the demo goes as well, and then the instance is removed outright.
  EXPECT_TRUE(scene->runtime.IsInstanceStopped(key));
  // Asked for again: a fresh instance.
  player.currentEffects = {record};
  Tick();
  ASSERT_NE(scene->runtime.FindInstance(key), nullptr);
  EXPECT_FALSE(scene->runtime.IsInstanceStopped(key));
  // The second creation message shows that the stopped instance was replaced and not resumed.
  EXPECT_EQ(log.LinesStartingWith("vfx: demo d1 effect").size(), 2u);
  // The record goes with its demo: removed.
  player.currentEffects.clear();
  player.demos.clear();
  Tick();
  EXPECT_EQ(scene->runtime.FindInstance(key), nullptr);
}

// Through the functors: a created demo effect becomes an instance that
// follows its record's place, and is stopped when the kill functor ends it
// while its demo runs.
TEST_F(VfxSceneTest, CutsceneEffectFunctorsCreateAndKillInstances) {
  LogCapture log;
  DemoPlayer& player = *game->demos;
  RunningDemo& d = hv::test::AddRunningDemo(player, hv::test::StartedDemo("d1", 10.0));
  auto info = std::make_shared<DemoInfo>();
  // The event carries only the hash of "spark"; this table in the demo info leads from the name to
  // the effect's path.
  info->fileParams = {{"spark", kSpark}};
  d.info = info;
  d.stream = std::make_shared<DemoStream>();
  // Builds a command event on a single frame. Each parameter points by index into the strings
  // list: entry 0 is the effect id 7 and entry 1 the file hash. Creation and kill share the id,
  // which is how the kill finds its effect.
  const auto functor = [](std::uint64_t kind, std::int32_t frame) {
    DemoEvent e;
    e.type = kEventExecCommand;
    e.functor = true;
    e.functorCode = kind;
    e.sections = {{frame, frame, false, false}};
    DemoEventParam& id = e.params.emplace_back();
    id.code = 0xef98a387;
    id.paramType = kParamCode;
    id.valueIndex = 0;
    e.strings.push_back(7);
    DemoEventParam& file = e.params.emplace_back();
    file.code = 0xc5d7e215;
    file.paramType = kParamCode;
    file.valueIndex = 1;
    e.strings.push_back(HashName48("spark"));
    return e;
  };
  const DemoEvent create = functor(HashName48("FxEffectCreateEventFunctor"), 10);
  player.RunFunctor(d, create, 1.0f, true);
  ASSERT_EQ(d.effects.size(), 1u);
  d.effects[0].position = glm::vec3(0.0f, 2.0f, 0.0f);
  // The position was changed on the demo's own effect. The poses have to be updated and the
  // effects gathered, in this order, before the tick, because the scene reads the gathered
  // records.
  player.UpdatePoses(d);
  player.GatherLightsAndEffects();
  Tick();
  const vfx::InstanceKey key{HashName48("d1") ^ 0x00DE300000000000ull, 7};
  const auto* inst = scene->runtime.FindInstance(key);
  ASSERT_NE(inst, nullptr);
  EXPECT_NEAR(inst->transform[3][1], 2.0f, 1e-5f);
  EXPECT_TRUE(log.Contains(std::string("demo: d1 effect ") + kSpark + " at frame 10"));
  EXPECT_TRUE(log.Contains(std::string("vfx: demo d1 effect ") + kSpark + " created"));
  d.effects[0].position = glm::vec3(0.0f, 3.0f, 0.0f);
  player.UpdatePoses(d);
  player.GatherLightsAndEffects();
  Tick();
  EXPECT_NEAR(scene->runtime.FindInstance(key)->transform[3][1], 3.0f, 1e-5f);

  const DemoEvent kill = functor(0x62b47a5b81ecull, 20);
  player.RunFunctor(d, kill, 1.0f, true);
  // The demo forgets the effect at once, while the scene still keeps its instance and marks it
  // stopped after the next gathering and tick.
  EXPECT_TRUE(d.effects.empty());
  player.GatherLightsAndEffects();
  Tick();
  ASSERT_NE(scene->runtime.FindInstance(key), nullptr);
  EXPECT_TRUE(scene->runtime.IsInstanceStopped(key));
}

TEST_F(VfxSceneTest, CutsceneSeedIsTheStartFrame) {
  DemoPlayer& player = *game->demos;
  hv::test::AddRunningDemo(player, hv::test::StartedDemo("d1"));
  DemoEffect a;
  a.demoName = "d1";
  a.id = 1;
  a.effectPath = kSpark;
  a.startFrame = 42;
  DemoEffect b = a;
  b.id = 2;
  // A negative start frame cannot serve as a seed and is treated like 0, so this instance gets the
  // same seed as a given 0.
  b.startFrame = -3;
  player.currentEffects = {a, b};
  Tick();
  const std::uint64_t owner = HashName48("d1") ^ 0x00DE300000000000ull;
  ASSERT_NE(scene->runtime.FindInstance({owner, 1}), nullptr);
  ASSERT_NE(scene->runtime.FindInstance({owner, 2}), nullptr);
  EXPECT_EQ(scene->runtime.FindInstance({owner, 1})->seed, 42u);
  EXPECT_EQ(scene->runtime.FindInstance({owner, 2})->seed, SeedZero());
}

TEST_F(VfxSceneTest, OnlySettingBecomesTheNameFilter) {
  ::setenv("HV_VFX_ONLY", "spark", 1);
  // The fixture built the scene before the variable was set, so this shows the setting being read
  // during a tick and not on construction.
  Tick();
  ::unsetenv("HV_VFX_ONLY");
  EXPECT_EQ(scene->runtime.nameFilter, "spark");
  // With the variable unset a filter that is already there must survive. An empty value is a
  // different case and clears it, as checked last.
  scene = std::make_unique<VfxScene>(std::string());
  scene->runtime.nameFilter = "left alone";
  Tick();
  EXPECT_EQ(scene->runtime.nameFilter, "left alone");
  // Present but empty: the filter is emptied.
  ::setenv("HV_VFX_ONLY", "", 1);
  scene = std::make_unique<VfxScene>(std::string());
  scene->runtime.nameFilter = "x";
  Tick();
  ::unsetenv("HV_VFX_ONLY");
  EXPECT_EQ(scene->runtime.nameFilter, "");
}

TEST_F(VfxSceneTest, TestEffectIsRetriedUntilItExists) {
  LogCapture log;
  // The runtime refuses this effect, so after two ticks the scene must still report that nothing
  // was spawned.
  scene = std::make_unique<VfxScene>(std::string(kEmpty) + "|1 2 3");
  Tick(2);
  EXPECT_FALSE(scene->TestEffectSpawned());
  scene = std::make_unique<VfxScene>(std::string(kSpark) + "|1 2 3");
  Tick();
  ASSERT_TRUE(scene->TestEffectSpawned());
  const auto* inst = scene->runtime.FindInstance(kTestEffectKey);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->seed, 1u);
  EXPECT_NEAR(inst->transform[3].y, 2.0f, 1e-5f);
  Tick(3);
  // The log covers both scenes, so one line means that the refused attempts wrote none and that
  // the spawned effect was not placed again on later ticks.
  EXPECT_EQ(log.LinesStartingWith("vfx: test effect").size(), 1u);
}

// A cutscene wind node over frames [start, end): direction quaternion q,
// strength s.
DemoEvent WindNode(std::int32_t start, std::int32_t end, glm::vec4 q, float s) {
  // The values lie in one float list, the quaternion at 0 to 3 in x, y, z, w order and the
  // strength at 4, and the parameters refer to them by index. Changing the layout means changing
  // both valueIndex fields.
  DemoEvent node;
  node.functor = true;
  node.functorCode = kDemoWindFunctor;
  node.sections.push_back({start, end});
  node.floats = {q.x, q.y, q.z, q.w, s};
  DemoEventParam rotation;
  rotation.code = kDemoWindRotation;
  rotation.paramType = kParamVec4b;
  rotation.valueIndex = 0;
  rotation.components = 4;
  DemoEventParam strength;
  strength.code = kDemoWindStrength;
  strength.paramType = kParamFloat;
  strength.valueIndex = 4;
  node.params = {rotation, strength};
  return node;
}

TEST_F(VfxSceneTest, CutsceneWindTurnsAndScalesTheStageWind) {
  AddStage("hall", 7, StageData({}, {{2, 0, 0, 0}}));
  // A quarter turn about y takes +x to -z; a half turn about x takes -z to +z.
  const float h = std::sqrt(0.5f);
  auto stream = std::make_shared<DemoStream>();
  std::vector<DemoEvent> nodes = {WindNode(0, 100, {0, h, 0, h}, 3.0f), WindNode(50, 60, {1, 0, 0, 0}, 5.0f),
                                  WindNode(200, 300, {0, 0, 0, 1}, 9.0f)};
  nodes.back().functorCode = 0x1234;  // another functor, never wind
  nodes.push_back(WindNode(0, 0, {0, 0, 0, 1}, 7.0f));  // an empty range never applies
  // The stream stores pointers into the vector, so all nodes must be added before this loop.
  // Growing the vector later would move them and leave the pointers dangling.
  for (const DemoEvent& n : nodes) stream->orderedEvents.push_back(&n);
  auto& demo = hv::test::AddRunningDemo(*game->demos, hv::test::StartedDemo("d1", 10.0));
  demo.stream = stream;
  struct Case {
    double frame;
    glm::vec3 wind;
  };
  // At 10 the stage's +x turns to -z and the strength 3 replaces its length of 2. At 55 the second
  // node also applies: it turns -z on to +z, and its 5 replaces the 3. At 99.5 the first is alone
  // again, and at 100 its range has ended, leaving the stage wind.
  const Case cases[] = {{10.0, {0, 0, -3}}, {55.0, {0, 0, 5}}, {99.5, {0, 0, -3}}, {100.0, {2, 0, 0}}};
  for (const Case& c : cases) {
    demo.frame = c.frame;
    Tick();
    EXPECT_NEAR(scene->runtime.wind.x, c.wind.x, 1e-4f) << c.frame;
    EXPECT_NEAR(scene->runtime.wind.y, c.wind.y, 1e-4f) << c.frame;
    EXPECT_NEAR(scene->runtime.wind.z, c.wind.z, 1e-4f) << c.frame;
  }
  // Without a stage wind the direction is +z.
  game->stages->stages.clear();
  // The first node's quarter turn about y takes +z to +x, so its strength of 3 appears in x.
  demo.frame = 10.0;
  Tick();
  EXPECT_NEAR(scene->runtime.wind.x, 3.0f, 1e-4f);
  EXPECT_NEAR(scene->runtime.wind.z, 0.0f, 1e-4f);
  // The nodes are local and die before the fixture's game does, so the demo must let go of the
  // stream that points at them.
  demo.stream = nullptr;
}

TEST_F(VfxSceneTest, ANaNOrInfiniteWindIsIgnored) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  AddStage("hall", 7, StageData({}, {{kNaN, 0, 0, 0}}));
  Tick();
  // NaN compares unequal to everything, itself included, so this equality also proves that none
  // got through to the effects or, below, to the simulation.
  EXPECT_EQ(scene->runtime.wind, glm::vec3(0.0f));
  EXPECT_EQ(glm::vec3(anim::SimWind()[0], anim::SimWind()[1], anim::SimWind()[2]), glm::vec3(0.0f));
  // A cutscene wind of NaN or infinite strength, or a NaN turn, leaves the
  // wind before it; a sound one after them still applies.
  game->stages->stages.clear();
  AddStage("hall", 8, StageData({}, {{2, 0, 0, 0}}));
  auto stream = std::make_shared<DemoStream>();
  // The ranges all cover the demo's frame 10, so each node would apply if its values were finite.
  // The third has a sound strength and is rejected for its rotation alone.
  std::vector<DemoEvent> nodes = {WindNode(0, 100, {0, 0, 0, 1}, kNaN), WindNode(0, 100, {0, 0, 0, 1}, kInf),
                                  WindNode(0, 100, {kNaN, 0, 0, 1}, 1.0f)};
  for (const DemoEvent& n : nodes) stream->orderedEvents.push_back(&n);
  auto& demo = hv::test::AddRunningDemo(*game->demos, hv::test::StartedDemo("d1", 10.0));
  demo.stream = stream;
  Tick();
  EXPECT_EQ(scene->runtime.wind, glm::vec3(2, 0, 0));
  nodes.push_back(WindNode(0, 100, {0, 0, 0, 1}, 3.0f));
  stream->orderedEvents.clear();  // the vector's growth moved the nodes
  for (const DemoEvent& n : nodes) stream->orderedEvents.push_back(&n);
  Tick();
  // The good node comes last, behind the three bad ones, so a single bad node must not end the
  // search. Its identity rotation keeps the +x direction and its strength sets the length to 3.
  EXPECT_NEAR(scene->runtime.wind.x, 3.0f, 1e-5f);
  demo.stream = nullptr;
}

TEST_F(VfxSceneTest, ModelLookupFindsTheFirstMatchingModel) {
  hv::test::FmdlWriter w;
  w.AddMaterial("m", 0, {}, {});
  const std::array<float, 3> positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t triangles[] = {0, 1, 2};
  w.AddSimpleMesh(positions, triangles, 0);
  w.SetBounds({1, 1, 0}, {0, 0, 0});
  const std::string model = "/Assets/qorv/effect/model/shard.fmdl";
  hv::test::FpkWriter fpk;
  fpk.Add(model, w.Write().bytes);
  // Four bytes are no valid model. The entry is present in the package, so looking it up tests a
  // failed parse, as opposed to a name that is not there; both give null.
  fpk.Add("/Assets/qorv/effect/model/bad.fmdl", Bytes{1, 2, 3, 4});
  auto files = std::make_shared<hv::test::FakeOverrides>();
  files->Set("/Assets/qorv/effect/models.fpk", fpk.Build());
  vfs.SetOverrides(files);
  // The package exists only in the overrides, so these must be set before it is loaded.
  ASSERT_NE(vfs.LoadPackage("/Assets/qorv/effect/models.fpk"), nullptr);

  LogCapture log;
  // The effect knows its model just by the hash of the path; the log line checked below is where
  // the path shows up again.
  const auto mesh = LookUpEffectModel(vfs, HashName48(model));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->positions.size(), 3u);
  // Texture coordinates must be as many as positions, since one index is used for both.
  EXPECT_EQ(mesh->uvs.size(), 3u);
  ASSERT_EQ(mesh->indices.size(), 3u);
  for (std::uint32_t i : mesh->indices) EXPECT_LT(i, 3u);
  EXPECT_TRUE(log.Contains("vfx: model " + fmt::format("{:#x}", HashName48(model)) + " is " + model));
  EXPECT_EQ(LookUpEffectModel(vfs, HashName48("/Assets/qorv/effect/model/bad.fmdl")), nullptr);
  EXPECT_EQ(LookUpEffectModel(vfs, HashName48("/Assets/qorv/effect/model/none.fmdl")), nullptr);
}

}  // namespace
}  // namespace hv::game
