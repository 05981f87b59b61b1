/*
 * Gives a synthetic game a title sequence made of two quiet cutscenes and the Lua that steers
 * them. AddSyntheticTitle puts the cutscene streams into the archive, collects scripts, cutscenes
 * and message scripts, and has the resident package rebuilt with them. At run time the Lua pieces
 * work together through the global table syn_title: inTitle is set and cleared by the game script
 * block and read by the message handler, while pickedStart is set by the handler and used up by
 * the doorway block.
 */
#include "support/vfs/synthetic_title.h"

#include <string>

#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {

namespace {

// The cutscene whose Ocho the controller hides when a start skips the
// opening.
constexpr char kPickedStartDemo[] = "gc_p00_020";

// The cutscene `name` of `frames` frames in the resident package, its stream
// under the stream folder's "#Eng/".
DemoDataDesc QuietDemo(SyntheticGame& game, const std::string& name, std::int32_t frames) {
  // The file is stored below "#Eng/" but streamPath leaves that folder out: syn_opening is stored
  // as synthetic/#Eng/syn_opening.demo and named as synthetic/syn_opening.demo. The stream and the
  // description must be given the same frame count.
  const std::string folder = "/Assets/qorv/demo/synthetic/";
  game.archiveFiles.push_back({folder + "#Eng/" + name + ".demo", QuietDemoStream(frames)});
  DemoDataDesc desc;
  desc.entityName = "resident|" + name;
  desc.demoId = name;
  desc.streamPath = folder + name + ".demo";
  desc.length = frames;
  return desc;
}

// The Lua is cut inside its string quotes so that the cutscene names can be put in from the
// constants. The handler tells an ending by its sender alone, which works because both cutscenes
// are registered for PlayEnd only. Its last branch takes what remains, the two calls for the
// opening.
std::string TitleScriptText() {
  std::string text = R"(-- The synthetic game's title: the preface's end ends the preface; the
-- controller's call for the opening plays the opening, whose end starts
-- play. The opening only while the title runs (syn_title.inTitle, which the
-- game script keeps from the opening's set-up to the start of play). A
-- start that skips the opening (a loop browser's pick: the controller hides
-- the opening's Ocho) leaves the start room's door leading on
-- (syn_title.pickedStart, which the first hallway's doorway takes).
syn_title = {inTitle = false, pickedStart = false}

function syn_title.OnMessage(box, body, sender, message)
  Zelk.Log("syn_title: ", sender, " ", message)
  if message == "hideOcho" then
    syn_title.pickedStart = true
  elseif sender == ")";
  text += kSyntheticPrefaceDemo;
  text += R"(" then
    GameController.ChangeGameStep("EndPreface")
  elseif sender == ")";
  text += kSyntheticOpeningDemo;
  text += R"(" then
    if syn_title.inTitle then GameController.ChangeGameStep("StartGame") end
  elseif syn_title.inTitle then
    DemoDaemon.Play(")";
  text += kSyntheticOpeningDemo;
  text += R"(")
  end
  return 1
end
)";
  return text;
}

// Each function is saved, replaced and called first from its replacement, so this block must come
// after the game script has defined all three. The tests for syn_title let the game script run
// without the title script.
std::string TitleGameScriptBlock() {
  std::string text = R"(
-- The title runs from the opening's set-up to the start of play; play that
-- starts before the opening's end skips it.
local titlePreOpening = gameState.OnPreOpeningDemo
function gameState.OnPreOpeningDemo()
  titlePreOpening()
  if syn_title then syn_title.inTitle = true end
end
local titleResetStop = gameState.OnResetGameStopGame
function gameState.OnResetGameStopGame()
  titleResetStop()
  if syn_title then syn_title.pickedStart = false end
end
local titlePreGame = gameState.OnPreGame
function gameState.OnPreGame()
  titlePreGame()
  if syn_title and syn_title.inTitle then
    syn_title.inTitle = false
    QorvDemo.Skip(")";
  // The flag is cleared before the skip, so an end message arriving because of it would not ask
  // for StartGame again.
  text += kSyntheticOpeningDemo;
  text += R"(")
  end
end
)";
  return text;
}

}  // namespace

// This must follow the definition of hall_a_trap.Exec, which it wraps and whose result it passes
// on. Clearing pickedStart before moving on makes the doorway lead on once per picked start, not
// at each entry.
std::string PickedStartDoorwayBlock() {
  return R"(
-- After a start that skipped the opening (a loop browser's pick), this
-- doorway is the start room's door: it leads on to the next floor, where
-- the picked loop is, as the game's start room door does. Without the title
-- (syn_title) it leads nowhere of its own.
local pickedStartExec = hall_a_trap.Exec
function hall_a_trap.Exec(args)
  local result = pickedStartExec(args)
  if args.trapFlagString == "GEO_TRAP_S_ENTER" and syn_title and syn_title.pickedStart then
    syn_title.pickedStart = false
    GameFloorLevel.GoNextFloor()
  end
  return result
end
)";
}

void AddSyntheticTitle(SyntheticGame& game) {
  ResidentAdditions additions;
  additions.scripts = {{kSyntheticTitleScript, TitleScriptText()}};
  additions.gameScriptBlock = TitleGameScriptBlock();
  additions.demos = {QuietDemo(game, kSyntheticPrefaceDemo, kSyntheticPrefaceFrames),
                     QuietDemo(game, kSyntheticOpeningDemo, kSyntheticOpeningFrames)};
  // Each row gives an entity name, a sender, a message and the script to run. All five lead to the
  // one OnMessage, so a new row needs a matching branch there, or it falls into the branch that
  // plays the opening.
  additions.messageScripts = {{"resident|preface_end", kSyntheticPrefaceDemo, "PlayEnd", kSyntheticTitleScript},
                              {"resident|opening_end", kSyntheticOpeningDemo, "PlayEnd", kSyntheticTitleScript},
                              {"resident|first_opening", "", "PlayFirstOpeningDemo", kSyntheticTitleScript},
                              {"resident|opening", "", "PlayOpeningDemo", kSyntheticTitleScript},
                              {"resident|picked_start", kPickedStartDemo, "hideOcho", kSyntheticTitleScript}};
  // The rebuild comes last because it takes the finished additions; the streams are already in the
  // archive by then, put there by QuietDemo.
  RebuildResident(game, additions);
}

}  // namespace hv::test
