// One fixed tick of the game session.
#include <chrono>
#include <cmath>

#include "core/log.h"
#include "game/animation/player_animator.h"
#include "game/session/game.h"
#include "mods/lua/mod_lua.h"

namespace hv::game {

namespace {

constexpr double kStep30 = 1.0 / 30.0;
constexpr int kTakeOverDelayTicks = 30;

bool InRange(int step, int low, int high) { return step >= low && step <= high; }

// The controller's view of the tick options: the camera options reverse the
// look axes, a peephole's look lock limits the look around its direction, and
// the session's fast walk is the controller's sprint (1.5 times the speed).
PlayerControl PlayerControlOf(const PlayerTickOptions& options) {
  PlayerControl control;
  control.invertLookX = options.reverseFirstAxis ? 1 : 0;
  control.invertLookY = options.reverseSecondAxis ? 1 : 0;
  control.lookLimited = options.lookLock ? 1 : 0;
  control.headingGiven = options.hasLookDirection ? 1 : 0;
  control.heading = options.lookDirection;
  control.sprint = options.fastWalk != 0 ? 1 : 0;
  // The zoom held towards a riddle's committed hold, on the date's portrait
  // or at a door that hints a big zoom goes deeper (2.0) and faster.
  control.farZoom = options.puzzleHold ? 1 : 0;
  control.farZoomScene = options.otherHold ? 1 : 0;
  return control;
}

}  // namespace

float XorShiftUnit(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<float>(static_cast<double>(state) * (1.0 / 4294967296.0));
}

void Game::Update(float tickLength, const InputState& input) {
  // 1. Input is ignored during step 28, while a save dialog is shown and
  // while the theater's free camera holds the player.
  const bool ignoreInput = steps->currentStep == 28 || shownSaveDialog.has_value() || freeCameraInput[0] ||
                           freeCameraInput[1];
  const InputState chosen = ignoreInput ? InputState{} : input;

  // 2-5. Restart and ending requests.
  if (timedResetArmed) {
    timedResetSeconds -= tickLength;
    if (timedResetSeconds <= 0.0f) {
      timedResetArmed = false;
      timedResetSeconds = 0.0f;
      ClearSession();
      steps->ChangeGameStep("ResetGame");
    }
  }
  TickLoopBrowser(tickLength);
  if (confirmedReset) {
    confirmedReset = false;
    LogInfo("save: confirmed reset restarts the current game session");
    ClearSession();
    // From the ending the restart counts no finish: the player deleted the
    // progress, and the restart's save would write it into the fresh slot.
    if (steps->currentStep == 28) {
      steps->SetStep(29);
    } else {
      steps->ChangeGameStep("FinishEndingRestartGame");
    }
  }

  // 6. A paused session only advances the screen fade.
  if (paused) {
    fade.Update(tickLength);
    return;
  }

  // 7-9. Clocks.
  const int step = steps->currentStep;
  // The loading before play and the stage reload after a game over are no game time.
  speedrun.AddGameTime(tickLength, InRange(step, 0, 5) || InRange(step, 16, 20));
  tickInput = chosen;
  lastTickLength = tickLength;
  ++tickCount;
  totalTime += tickLength;
  clock30 += tickLength;
  if (clock30 + 1e-6 >= kStep30) {
    step30 = true;
    clock30 = std::fmod(clock30 + 1e-6, kStep30);
    const float first = XorShiftUnit(noiseState);
    const float second = XorShiftUnit(noiseState);
    fade.noise[0] = second;
    fade.noise[1] = first;
  } else {
    step30 = false;
  }

  // 10-12.
  steps->Tick(tickLength);
  if (modLua) modLua->Tick(tickLength);
  UpdateBlurSway();

  // 13. The stage of the current floor: the level scripts queue the loads;
  // the next maze floor is parsed ahead whenever the floor or the loads changed.
  const std::string& floor = floors->CurrentFloorName();
  if (floor != requestedStage || stages->loadCount != requestedStageLoads) {
    requestedStage = floor;
    requestedStageLoads = stages->loadCount;
    stages->PrefetchNextMazeFloor(floor);
  }
  stages->Update();

  // 14-15.
  UpdateGamePlus();
  UpdateGamePlusSounds();
  UpdateGamePlusDemos();
  UpdateGamePlusIntercom(tickLength);
  messages->Pump();
  demos->Update(tickLength);
  messages->Pump();

  // 16.
  TickCollision();

  // 17-20, only while the player is active.
  if (player->spawned) {
    TickPlayer(tickLength);
    TickFootsteps();
    TickTraps(tickLength, demos->DemoHoldingPlayer() != nullptr);
    messages->Pump();
    player->CommitStepSnapshot();
  }

  // 21-23.
  if (stageReleased) {
    objects->HideRecordsWithoutLocator(*stages);
    stageReleased = false;
  }
  objects->Update(tickLength);  // ticks the ghost's logic too
  fade.Update(tickLength);
  flashlightOn = player->handyLightEnabled != 0;
  UpdateHandyAim(tickLength);
  UpdateHandyReflection(tickLength);
  UpdateThirdPerson(tickLength);

  // 24. The sound listener.
  if (audio_) {
    Camera camera;
    CurrentCamera(camera);
    audio_->SetListener(camera.position, camera.Forward(), camera.Up());
    audio_->SetRtpc("player_direction",
                         static_cast<float>(std::fmod(player->Heading() * 57.29578 + 360.0, 360.0)));
    audio_->Update(tickLength);
  }
}

void Game::TickCollision() {
  if (stages->IsRegularBuildPending() && tickCount >= takeOverTick) {
    stages->TakeCollisionBuild(walkCollision, materialSurfaces, lineCollision, thirdCollision);
    collisionApplied = stages->geomSwitchRevision;
  }
  if (stages->layoutRevision != stageSetSeen) {
    if (stages->collisionDeferred) {
      stages->StartCollisionBuild();
      takeOverTick = tickCount + kTakeOverDelayTicks;
    } else {
      stages->RebuildCollision(walkCollision, materialSurfaces, lineCollision, thirdCollision);
      collisionApplied = stages->geomSwitchRevision;
    }
    stageSetSeen = stages->layoutRevision;
  } else if (stages->geomSwitchRevision != collisionApplied) {
    const auto start = std::chrono::steady_clock::now();
    stages->ApplyCollisionSwitches(walkCollision, &materialSurfaces, &lineCollision, &thirdCollision);
    collisionApplied = stages->geomSwitchRevision;
    ++collisionFlagApplies;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    LogDebug("stage: collision flags, {} triangles, {} material surfaces, {} line check triangles ({:.2f} ms)",
             walkCollision.ActiveTriangleCount(), materialSurfaces.size(), lineCollision.ActiveTriangleCount(), ms);
  }
}

void Game::TickPlayer(float tickLength) {
  const RunningDemo* holding = demos->DemoHoldingPlayer();
  for (char table : {'A', 'B', 'C'}) {
    if (holding)
      player->padLocks.Set(table, "Demo", -1);
    else
      player->padLocks.Clear(table, "Demo");
  }

  PlayerTickOptions options;
  options.puzzleHold = puzzles->actionArmed;
  const bool portraitHold = UpdateNerithPortraitZoom(tickLength);
  UpdateNerithHints(tickLength);
  options.otherHold = portraitHold || traps->bigZoom;
  options.fullScreenBlur = fade.fullScreenBlur;
  options.reverseSecondAxis = this->options.invertVertical;
  options.reverseFirstAxis = this->options.invertHorizontal;
  options.lookLock = puzzles->PeepholeTheaterRuns();
  options.fastWalk = fastWalk ? tickInput.fast_walk : 0;
  glm::mat4 look;
  if (options.lookLock && puzzles->PeepholeView(look)) {
    const float x = look[2][0];
    const float z = look[2][2];
    const float len = std::sqrt(x * x + z * z);
    if (len > 0.0f) {
      options.hasLookDirection = true;
      options.lookDirection =
          static_cast<float>(std::fmod(std::atan2(x / len, z / len) - 3.14159265358979, 2.0 * 3.14159265358979));
    }
  }

  if (holding && step30) {
    const bool introRuns = holding->name == "gc_p00_010" || demos->IsPlaying("gc_p00_010");
    if (!introRuns) player->CarryWalkState(tickInput);
  }

  if (night && night->active)
    player->padLocks.Set('A', "Survival", 1);
  else
    player->padLocks.Clear('A', "Survival");

  if (!holding) {
    player->Tick(tickLength, tickInput, walkCollision, PlayerControlOf(options));
    zoomReleaseLatch = zoomReleaseLatch || player->zoomingOut;
  }
  if (zoomReleaseLatch && step30) {
    zoomReleaseLatch = false;
    puzzles->AbortPeephole();
  }

  if (night && night->active) {
    Camera view;
    ViewCamera(view, true);
    night->Update(tickLength, tickInput, view);
    // The night's sprint sways the body in third person only.
    player->bobAmount = third.on ? night->sprintSway : 0.0f;
    // The body's hold, hands and fingers for this tick; the hold's
    // parameters only while the body is seen from outside the eyes.
    const bool outside = third.on || freeCamera;
    glm::mat4 body;
    PlayerBodyMatrix(*player, body);
    for (anim::PlayerAnimator* animator : {&player->walkAnimator, &player->bodyAnimator})
      night->HandOverBody(*animator, outside, body, view);
  } else if (streetMode || houseSprint || sprintFactor > 1.001f) {
    UpdateSprint(tickLength, tickInput);
  }
  HandOverCarriedGun();

  while (stepEventsHandled < static_cast<std::uint64_t>(player->stickFootsteps)) {
    ++stepEventsHandled;
    puzzles->CountStep();
  }
}

void Game::HandOverCarriedGun() {
  // While the body is seen from outside, its right hand holds the gun where
  // the night carries it against the chest, the elbows toward its poles.
  glm::mat4 carried(1.0f), hand(1.0f);
  glm::vec3 poles[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};  // left, right
  float weight = 0.0f;
  const bool outside = freeCamera || third.shown;
  const bool held = night && night->active && outside && night->CarriedGunPose(carried, poles[0], poles[1], weight) &&
                    weight > 0.0f;
  if (!held && !carriedGunHandedOver) return;
  if (held) night->HandOnGunFrame(hand);
  for (anim::PlayerAnimator* animator : {&player->walkAnimator, &player->bodyAnimator}) {
    animator->chestHoldMatrix = held ? carried * hand : glm::mat4(1.0f);
    animator->chestHoldWeight = held ? weight : 0.0f;
    animator->chestArmPoles[0] = poles[0];
    animator->chestArmPoles[1] = poles[1];
    animator->chestPoleWeight = held ? weight : 0.0f;
  }
  carriedGunHandedOver = held;
}

void Game::TickFootsteps() {
  const glm::vec3 position = player->body.position;
  while (footstepsSounded < static_cast<std::uint64_t>(player->footsteps)) {
    ++footstepsSounded;
    if (audio_) audio_->Footstep(anim::PlayerAnimator::LastGroundedFootIsLeft(footFlag) ? 0 : 1, &position);
    footFlag = !footFlag;
  }
  std::vector<std::uint64_t> keys;
  keys.swap(player->motionEvents);
  if (!audio_) return;
  for (const std::uint64_t key : keys) {
    const auto it = animSounds.find(key);
    if (it != animSounds.end()) audio_->AnimEvent(it->second, key, &position);
  }
}

void Game::TickTraps(float tickLength, bool demoHolds) {
  trapTime += tickLength;
  const bool onStep = demoHolds ? step30 : player->stepPhase + player->stepIncrement >= 0.9999;
  const bool allowed = !config.secondary || trapPermission;
  if (onStep && allowed) {
    traps->Update(trapTime);
    trapTime = 0.0f;
  }
}

void Game::ClearSession() {
  // A restart from the street ends the walk and its night first, as leaving
  // the street does: the reset's steps unload the street and release its
  // models, and the night's undo writes into the street's materials and
  // fetches its models, which must still be there.
  if (streetMode || (night && night->active)) EndStreetMode();
  demos->Interrupt();
  // Placements kept for demos that never started were the ended session's.
  demos->pendingPlacements.clear();
  puzzles->ResetVoice();
  if (audio_) audio_->Reset();
  ForgetSubstituteMusic();
  ClearCaptionState();
  PlaySound("Set_state_none");
  sessionFlags.clear();
  steps->resetGimmicks = steps->newSession = true;
  steps->ReleaseGameControllerLocks();
}

}  // namespace hv::game
