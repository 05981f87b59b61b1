// The street walk after the ending.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "game/session/game.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_lighting.h"
#include "support/common/log_capture.h"
#include "support/game/recording_audio.h"
#include "vfs/vfs.h"
#include "support/game/running_demos.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;

bool FakeBuilder(int storeys, StreetHouseMeshes& out) {
  out.storeyCount = storeys - 3;
  out.storeyHeight = 3.93f;
  for (auto* mesh : {&out.doorway, &out.facade, &out.madeDoor, &out.backdrop}) *mesh = std::make_unique<GpuMesh>();
  return true;
}

class StreetWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.SetAudio(&audio);
    auto stage = std::make_unique<Stage>();
    stage->label = stage->name = "current";
    stage->active = true;
    game.stages->stages["current"] = std::move(stage);
    game.floors->floors[static_cast<std::size_t>(game.floors->index)] = "ending";
    test::IndexBareDemo(*game.demos, "gc_p06_010_final", 6000);
  }
  void TearDown() override { game.SetAudio(nullptr); }
  void WithHouse() {
    game.streetHouse = std::make_unique<StreetHouse>(game);
    game.streetHouse->builder = FakeBuilder;
  }
  // Ticks the street step with the demo and the fade.
  void Tick(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      game.demos->Update(kTick);
      game.fade.Update(kTick);
      game.UpdateStreet(kTick);
    }
  }
  // Runs the held ending to its scenery frame (2900).
  void ReachScenery() {
    // The stream wait, then up to 240 frames a tick to the hold frame.
    for (int i = 0; i < 30 && game.demos->HeldSceneryDemo() == nullptr; ++i) game.demos->Update(kTick);
    Tick(3);
    ASSERT_NE(game.demos->HeldSceneryDemo(), nullptr);
  }
  glm::vec3& Feet() { return game.player->body.position; }
  const Stage::CollisionPiece& Walls() { return game.stages->FindStage("current")->collisionPieces.back(); }

  Vfs vfs;
  Game game{vfs, nullptr};
  test::RecordingAudio audio;
};

TEST_F(StreetWalkTest, OnlyOnTheEndingFloor) {
  game.floors->floors[static_cast<std::size_t>(game.floors->index)] = "f010";
  test::LogCapture log;
  EXPECT_FALSE(game.StartStreetWalk());
  EXPECT_TRUE(log.Contains("street: no ending stage to walk"));
  EXPECT_FALSE(game.streetMode);
  EXPECT_TRUE(game.stages->FindStage("current")->collisionPieces.empty());
  game.floors->floors[static_cast<std::size_t>(game.floors->index)] = "ending";
  game.stages->FindStage("current")->active = false;
  EXPECT_FALSE(game.StartStreetWalk());
}

// On the ending floor with another stage current (a start on that floor
// loads the hallway) the ending's cutscene is unknown: the walk, which fades
// in on it, would stay black. The ending's steps are asked for instead; they
// load the ending's stage and start the walk in their own step, where a
// walk without the cutscene still starts as before.
TEST_F(StreetWalkTest, WithoutTheEndingsStageTheEndingsStepsLoadItFirst) {
  game.demos->index.erase("gc_p06_010_final");
  game.steps->currentStep = 15;
  test::LogCapture log;
  EXPECT_TRUE(game.StartStreetWalk());
  EXPECT_TRUE(log.Contains("street: the ending's stage is not loaded; the ending's steps load it before the walk"));
  EXPECT_EQ(game.steps->requestedStep, 21);
  EXPECT_TRUE(game.streetFromBrowser);
  EXPECT_FALSE(game.streetMode);
  EXPECT_TRUE(game.stages->FindStage("current")->collisionPieces.empty());
  EXPECT_FALSE(log.Contains("street: walk started at"));

  game.steps->currentStep = 27;
  EXPECT_TRUE(game.StartStreetWalk());
  EXPECT_TRUE(game.streetMode);
  EXPECT_EQ(game.steps->requestedStep, 31);
  EXPECT_TRUE(log.Contains("street: walk started at (-1.15 0.05 27.00)"));
}

TEST_F(StreetWalkTest, StartsOnTheStreetInsideWallsFacingItsCentre) {
  game.streetFromBrowser = true;
  game.streetOffer = 2;
  test::LogCapture log;
  ASSERT_TRUE(game.StartStreetWalk());
  EXPECT_TRUE(game.streetMode);
  EXPECT_FALSE(game.streetFromBrowser);
  EXPECT_EQ(game.streetOffer, 0);
  EXPECT_EQ(Feet(), glm::vec3(-1.15f, 0.05f, 27.0f));
  EXPECT_EQ(game.streetSafePosition, Feet());
  EXPECT_EQ(game.steps->requestedStep, 31);
  EXPECT_TRUE(game.demos->IsPlaying("gc_p06_010_final"));
  EXPECT_EQ(game.fade.mode, 3);
  EXPECT_TRUE(log.Contains("street: walk started at (-1.15 0.05 27.00)"));
  EXPECT_EQ(audio.Starting("PostEvent Set_state_in_game").size(), 1u);
  // No house: the four walls only, each facing the street's centre.
  const Stage::CollisionPiece& walls = Walls();
  ASSERT_EQ(walls.triangles.size(), 8u);
  for (const GeomTriangle& t : walls.triangles) {
    const glm::vec3 n = glm::cross(t.b - t.a, t.c - t.a);
    EXPECT_GT(glm::dot(n, glm::vec3(-2.45f, 0.0f, 88.75f) - t.a), 0.0f);
    EXPECT_EQ(t.block, 0u);
  }
  EXPECT_TRUE(game.stages->FindStage("current")->walkSurfacesBuilt);
}

