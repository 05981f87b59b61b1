// SDL virtual gamepads (SDL2 virtual joysticks of the gamepad type) with the
// USB ids and name of a real model, for tests and benchmarks of the input
// side. SDL's gamepad subsystem must be up.
#pragma once

#include <cstdint>

namespace hv::test {

// The rumble callback of SDL's virtual joystick: (userdata, low, high).
using VirtualRumble = int (*)(void* userdata, std::uint16_t low, std::uint16_t high);

// Attaches one; SDL's device index, or -1 (SDL_GetError says why).
int AttachVirtualGamepad(std::uint16_t vendor, std::uint16_t product, const char* name,
                         VirtualRumble rumble = nullptr, void* userdata = nullptr);

}  // namespace hv::test
