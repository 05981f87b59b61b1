// The gimmick records' per-tick update: motion limits, the watch step, sounds,
// the Freezer, archive marks, the trace and the ghost's root motion, with a
// motion archive written by our own writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/name_hash.h"
#include "formats/anim/motion.h"
#include "formats/entity/zelk2.h"
#include "formats/pathcode/path_code.h"
#include "formats/sim/sim_rig.h"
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
std::unique_ptr<Stage> GimmickStage(std::uint32_t id, float x, std::initializer_list<std::string_view> types,
                                    std::string_view mtarFile = {}) {
  test::Zelk2Writer w;
  std::uint64_t address = 0x10;
  for (const std::string_view type : types) {
    test::Zelk2Entity& parameters = w.AddEntity("QorvGimmickParameter", address + 8);
    parameters.staticProperties.push_back(w.Strings("partsType", {type}));
    if (!mtarFile.empty()) parameters.staticProperties.push_back(w.Strings("mtarFile", {mtarFile}));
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
  EXPECT_EQ(objects.motionArchiveFile, "");
}

TEST_F(GimmickPlacementTest, APlacedGimmickNamesTheMotionArchive) {
  Put("current", GimmickStage(1, 5.0f, {"Freezer"}, "/Assets/qorv/motion/mtar/gimmick/other.mtar"));
  objects.PlaceFromStages(stages);
  EXPECT_EQ(objects.motionArchiveFile, "/Assets/qorv/motion/mtar/gimmick/other.mtar");
  stages.stages.clear();
  objects.PlaceFromStages(stages);
  EXPECT_EQ(objects.motionArchiveFile, "");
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
  EXPECT_FALSE(draws[1].chase);

  // Only the ghost's draw carries the chase flag while her logic chases.
  objects.hooks.ghostChasing = [] { return true; };
  draws.clear();
  objects.CollectDraws(draws);
  for (std::size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(draws[i].chase, i == 1) << i;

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

namespace hv::game {
namespace {

// A two-bone prop: ROOT at the origin, LID 1 m above it; name codes 0x1000
// and 0x2000. The motion "Open" drives LID's local position from (0, 1, 0)
// to (0, 2, 0) over 60 frames; "Spin" is rig driven and only moves the root.
class GimmickPosingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.skeleton.names = {"ROOT", "CNP_LID"};
    model.skeleton.parents = {-1, 0};
    model.skeleton.codes = {0x1000, 0x2000};
    model.skeleton.bindPositions = {glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f)};
    model.skeleton.bindOffsets = {glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f)};
    model.skinned = true;
    objects.anim = &animation;
    objects.trace = false;
    objects.SetMotionPath("Open", "motion/open.gani");
    objects.SetMotionPath("Spin", "motion/spin.gani");
    archiveBytes = test::anim::WriteMotionArchive({LidMotion(), RootMotion("motion/spin.gani", 60, true, glm::vec3(0.0f),
                                                                           glm::vec3(0.0f, 0.0f, 1.0f))});
    GimmickRecord& freezer = objects.records[kFreezer];
    freezer.model = &model;
    freezer.world = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 0.0f, 0.0f));
  }

  static test::anim::MotionSpec LidMotion() {
    std::vector<RunKey> steps;
    for (int i = 1; i <= 60; ++i) steps.push_back({1, glm::vec4(0.0f, 1.0f + static_cast<float>(i) / 60.0f, 0.0f, 0.0f)});
    GroupSpec lid{0x2000, 0,
                  {ChannelSpec{0, 3, 32, false, test::anim::WriteKeyRun(3, 32, glm::vec4(0, 1, 0, 0), steps)}}};
    NodeSpec top("ROOT");
    top.children = {test::anim::UnitNode(0, 60, 5, {lid})};
    return MotionSpec{PathCode64("motion/open.gani"), {top}};
  }

  void Play(std::string_view motion, float time) {
    GimmickRecord& freezer = objects.records[kFreezer];
    freezer.motionKey = std::string(motion);
    freezer.motionTime = time;
    animation.Update(1.0f / 60.0f);
  }

  ModelEntry model;
  GameObjects objects{nullptr};
  GimmickAnim animation{objects};
  std::vector<std::uint8_t> archiveBytes;
};

