// The extras' parts the game owns: the speedrun timer and the Game+ arm.
// Least form until the extras land: the timer only adds game time; the arm draws nothing.
#pragma once

namespace hv::game {

class SpeedrunTimer {
 public:
  void AddGameTime(float tickLength, bool paused) {
    if (running && gameTimeMode && !paused) gameTime += tickLength;
  }
  bool running = false;
  bool gameTimeMode = true;
  double gameTime = 0.0;
};

class GamePlusArm {
 public:
  bool prepared = false;
};

}  // namespace hv::game
