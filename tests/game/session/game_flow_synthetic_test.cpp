// A whole first start on the synthetic game folder: the game flow, driven by a
// script host that answers as the console game's scripts do, loads the
// hallway and reaches play with the player where the stage puts it; a mod's
// script on that run hears the flow's events.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flow_fixture.h"
#include "game/stages/synthetic_folder.h"
#include "mods/modset/mod_set.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

// Runs a first start until play (step 15) or 600 ticks; gives the steps in
// the order they ran.
std::vector<int> RunFirstStart(game::Game& session) {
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
  return seen;
}

TEST(FlowSyntheticTest, AFirstStartReachesPlayAtTheStagesQorvPlayer) {
  SyntheticFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  game::Game session(folder.vfs, nullptr);
  ASSERT_TRUE(session.Init({}));
  EXPECT_EQ(RunFirstStart(session), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15}));
  ASSERT_EQ(session.steps->currentStep, 15);
  EXPECT_EQ(session.player->spawned, 1);
  EXPECT_EQ(session.player->body.position, glm::vec3(0, 0, 2));
  EXPECT_EQ(session.player->padLocks.Mask('A'), 0);
}

TEST(FlowSyntheticTest, AModScriptHearsTheFlowsEventsWithTheirArguments) {
  SyntheticFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  game::Game session(folder.vfs, nullptr);
  ASSERT_TRUE(session.Init({}));
  ScratchDir dir;
  mods::Mod mod;
  mod.folderName = "watch";
  mod.info.name = "Watcher";
  mod.folderPath = dir.path() / "watch";
  mod.active = true;
  mod.hasInitLua = true;
  WriteFileText(mod.folderPath / "init.lua", R"(
    local ticks = 0
    Mod.On('FloorEnter', function(floor, loop) Mod.Log('FloorEnter', floor, loop) end)
    Mod.On('StepChange', function(from, to) Mod.Log('StepChange', from, to) end)
    Mod.On('Tick', function(seconds) ticks = ticks + 1 if ticks == 1 then Mod.Log('Tick', seconds) end end)
    Mod.On('Message', function(message, sender) Mod.Log('Message', message, sender) end)
  )");
  mods::ModSet set;
  set.mods.push_back(mod);
  LogCapture log;
  session.LoadModScripts(set);
  EXPECT_EQ(RunFirstStart(session).back(), 15);
  session.floors->GoNextFloor(false);
  session.Update(1.0f / 60.0f, {});
  const auto lines = log.Lines();
  const auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
  EXPECT_TRUE(has("mods: Watcher init.lua ran"));
  EXPECT_TRUE(has("mod: Watcher: Tick 0.016666667535901"));
  EXPECT_TRUE(has("mod: Watcher: StepChange 0 1"));
  EXPECT_TRUE(has("mod: Watcher: StepChange 14 15"));
  EXPECT_TRUE(has("mod: Watcher: Message SetupOpeningOcho controller"));
  EXPECT_TRUE(has("mod: Watcher: FloorEnter " + session.floors->CurrentFloorName() + " 1"));
  EXPECT_EQ(log.Lines("error"), std::vector<std::string>{});
}

}  // namespace
}  // namespace hv::test