TEST_F(GimmickPosingTest, UnitsPoseTheirBonesAndTheDrawGetsSkinningMatrices) {
  anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(archiveBytes));
  animation.SetArchive(std::move(archive));
  EXPECT_TRUE(animation.BoneMatrices(kFreezer).empty());

  Play("Open", 0.5f);  // frame 29.97 of 60
  const std::span<const glm::mat4> bones = animation.BoneMatrices(kFreezer);
  ASSERT_EQ(bones.size(), 2u);
  // ROOT stays at its bind pose; LID's skinning matrix moves its vertices by
  // the change from its bind position.
  EXPECT_EQ(bones[0], glm::mat4(1.0f));
  EXPECT_NEAR(bones[1][3].y, 29.97f / 60.0f, 0.02f);
  EXPECT_NEAR(bones[1][3].x, 0.0f, 1e-6f);

  // The connect point is the posed bone in world space.
  glm::vec3 at(-1.0f);
  ASSERT_TRUE(animation.ConnectPointPosition(kFreezer, "CNP_LID", at));
  EXPECT_NEAR(at.x, 5.0f, 1e-5f);
  EXPECT_NEAR(at.y, 1.0f + 29.97f / 60.0f, 0.02f);
  glm::vec3 unchanged(7.0f);
  EXPECT_FALSE(animation.ConnectPointPosition(kFreezer, "CNP_NONE", unchanged));
  EXPECT_FALSE(animation.ConnectPointPosition(kBag, "CNP_LID", unchanged));  // no model
  EXPECT_EQ(unchanged, glm::vec3(7.0f));

  // The draw takes the record's skinning matrices under its world matrix
  // (the renderer skins in the world); the animation's own stay in the
  // model's space for the connections and effects that read them.
  GimmickRecord& freezer = objects.records[kFreezer];
  freezer.enabled = freezer.shown = freezer.placed = freezer.active = freezer.hasModel = true;
  ASSERT_GT(glm::length(glm::vec3(freezer.world[3])), 1.0f);
  std::vector<DrawItem> draws;
  objects.CollectDraws(draws);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].world, freezer.world);
  EXPECT_EQ(draws[0].bones, objects.drawPalettes[kFreezer].data());
  ASSERT_EQ(draws[0].boneCount, 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    const glm::mat4 wanted = freezer.world * bones[b];
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(glm::distance(draws[0].bones[b][c], wanted[c]), 0.0f, 1e-5f) << "bone " << b << " column " << c;
  }
  EXPECT_EQ(animation.BoneMatrices(kFreezer)[0], glm::mat4(1.0f));
  // The lid's vertex at its bind point (1 up in the model) is drawn lifted
  // by the motion above the freezer's place.
  const glm::vec3 lid(draws[0].bones[1] * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_NEAR(lid.x, 5.0f, 1e-5f);
  EXPECT_NEAR(lid.y, 1.0f + 29.97f / 60.0f, 0.02f);

  // A record that moves takes its palette along at the next collection.
  const glm::mat4 placed = freezer.world;
  freezer.world = glm::translate(glm::mat4(1.0f), glm::vec3(-3.0f, 0.0f, 2.0f));
  draws.clear();
  objects.CollectDraws(draws);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].boneCount, 2u);
  EXPECT_NEAR(glm::distance(glm::vec3(draws[0].bones[0][3]), glm::vec3(-3.0f, 0.0f, 2.0f)), 0.0f, 1e-6f);
  freezer.world = placed;

  // A rig-driven motion leaves the bones at the bind pose; the root still moves.
  Play("Spin", 0.5f);
  ASSERT_EQ(animation.BoneMatrices(kFreezer).size(), 2u);
  EXPECT_EQ(animation.BoneMatrices(kFreezer)[1], glm::mat4(1.0f));
  glm::vec3 root;
  glm::quat turn;
  EXPECT_TRUE(animation.RootTransform(kFreezer, root, turn));
  EXPECT_GT(root.z, 0.4f);

  // No motion: no bones; the connect point falls back to the bind position.
  Play("", 0.0f);
  EXPECT_TRUE(animation.BoneMatrices(kFreezer).empty());
  ASSERT_TRUE(animation.ConnectPointPosition(kFreezer, "CNP_LID", at));
  EXPECT_EQ(at, glm::vec3(5.0f, 1.0f, 0.0f));
}

// A record's sounds come from its connect point where its rig knows that
// name, posed or not, and otherwise from where the record stands.
TEST_F(GimmickPosingTest, SoundsComeFromTheConnectPointTheRigKnows) {
  anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(archiveBytes));
  animation.SetArchive(std::move(archive));
  GimmickRecord& freezer = objects.records[kFreezer];
  EXPECT_EQ(objects.SoundPosition(freezer), glm::vec3(5.0f, 0.0f, 0.0f));
  freezer.connectPoint = "CNP_LID";
  EXPECT_EQ(objects.SoundPosition(freezer), glm::vec3(5.0f, 1.0f, 0.0f));  // the bind position
  Play("Open", 0.5f);
  EXPECT_NEAR(objects.SoundPosition(freezer).y, 1.0f + 29.97f / 60.0f, 0.02f);
  freezer.connectPoint = "CNP_NONE";
  EXPECT_EQ(objects.SoundPosition(freezer), glm::vec3(5.0f, 0.0f, 0.0f));
  objects.anim = nullptr;
  freezer.connectPoint = "CNP_LID";
  EXPECT_EQ(objects.SoundPosition(freezer), glm::vec3(5.0f, 0.0f, 0.0f));
}

