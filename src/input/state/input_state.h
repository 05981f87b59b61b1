// One tick's input record, copied whole into the game each tick.
// Least form until the input subsystem lands: only the fields the game session reads.
#pragma once

#include <cstdint>

namespace hv {

struct InputState {
  float leftStick[2] = {0.0f, 0.0f};
  float rightStick[2] = {0.0f, 0.0f};
  float look[2] = {0.0f, 0.0f};  // look movement; the input script's "look" adds to it
  float stickScale = 0.0f;       // 1.0 in the neutral record
  std::uint8_t buttons = 0;      // bit 3: sprint
  std::uint8_t fastWalk = 0;

  // The record the game uses while it ignores input.
  static InputState Neutral() {
    InputState s;
    s.stickScale = 1.0f;
    return s;
  }
};

}  // namespace hv
