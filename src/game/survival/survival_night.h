// A survival night.
// Least form until survival mode lands: no night ever runs; the object carries
// the interface the street walk uses, with fields a test may set.
#pragma once

#include <utility>
#include <cstdint>

namespace hv::game {

class SurvivalNight {
 public:
  void Start(std::int32_t /*best*/, std::int32_t difficulty, std::uint8_t mode) {
    ++starts;
    startedDifficulty = difficulty;
    startedMode = mode;
  }
  void Stop() { active = false; }
  // The night's result since the last call; 0 afterwards.
  std::int32_t TakeResult() { return std::exchange(result, 0); }
  // The flashlight input during a night; the stand-in never holds the light.
  template <typename Toggle>
  void PressFlashlight(Toggle&& toggle) {
    toggle();
  }
  // The house door's opening the night wants: 0.48 while its conditions hold.
  float HouseDoorOpening() const { return houseDoorOpen ? 0.48f : 0.0f; }

  bool active = false;
  bool fallen = false;
  bool wakingUp = false;
  bool backdropHidden = false;
  bool houseDoorOpen = false;
  std::int32_t result = 0;
  int starts = 0;
  std::int32_t startedDifficulty = 0;
  std::uint8_t startedMode = 0;
};

}  // namespace hv::game
