/*
 * Makes the Lua scripts and the ending stage that carry a synthetic game from its first hallway to
 * the credits. The first doorway activates the next hallway, the second one's trap moves through
 * the floors to the ending, and the ending stage's trap finishes the game. The game script block
 * supplies the callbacks that change stages and play the cutscene in between. C++ constants are
 * spliced into the Lua, so both sides use the same paths and floor names.
 */
#include "support/vfs/synthetic_playthrough.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "support/audio/package_writer.h"
#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_street.h"

namespace hv::test {

namespace {

// Cuts the stage path at its last dot and uses the rest as a folder: "/a/b.x" with "m" gives
// "/a/b/m.lua".
std::string ScriptPath(const std::string& stagePath, const std::string& module) {
  return stagePath.substr(0, stagePath.rfind('.')) + "/" + module + ".lua";
}

}  // namespace

std::vector<StageScript> WithPlaythroughDoorway(std::vector<StageScript> scripts) {
  const std::string trap = ScriptPath(kHallwayStageA, "hall_a_trap");
  for (StageScript& script : scripts) {
    if (script.path != trap) continue;
    // The added Lua has to follow the script's own text, because it saves the Exec defined there
    // and wraps it. The doorway's own actions still run first and their result is returned. If no
    // script has this path, the list comes back unchanged.
    script.text += R"(
-- The playthrough: the doorway hands over to the next hallway, whose traps
-- run once it is active.
local playthroughLogExec = hall_a_trap.Exec
function hall_a_trap.Exec(args)
  local result = playthroughLogExec(args)
  if args.trapFlagString == "GEO_TRAP_S_ENTER" then QorvGameMainControl.ActivateStage("next") end
  return result
end
)";
  }
  return scripts;
}

StageScript PlaythroughTrapScript() {
  std::string text = R"(-- The second hallway's doorway: on the first floor the trap fires (the phone
-- rings, the floor goes on with a save); on the next floor the same doorway
-- leads to the ending. On the last loop floor, f160 (where the date's
-- portrait hangs), it goes on to the next floor too.
hall_b_trap = {}

function hall_b_trap.Exec(args)
  Zelk.Log("hall_b_trap: ", args.trapFlagString)
  if args.trapFlagString ~= "GEO_TRAP_S_ENTER" then return 1 end
  if GameFloorLevel.IsCurrentFloorName("f000") then
    GameSystem.SoundPostEvent2D(")";
  text += audio::kPhoneEventName;
  text += R"(")
    GameFloorLevel.GoNextFloor()
  elseif GameFloorLevel.IsCurrentFloorName(")";
  text += kPlaythroughNextFloor;
  text += R"(") then
    GameController.GotoEnding()
  elseif GameFloorLevel.IsCurrentFloorName("f160") then
    GameFloorLevel.GoNextFloor()
  end
  return 1
end
)";
  return {ScriptPath(kHallwayStageB, "hall_b_trap"), std::move(text)};
}

StageScript EndingTrapScript() {
  // The flag is set before the finishing call, so a later entry only logs and returns 1.
  return {ScriptPath(kEndingStage, "hall_end_trap"), R"(-- The ending stage's doorway: walking through it ends the game; the credits follow.
-- Once: the cutscene's release can leave the player entering it again.
hall_end_trap = {finished = false}

function hall_end_trap.Exec(args)
  Zelk.Log("hall_end_trap: ", args.trapFlagString)
  if args.trapFlagString == "GEO_TRAP_S_ENTER" and not hall_end_trap.finished then
    hall_end_trap.finished = true
    GameController.FinishEndingRestartGame()
  end
  return 1
end
)"};
}

std::string PlaythroughGameScriptBlock() {
  std::string text = R"(
-- The ending: every stage goes, the ending stage comes as the current one.
function gameState.OnPreEndingStopGame() Zelk.Log("gameState.OnPreEndingStopGame") end

function gameState.OnPreEndingUnLoadStage()
  QorvGameMainControl.UnloadStageAll()
end

function gameState.OnLoadEnding()
  GameFloorLevel.SetFloorLevel("ending")
  QorvGameMainControl.SetNextStageByPath(")";
  text += kEndingStage;
  text += R"(")
end

-- The ending's cutscene, moved on so that its walk carries the player into
-- the ending stage's doorway, whose trap starts the credits.
function gameState.OnEnding()
  Zelk.Log("gameState.OnEnding")
  DemoDaemon.SetDemoTransform(")";
  text += kSyntheticDemo;
  text += R"(", {x = 0, y = 0, z = 0, w = 1}, {x = 0, y = 0, z = )";
  // The rotation before this is the identity, so the cutscene is only shifted along z. The
  // transform is set before Play.
  text += fmt::format("{}", kEndingDemoOffsetZ);
  text += R"(})
  DemoDaemon.Play(")";
  text += kSyntheticDemo;
  text += R"(")
end
)";
  return text;
}

namespace {

void AddEndingStage(SyntheticGame& game, const std::vector<StreetBox>& street) {
  // The street walk after the ending holds kStreetSceneryDemo as its
  // scenery (a cutscene without a stream, long enough for its hold frame)
  // and stands on the street of our own.
  DemoDataDesc scenery;
  scenery.entityName = "hall_end|street_scenery";
  scenery.demoId = kStreetSceneryDemo;
  scenery.length = 6000;
  // Model and geometry are made from the same boxes, so a box added to the street appears in both.
  StagePackages ending = HallwayStage(kEndingStage, "", {EndingTrapScript()}, {SyntheticDemoData(), scenery}, 0, {},
                                      {{"street", StreetModel(street), StreetGeometry(street)}});
  game.archiveFiles.push_back({kEndingStage, std::move(ending.package)});
  game.archiveFiles.push_back({std::string(kEndingStage) + "d", std::move(ending.dataPackage)});
}

}  // namespace

void AddPlaythroughContent(SyntheticGame& game) { AddEndingStage(game, NightStreetBoxes()); }

void ParkCarAcrossTheWalk(SyntheticGame& game) {
  const std::string data = std::string(kEndingStage) + "d";
  // The earlier ending files have to go first, since AddEndingStage only appends and would leave
  // two entries for each path. The street is built afresh below, so a second call still leaves
  // just one added car.
  std::erase_if(game.archiveFiles,
                [&](const SyntheticGame::File& f) { return f.path == kEndingStage || f.path == data; });
  std::vector<StreetBox> street = NightStreetBoxes();
  street.push_back(kCarAcrossTheWalk);
  AddEndingStage(game, street);
}

}  // namespace hv::test
