// The game flow of one session: numbered steps 0 to 33 (10 unused) from the
// first tick through loading the hallway, the start option screen, the logo,
// the preface and opening demos, play, game over and reset, the ending, the
// port credits, the street walk and the restart. Each step does a little work
// once per tick and decides the next one; a new step first runs 1/30 s of
// game time after it was asked for (two ticks at 60 Hz, the next at 30),
// and during that wait only the running steps keep working. The console
// game's scripts drive it by name and are told of each phase through their
// "gameState" functions.
//
// Threads: main thread only, inside the game tick.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace hv::game {

class Game;

class GameStepController {
 public:
  static constexpr int kLastStep = 33;

  explicit GameStepController(Game* game) : game_(game) {}

  // Acts on a step name of the console game's scripts; logs an unknown one.
  void ChangeGameStep(std::string_view name);
  // Asks for a step; a change is logged and reaches the mods.
  void SetStep(int step);
  // Once per game tick, after the game clock advanced.
  void Tick(float seconds);
  // The save the scripts asked for ("SaveGame"), if one is asked: at the
  // start of a tick, and at the program's end for one no tick made.
  void MakeRequestedSave();
  // The script call "FinishEndingRestartGame".
  void FinishEndingRestart();
  void SetStartLock(bool on);
  void ReleaseGameControllerLocks();
  void FloorTick(float seconds);
  static bool IsRunningStep(int step);

  bool playPreface = false;
  bool firstBoot = true;
  std::int32_t requestedStep = 0;
  std::int32_t currentStep = -1;
  bool initDone = false;
  bool resetGimmicks = false;
  bool newSession = false;
  bool afterEnding = false;
  bool saveRequested = false;
  bool pauseBlockRequested = false;
  bool padLockValue = false;
  bool padLockPending = false;
  float tickSeconds = 0.0f;
  float switchSeconds = 0.0f;
  float optionDelay = 0.0f;
  // The scripts' status groups (QorvGameStatus.Set and Reset): group -> names.
  std::map<std::string, std::set<std::string>, std::less<>> statusGroups;

 private:
  void RunStep(int step);
  void HoldPauseBlock();
  void ReleasePauseBlock();
  void CallGameState(std::string_view name);
  void SetStartRoomDoorAjar();
  bool StageManagerBusy() const;
  bool StillGameOver() const;

  Game* game_;
};

}  // namespace hv::game