TEST_F(GimmickPosingTest, PosesByIdWithABlendAndMeasuresTheRootSpeed) {
  anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(archiveBytes));
  animation.SetArchive(std::move(archive));
  constexpr std::uint32_t kId = 21761;
  std::vector<glm::mat4> out;
  ASSERT_TRUE(animation.Pose(kId, model.skeleton, "Open", 30.0, 8.0f, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[1][3].y, 0.5f, 0.02f);
  EXPECT_EQ(animation.RootSpeed(kId), 0.0f);  // no root unit
  EXPECT_EQ(animation.IdEntryCount(), 1u);

  // An unknown motion leaves the matrices as they were.
  const std::vector<glm::mat4> before = out;
  EXPECT_FALSE(animation.Pose(kId, model.skeleton, "Nope", 10.0, 8.0f, out));
  EXPECT_EQ(out, before);

  // A switch eases from the last pose over eight frames.
  for (const auto& [frame, lid] : {std::pair{0.0, 0.5f}, std::pair{4.0, 0.25f}, std::pair{8.0, 0.0f}}) {
    ASSERT_TRUE(animation.Pose(kId, model.skeleton, "Spin", frame, 8.0f, out));
    EXPECT_NEAR(out[1][3].y, lid, 0.02f) << frame;
  }
  // One metre over 60 frames of 1/59.94 s.
  EXPECT_NEAR(animation.RootSpeed(kId), 59.94f / 60.0f, 1e-4f);
  EXPECT_EQ(animation.RootSpeed(kId + 1), 0.0f);
  animation.Release(kId);
  EXPECT_EQ(animation.IdEntryCount(), 0u);
}

// An id's entry holds its motion and the bone of each of its units: a new
// archive frees the old motions, so the entry binds again to the new one's
// units (here two, where the old "Open" had one).
TEST_F(GimmickPosingTest, AnIdPosedAgainAfterAnArchiveChangeTakesTheNewMotion) {
  anim::MotionArchive first;
  ASSERT_TRUE(first.Load(archiveBytes));
  animation.SetArchive(std::move(first));
  constexpr std::uint32_t kId = 21761;
  std::vector<glm::mat4> out;
  ASSERT_TRUE(animation.Pose(kId, model.skeleton, "Open", 30.0, 8.0f, out));
  EXPECT_NEAR(out[1][3].y, 0.5f, 0.02f);

  auto held = [](std::uint32_t code, glm::vec3 at) {
    return GroupSpec{code, 0, {ChannelSpec{0, 3, 32, false, test::anim::WriteKeyRun(3, 32, glm::vec4(at, 0.0f), {})}}};
  };
  NodeSpec top("ROOT");
  top.children = {test::anim::UnitNode(0, 60, 5, {held(0x1000, glm::vec3(0.0f, 0.0f, 3.0f)),
                                                  held(0x2000, glm::vec3(0.0f, 3.0f, 0.0f))})};
  anim::MotionArchive second;
  ASSERT_TRUE(second.Load(test::anim::WriteMotionArchive({MotionSpec{PathCode64("motion/open.gani"), {top}}})));
  animation.SetArchive(std::move(second));
  EXPECT_EQ(animation.RootSpeed(kId), 0.0f);  // nothing posed from this archive yet

  // Posed at once from the new motion (no blend from the old archive's pose):
  // ROOT moved 3 m along z, LID 2 m above its bind position.
  ASSERT_TRUE(animation.Pose(kId, model.skeleton, "Open", 31.0, 8.0f, out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0][3].z, 3.0f, 1e-5f);
  EXPECT_NEAR(out[1][3].y, 2.0f, 1e-5f);
  EXPECT_NEAR(out[1][3].z, 3.0f, 1e-5f);
  EXPECT_EQ(animation.IdEntryCount(), 1u);
}

