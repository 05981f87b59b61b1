// The loop browser of the session: a pick restarts the game at the start room
// before the chosen loop and keeps every save suspended until the loop has
// been reached and a real checkpoint follows. The archive theater, the night
// pick and the ending's night door use the same state.
#include "game/session/loop_browser.h"

#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/session/message_system.h"

namespace hv::game {

namespace {

// The order of the rows matters, not just their content. SetUpEntryStart compares the index with
// 9, 12 and 14, FindLoopBrowserEntry returns 7 and 8 for the two f050 rows, and kLoopBrowserEnding
// and kLoopBrowserStreet name rows 16 and 17. A row inserted in the middle shifts all of these.
constexpr std::array<LoopBrowserEntry, kLoopBrowserEntries> kEntries{{
    {"f000", "f000", "pc_loop_f000", 1},   {"f010", "f000", "pc_loop_f010", 1},
    {"f005", "f010", "pc_loop_f005", 1},   {"f020", "f005", "pc_loop_f020", 1},
    {"f030", "f020", "pc_loop_f030", 1},   {"f040", "f030", "pc_loop_f040", 1},
    {"f060", "f040", "pc_loop_f060", 1},   {"f050", "f060", "pc_loop_f050a", 1},
    {"f050", "f060", "pc_loop_f050b", 2},  {"f070", "f050", "pc_loop_f070", 1},
    {"f080", "f070", "pc_loop_f080", 1},   {"f090", "f080", "pc_loop_f090", 1},
    {"f100", "f090", "pc_loop_f100", 1},   {"f110", "f100", "pc_loop_f110", 1},
    {"f120", "f110", "pc_loop_f120", 1},   {"f160", "f120", "pc_loop_f160", 1},
    {"ending", "f160", "pc_loop_ending", 1}, {"street", "f160", "pc_loop_street", 1},
}};

constexpr float kPickFadeSeconds = 0.5f;
constexpr int kDoorWaitTicks = 60;
constexpr float kDoorPitch = -0.3371976f;
constexpr float kDoorStepBack = 1.066f;
constexpr float kDoorStepFront = 0.4f;
constexpr std::string_view kExitDoorData = "QorvTrapExecRelativeStageDemoPlayCallbackDataElement";

// A pick is taken in steps 13, 15, 28 and 31 only while no other step is requested. Steps 6 and 7
// are the exception: with the start option open, step 6 with step 7 already requested passes too.
bool PickStepAllowed(const GameStepController& steps, bool startOptionOpen) {
  const int current = steps.currentStep;
  if (current == steps.requestedStep && (current == 13 || current == 15 || current == 28 || current == 31)) {
    return true;
  }
  return (current == 6 || current == 7) && steps.requestedStep == 7 && startOptionOpen;
}

// The first trap of the stage with a box and a condition that plays the
// next floor's demo: the start room's exit door.
const StageContent::Trap* FindExitDoorTrap(const Stage& stage) {
  for (const auto& content : stage.contents) {
    // GetBool below is called on the data set, so content without one is passed over.
    if (!content->dataSet) continue;
    for (const StageContent::Trap& trap : content->traps) {
      if (trap.boxes.empty()) continue;
      for (const StageContent::TrapCondition& condition : trap.conditions) {
        for (const StageContent::EntityRef& data : condition.execCallbackData) {
          if (data.entity != nullptr && data.className == kExitDoorData &&
              content->dataSet->GetBool(*data.entity, "nextFloorDemo", 0, false)) {
            return &trap;
          }
        }
      }
    }
  }
  return nullptr;
}

}  // namespace

const std::array<LoopBrowserEntry, kLoopBrowserEntries>& LoopBrowserEntries() { return kEntries; }

int FindLoopBrowserEntry(std::string_view name, bool firstPass) {
  // f050 has two rows, and the search below stops at the first match, so row 8 could never be
  // found by name alone.
  if (name == "f050") return firstPass ? 7 : 8;
  for (int i = 0; i < kLoopBrowserEntries; ++i) {
    if (kEntries[static_cast<std::size_t>(i)].name == name) return i;
  }
  return -1;
}

bool Game::BrowseDoorSet() {
  // Read once per process. Any value counts as set, "0" included.
  static const bool set = std::getenv("HV_BROWSE_DOOR") != nullptr;
  return set;
}

// Only records the pick and starts the fade. The reset itself follows in TickLoopBrowser when the
// fade has run down, and EnterPickedLoop then sets up the floor. A refused pick returns before any
// state is written.
bool Game::PickLoop(int entry) {
  if (entry < 0 || entry >= kLoopBrowserEntries) return false;
  const LoopBrowserEntry& row = kEntries[static_cast<std::size_t>(entry)];
  if (pickFading || !PickStepAllowed(*steps, startOptionOpen)) {
    LogInfo("loop browser: {} refused at controller step {}", row.name, steps->currentStep);
    return false;
  }
  speedrun.Abandon("loop browser pick");
  // Cleared so that an ordinary pick does not inherit an earlier night pick. PickSurvivalNight
  // sets the first two again once this has returned true.
  nightPick = false;
  survivalStreetRequest = false;
  browserNightDoorTime = -1.0f;
  // The ending's door onto the night, opened just before, would send the
  // flow to the ending over the pick's reset.
  endingNightDoorTime = -1.0f;
  pickedEntry = entry;
  // The two flags end at different times: entryPending when the loop is entered, savesSuspended
  // only in ResumeSaving.
  savesSuspended = entryPending = true;
  doorPlaced = false;
  doorWaitTicks = 0;
  pickReached = false;
  pickFading = true;
  // The countdown and the fade get the same length, so the session is cleared when the fade has
  // had its full time.
  pickFadeTime = kPickFadeSeconds;
  fade.StrongFadeOut(kPickFadeSeconds);
  LogInfo("loop browser: selected {} (pass {}); save writes suspended", row.name, row.pass);
  return true;
}

bool Game::PickSurvivalNight() {
  // Row 1 keeps the pick pending through EnterPickedLoop. Row 0 would count as reached there, and
  // PlaceAtStartRoomDoor would then do nothing.
  if (!PickLoop(1)) return false;
  nightPick = true;
  survivalStreetRequest = true;
  LogInfo("loop browser: the vudodede devev (difficulty {})", survivalDifficulty);
  return true;
}

// The puzzles a start at the entry's before floor has behind it, and the
// controller's start without preface or first-boot screen.
void Game::SetUpEntryStart(int entry) {
  const LoopBrowserEntry& row = kEntries[static_cast<std::size_t>(entry)];
  floors->SetFloorLevel(row.before);
  floors->ResetLoop();
  // The thresholds are table indices and add up: entry 12 (f100) starts with kXMark and kHello
  // solved, but not kPeephole.
  if (entry >= 9) puzzles->SetSolved(Nazo::kXMark);
  if (entry >= 12) puzzles->SetSolved(Nazo::kHello);
  if (entry >= 14) puzzles->SetSolved(Nazo::kPeephole);
  puzzles->currentPuzzle = -1;
  steps->playPreface = false;
  steps->firstBoot = false;
}

// Returns true only when it has requested the step to the ending. False covers both "no pick
// pending" and the hallway loops, which stay pending until OnPickedLoopEntered.
bool Game::EnterPickedLoop() {
  if (pickedEntry < 0 || !entryPending) return false;
  ClearCaptions();
  puzzles->ResetAll();
  // Runs after ResetAll so that the reset cannot touch the puzzles marked solved here.
  SetUpEntryStart(pickedEntry);
  // Row 0 starts on the floor it targets, so there is no door to walk through. Saves stay
  // suspended.
  if (pickedEntry == 0) {
    entryPending = false;
    pickReached = true;
    return false;
  }
  if (pickedEntry == kLoopBrowserEnding || pickedEntry == kLoopBrowserStreet) {
    streetFromBrowser = pickedEntry == kLoopBrowserStreet;
    // Replaces the f160 that SetUpEntryStart has just set from the row.
    floors->SetFloorLevel("ending");
    entryPending = false;
    pickReached = true;
    steps->ChangeGameStep("GotoEnding");
    return true;
  }
  return false;
}

void Game::EnterTheaterLoop(int entry) {
  if (entry < 0 || entry >= kLoopBrowserEntries || !theaterPlaying) return;
  const LoopBrowserEntry& row = kEntries[static_cast<std::size_t>(entry)];
  pickedEntry = entry;
  savesSuspended = true;
  entryPending = entry != 0;
  doorPlaced = false;
  doorWaitTicks = 0;
  pickReached = entry == 0;
  SetUpEntryStart(entry);
  LogInfo("theater: entering {} (pass {}) from the start room on {}", row.name, row.pass, row.before);
}

// Can be called repeatedly: doorPlaced lets it act once per pick.
void Game::PlaceAtStartRoomDoor() {
  if (!entryPending || pickedEntry <= 0 || pickFading || doorPlaced) return;
  // Waits for queued messages to be delivered, but not for ever: with a queue that never empties,
  // 59 calls return here and the 60th goes on.
  if (!messages->queue.empty() && ++doorWaitTicks < kDoorWaitTicks) return;
  // Set before the lookups below, so a missing stage or trap is reported once and not tried again.
  doorPlaced = true;
  const LoopBrowserEntry& row = kEntries[static_cast<std::size_t>(pickedEntry)];
  if (IsAfterFlashlightFloor(row.name) && player->handyLightEnabled == 0) {
    player->handyLightEnabled = 1;
    LogInfo("loop browser: {} is after the f060 flashlight pickup, handy light on", row.name);
  }
  LogInfo("loop browser: start room floor {}, handy light {}", floors->CurrentFloorName(),
          player->handyLightEnabled != 0 ? "on" : "off");
  const Stage* stage = stages->FindStage("current");
  if (stage == nullptr) {
    LogWarn("loop browser: no start room, door left to the player");
    return;
  }
  const StageContent::Trap* trap = FindExitDoorTrap(*stage);
  if (trap == nullptr) {
    LogWarn("loop browser: start room has no exit door trap, door left to the player");
    return;
  }
  // The fourth column of the first box's matrix is its position; the placement takes it from the
  // stage's space to the world.
  const glm::vec3 door(stage->placement * trap->boxes.front()[3]);
  const glm::vec3 feet = player->body.position;
  // Height is dropped, so distance and heading are horizontal. With feet at (1, 0, 1) and the door
  // at (1, 2, 4), dist is 3, unit (0, 0, 1) and heading 0. The step back then puts the player at z
  // = -0.066, the browse door at z = 3.6.
  const glm::vec3 offset(door.x - feet.x, 0.0f, door.z - feet.z);
  const float dist = std::hypot(offset.x, offset.z);
  // Standing on the door point gives no direction: the division is skipped and the player keeps
  // place and heading.
  const bool apart = dist > 0.001f;
  const glm::vec3 unit = apart ? offset / dist : glm::vec3(0.0f);
  const float heading = apart ? std::atan2(offset.x, offset.z) : player->Heading();
  if (nightPick) {
    player->Warp(feet, heading);
    // entryPending stays set here; TickLoopBrowser clears it when the night door's time has run
    // out.
    pickReached = true;
    LogInfo("loop browser: the night's start room, its door opens onto the street");
  } else if (!browseDoor) {
    player->viewPitch = player->targetPitch = kDoorPitch;
    player->Warp(apart ? feet - kDoorStepBack * unit : feet, heading);
    LogInfo("loop browser: walk through the start room door");
  } else {
    const glm::vec3 at = apart ? glm::vec3(door.x, feet.y, door.z) - kDoorStepFront * unit : feet;
    player->Warp(at, heading);
    if (!stages->IsStageActive("next")) stages->QueueActivation("next");
    LogInfo("loop browser: player put at the start room door trap {} edge at ({:.2f} {:.2f} {:.2f})", trap->name,
            at.x, at.y, at.z);
  }
}

// Completes a pending pick; without one it changes nothing.
void Game::OnPickedLoopEntered() {
  if (!entryPending || pickedEntry < 0) return;
  const LoopBrowserEntry& row = kEntries[static_cast<std::size_t>(pickedEntry)];
  floors->SetFloorLevel(row.name);
  floors->loop = row.pass;
  puzzles->DeactivateUnset();
  entryPending = false;
  pickReached = true;
  if (row.name == "f160") {
    // Comes before RequestSave so that the save is no longer held back. `row` stays valid although
    // this sets pickedEntry to -1, because it refers to the fixed table.
    ResumeSaving("entered f160 (the Endf120 checkpoint)");
    floors->SetSaveFloor("f120");
    RequestSave();
    return;
  }
  LogInfo("loop browser: entered {} (pass {}), save still suspended", row.name, row.pass);
}

void Game::ResumeSaving(std::string_view reason) {
  // Nothing to resume: repeated calls neither change state nor log.
  if (!savesSuspended && pickedEntry < 0 && !entryPending) return;
  savesSuspended = entryPending = false;
  pickReached = true;
  pickedEntry = -1;
  LogInfo("loop browser: {}; normal saving resumed", reason);
}

void Game::OnBasementProgress() {
  // Progress made before the chosen loop is entered does not end the suspension.
  if (savesSuspended && !entryPending) ResumeSaving("basement progression");
}

bool Game::IsAfterFlashlightFloor(std::string_view floor) const {
  const int i = floors->FindFloor(floor);
  // By the order of the floor list, f060 itself is excluded and f110 included.
  return floors->FindFloor("f060") < i && floors->FindFloor("f110") >= i;
}

bool Game::OpenBrowserNightDoor() {
  // A negative time means the door is idle, so further calls do not restart the countdown but
  // still return true. The 1.1 s outlast the 0.9 s fade by 0.2 s.
  if (nightPick && browserNightDoorTime < 0.0f) {
    browserNightDoorTime = 1.1f;
    fade.SetColor(0, 0, 0, 255);
    fade.StrongFadeOut(0.9f);
    LogInfo("loop browser: the start room's door opens onto the street");
  }
  return nightPick;
}

bool Game::OpenNightExitDoor() {
  // An ending reached through a pick still has its saves suspended and is refused here.
  if (!floors->IsCurrentFloor("ending") || savesSuspended || GamePlusTier() < 4 ||
      speedrun.mode != SpeedrunMode::Off) {
    return false;
  }
  if (endingNightDoorTime < 0.0f) {
    endingNightDoorTime = 0.7f;
    UnlockSurvivalEntry("the last loop's door opens onto the night");
    fade.SetColor(0, 0, 0, 255);
    fade.StrongFadeOut(0.6f);
    LogInfo("ending: Game+ tier {}: the exit door opens onto the street night", GamePlusTier());
  }
  return true;
}

bool Game::FinishGamePlusNight() {
  UnlockSurvivalEntry("a run of Game+ tier 4 finished into the night");
  // Taken before the finish is counted, so the log below names the tier of the run just played
  // whatever the count does to it.
  endingTierSnapshot = GamePlusTier();
  MarkLoopBrowserFinished();
  CountGamePlusFinish();
  SaveGamePlusFinish();
  // Set before StartStreetWalk and withdrawn if that fails. The finish stays counted and saved
  // either way.
  pendingSurvivalNight = true;
  if (StartStreetWalk()) {
    LogInfo("ending: Game+ tier {} finished, no credits: out of the house onto the street into the night",
            endingTierSnapshot);
    return true;
  }
  pendingSurvivalNight = false;
  return false;
}

// The pick's fade and the two night doors run down with the tick.
void Game::TickLoopBrowser(float tickLength) {
  if (pickFading) {
    pickFadeTime -= tickLength;
    if (pickFadeTime <= 0.0f) {
      pickFading = false;
      ClearSession();
      steps->ChangeGameStep("ResetGame");
    }
  }
  if (endingNightDoorTime >= 0.0f) {
    endingNightDoorTime -= tickLength;
    if (endingNightDoorTime < 0.0f) {
      // Back to idle first, so the door fires once.
      endingNightDoorTime = -1.0f;
      // In steps 21 to 31 the countdown ends without skipping a demo or requesting a step.
      if (steps->currentStep < 21 || steps->currentStep > 31) {
        demos->Skip("");
        steps->ChangeGameStep("GotoEnding");
      }
    }
  }
  if (browserNightDoorTime >= 0.0f) {
    browserNightDoorTime -= tickLength;
    if (browserNightDoorTime < 0.0f) {
      browserNightDoorTime = -1.0f;
      nightPick = false;
      demos->Skip("");
      streetFromBrowser = true;
      // Row 1's floor is never entered on this path, so the pick is closed here instead of in
      // OnPickedLoopEntered. Saves remain suspended.
      entryPending = false;
      pickReached = true;
      floors->SetFloorLevel("ending");
      steps->ChangeGameStep("GotoEnding");
      LogInfo("loop browser: out of the start room onto the street");
    }
  }
}

}  // namespace hv::game
