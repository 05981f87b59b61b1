// The gimmick records' per-tick update: motion limits, the watch step, sounds,
// the Freezer, archive marks, the trace and the ghost's root motion, with a
// motion archive written by our own writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "app/core/name_hash.h"
#include "formats/anim/motion.h"
#include "formats/entity/zelk2.h"
#include "formats/pathcode/path_code.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/gimmick_anim.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"
#include "support/anim/file_writers.h"
#include "support/anim/key_run_writer.h"
#include "support/common/log_capture.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

using test::anim::ChannelSpec;
using test::anim::GroupSpec;
using test::anim::MotionSpec;
using test::anim::NodeSpec;
using test::anim::RunKey;

constexpr int kBaby = 0, kOcho = 1, kFreezer = 3, kBag = 4;
constexpr float kTick = 1.0f / 30.0f;

// A motion whose root moves linearly from `from` to `to` over `frames`
// frames at 59.94 frames per second.
MotionSpec RootMotion(std::string_view path, std::uint32_t frames, bool loop, glm::vec3 from, glm::vec3 to) {
  std::vector<RunKey> steps;
  for (std::uint32_t i = 1; i <= frames; ++i)
    steps.push_back({1, glm::vec4(from + (to - from) * (static_cast<float>(i) / static_cast<float>(frames)), 0.0f)});
  GroupSpec root{anim::kRootUnitId, static_cast<std::uint8_t>(loop ? anim::kUnitLoop : 0),
                 {ChannelSpec{0, 3, 32, false, test::anim::WriteKeyRun(3, 32, glm::vec4(from, 0.0f), steps)}}};
  NodeSpec top("ROOT");
  top.children = {test::anim::UnitNode(anim::kGaniRigDriven, frames, 5, {root})};
  return MotionSpec{PathCode64(path), {top}};
}

class GimmickRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    objects.anim = &animation;
    objects.trace = false;
    // 60 frames: 1.001 s.
    objects.SetMotionPath("Once", "motion/once.gani");
    objects.SetMotionPath("Loop", "motion/loop.gani");
    objects.SetMotionPath("BagTalk", "motion/bag_talk.gani");
    anim::MotionArchive archive;
    ASSERT_TRUE(archive.Load(test::anim::WriteMotionArchive({
        RootMotion("motion/once.gani", 60, false, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f)),
        RootMotion("motion/loop.gani", 60, true, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 2.0f)),
        RootMotion("motion/bag_talk.gani", 60, false, glm::vec3(0.0f), glm::vec3(0.0f)),
    })));
    animation.SetArchive(std::move(archive));
    objects.hooks.zoomHeld = [this] { return zoom; };
    objects.hooks.isOnScreen = [this](const glm::vec3&, float extent) {
      EXPECT_EQ(extent, 0.5f);
      return onScreen;
    };
    objects.hooks.ghostKilled = [this] { return killed; };
    objects.hooks.markArchive = [this](const std::string& entry) { marks.push_back(entry); };
  }

  GimmickRecord& Record(int index) { return objects.records[static_cast<std::size_t>(index)]; }

  void Activate(int index, std::string_view motion, bool returnToIdle) {
    objects.SetEnabled(index, true);
    Record(index).active = true;
    objects.PlayMotion(index, motion, returnToIdle);
  }

  void Run(float seconds) {
    for (int i = 0, n = static_cast<int>(seconds / kTick + 0.5f); i < n; ++i) objects.Update(kTick);
  }

  GameObjects objects{nullptr};
  GimmickAnim animation{objects};
  bool zoom = false, onScreen = false, killed = false;
  std::vector<std::string> marks;
};

TEST_F(GimmickRecordsTest, MotionLengthAndLoopFlagComeFromTheArchive) {
  EXPECT_NEAR(animation.MotionLength("Once"), 60.0 / 59.94006, 1e-4);
  EXPECT_FALSE(animation.IsLooping("Once"));
  EXPECT_TRUE(animation.IsLooping("Loop"));
  // Unknown names: no length, treated as looping (never held).
  EXPECT_EQ(animation.MotionLength("Nowhere"), 0.0f);
  EXPECT_TRUE(animation.IsLooping("Nowhere"));
}