TEST_F(GimmickPosingTest, TheArchiveIsTheDefaultOneOrTheOneThePlacedGimmickNames) {
  auto overrides = std::make_shared<test::FakeOverrides>();
  overrides->Set(std::string(GimmickAnim::kDefaultArchive), archiveBytes);
  overrides->Set("/Assets/other.mtar", test::anim::WriteMotionArchive({}));
  Vfs vfs;
  vfs.SetOverrides(overrides);
  test::LogCapture log;
  animation.LoadFiles(vfs);
  EXPECT_GT(animation.MotionLength("Open"), 0.9f);

  // A placed gimmick naming another archive switches to it at the next update.
  objects.motionArchiveFile = "/Assets/other.mtar";
  Play("Open", 0.5f);
  EXPECT_EQ(animation.MotionLength("Open"), 0.0f);
  EXPECT_TRUE(animation.BoneMatrices(kFreezer).empty());

  // An unreadable archive is reported once and leaves no motions.
  objects.motionArchiveFile = "/Assets/missing.mtar";
  Play("Open", 0.5f);
  Play("Open", 0.6f);
  EXPECT_EQ(log.LinesStartingWith("gimmick anim: motion archive /Assets/missing.mtar unreadable").size(), 1u);
  EXPECT_EQ(animation.MotionLength("Open"), 0.0f);

  objects.motionArchiveFile.clear();
  Play("Open", 0.5f);
  EXPECT_GT(animation.MotionLength("Open"), 0.9f);
  EXPECT_EQ(animation.BoneMatrices(kFreezer).size(), 2u);
}

TEST_F(GimmickPosingTest, APropWithARigSimulationStepsItWithTheGimmickDelayAndNoWind) {
  anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(archiveBytes));
  animation.SetArchive(std::move(archive));
  // The lid hangs as a dynamic body from a keyframed root.
  auto rig = std::make_shared<anim::SimRig>();
  anim::SimBody root, lid;
  root.boneName = "ROOT";
  root.dynamic = false;
  root.shapeType = 0;
  root.shapeSize = glm::vec3(0.03f, 0.0f, 0.0f);
  lid = root;
  lid.boneName = "CNP_LID";
  lid.dynamic = true;
  lid.defaultPosition = glm::vec3(0.0f, 1.0f, 0.0f);
  lid.parent = 0;
  lid.constraint = 0;
  anim::SimConstraint joint;
  joint.bodyA = 1;
  joint.bodyB = 0;
  joint.pivot = glm::vec3(0.0f);
  rig->bodies = {root, lid};
  rig->constraints = {joint};
  rig->order = {1};
  animation.SetSimulation(kFreezer, rig);
  EXPECT_EQ(animation.Simulation(kFreezer), nullptr);

  Play("Open", 0.0f);
  const anim::SimRigid* sim = animation.Simulation(kFreezer);
  ASSERT_NE(sim, nullptr);
  EXPECT_FLOAT_EQ(sim->delay, anim::GimmickSimDelay());
  EXPECT_EQ(sim->rig, rig.get());
  EXPECT_FALSE(sim->resetPending);
  // Unposed (no motion): the next posing starts over.
  Play("", 0.0f);
  EXPECT_TRUE(animation.Simulation(kFreezer)->resetPending);
  // Stepped again, the lid swings under gravity and stays finite.
  for (int i = 0; i < 30; ++i) Play("Open", 0.0f);
  ASSERT_EQ(animation.BoneMatrices(kFreezer).size(), 2u);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(animation.BoneMatrices(kFreezer)[1][c][r]));
}

TEST(GimmickSimulationFile, ThePartsFileNamesItOrItLiesBesideTheModel) {
  test::Zelk2Writer w;
  test::Zelk2Entity& description = w.AddEntity("ModelDescription", 0x10);
  description.staticProperties.push_back(w.Strings("modelFile", {"/Assets/gimmick/lamp/lamp.fmdl"}));
  description.staticProperties.push_back(w.Strings("physics", {"", "/Assets/gimmick/lamp/Zelk_Files/lamp_x.sim"}));
  zelk2::DataSetFile parts;
  ASSERT_TRUE(parts.Load("lamp.parts", w.Write().bytes));
  EXPECT_EQ(anim::SimulationFileFor(&parts, "/Assets/gimmick/lamp/lamp.fmdl"), "/Assets/gimmick/lamp/Zelk_Files/lamp_x.sim");

  const struct {
    const char* model;
    const char* sim;
  } cases[] = {
      {"/Assets/gimmick/lamp/lamp.fmdl", "/Assets/gimmick/Zelk_Files/lamp_s00.sim"},
      {"a/b/m.fmdl", "a/Zelk_Files/m_s00.sim"},
      {"b/m.fmdl", ""},       // one folder: no folder above the model's
      {"m.fmdl", ""},         // no folder
      {"/a/b/model", ""},     // no extension
      {"/a/b.c/model", ""},   // the only dot is in a folder name
  };
  for (const auto& c : cases) EXPECT_EQ(anim::SimulationFileFor(nullptr, c.model), c.sim) << c.model;
}

}  // namespace
}  // namespace hv::game
