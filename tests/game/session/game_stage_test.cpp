#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "session_fixture.h"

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
  session->stages->ProvideFloor("f000", std::move(stage));
  LogCapture log;
  session->Update(1.0f / 60.0f, {});
  EXPECT_FLOAT_EQ(session->player->position.x, 11.0f);
  EXPECT_FLOAT_EQ(session->player->position.z, 2.0f);
  EXPECT_NEAR(session->player->heading, 0.5f, 1e-5f);
  // A quick registration writes no line of its own.
  EXPECT_TRUE(log.LinesStartingWith("stage: current registered").empty());
}

TEST_F(SessionTest, AStageWithoutPlayerEntityOrNotCurrentLeavesThePlayer) {
  Mount();
  auto session = Started();
  session->player->position = {3, 0, 3};
  game::Stage other = CurrentStage({Entity("QorvPlayer", {1, 0, 1})});
  other.name = "next";
  session->RegisterStage(other);
  game::Stage empty = CurrentStage({Entity("Door", {1, 0, 1})});
  session->RegisterStage(empty);
  EXPECT_EQ(session->player->position, glm::vec3(3, 0, 3));
}

TEST_F(SessionTest, ReleasingAStageSetsTheReleasedFlagWithoutAudio) {
  Mount();
  auto session = Started();
  session->objects->records[0].shown = true;
  session->objects->records[0].hasLocator = false;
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
  session->stages->ProvideFloor("f000", CurrentStage({}));
  session->stages->ProvideFloor("f005", CurrentStage({}));
  session->Update(1.0f / 60.0f, {});
  session->floors->SetFloorLevel("f005");
  session->Update(1.0f / 60.0f, {});
  EXPECT_EQ(audio.Starting("LoadStageSounds"),
            (std::vector<std::string>{"LoadStageSounds current", "LoadStageSounds current"}));
  EXPECT_EQ(audio.Starting("UnloadStageSounds"), std::vector<std::string>{"UnloadStageSounds current"});
}

}  // namespace
}  // namespace hv::test