TEST_F(StreetWalkTest, ANightRequestStartsInsideTheDoorAndTheNightWaitsForTheScenery) {
  WithHouse();
  game.survivalStreetRequest = true;
  game.survivalMode = 3;
  game.survivalDifficulty = 9;
  ASSERT_TRUE(game.StartStreetWalk());
  EXPECT_EQ(Feet(), glm::vec3(-0.6f, 0.2f, 22.25f));
  EXPECT_FALSE(game.survivalStreetRequest);
  EXPECT_TRUE(game.pendingSurvivalNight);
  EXPECT_EQ(Walls().triangles.size(), 8u + 138u);  // the street and the house
  Tick(10);
  EXPECT_EQ(game.night, nullptr);
  ASSERT_NO_FATAL_FAILURE(ReachScenery());
  ASSERT_NE(game.night, nullptr);
  EXPECT_TRUE(game.night->active);
  EXPECT_EQ(game.night->difficulty, 4);
  EXPECT_EQ(game.night->startKind, NightStart::FirstWave);  // a kind the night does not know
  EXPECT_EQ(game.survivalMode, 0);
  EXPECT_FALSE(game.pendingSurvivalNight);
}

TEST_F(StreetWalkTest, TheHouseIsDrawnOnlyOnTheStreet) {
  WithHouse();
  std::vector<DrawItem> before;
  game.CollectDraws(before);
  ASSERT_TRUE(game.StartStreetWalk());
  std::vector<DrawItem> on;
  game.CollectDraws(on);
  EXPECT_EQ(on.size(), before.size() + 4);  // doorway, facade, backdrop, door (the fake has no tower)
  game.EndStreetMode();
  std::vector<DrawItem> after;
  game.CollectDraws(after);
  EXPECT_EQ(after.size(), before.size());
}

TEST_F(StreetWalkTest, BlackUntilTheSceneryThenAFadeInRainAndTheFlashlight) {
  ASSERT_TRUE(game.StartStreetWalk());
  test::LogCapture log;
  Tick(5);  // the ending still waits for its stream
  EXPECT_FALSE(log.Contains("street: scenery ready, fade in"));
  EXPECT_GT(game.fade.shown[3], 0.5f);
  EXPECT_TRUE(audio.Starting("PostEvent Play_sfx_rainfall_01").empty());
  game.PressFlashlight();
  EXPECT_EQ(game.player->handyLightEnabled, 0);
  ASSERT_NO_FATAL_FAILURE(ReachScenery());
  EXPECT_TRUE(log.Contains("street: scenery ready, fade in"));
  EXPECT_EQ(game.fade.mode, 1);
  EXPECT_EQ(audio.Starting("PostEvent Play_sfx_rainfall_01").size(), 1u);
  game.PressFlashlight();
  EXPECT_EQ(game.player->handyLightEnabled, 1);
  EXPECT_TRUE(log.Contains("street: flashlight on"));
  EXPECT_EQ(audio.Starting("PostEvent Play_sfx_light_on_01").size(), 1u);
  game.ToggleFlashlight();
  EXPECT_TRUE(log.Contains("street: flashlight off"));
  // The rain is posted again only when it stopped playing.
  Tick(5);
  EXPECT_EQ(audio.Starting("PostEvent Play_sfx_rainfall_01").size(), 1u);
  audio.stopped.insert(game.rainSoundId);
  Tick(1);
  EXPECT_EQ(audio.Starting("PostEvent Play_sfx_rainfall_01").size(), 2u);
  // Ending street mode stops the rain and lets the scenery go.
  const PlayingId rain = game.rainSoundId;
  game.EndStreetMode();
  EXPECT_FALSE(game.streetMode);
  EXPECT_EQ(game.rainSoundId, 0u);
  EXPECT_EQ(audio.Starting(fmt::format("StopPlaying {} 1.00", rain)).size(), 1u);
  EXPECT_FALSE(game.demos->IsPlaying("gc_p06_010_final"));
}

