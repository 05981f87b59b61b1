// Releasing unused models and textures at the stage-unload steps, with the
// tub ghost taken out first; the video memory check; the tub ghost's model
// read from its own path. On the fake device with a budget the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/session/street_house.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "session_fixture.h"
#include "support/formats/demo_data_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/synthetic_model.h"

namespace hv::test {
namespace {

constexpr char kTubPath[] =
    "/Assets/qorv/environ/object/qorvsb/bath/qorvsb_bath001/scenes/qorvsb_bath001_ocho001.fmdl";

// The fake device with the device-local figures a test sets.
class BudgetDevice : public FakeDevice {
 public:
  void MemoryBudget(std::uint64_t& usedOut, std::uint64_t& budgetOut) const override {
    usedOut = used;
    budgetOut = budget;
  }
  std::uint64_t used = 0, budget = 0;
};

class ReleaseTest : public SessionTest {
 protected:
  void SetUp() override {
    unsetenv("HV_GAMEPLUS_TIER");
    Mount();
    overrides->Put(kTubPath, SyntheticSkinnedModel());
    vfs_.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs_, scene, textures);
    session = Started();
    session->models = cache.get();
    session->vramTight = false;
    session->gamePlusInForce = session->finished = true;
    session->finishes = 3;
    session->steps->currentStep = session->steps->requestedStep = 15;
  }
  void TearDown() override {
    session.reset();
    cache.reset();
  }
  // A stage with a bath whose sink holds the shown baby.
  game::Stage& BathWithBaby() {
    game::Stage stage;
    auto content = std::make_unique<game::StageContent>();
    content->dataSet = std::make_shared<zelk2::DataSetFile>();
    game::StageContent::Model bath;
    bath.modelFile = "/Assets/x/qorvsb_bath001.fmdl";
    content->models.push_back(bath);
    stage.contents.push_back(std::move(content));
    game::Stage& stored = Store(*session->stages, std::move(stage));
    stored.placement = glm::mat4(1.0f);
    game::GimmickRecord& baby = *session->objects->FindRecord("Baby");
    baby.enabled = baby.shown = baby.active = baby.placed = baby.hasModel = true;
    baby.position = {-2.07f, 0.66f, -20.43f};
    return stored;
  }

  std::shared_ptr<MemoryOverrides> overrides = std::make_shared<MemoryOverrides>();
  BudgetDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<game::Game> session;
};

TEST_F(ReleaseTest, TheTubModelComesFromItsPathWhenNoStageHasIt) {
  game::Stage& stage = BathWithBaby();
  session->Update(1.0f / 60.0f, {});
  ASSERT_NE(session->tubGhostModel, nullptr);
  EXPECT_EQ(session->tubGhostModel, cache->Get(kTubPath));
  ASSERT_EQ(stage.models.size(), 1u);
  EXPECT_EQ(stage.models[0].model, session->tubGhostModel);
  EXPECT_TRUE(session->GamePlusTubShown());
}

TEST_F(ReleaseTest, AReleaseTakesTheTubGhostOutFirstAndLogsTheDeviceMemory) {
  game::Stage& stage = BathWithBaby();
  session->Update(1.0f / 60.0f, {});
  ASSERT_EQ(stage.models.size(), 1u);
  device.used = 512ull << 20;
  device.budget = 1024ull << 20;
  cache->NextFrame();  // the ghost's model is no longer fetched this frame
  const auto revision = session->stages->switchRevision;
  LogCapture log;
  session->ReleaseUnusedAssets("ending load");
  EXPECT_TRUE(stage.models.empty());
  EXPECT_EQ(session->stages->switchRevision, revision + 1);
  EXPECT_EQ(session->tubGhostModel, nullptr);
  EXPECT_EQ(cache->size(), 0u);
  const auto lines = log.LinesStartingWith("game+: tub");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "game+: tub Nerith taken out of the stages before the unused models are released"});
  const auto released = log.LinesStartingWith("models: ending load: released 1 models");
  ASSERT_EQ(released.size(), 1u);
  EXPECT_TRUE(released[0].ends_with("device local 512 -> 512 of 1024 MB")) << released[0];
}

TEST_F(ReleaseTest, AScriptModelKeepsItsMeshThroughAReleaseUntilItIsRemoved) {
  constexpr char kPath[] = "/Assets/x/placed.fmdl";
  overrides->Put(kPath, SyntheticSkinnedModel());
  const ModelEntry* entry = cache->Get(kPath);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->mesh);
  const GpuMesh* mesh = entry->mesh.get();
  session->AddScriptModel(entry->mesh.get(), glm::mat4(1.0f), kPath);
  std::vector<DrawItem> out;
  session->CollectDraws(out);
  const std::size_t drawsPlaced = out.size();
  // Placed models are not fetched again while they stand: the release sees
  // no use this frame, only the reference the placement holds.
  cache->NextFrame();
  session->ReleaseUnusedAssets("ending load");
  ASSERT_TRUE(cache->Holds(entry));
  out.clear();
  session->CollectDraws(out);
  ASSERT_EQ(out.size(), drawsPlaced);
  EXPECT_EQ(out.back().mesh, mesh);
  EXPECT_EQ(out.back().boneCount, 256u);
  // Removed, the model is no longer drawn and the next release frees it.
  session->ClearScriptModels();
  cache->NextFrame();
  session->ReleaseUnusedAssets("ending load");
  EXPECT_FALSE(cache->Holds(entry));
  out.clear();
  session->CollectDraws(out);
  EXPECT_EQ(out.size() + 1, drawsPlaced);
}

