// A script walks the player through the synthetic game's hallway, ticked as
// the frame loop ticks it: the script, then the game's update, per frame.
#include <gtest/gtest.h>

#include <memory>

#include "game/animation/walk_motions.h"
#include "game/session/flow_fixture.h"
#include "game/stages/synthetic_folder.h"
#include "game/input_script/input_script.h"
#include "support/common/log_capture.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

TEST(InputScriptWalk, AGotoWalksThePlayerToAFloorPointAndTheQuitEndsTheRun) {
  SyntheticFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  game::Game session(folder.vfs, nullptr);
  ASSERT_TRUE(session.Init({}));
  auto host = std::make_unique<RecordingScriptHost>();
  RecordingScriptHost& scripts = *host;
  session.scripts = std::move(host);
  game::StageManager& stages = *session.stages;
  // The stages load as the game's level scripts load them.
  scripts.reactions["OnLoadStart"] = [&] { stages.SetNextStageByPath(kHallwayStageA); };
  scripts.reactions["OnLoadHallway"] = [&] { stages.LoadStage(kHallwayStageB, "next", "entry", "current", "door"); };
  // The flow's steps that the scripts end, ended as they end them, up to play.
  for (int tick = 0; tick < 600 && session.steps->currentStep != 15; ++tick) {
    session.Update(1.0f / 60.0f, {});
    const int step = session.steps->currentStep;
    if (step == 5 && stages.IsStageActive("next")) stages.DeactivateStage("next");
    if (step == 9 && session.steps->requestedStep == 9) session.steps->ChangeGameStep("EndPreface");
    if (step == 13 && session.steps->requestedStep == 13) session.steps->ChangeGameStep("StartGame");
  }
  ASSERT_EQ(session.steps->currentStep, 15);
  // The synthetic game has no player motions: the walk uses the tests' set.
  ASSERT_TRUE(player::LoadWalkMotions());

  game::InputScript script;
  script.SetClock([&session] { return session.totalTime; });
  glm::mat4 spawn;
  ASSERT_TRUE(script.FindEntityTransform(session, "QorvPlayer", spawn));
  const glm::vec3 target = glm::vec3(spawn[3]) + glm::vec3(0.0f, 0.0f, 5.0f);
  ASSERT_EQ(session.player->body.position, glm::vec3(spawn[3]));
  script.Parse(fmt::format("20 goto {} {} {} 600\n20 squit", target.x, target.y, target.z));

  LogCapture log;
  std::uint64_t frame = 0;
  for (; frame < 1000 && !session.stopRequested; ++frame) {
    InputState copy;
    script.Apply(frame, session, copy);
    session.Update(1.0f / 60.0f, copy);
  }
  ASSERT_TRUE(session.stopRequested);
  const glm::vec3 feet = session.player->body.position;
  EXPECT_LT(std::hypot(feet.x - target.x, feet.z - target.z), 0.35f);
  EXPECT_NEAR(feet.y, target.y, 0.05f);
  const std::vector<std::string> reached = log.LinesStartingWith("input script: reached");
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0], fmt::format("input script: reached ({:.2f} {:.2f} {:.2f}) at frame {}", feet.x, feet.y,
                                    feet.z, frame - 1));
  EXPECT_FALSE(log.Contains("stuck"));
  EXPECT_FALSE(log.Contains("gave up"));
  // A walk of 5 m at about 1.4 m/s.
  EXPECT_GT(frame, 20u + 150u);
  EXPECT_LT(frame, 20u + 400u);
}

}  // namespace
}  // namespace hv::test
