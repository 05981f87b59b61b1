// The session core's own parts the game owns: floor progress, the step
// controller, messages, the screen fade and the street house.
// Least form until the session core's second half lands: state a test sets, calls counted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/log.h"

namespace hv::game {

class Game;
class Stage;
class PadLocks;

class FloorProgress {
 public:
  explicit FloorProgress(Game* game) : game_(game) {}

  const std::string& CurrentFloorName() const {
    static const std::string kNone;
    return currentIndex < floors.size() ? floors[currentIndex] : kNone;
  }
  bool IsCurrentFloor(std::string_view name) const { return CurrentFloorName() == name; }
  void SetFloorLevel(std::string_view name) {
    for (std::size_t i = 0; i < floors.size(); ++i) {
      if (floors[i] != name) continue;
      currentIndex = i;
      LogInfo("floor: SetFloorLevel {} -> index {}", name, i);
      return;
    }
  }

  std::vector<std::string> floors = {"f000", "f005", "f010", "f020", "f030", "f040", "f050", "f060", "f070",
                                     "f080", "f090", "f100", "f110", "f120", "f160", "ending"};
  std::size_t currentIndex = 0;
  std::int32_t loopCount = 0;
  std::uint32_t seed = 0;

 private:
  Game* game_;
};

class GameStepController {
 public:
  explicit GameStepController(Game* game) : game_(game) {}

  void Tick(float) { ++ticks; }
  void ChangeGameStep(std::string_view name) { requested.emplace_back(name); }
  // The restart flags set and the controller's pad locks removed.
  void Rearm(PadLocks& locks);

  int currentStep = -1;
  bool firstStart = false;
  bool restartFlags[2] = {false, false};
  std::vector<std::string> requested;
  std::uint64_t ticks = 0;

 private:
  Game* game_;
};

class MessageSystem {
 public:
  explicit MessageSystem(Game* game) : game_(game) {}
  void Flush() { ++flushes; }
  void RegisterStage(Stage&) {}
  void ForgetStage(Stage&) {}
  std::uint64_t flushes = 0;

 private:
  Game* game_;
};

struct ScreenFade {
  void Update(float) { ++updates; }

  float alpha = 0.0f;
  bool fullScreenBlur = false;
  float blurAmount = 0.0f;
  float noise[2] = {0.0f, 0.0f};
  std::uint64_t updates = 0;
};

class StreetHouse {};

}  // namespace hv::game

#include "game/stages/pad_locks.h"

namespace hv::game {

inline void GameStepController::Rearm(PadLocks& locks) {
  restartFlags[0] = restartFlags[1] = true;
  for (char table : {'A', 'B', 'C'}) locks.Clear(table, "GameController");
}

}  // namespace hv::game
