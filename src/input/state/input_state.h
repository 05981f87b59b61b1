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
  // What the player's walk and look read besides the sticks (leftStick moves,
  // rightStick looks, `look` is the extra look pair added to the exported look).
  float mouseTurn[2] = {0.0f, 0.0f};  // yaw and pitch change this frame, radians
  std::uint32_t heldButtons = 0;      // 0x1 zoom; 0x80, 0x100, 0x200, 0x400 look keys
  std::uint8_t padActive = 0;         // game-pad input arrived this frame
  std::uint8_t padMove = 0;           // the move stick comes from a game pad
  std::uint8_t headPosePresent = 0;
  float headYaw = 0.0f;
  float headPitch = 0.0f;
  float lookSensitivity = 1.0f;
  float gyroTurn[2] = {0.0f, 0.0f};  // yaw and pitch change, radians

  // The record the game uses while it ignores input.
  static InputState Neutral() {
    InputState s;
    s.stickScale = 1.0f;
    return s;
  }
};

}  // namespace hv
