// The device input of one game tick as the game UI's menus read it: one
// InputState becomes one UiInput. The game UI calls MakeMenuInput once per
// tick, keeps the input's `held` word and the record's directionHold for the
// next call, and merges the records of a frame.
//
// What is read of the input state:
//   raw_pressed  console bits pressed this tick: the d-pad flags, the face and
//                shoulder buttons of the flags and the armory shortcuts
//   raw          console bits held: the d-pad's held directions (0x1000-0x8000)
//   held         game bits: the zoom bit (0x1) for the zoom and unzoom edges
//   move         the walk stick (y forward = up) for the stick directions
//   look         the second stick (y down there; up in the record)
//   extra_pressed   the music player's buttons, copied to `music`
//   extra2_pressed  the menu shortcut keys and pad edges of the flags and
//                   the armory shortcuts
//   pause_pressed, confirm_pressed, back_pressed, h_pressed: flag bytes
//   left_click, left_button, right_click: the click bytes
//   wheel
// The flag-by-flag table is in menu_input.cpp.
//
// Stick directions have hysteresis: a direction turns on beyond 0.5 and,
// once on in the previous tick's directions, stays on beyond 0.35. Up is
// decided before down and right before left.
//
// Pure function; any thread.
#pragma once

#include <cstdint>

#include "game/ui/ui_input.h"
#include "input/state/input_state.h"

namespace hv::game {

// Fills `out` (every field; directionTap and the pointer stay zero, other
// producers fill them) from one tick's input. `previousGameButtons` is the
// `held` word of the previous tick's input, `previousDirections` the
// directionHold of the previous tick's record.
void MakeMenuInput(UiInput& out, const InputState& input, std::uint32_t previousGameButtons,
                   std::uint32_t previousDirections);

}  // namespace hv::game