// A night started in the walk's first ticks, before the scenery is ready
// (from the option menu opened at once), switches the flashlight on once the
// scenery is: the start's own switch is ignored until then.
TEST_F(StreetWalkTest, ANightStartedBeforeTheSceneryGetsItsFlashlightWhenTheSceneryIsReady) {
  ASSERT_TRUE(game.StartStreetWalk());
  Tick(2);
  ASSERT_EQ(game.demos->HeldSceneryDemo(), nullptr);
  test::LogCapture log;
  game.StartSurvivalNight();
  SurvivalNight* night = game.night.get();
  ASSERT_NE(night, nullptr);
  ASSERT_TRUE(night->active);
  EXPECT_EQ(game.player->handyLightEnabled, 0);
  for (int i = 0; i < 30 && game.demos->HeldSceneryDemo() == nullptr; ++i) {
    Tick();
    night->UpdateFlashlightReach(kTick);
    if (game.demos->HeldSceneryDemo() == nullptr) {
      EXPECT_EQ(game.player->handyLightEnabled, 0) << i;
    }
  }
  ASSERT_NE(game.demos->HeldSceneryDemo(), nullptr);
  night->UpdateFlashlightReach(kTick);
  EXPECT_EQ(game.player->handyLightEnabled, 1);
  EXPECT_EQ(log.LinesStartingWith("street: flashlight on").size(), 1u);
  // Once only: the player's own switch is his from now on.
  game.ToggleFlashlight();
  for (int i = 0; i < 5; ++i) night->UpdateFlashlightReach(kTick);
  EXPECT_EQ(game.player->handyLightEnabled, 0);
  EXPECT_EQ(audio.Starting("PostEvent Play_sfx_light_on_01").size(), 1u);
}

TEST_F(StreetWalkTest, TheSafePointFollowsTheGroundOnly) {
  ASSERT_TRUE(game.StartStreetWalk());
  const glm::vec3 start = game.streetSafePosition;
  Feet() = {2.0f, 1.5f, 40.0f};  // on a prop
  Tick(60);
  EXPECT_EQ(game.streetSafePosition, start);
  Feet() = {2.0f, 0.0f, 40.0f};
  game.streetSafeTimer = 0.0f;
  Tick(29);
  EXPECT_EQ(game.streetSafePosition, start);
  Tick(2);
  EXPECT_EQ(game.streetSafePosition, glm::vec3(2.0f, 0.0f, 40.0f));
  // A short fall is caught at the ground.
  Feet() = {2.0f, -1.0f, 40.0f};
  game.player->body.verticalSpeed = -3.0f;
  Tick(1);
  EXPECT_FLOAT_EQ(Feet().y, -0.02f);
  EXPECT_EQ(game.player->body.verticalSpeed, 0.0f);
}

TEST_F(StreetWalkTest, TheEdgeCountsAsOutside) {
  ASSERT_TRUE(game.StartStreetWalk());
  const glm::vec3 safe = game.streetSafePosition;
  test::LogCapture log;
  Feet() = {14.6f, 0.0f, 40.0f};
  Tick(1);
  EXPECT_TRUE(log.Contains("street: left the street at (14.60 0.00 40.00); back to (-1.15 0.05 27.00)"));
  EXPECT_EQ(Feet(), safe + glm::vec3(0.0f, 0.05f, 0.0f));
  EXPECT_FALSE(Game::InStreetArea({-19.5f, 0.0f, 40.0f}));
  EXPECT_FALSE(Game::InStreetArea({0.0f, 0.0f, 190.0f}));
  EXPECT_TRUE(Game::InStreetArea({14.59f, 0.0f, -12.49f}));
  // Deep below the street also counts as left.
  Feet() = {0.0f, -6.0f, 40.0f};
  Tick(1);
  EXPECT_EQ(Feet(), safe + glm::vec3(0.0f, 0.05f, 0.0f));
}

TEST_F(StreetWalkTest, TheBestIsTakenOnce) {
  game.EnsureSurvivalNight()->pendingBestWave = 7;
  game.survivalBestPending = 5;
  game.survivalBest = 3;
  EXPECT_EQ(game.TakeSurvivalBest(), 7);
  EXPECT_EQ(game.survivalBest, 7);
  EXPECT_EQ(game.TakeSurvivalBest(), 0);
  EXPECT_EQ(game.survivalBest, 7);
}

TEST_F(StreetWalkTest, LeavingEndsTheWalkAndAsksForTheRestart) {
  ASSERT_TRUE(game.StartStreetWalk());
  SurvivalNight* night = game.EnsureSurvivalNight();
  night->active = true;
  night->pendingBestWave = 12;
  game.player->speedScale = 2.0f;
  game.pickedEntry = 4;
  game.entryPending = true;
  test::LogCapture log;
  game.LeaveStreet();
  EXPECT_TRUE(log.Contains("street: left by the player, ending restart follows"));
  EXPECT_FALSE(game.streetMode);
  EXPECT_FALSE(night->active);
  EXPECT_EQ(game.survivalBestPending, 12);
  EXPECT_EQ(game.player->speedScale, 1.0f);
  EXPECT_EQ(game.pickedEntry, -1);
  EXPECT_FALSE(game.entryPending);
  EXPECT_EQ(game.steps->requestedStep, 29);
  // Not on the street: nothing.
  game.steps->requestedStep = 0;
  game.LeaveStreet();
  EXPECT_EQ(game.steps->requestedStep, 0);
}

}  // namespace
}  // namespace hv::game
