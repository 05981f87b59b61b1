#include "input/pads/gamepad_list.h"

#include <SDL.h>

#include <memory>
#include <vector>

#include "app/core/log.h"
#include "platform/sdl.h"

namespace hv {

void UseVirtualPadsOnly() {
  for (const char* hint : {"SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_RAWINPUT", "SDL_JOYSTICK_DIRECTINPUT",
                           "SDL_XINPUT_ENABLED", "SDL_JOYSTICK_WGI", "SDL_JOYSTICK_GAMEINPUT"}) {
    sdl::SetHint(hint, "0");
  }
  sdl::SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
}

PadSource SdlPadSource() {
  // Opened joysticks stay open until the list is written, so a pad that
  // opened once is not reported twice.
  auto opened = std::make_shared<std::vector<SDL_Joystick*>>();
  PadSource s;
  s.pumpEventsFor = [](int milliseconds) {
    const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(milliseconds > 0 ? milliseconds : 0);
    do {
      SDL_PumpEvents();
      SDL_Delay(10);
    } while (SDL_GetTicks64() < end);
  };
  s.version = [] {
    SDL_version v;
    SDL_GetVersion(&v);
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  };
  s.count = [] { return SDL_NumJoysticks(); };
  s.name = [](int index) {
    const char* n = SDL_JoystickNameForIndex(index);
    return std::string(n != nullptr ? n : "(no name)");
  };
  s.open = [opened](int index) {
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (j == nullptr) return false;
    opened->push_back(j);
    return true;
  };
  s.mapping = [](int index) -> std::optional<std::string> {
    char* m = SDL_GameControllerMappingForDeviceIndex(index);
    if (m == nullptr) return std::nullopt;
    std::string text(m);
    SDL_free(m);
    return text;
  };
  s.closeAll = [opened] {
    for (SDL_Joystick* j : *opened) SDL_JoystickClose(j);
    opened->clear();
  };
  return s;
}

void ListGamepads(int milliseconds, const PadSource& source) {
  source.pumpEventsFor(milliseconds);
  const int n = source.count();
  LogInfo("pads: SDL {} sees {} joysticks", source.version(), n < 0 ? 0 : n);
  for (int i = 0; i < n; ++i) {
    const bool opened = source.open(i);
    LogInfo("pads: {}{}", source.name(i), opened ? "" : " (open failed)");
    if (const auto m = source.mapping(i)) LogInfo("pads: mapping {}", *m);
  }
  if (source.closeAll) source.closeAll();
}

void ListGamepads(int milliseconds) { ListGamepads(milliseconds, SdlPadSource()); }

}  // namespace hv
