/*
 * Describes a controller with SDL's full set of standard axes and buttons and attaches it as a
 * virtual device.
 */
#include "support/input/virtual_gamepad.h"

#include <SDL.h>

namespace hv::test {

int AttachVirtualGamepad(std::uint16_t vendor, std::uint16_t product, const char* name, VirtualRumble rumble,
                         void* userdata) {
  SDL_VirtualJoystickDesc desc;
  // Callbacks not set below stay null, which SDL takes as not provided.
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.vendor_id = vendor;
  desc.product_id = product;
  desc.name = name;
  desc.userdata = userdata;
  desc.Rumble = rumble;
  return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace hv::test
