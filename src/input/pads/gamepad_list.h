// The gamepads as SDL sees them at start: the set-up that leaves only the
// virtual pads of scripted input, and the list that --list-pads logs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdl_gamepad.h"

namespace hv {

// Leaves only the virtual gamepads of scripted input: every joystick back end
// of SDL is switched off, background events stay on, and the joysticks SDL
// still finds (SDL2 keeps its Linux evdev pads) are hidden. Call before SDL
// starts its subsystems.
void DisableRealJoysticks();

// What the list asks of SDL; the program's form is SdlPadSource().
struct PadSource {
  std::function<void(int milliseconds)> pumpEventsFor;  // so that SDL finds the pads
  std::function<std::string()> version;                 // "2.26.5"
  std::function<std::vector<sdl::JoystickId>()> joysticks;
  std::function<bool(sdl::JoystickId)> isGamepad;
  // Opens the gamepad, reads it and closes it again; empty when it could not
  // be opened.
  std::function<std::optional<sdl::PadProperties>(sdl::JoystickId)> readGamepad;
  // What SDL tells of a joystick without opening it.
  std::function<sdl::PadProperties(sdl::JoystickId)> readJoystick;
};

// SDL's joysticks and gamepad mappings.
PadSource SdlPadSource();

// Pumps SDL's events for `milliseconds`, then logs "pads: SDL <version> sees
// <n> joysticks" and per joystick "pads: <description>" (DescribePad for a
// gamepad; " (open failed)" when it could not be opened) and "pads: mapping
// <mapping>" for one with a mapping.
void ListPads(int milliseconds, const PadSource& source);
void ListPads(int milliseconds);

}  // namespace hv