TEST_F(GimmickRecordsTest, MotionEndsAtItsLengthOrAfterFourSecondsWhenUnknown) {
  struct Case {
    const char* motion;
    bool returnToIdle;
    float seconds;
    const char* key;   // the motion key afterwards
    float timeAtLeast;  // the motion time afterwards is in [at least, at most]
    float timeAtMost;
  };
  const float once = animation.MotionLength("Once");
  const Case cases[] = {
      {"Unknown", true, 3.9f, "Unknown", 3.8f, 4.0f},   // still before the 4 s limit
      {"Unknown", true, 4.1f, "Baby", 0.0f, 0.2f},      // back to idle after 4 s
      {"Unknown", false, 5.0f, "Unknown", 4.9f, 5.1f},  // keeps running
      {"Once", false, 3.0f, "Once", once, once},        // holds the last frame
      {"Once", true, 1.1f, "Baby", 0.0f, 0.1f},         // back to idle at its length
      {"Loop", false, 3.0f, "Loop", 2.9f, 3.1f},        // a loop keeps counting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.motion) + (c.returnToIdle ? " to idle" : " held"));
    objects.ResetRecords();
    Activate(kBaby, c.motion, c.returnToIdle);
    Run(c.seconds);
    EXPECT_EQ(Record(kBaby).motionKey, c.key);
    EXPECT_GE(Record(kBaby).motionTime, c.timeAtLeast);
    EXPECT_LE(Record(kBaby).motionTime, c.timeAtMost);
  }
}

TEST_F(GimmickRecordsTest, InactiveOrDisabledRecordsDoNotAdvance) {
  Activate(kBaby, "Loop", false);
  Record(kBaby).active = false;
  Run(1.0f);
  EXPECT_EQ(Record(kBaby).motionTime, 0.0f);
}

TEST_F(GimmickRecordsTest, TheBagTalksOnceAfterTheKillAndStaysSilentOncePerView) {
  test::LogCapture log;
  objects.SetEnabled(kBag, true);
  zoom = onScreen = true;
  Run(0.5f);
  EXPECT_TRUE(objects.motions.empty());  // no kill yet

  killed = true;
  Run(0.5f);
  ASSERT_EQ(objects.motions.size(), 1u);
  EXPECT_EQ(objects.motions[0].name, "BagTalk");
  EXPECT_FALSE(objects.motions[0].returnToIdle);
  for (int view = 0; view < 2; ++view) {
    onScreen = false;
    Run(0.2f);
    onScreen = true;
    Run(0.5f);
  }
  EXPECT_EQ(objects.motions.size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("gimmick: Bag talks (zoom after Nerith's kill)").size(), 1u);
  EXPECT_EQ(log.LinesStartingWith("gimmick: Bag in view with zoom, stays silent").size(), 2u);

  objects.ResetRecords();  // a new session: she may talk again
  objects.SetEnabled(kBag, true);
  Run(0.1f);
  EXPECT_EQ(objects.motions.size(), 2u);
}

TEST_F(GimmickRecordsTest, ZoomingAwayDropsTheGhostsSpeedFromThreeToOneInOneTick) {
  Activate(kOcho, "Loop", false);
  zoom = onScreen = true;
  objects.Update(0.1f);
  EXPECT_NEAR(Record(kOcho).motionSpeed, 1.3f, 1e-5f);  // rises at 3 per second
  Run(1.0f);
  EXPECT_EQ(Record(kOcho).motionSpeed, 3.0f);
  onScreen = false;
  objects.Update(kTick);
  EXPECT_EQ(Record(kOcho).motionSpeed, 1.0f);
  zoom = false;  // not zooming: never watched, even on screen
  onScreen = true;
  objects.Update(0.1f);
  EXPECT_EQ(Record(kOcho).motionSpeed, 1.0f);
}

