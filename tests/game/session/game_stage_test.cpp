#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include <fmt/format.h>

#include "session_fixture.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

game::StageEntity Entity(std::string name, glm::vec3 position, float yaw = 0.0f) {
  game::StageEntity e;
  e.name = std::move(name);
  e.local = glm::rotate(glm::translate(glm::mat4(1.0f), position), yaw, glm::vec3(0, 1, 0));
  return e;
}

TEST_F(SessionTest, PlayerStandsAtTheFirstQorvPlayerOfCurrent) {
  Mount();
  auto session = Started();
  game::Stage stage = CurrentStage({Entity("Door", {9, 9, 9}), Entity("QorvPlayer", {1, 0, 2}, 0.5f)});
  stage.entityLists.push_back({Entity("QorvPlayer", {5, 0, 5})});
  stage.world = glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0));
  Store(*session->stages, std::move(stage));
  EXPECT_FLOAT_EQ(session->player->body.position.x, 11.0f);
  EXPECT_FLOAT_EQ(session->player->body.position.z, 2.0f);
  EXPECT_NEAR(session->player->bodyYaw, 0.5f, 1e-5f);
}

TEST_F(SessionTest, AStageWithoutPlayerEntityOrNotCurrentLeavesThePlayer) {
  Mount();
  auto session = Started();
  session->player->body.position = {3, 0, 3};
  game::Stage other = CurrentStage({Entity("QorvPlayer", {1, 0, 1})});
  other.name = "next";
  session->RegisterStage(other);
  game::Stage empty = CurrentStage({Entity("Door", {1, 0, 1})});
  session->RegisterStage(empty);
  EXPECT_EQ(session->player->body.position, glm::vec3(3, 0, 3));
}

TEST_F(SessionTest, ReleasingAStageSetsTheReleasedFlagWithoutAudio) {
  Mount();
  auto session = Started();
  session->objects->records[0].shown = true;
  session->objects->records[0].active = true;  // no stage places it
  game::Stage stage = CurrentStage({});
  session->UnregisterStage(stage);
  EXPECT_TRUE(session->stageReleased);
  LogCapture log;
  session->Update(1.0f / 60.0f, {});
  EXPECT_FALSE(session->stageReleased);
  EXPECT_FALSE(session->objects->records[0].shown);
  EXPECT_TRUE(log.Contains("gimmick: Baby deactivated (no locator)"));
}

TEST_F(SessionTest, StageSoundsFollowRegistrationAndRelease) {
  Mount();
  auto session = Started();
  RecordingAudio audio;
  session->SetAudio(&audio);
  Store(*session->stages, CurrentStage({}));
  Store(*session->stages, CurrentStage({}));
  EXPECT_EQ(audio.Starting("LoadStageSounds"),
            (std::vector<std::string>{"LoadStageSounds current", "LoadStageSounds current"}));
  EXPECT_EQ(audio.Starting("UnloadStageSounds"), std::vector<std::string>{"UnloadStageSounds current"});
}

// The level scripts' request, as the script host passes it on, is carried out
// by the tick's stage step; the floor check then parses the next maze floor
// ahead, and again when the stage loads changed.
TEST_F(SessionTest, TheTickLoadsTheScriptsStageAndParsesTheNextMazeFloorAhead) {
  Mount();
  auto session = Started();
  session->floors->SetFloorLevel(kHallwayFloor);
  session->Update(1.0f / 60.0f, {});
  EXPECT_TRUE(session->stages->prefetchPath.empty());  // nothing loaded names a next floor yet

  LogCapture log;
  session->stages->SetNextStageByPath(kHallwayStageA);
  session->Update(1.0f / 60.0f, {});
  const game::Stage* current = session->stages->FindStage("current");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->path, kHallwayStageA);
  // The stage's "QorvPlayer" places the player.
  EXPECT_EQ(session->player->spawned, 1);
  EXPECT_EQ(session->player->body.position, glm::vec3(0, 0, 2));
  // The load happened after this tick's floor check: the next tick runs it again.
  EXPECT_TRUE(session->stages->prefetchPath.empty());
  session->Update(1.0f / 60.0f, {});
  EXPECT_EQ(session->stages->prefetchPath, kHallwayStageB);

  session->stages->LoadStage(kHallwayStageB, "next", "entry", "current", "door");
  session->Update(1.0f / 60.0f, {});
  ASSERT_NE(session->stages->FindStage("next"), nullptr);
  EXPECT_EQ(session->stages->prefetch, nullptr);  // taken by the load
  EXPECT_TRUE(log.Contains(fmt::format("stage: {} set as current (id {})", kHallwayStageA, current->id)));
}

}  // namespace
}  // namespace hv::test
