/*
 * Merges input samples into one record, wipes its one-shot fields and translates pad bits to game
 * bits. Accumulate gathers presses until a tick has read them, and ClearPresses must follow that
 * tick or they would be seen again.
 */
#include "input/state/input_state.h"

namespace hv {

void InputState::Accumulate(const InputState& from) {
  pressed |= from.pressed;
  raw_pressed |= from.raw_pressed;
  extra_pressed |= from.extra_pressed;
  extra2_pressed |= from.extra2_pressed;
  p_pressed |= from.p_pressed;
  capture_pose |= from.capture_pose;
  survival_pressed |= from.survival_pressed;
  // These three lines need the press words merged above. Held state is replaced by the newest
  // sample plus the gathered presses; the mask 0x7FF leaves out kXPressed, which has no held form.
  survival = (survival_pressed & survival_button::kFire) | from.survival;
  held = (pressed & 0x7FFu) | from.held;
  raw = raw_pressed | from.raw;
}

void InputState::ClearPresses() {
  // Motion goes too, or a second tick would turn the view again.
  mouse = {};
  gyro_look = {};
  pressed = 0;
  raw_pressed = 0;
  device_used = 0;
  confirm_pressed = 0;
  back_pressed = 0;
  pause_pressed = 0;
  h_pressed = 0;
  auto_pressed = 0;
  skip_pressed = 0;
  right_click = 0;
  left_click = 0;
  wheel = 0.0f;
  survival_pressed = 0;
  extra_pressed = 0;
  extra2_pressed = 0;
  p_pressed = 0;
}

std::uint32_t RawToGameButtons(std::uint32_t raw) {
  struct Pair {
    std::uint32_t raw, game;
  };
  static constexpr Pair kMap[] = {
      {raw_button::kR3, game_button::kZoom},         {raw_button::kL1, game_button::kL1},
      {raw_button::kR1, game_button::kR1},           {raw_button::kTriangle, game_button::kTriangle},
      {raw_button::kL3, game_button::kL3},           {raw_button::kCross, game_button::kAction},
      {raw_button::kSelect, game_button::kSelect},   {raw_button::kUp, game_button::kLookUp},
      {raw_button::kDown, game_button::kLookDown},   {raw_button::kLeft, game_button::kLookLeft},
      {raw_button::kRight, game_button::kLookRight},
  };
  std::uint32_t game = 0;
  for (const Pair& p : kMap) {
    // Bits without a pair drop out: r3 with square, 0x801, gives 0x1.
    if (raw & p.raw) game |= p.game;
  }
  return game;
}

}  // namespace hv
