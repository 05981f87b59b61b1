// A whole first start on the synthetic game folder: the game flow, driven by a
// script host that answers as the console game's scripts do, loads the
// hallway and reaches play with the player where the stage puts it.
#include <memory>

#include <gtest/gtest.h>

#include "flow_fixture.h"
#include "game/stages/synthetic_folder.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

TEST(FlowSyntheticTest, AFirstStartReachesPlayAtTheStagesQorvPlayer) {
  SyntheticFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  game::Game session(folder.vfs, nullptr);
  ASSERT_TRUE(session.Init({}));
  auto host = std::make_unique<RecordingScriptHost>();
  RecordingScriptHost& scripts = *host;
  session.scripts = std::move(host);
  game::StageManager& stages = *session.stages;
  scripts.reactions["OnLoadStart"] = [&] { stages.SetNextStageByPath(kHallwayStageA); };
  scripts.reactions["OnLoadHallway"] = [&] {
    stages.LoadStage(kHallwayStageB, "next", "entry", "current", "door");
  };

  std::vector<int> seen;
  for (int tick = 0; tick < 600 && session.steps->currentStep != 15; ++tick) {
    session.Update(1.0f / 60.0f, {});
    const int step = session.steps->currentStep;
    if (seen.empty() || seen.back() != step) seen.push_back(step);
    // The "next" stage waits inactive until the scripts open its door.
    if (step == 5 && stages.IsStageActive("next")) stages.DeactivateStage("next");
    // The preface and the opening demo end as their scripts end them.
    if (step == 9 && session.steps->requestedStep == 9) session.steps->ChangeGameStep("EndPreface");
    if (step == 13 && session.steps->requestedStep == 13) session.steps->ChangeGameStep("StartGame");
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}));
  ASSERT_EQ(session.steps->currentStep, 15);
  EXPECT_EQ(session.player->spawned, 1);
  EXPECT_EQ(session.player->body.position, glm::vec3(0, 0, 2));
  EXPECT_EQ(session.player->padLocks.Mask('A'), 0);
}

}  // namespace
}  // namespace hv::test
