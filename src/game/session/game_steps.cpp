/*
 * Drives the session as a state machine: script names and finished steps ask for a step through
 * SetStep, and Tick switches to it after a short wait and runs its case in RunStep. Setup, loading
 * and reset steps mostly chain to the next one, while steps 9 and 13 stay until something else
 * asks for a step. Flags such as playPreface, resetGimmicks and afterEnding carry decisions from
 * one step to a later one. The pause menu block and the start lock are named holds, taken by the
 * loading and reset steps and released when play starts.
 */
#include "game/session/game_steps.h"

#include "core/log.h"
#include "game/session/game.h"
#include "mods/lua/mod_lua.h"

namespace hv::game {

namespace {

constexpr float kSwitchWait = 0.033333335f;  // 1/30 s as a float
constexpr std::string_view kPauseOption = "S_DISABLE_GAME_PAUSE";
constexpr std::string_view kPauseHolder = "ResetGame";
constexpr std::string_view kPrefaceDemo = "gc_p02_500";
constexpr char kLockTables[] = {'A', 'B', 'C'};

bool InRange(int step, int low, int high) { return step >= low && step <= high; }

}  // namespace

// Removes one holder's claim and leaves other holders' claims in place. The option's entry stays
// in the map even when its set becomes empty, and an option never held is ignored.
void ReleaseOptionHold(Game& game, std::string_view option, std::string_view holder) {
  const auto it = game.disabledOptions.find(option);
  if (it != game.disabledOptions.end()) it->second.erase(std::string(holder));
}

void GameStepController::ChangeGameStep(std::string_view name) {
  LogInfo("controller: ChangeGameStep({})", name);
  if (name == "Init") {
    SetStep(0);
  } else if (name == "Endf120") {
    if (game_->pickFading) {
      LogInfo("controller: Endf120 ignored during loop browser reset");
      return;
    }
    SetStep(17);
    playPreface = true;
    // Saving is resumed and the save floor set before the save is asked for, so the request
    // already finds both in place.
    game_->ResumeSaving("Endf120 checkpoint");
    game_->floors->SetSaveFloor("f120");
    game_->RequestSave();
  } else if (name == "StartGame") {
    SetStep(14);
  } else if (name == "ResetGame") {
    SetStep(17);
  } else if (name == "EndPreface") {
    SetStep(11);
  } else if (name == "GotoEnding") {
    // Tests the running step, not the requested one. A second call while step 21 is still waiting
    // just asks for 21 again, which changes nothing.
    if (InRange(currentStep, 21, 31)) {
      LogInfo("controller: GotoEnding ignored at step {}, the ending's steps run", currentStep);
      return;
    }
    SetStep(21);
  } else if (name == "GotoGameOver") {
    SetStep(16);
  } else if (name == "FinishEndingRestartGame") {
    if (currentStep == 28) {
      // With saves suspended the restart goes ahead without counting a finish.
      if (game_->savesSuspended) {
        SetStep(29);
        return;
      }
      game_->CountGamePlusFinish();
    }
    // Leaving from the street ends the walk and its night before the restart steps unload the
    // stage.
    if (currentStep == 31) game_->EndStreetMode();
    SetStep(29);
  } else {
    LogWarn("controller: unknown game step {}", name);
  }
}

void GameStepController::SetStep(int step) {
  // Compares with the last request, not the running step. A newer request made during the wait
  // replaces the older one, whose step then never runs.
  if (step != requestedStep) {
    LogInfo("controller: step {} -> {}", requestedStep, step);
    if (game_->modLua) game_->modLua->StepChange(requestedStep, step);
  }
  requestedStep = step;
}

void GameStepController::FinishEndingRestart() {
  if (game_->pickFading) return;
  if (currentStep != 28) {
    SetStep(29);
    return;
  }
  // Read before the finish is counted below, so it holds the tier as it was before that count.
  game_->finishedRunTier = game_->GamePlusTier();
  if (!game_->savesSuspended) {
    game_->MarkLoopBrowserFinished();
    game_->CountGamePlusFinish();
    game_->SaveGamePlusFinish();
    // A different step may have been requested by now; the credits are then skipped in favour of
    // the restart.
    if (requestedStep != 28) {
      SetStep(29);
      return;
    }
  }
  game_->StartZedaCredits();
  SetStep(33);
}

// Locks are kept by name in each table, so clearing StartLock leaves locks such as Demo or
// GameController in force.
void GameStepController::SetStartLock(bool on) {
  PadLocks& locks = game_->player->padLocks;
  for (char table : kLockTables) {
    if (on) {
      locks.Set(table, "StartLock", -1);
    } else {
      locks.Clear(table, "StartLock");
    }
  }
}

void GameStepController::ReleaseGameControllerLocks() {
  for (char table : kLockTables) game_->player->padLocks.Clear(table, "GameController");
  // Also drops a queued lock change, which step 15 would otherwise apply after this release.
  padLockPending = false;
}

void GameStepController::FloorTick(float seconds) {
  game_->floors->ProcessPending();
  game_->floors->Tick(seconds);
}

// Steps listed here must bear being run again after their successor was requested. The others do
// one-time work: step 2, for example, would call OnLoadStart a second time.
bool GameStepController::IsRunningStep(int step) {
  switch (step) {
    case 9:
    case 13:
    case 15:
    case 28:
    case 31:
    case 32:
    case 33:
      return true;
    default:
      return false;
  }
}

void GameStepController::Tick(float seconds) {
  tickSeconds = seconds;
  // Made before any step runs, so a save requested in the last tick precedes this tick's step
  // work.
  MakeRequestedSave();
  if (pauseBlockRequested) {
    HoldPauseBlock();
    pauseBlockRequested = false;
    LogInfo("controller: DisableOption, pause menu blocked (no save)");
  }
  // The very first tick has currentStep -1 and enters step 0 without waiting.
  if (currentStep >= 0 && requestedStep != currentStep) {
    switchSeconds += seconds;
    // The 0.001 s margin absorbs rounding. At 60 Hz the first waiting tick gives about 0.0177 and
    // waits; the second gives about 0.0343 and switches, even if two float ticks add up to
    // slightly under 1/30.
    if (switchSeconds + 0.001f < kSwitchWait) {
      if (IsRunningStep(currentStep)) RunStep(currentStep);
      return;
    }
  }
  // Reached on a switch and also on each tick without a pending request, so a step that asks for
  // nothing runs again next tick.
  switchSeconds = 0.0f;
  currentStep = requestedStep;
  RunStep(currentStep);
}

void GameStepController::MakeRequestedSave() {
  if (!saveRequested) return;
  game_->RequestSave();
  saveRequested = false;
}

void GameStepController::HoldPauseBlock() {
  // Holders form a set, so repeated calls, as from step 7, add one entry and a single release
  // undoes them.
  game_->disabledOptions[std::string(kPauseOption)].insert(std::string(kPauseHolder));
}

void GameStepController::ReleasePauseBlock() { ReleaseOptionHold(*game_, kPauseOption, kPauseHolder); }

void GameStepController::CallGameState(std::string_view name) { game_->scripts->CallGameState(name); }

void GameStepController::SetStartRoomDoorAjar() {
  if (!game_->floors->IsCurrentFloor("f000")) return;
  game_->messages->PostDemo("gc_p01_100", "Play");
  game_->messages->PostDemo("gc_p01_100", "FinishMotion");
  LogInfo("controller: start room door set ajar as the skipped opening leaves it (gc_p01_100)");
}

bool GameStepController::StageManagerBusy() const {
  // A queued path counts as busy too: the stage list can be empty while a load is still to come.
  return !game_->stages->stages.empty() || game_->stages->nextPath.has_value();
}

bool GameStepController::StillGameOver() const {
  GameAudio* audio = game_->Audio();
  // Without audio there is no event to wait for, so the reset in step 20 is not held up.
  return audio != nullptr && audio->IsEventPlaying("Set_state_game_over");
}

void GameStepController::RunStep(int step) {
  if (step < 0 || step > kLastStep) {
    LogError("controller: bad step {}", step);
    SetStep(0);
    return;
  }
  Game& game = *game_;
  FloorProgress& floors = *game.floors;
  switch (step) {
    case 0:
      HoldPauseBlock();
      // Step 0 takes two runs. The first sets defaults and requests nothing, so the next tick
      // returns here, loads the save and moves on. Clearing initDone lets a later Init go through
      // both again.
      if (!initDone) {
        CallGameState("OnInit");
        game.NewGameDefaults();
        game.secondFade = game.fade;
        game.demos->LoadPlayerParts();
        game.bootInvisibleMeshes = game.demos->hiddenMeshes;
        initDone = true;
      } else {
        initDone = false;
        game.LoadSave();
        SetStartLock(true);
        SetStep(1);
      }
      break;
    case 1:
      if (!game.saveDialog) SetStep(2);
      break;
    case 2:
      CallGameState("OnLoadStart");
      SetStartLock(true);
      SetStep(3);
      break;
    case 3:
      if (game.stages->IsStageActive("current")) SetStep(4);
      break;
    case 4:
      SetStartLock(true);
      CallGameState("OnLoadHallway");
      SetStep(5);
      break;
    case 5:
      if (game.stages->IsStageInactive("next")) SetStep(6);
      break;
    case 6: {
      CallGameState("OnStartOption");
      floors.ApplyFloorSetup();
      // Taken and cleared at once, so a return to the menu opens the start option screen a single
      // time.
      const bool returnToMenu = game.returnToMenu;
      game.returnToMenu = false;
      if (!returnToMenu && !firstBoot) {
        SetStep(8);
      } else {
        ReleasePauseBlock();
        playPreface = true;
        firstBoot = false;
        SetStartLock(false);
        game.startOptionOpen = true;
        SetStep(7);
      }
      break;
    }
    case 7:
      HoldPauseBlock();
      if (game.pickFading) break;
      if (optionDelay > 0.0f) {
        optionDelay -= tickSeconds;
        // A remainder of at most 0.0001 s counts as elapsed. With 0.02 s left at 60 Hz, one tick
        // leaves about 0.0033 and waits; the next goes below zero and continues.
        if (optionDelay > 0.0001f) break;
      }
      game.startOptionOpen = false;
      SetStartLock(true);
      SetStep(8);
      break;
    case 8:
      CallGameState("OnStartLogo");
      SetStartLock(true);
      floors.ApplyFloorSetup();
      game.fade.fadeOverUi = true;
      if (playPreface) {
        game.demos->Play(kPrefaceDemo);
        SetStep(9);
      } else {
        SetStep(11);
      }
      // Used up here, so a later reset goes straight to step 11 unless the flag is set again.
      playPreface = false;
      break;
    case 9:
      SetStartLock(true);
      FloorTick(tickSeconds);
      break;
    case 10:
      break;
    case 11:
      SetStartLock(true);
      game.fade.fadeOverUi = false;
      CallGameState("OnPreOpeningDemo");
      game.messages->PostController("SetupOpeningOcho");
      game.messages->PostController("SetupStartRoomDoor");
      SetStep(12);
      break;
    case 12:
      SetStartLock(true);
      // A loop browser pick that has finished fading skips the opening demo; step 13 is passed
      // over and play is prepared directly.
      if (game.entryPending && game.pickedEntry >= 1 && !game.pickFading) {
        game.messages->PostDemo("gc_p00_020", "hideOcho");
        SetStartRoomDoorAjar();
        LogInfo("controller: loop browser skips the opening demo");
        SetStep(14);
      } else if (game.theaterSession && game.theaterEntryKind != 2) {
        game.messages->PostDemo("gc_p00_020", "hideOcho");
        SetStartRoomDoorAjar();
        SetStep(14);
      } else {
        game.messages->PostController(floors.IsCurrentFloor("f000") ? "PlayFirstOpeningDemo" : "PlayOpeningDemo");
        SetStep(13);
      }
      break;
    case 13:
      FloorTick(tickSeconds);
      break;
    case 14:
      if (floors.IsCurrentFloor("f000")) game.MarkFloorReached("f000", 1);
      game.ApplyGamePlusSetting();
      CallGameState("OnPreGame");
      floors.EnablePlayObjects();
      game.StartSpeedrun();
      // Ends the holds taken during loading, so the player gets control and the pause menu
      // together as play begins.
      ReleasePauseBlock();
      SetStartLock(false);
      SetStep(15);
      break;
    case 15:
      // This step keeps running while its successor waits; the requestedStep test stops a pick
      // from being placed at the door once play is being left.
      if (requestedStep == 15 && game.entryPending && game.pickedEntry >= 1 && !game.pickFading) {
        game.PlaceAtStartRoomDoor();
      }
      // A lock change queued during loading waits until play runs, then is applied to the three
      // tables once.
      if (padLockPending) {
        for (char table : kLockTables) {
          if (padLockValue) {
            game.player->padLocks.Set(table, "GameController", -1);
          } else {
            game.player->padLocks.Clear(table, "GameController");
          }
        }
        padLockPending = false;
      }
      FloorTick(tickSeconds);
      game.puzzles->Tick(tickSeconds);
      break;
    case 16:
      CallGameState("OnGameOver");
      SetStep(17);
      break;
    case 17:
      HoldPauseBlock();
      CallGameState("OnResetGameStopGame");
      SetStep(18);
      break;
    case 18:
      // Does nothing but put one more switch wait between stopping the game and unloading its
      // stage.
      SetStep(19);
      break;
    case 19:
      CallGameState("OnResetGameUnloadStage");
      SetStep(20);
      break;
    case 20:
      // Assets and gimmicks are touched only after the old stages are gone and the game over sound
      // has ended.
      if (StageManagerBusy() || StillGameOver()) break;
      if (afterEnding) {
        game.ReleaseUnusedAssets("reset after the ending");
        afterEnding = false;
      } else if (game.IsVideoMemoryShort()) {
        game.ReleaseUnusedAssets("reset with the video memory short");
      }
      // Set by ClearSession together with newSession, or by step 30 alone. The first also resets
      // the session's own state, the second just the gimmicks and the ghost.
      if (resetGimmicks) {
        game.gimmickAnim->ResetAll();
        game.objects->Reset();
        if (newSession) {
          game.ocho.ResetSession();
          game.floors->ghostKilledPlayer = false;
          game.ResetSession();
        } else {
          game.ocho.Reset();
        }
        LogInfo("controller: {} gimmicks reset after stage unload", newSession ? "new session" : "new game");
        resetGimmicks = newSession = false;
      }
      // When a picked loop is entered, the normal reload from step 2 is not requested here.
      if (!game.EnterPickedLoop()) SetStep(2);
      break;
    case 21:
      game.FinishSpeedrun();
      CallGameState("OnPreEndingStopGame");
      if (game.optionMenuOpen && !game.theaterSession) {
        game.optionMenuOpen = false;
        LogInfo("controller: GotoEnding closes the pause menu");
      }
      HoldPauseBlock();
      SetStep(22);
      break;
    case 22:
      SetStep(23);
      break;
    case 23:
      CallGameState("OnPreEndingUnLoadStage");
      SetStep(24);
      break;
    case 24:
      if (StageManagerBusy() || StillGameOver()) break;
      game.ReleaseUnusedAssets("ending load");
      afterEnding = true;
      SetStep(25);
      break;
    case 25:
      CallGameState("OnLoadEnding");
      SetStep(26);
      break;
    case 26:
      if (game.stages->IsStageActive("current")) SetStep(27);
      break;
    case 27: {
      game.SetupFloorHandyLight();
      game.fade.fadeOverUi = true;
      CallGameState("OnEnding");
      const bool ending = floors.IsCurrentFloor("ending");
      if (ending && !game.savesSuspended) game.MarkLoopReached(16);
      // A successful start has already requested step 31; falling through would replace it with
      // 28.
      if (game.streetFromBrowser && game.StartStreetWalk()) break;
      if (ending && !game.savesSuspended && game.GamePlusTier() > 3) {
        game.UnlockSurvivalEntry("a run of Game+ tier 4 reached its ending");
        if (game.speedrun.mode == SpeedrunMode::Off && game.FinishGamePlusNight()) break;
      }
      SetStep(28);
      break;
    }
    case 28:
      FloorTick(tickSeconds);
      break;
    case 29:
      game.fade.fadeOverUi = false;
      playPreface = true;
      SetStep(30);
      break;
    case 30:
      resetGimmicks = true;
      CallGameState("OnRestartGame");
      floors.SetFloorLevel("f000");
      floors.ResetLoop();
      game.puzzles->ResetAll();
      // Asked for after the floor, loop and puzzles are reset, so the save follows the fresh run's
      // state.
      game.RequestSave();
      // A pick ended by leaving its street kept its saves suspended for the
      // save above; the fresh run saves normally.
      if (game.pickedEntry < 0) game.ResumeSaving("the ending restart after a picked street");
      SetStep(17);
      break;
    case 31:
      ReleasePauseBlock();
      SetStartLock(false);
      game.UpdateStreet(tickSeconds);
      break;
    case 32:
      game.UpdateStreetOffer();
      break;
    case 33:
      // The requestedStep test keeps the credits from advancing, and from choosing again between
      // 32 and 29, while the chosen step waits.
      if (requestedStep == 33 && game.UpdateZedaCredits(tickSeconds)) SetStep(game.OfferStreetWalk() ? 32 : 29);
      break;
    default:
      break;
  }
}

}  // namespace hv::game
