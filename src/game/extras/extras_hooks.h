// The extras' parts the game owns: the speedrun timer and the Game+ arm.
// Least form until the extras land: the timer adds game time and keeps the
// run's start, splits and finish as records; the arm draws nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hv::game {

class SpeedrunTimer {
 public:
  void AddGameTime(float tickLength, bool paused) {
    if (running && gameTimeMode && !paused) gameTime += tickLength;
  }
  void StartRun(std::string_view floor, bool fromStart) {
    running = true;
    startFloor = floor;
    startedFromStart = fromStart;
  }
  void Split(std::string_view floor, int loop) { splits.push_back(std::string(floor) + " " + std::to_string(loop)); }
  // Stops a running run and forgets its splits; true when one ran.
  bool AbandonRun() {
    if (!running) return false;
    running = false;
    splits.clear();
    return true;
  }
  void Finish(std::string_view floor, int loop) {
    if (!running) return;
    running = false;
    finish = std::string(floor) + " " + std::to_string(loop);
  }

  bool enabled = false;  // the speedrun timer setting
  std::string startFloor;
  bool startedFromStart = false;
  std::vector<std::string> splits;
  std::string finish;
  bool running = false;
  bool gameTimeMode = true;
  double gameTime = 0.0;
};

class GamePlusArm {
 public:
  bool prepared = false;
};

}  // namespace hv::game