TEST_F(GimmickRecordsTest, AVisibleRecordIsMarkedInTheArchiveOnce) {
  GimmickRecord& baby = Record(kBaby);
  baby.hasModel = true;
  objects.SetEnabled(kBaby, true);
  objects.Update(kTick);
  EXPECT_TRUE(marks.empty());  // not placed
  baby.placed = true;
  baby.views = 1;
  objects.Update(kTick);
  EXPECT_TRUE(marks.empty());  // drawn for a special view only
  baby.views = 0;
  Run(0.5f);
  objects.ResetRecords();  // the mask outlives a record reset
  baby.hasModel = baby.placed = true;
  objects.SetEnabled(kBaby, true);
  Run(0.5f);
  EXPECT_EQ(marks, std::vector<std::string>{"gimmick:Baby"});
}

TEST_F(GimmickRecordsTest, FinishedSoundsAreDroppedInOrderAndTheRestFollowTheRecord) {
  std::vector<std::uint32_t> playing = {7, 9};
  std::vector<int> placed;
  objects.hooks.isPlaying = [&](std::uint32_t id) { return std::find(playing.begin(), playing.end(), id) != playing.end(); };
  objects.hooks.placeSound = [&](int slot, const glm::vec3&) { placed.push_back(slot); };
  Record(kBag).playingSounds = {5, 7, 8, 9};
  objects.Update(kTick);
  EXPECT_EQ(Record(kBag).playingSounds, (std::vector<std::uint32_t>{5, 7, 8, 9}));  // no audio front end
  objects.hooks.hasAudio = [] { return true; };
  objects.Update(kTick);
  EXPECT_EQ(Record(kBag).playingSounds, (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(placed, std::vector<int>{kBag});
  playing.clear();
  objects.Update(kTick);
  EXPECT_TRUE(Record(kBag).playingSounds.empty());
  EXPECT_EQ(placed.size(), 1u);
}

TEST_F(GimmickRecordsTest, TheFreezerFiresOnItsFirstTickAndWhenThePlayerLooksIntoIt) {
  GimmickRecord& freezer = Record(kFreezer);
  glm::vec3 player(0.3f, 0.0f, 0.2f);  // 0.36 m away horizontally
  objects.hooks.playerPitch = [] { return 0.6632251f; };
  objects.hooks.playerPosition = [&] { return player; };
  objects.SetEnabled(kFreezer, true);
  freezer.effectFlags = {};
  objects.Update(kTick);
  EXPECT_TRUE(freezer.effectFlags[0]);  // the interval starts at 0
  EXPECT_EQ(freezer.freezerTimer, 0.0f);
  EXPECT_GE(freezer.freezerInterval, 2.0f);
  EXPECT_LT(freezer.freezerInterval, 5.0f);
  Run(0.5f);
  EXPECT_TRUE(freezer.effectFlags[1]);

  // Too far away: nothing.
  freezer.effectFlags = {true, false, false};
  freezer.freezerTimer = 0.0f;
  player = glm::vec3(0.5f, 0.0f, 0.0f);
  Run(0.5f);
  EXPECT_FALSE(freezer.effectFlags[1]);
}

TEST_F(GimmickRecordsTest, TheGhostsRootMotionAddsAcrossTheLoopWrap) {
  // "Loop" runs its root from z 0 to 2 over its length L; 0.9 L in one step,
  // then 0.2 L across the wrap: (2 - 1.8) + (0.2 - 0) = 0.4 m more.
  const float length = animation.MotionLength("Loop");
  Activate(kOcho, "Loop", false);
  objects.Update(0.0f);  // remembers the start
  EXPECT_NEAR(Record(kOcho).world[3].z, 0.0f, 1e-5f);
  objects.Update(0.9f * length);
  EXPECT_NEAR(Record(kOcho).world[3].z, 1.8f, 1e-3f);
  objects.Update(0.2f * length);
  EXPECT_NEAR(Record(kOcho).world[3].z, 2.2f, 1e-3f);

  // Another motion: the first tick only remembers where it starts.
  objects.PlayMotion(kOcho, "Once", false);
  objects.Update(0.5f * length);
  EXPECT_NEAR(Record(kOcho).world[3].z, 2.2f, 1e-3f);
}

TEST_F(GimmickRecordsTest, TheTraceWritesALineOnlyWhenARecordChanges) {
  test::LogCapture log;
  objects.trace = true;
  objects.hooks.traceWhere = [] { return std::string(" on f000 loop 1 step 16"); };
  objects.Update(kTick);
  objects.Update(kTick);
  EXPECT_EQ(log.LinesStartingWith("gimmick trace: ").size(), 5u);
  objects.SetEnabled(kBag, true);
  objects.Update(kTick);
  const auto lines = log.LinesStartingWith("gimmick trace: ");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.back(),
            "gimmick trace: Bag enabled 1 shown 1 placed 0 active 0 mesh 0 views 0 hidden meshes 0 on f000 loop 1 step 16");
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// A stage whose data set holds a "QorvGimmick" per parts type, each with a
// parameters entity naming the type; the stage stands at x = `x`.
std::unique_ptr<Stage> GimmickStage(std::uint32_t id, float x, std::initializer_list<std::string_view> types) {
  test::Zelk2Writer w;
  std::uint64_t address = 0x10;
  for (const std::string_view type : types) {
    test::Zelk2Entity& parameters = w.AddEntity("QorvGimmickParameter", address + 8);
    parameters.staticProperties.push_back(w.Strings("partsType", {type}));
    test::Zelk2Entity& gimmick = w.AddEntity("QorvGimmick", address);
    gimmick.staticProperties.push_back(w.Refs("parameters", {address + 8}));
    address += 0x10;
  }
  auto set = std::make_shared<zelk2::DataSetFile>();
  EXPECT_TRUE(set->Load("gimmicks.zelk2", w.Write().bytes));
  auto stage = std::make_unique<Stage>();
  stage->id = id;
  stage->placement = glm::translate(glm::mat4(1.0f), glm::vec3(x, 0.0f, 0.0f));
  stage->contents.push_back(BuildStageContent(set, "/Assets/gimmicks.fpk"));
  return stage;
}

class GimmickPlacementTest : public ::testing::Test {
 protected:
  void Put(const std::string& label, std::unique_ptr<Stage> stage) {
    stage->label = label;
    stages.stages[label] = std::move(stage);
  }

  Vfs vfs;
  StageManager stages{vfs, nullptr};
  GameObjects objects{nullptr};
};

TEST_F(GimmickPlacementTest, TheNextStagesLocatorWins) {
  Put("current", GimmickStage(1, 5.0f, {"Baby", "Freezer", "Nobody"}));
  Put("next", GimmickStage(2, 9.0f, {"Baby", "Ocho"}));
  objects.PlaceFromStages(stages);
  const GimmickRecord& baby = objects.records[kBaby];
  EXPECT_TRUE(baby.placed);
  EXPECT_EQ(baby.locatorStage, 2u);
  EXPECT_EQ(baby.world[3].x, 9.0f);
  EXPECT_EQ(objects.records[kFreezer].locatorStage, 1u);
  EXPECT_EQ(objects.records[kFreezer].world[3].x, 5.0f);
  // The ghost keeps her own place: only the locator is taken.
  EXPECT_TRUE(objects.records[kOcho].placed);
  EXPECT_EQ(objects.records[kOcho].locator[3].x, 9.0f);
  EXPECT_EQ(objects.records[kOcho].world[3].x, 0.0f);
  EXPECT_FALSE(objects.records[kBag].placed);
}

TEST_F(GimmickPlacementTest, RelocateShowsPlacedRecordsAndHidingDropsThoseWithoutALocator) {
  Put("current", GimmickStage(1, 0.0f, {"Baby", "Ocho", "Bag"}));
  for (int i = 0; i < 5; ++i) objects.SetEnabled(i, true);
  objects.records[kOcho].shown = false;
  objects.Relocate(stages);
  EXPECT_TRUE(objects.records[kBaby].active && objects.records[kBaby].shown);
  EXPECT_EQ(objects.records[kBaby].motionKey, "Baby");  // its idle motion
  EXPECT_TRUE(objects.records[kOcho].active);
  EXPECT_FALSE(objects.records[kOcho].shown);  // the ghost shows herself
  EXPECT_TRUE(objects.records[kBag].motionKey.empty());
  EXPECT_FALSE(objects.records[kFreezer].active);

  objects.records[kBaby].hasModel = true;
  EXPECT_TRUE(objects.IsVisibleByName("Baby"));
  EXPECT_FALSE(objects.IsVisibleByName("Nobody"));

  test::LogCapture log;
  Put("current", GimmickStage(3, 0.0f, {"Bag"}));
  objects.HideRecordsWithoutLocator(stages);
  EXPECT_FALSE(objects.records[kBaby].shown || objects.records[kBaby].placed || objects.records[kBaby].active);
  EXPECT_FALSE(objects.IsVisibleByName("Baby"));
  EXPECT_TRUE(objects.records[kBag].shown);
  EXPECT_EQ(log.LinesStartingWith("gimmick: ").size(), 2u);  // Baby and Ocho were active
  EXPECT_TRUE(log.Contains("gimmick: Ocho deactivated (no locator)"));
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

TEST_F(GimmickRecordsTest, VisibleRecordsAreDrawnAndTheCeilLampHasItsOwnKind) {
  ModelEntry model;
  for (int i = 0; i < 5; ++i) {
    objects.SetEnabled(i, true);
    Record(i).model = &model;
    Record(i).hasModel = true;
    Record(i).placed = i != kOcho;  // the ghost places herself
  }
  Record(kFreezer).placed = false;
  Record(kBag).views = 2;
  std::vector<DrawItem> draws;
  objects.CollectDraws(draws);
  ASSERT_EQ(draws.size(), 4u);  // Baby, Ocho, CeilLamp, Bag
  EXPECT_EQ(draws[0].flags, 0u);
  EXPECT_EQ(draws[2].flags, 3u);
  EXPECT_EQ(draws[3].hideMask, 2u);
  EXPECT_EQ(draws[3].tint, glm::vec4(1.0f));

  // Her entrance demo hides the ghost from the draws and from the camera.
  std::vector<glm::vec3> characters;
  objects.CharacterPositions(characters);
  EXPECT_EQ(characters.size(), 1u);
  objects.hooks.demoPlaying = [](std::string_view demo) { return demo == "gc_p00_020"; };
  draws.clear();
  objects.CollectDraws(draws);
  EXPECT_EQ(draws.size(), 3u);
  characters.clear();
  objects.CharacterPositions(characters);
  EXPECT_TRUE(characters.empty());
}

TEST(GimmickParts, PartsNameTheModelAndTheMeshesItNeverDraws) {
  test::Zelk2Writer w;
  test::Zelk2Entity& description = w.AddEntity("ModelDescription", 0x10);
  description.staticProperties.push_back(w.Strings("modelFile", {"/Assets/gimmick/lamp.fmdl"}));
  description.staticProperties.push_back(w.Strings("invisibleMeshNames", {"MESH_off", "MESH_on_red_ST"}));
  auto overrides = std::make_shared<test::FakeOverrides>();
  overrides->Set("parts/lamp.parts", w.Write().bytes);
  Vfs vfs;
  vfs.SetOverrides(overrides);

  GameObjects objects(nullptr);
  objects.SetPartsPath("CeilLamp", "parts/lamp.parts");
  objects.SetPartsPath("Bag", "parts/missing.parts");
  test::LogCapture log;
  objects.LoadParts(vfs, nullptr);
  const GimmickRecord& lamp = *objects.FindRecord("CeilLamp");
  EXPECT_EQ(lamp.modelPath, "/Assets/gimmick/lamp.fmdl");
  EXPECT_EQ(lamp.baseHiddenMeshes, (std::set<std::uint64_t>{HashName48("MESH_off"), HashName48("MESH_on_red_ST")}));
  EXPECT_EQ(lamp.hiddenMeshes, lamp.baseHiddenMeshes);
  EXPECT_FALSE(lamp.hasModel);
  EXPECT_TRUE(log.Contains("gimmick: CeilLamp parts parts/lamp.parts model /Assets/gimmick/lamp.fmdl missing"));
  EXPECT_TRUE(log.Contains("gimmick: parts parts/missing.parts not found"));
  // A record reset keeps what the parts said.
  objects.ResetRecords();
  EXPECT_EQ(objects.FindRecord("CeilLamp")->modelPath, "/Assets/gimmick/lamp.fmdl");
  EXPECT_EQ(objects.FindRecord("CeilLamp")->hiddenMeshes.size(), 2u);
}

}  // namespace
}  // namespace hv::game