TEST_F(ReleaseTest, TheNightsDollOutlivesAReleaseAtAStageChange) {
  constexpr char kDollPath[] = "/Assets/qorv/chara/dol/Scenes/dol0_main0_def.fmdl";
  overrides->Put(kDollPath, SyntheticSkinnedModel());
  game::SurvivalNight* night = session->EnsureSurvivalNight();
  night->LoadMedia();
  ASSERT_NE(night->dollModel, nullptr);
  ASSERT_TRUE(cache->Holds(night->dollModel));
  // The night keeps the doll for the whole game and never fetches it again:
  // a release at a later stage change must leave it.
  cache->NextFrame();
  session->ReleaseUnusedAssets("ending load");
  EXPECT_TRUE(cache->Holds(night->dollModel));
  EXPECT_EQ(cache->Get(kDollPath), night->dollModel);
}

// The street house keeps the hallway door's model for as long as it stands,
// fetching it once: releases on later frames leave it until the house goes.
TEST_F(ReleaseTest, TheStreetHousesDoorOutlivesReleasesUntilTheHouseGoes) {
  overrides->Put(game::StreetHouse::kDoorModelPath, SyntheticSkinnedModel());
  auto house = std::make_unique<game::StreetHouse>(*session);
  house->builder = [](int, game::StreetHouseMeshes& out) {
    for (auto* mesh : {&out.doorway, &out.facade, &out.madeDoor, &out.backdrop}) *mesh = std::make_unique<GpuMesh>();
    return true;
  };
  ASSERT_TRUE(house->Build());
  const ModelEntry* door = house->doorModel;
  ASSERT_NE(door, nullptr);
  for (int frame = 0; frame < 100; ++frame) cache->NextFrame();
  session->ReleaseUnusedAssets("ending load");
  ASSERT_TRUE(cache->Holds(door));
  std::vector<DrawItem> draws;
  house->AddDrawItems(draws);
  EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [&](const DrawItem& d) { return d.mesh == door->mesh.get(); }));
  house.reset();
  session->ReleaseUnusedAssets("ending load");
  EXPECT_FALSE(cache->Holds(door));
}

// A gimmick is drawn from the model its parts named, fetched once at load:
// releases on later frames leave it; a reload that drops it lets it go.
TEST_F(ReleaseTest, AGimmicksModelOutlivesReleasesUntilItsPartsAreReloadedWithoutIt) {
  constexpr char kLampModel[] = "/Assets/x/gimmick_lamp.fmdl";
  overrides->Put(kLampModel, SyntheticSkinnedModel());
  overrides->Put("/Assets/x/lamp.parts", WritePartsFile({.modelFile = kLampModel}));
  session->objects->SetPartsPath("CeilLamp", "/Assets/x/lamp.parts");
  session->objects->LoadParts(vfs_, cache.get());
  const ModelEntry* lamp = session->objects->FindRecord("CeilLamp")->model;
  ASSERT_NE(lamp, nullptr);
  for (int frame = 0; frame < 100; ++frame) cache->NextFrame();
  session->ReleaseUnusedAssets("ending load");
  ASSERT_TRUE(cache->Holds(lamp));
  overrides->Put("/Assets/x/lamp.parts", WritePartsFile({}));
  session->objects->LoadParts(vfs_, cache.get());
  EXPECT_EQ(session->objects->FindRecord("CeilLamp")->model, nullptr);
  session->ReleaseUnusedAssets("ending load");
  EXPECT_FALSE(cache->Holds(lamp));
}

// A theater replay shares the main game's cache: its release at the
// replayed ending leaves the models the main game keeps, which the main
// game's own release frees.
TEST_F(ReleaseTest, AReplaysReleaseLeavesTheSharedModelsToTheMainGame) {
  const ModelEntry* kept = cache->Get(kTubPath);  // the main game's, fetched once
  ASSERT_NE(kept, nullptr);
  cache->NextFrame();
  game::Game replay(vfs_, cache.get());
  replay.theaterSession = true;
  LogCapture log;
  replay.ReleaseUnusedAssets("ending load");
  EXPECT_TRUE(cache->Holds(kept));
  EXPECT_EQ(log.LinesStartingWith("models: "), std::vector<std::string>{
                                                  "models: ending load: a theater replay leaves the shared models to "
                                                  "the main game"});
  session->ReleaseUnusedAssets("ending load");
  EXPECT_FALSE(cache->Holds(kept));
}

TEST_F(ReleaseTest, AReleaseWithoutTubLeavesTheSwitchRevision) {
  const auto revision = session->stages->switchRevision;
  LogCapture log;
  session->ReleaseUnusedAssets("reset after the ending");
  EXPECT_EQ(session->stages->switchRevision, revision);
  EXPECT_TRUE(log.LinesStartingWith("game+: tub").empty());
  EXPECT_EQ(log.LinesStartingWith("models: "),
            std::vector<std::string>{"models: reset after the ending: released 0 models (0 MB of meshes) and 0 "
                                     "textures (0 MB); device local 0 -> 0 of 0 MB"});
}

TEST_F(ReleaseTest, VideoMemoryIsShortAboveFourFifthsOfTheBudgetOrWhenForced) {
  struct Case {
    std::uint64_t used, budget;
    bool forced;
    bool shortOfMemory;
  };
  const Case cases[] = {{800, 1000, false, false}, {801, 1000, false, true}, {5, 0, false, false},
                        {0, 0, true, true},         {0, 1000, false, false}};
  for (const Case& c : cases) {
    device.used = c.used;
    device.budget = c.budget;
    session->vramTight = c.forced;
    EXPECT_EQ(session->IsVideoMemoryShort(), c.shortOfMemory) << c.used << " of " << c.budget;
  }
  session->models = nullptr;  // no device: not short unless forced
  session->vramTight = false;
  EXPECT_FALSE(session->IsVideoMemoryShort());
}

}  // namespace
}  // namespace hv::test
