// Trap boxes and their evaluation.
// Least form until the scripts subsystem lands: no boxes; runs are counted.
#pragma once

#include <cstdint>

namespace hv::game {

class Game;
class Stage;

class TrapSystem {
 public:
  explicit TrapSystem(Game* game) : game_(game) {}

  void Update(float seconds) {
    ++runs;
    lastSeconds = seconds;
  }
  void ForgetStage(Stage&) {}
  void LogStageBoxes(Stage&) {}

  bool logFlag = false;
  bool playerHold = false;
  std::uint64_t runs = 0;
  float lastSeconds = 0.0f;

 private:
  Game* game_;
};

}  // namespace hv::game
