/*
 * Bridges the pad list to SDL: SdlPadSource fills a table of calls, and ListPads works only
 * through that table, so another source can stand in for SDL. ListPads first pumps events so that
 * pads can show up, then reads and logs one joystick after the other.
 */
#include "input/pads/gamepad_list.h"

#include <fmt/format.h>

#include "core/log.h"
#include "input/pads/gamepad_manager.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"

namespace hv {

void DisableRealJoysticks() {
  for (const char* hint : sdl::kRealJoystickHints) sdl::SetHint(hint, "0");
  sdl::SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  sdl::HideRealJoysticks();
}

PadSource SdlPadSource() {
  PadSource s;
  s.pumpEventsFor = [](int milliseconds) {
    // A negative time counts as 0, and the loop body still runs once, so there is at least one
    // pump and one 20 ms pause.
    const std::uint64_t end = sdl::TicksNs() + static_cast<std::uint64_t>(milliseconds > 0 ? milliseconds : 0) * 1000000u;
    do {
      sdl::PumpCloseRequests();
      sdl::Delay(20);
    } while (sdl::TicksNs() < end);
  };
  s.version = [] { return sdl::GetVersionText(); };
  s.joysticks = [] { return sdl::GetJoysticks(); };
  s.isGamepad = [](sdl::JoystickId id) { return sdl::IsGamepad(id); };
  s.readGamepad = [](sdl::JoystickId id) -> std::optional<sdl::PadProperties> {
    sdl::Gamepad* pad = sdl::OpenGamepad(id);
    if (pad == nullptr) return std::nullopt;
    sdl::PadProperties p = sdl::GetGamepadProperties(pad);
    // The properties are already held by value, so the pad can be closed before they are returned.
    sdl::CloseGamepad(pad);
    return p;
  };
  s.readJoystick = [](sdl::JoystickId id) { return sdl::GetJoystickPropertiesForId(id); };
  return s;
}

void ListPads(int milliseconds, const PadSource& source) {
  source.pumpEventsFor(milliseconds);
  const std::vector<sdl::JoystickId> ids = source.joysticks();
  LogInfo("pads: SDL {} sees {} joysticks", source.version(), ids.size());
  for (sdl::JoystickId id : ids) {
    const bool gamepad = source.isGamepad(id);
    // Empty in two cases: no gamepad mapping, or a gamepad that did not open. The branch below
    // tells them apart by `gamepad`.
    std::optional<sdl::PadProperties> props = gamepad ? source.readGamepad(id) : std::nullopt;
    std::string line;
    if (props) {
      line = DescribePad(id, *props);
    } else {
      // Fills `props` on this path too, which the lines after the branch rely on when they read
      // the mapping.
      props = source.readJoystick(id);
      line = gamepad ? DescribePad(id, *props) + " (open failed)"
                     : fmt::format("{} '{}' joystick without a gamepad mapping, VID {:04X} PID {:04X}, path {}", id,
                                   props->name, props->vendor, props->product, props->path);
    }
    LogInfo("pads: {}", line);
    if (!props->mapping.empty()) LogInfo("pads: mapping {}", props->mapping);
  }
}

void ListPads(int milliseconds) { ListPads(milliseconds, SdlPadSource()); }

}  // namespace hv
