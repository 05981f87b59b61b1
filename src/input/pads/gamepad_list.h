// The gamepads as SDL sees them at start: the set-up that leaves only the
// virtual pads of scripted input, and the list that --list-pads logs.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace hv {

// Leaves only the virtual gamepads of scripted input: every joystick back end
// of SDL is switched off and background events stay on. Call before SDL
// starts its subsystems.
void UseVirtualPadsOnly();

// What the list asks of SDL; the program's form is SdlPadSource().
struct PadSource {
  std::function<void(int milliseconds)> pumpEventsFor;  // so that SDL finds the pads
  std::function<std::string()> version;                 // "2.26.5"
  std::function<int()> count;                           // joysticks SDL sees
  std::function<std::string(int index)> name;
  std::function<bool(int index)> open;  // false: it could not be opened
  std::function<std::optional<std::string>(int index)> mapping;  // the gamepad mapping, if any
  std::function<void()> closeAll;  // closes what `open` opened; may be empty
};

// SDL's joysticks and gamepad mappings.
PadSource SdlPadSource();

// Pumps SDL's events for `milliseconds`, then logs "pads: SDL <version> sees
// <n> joysticks", one "pads: <name>" line per joystick (" (open failed)" when
// it could not be opened) and "pads: mapping <mapping>" for one with a
// mapping.
void ListGamepads(int milliseconds, const PadSource& source);
void ListGamepads(int milliseconds);

}  // namespace hv
