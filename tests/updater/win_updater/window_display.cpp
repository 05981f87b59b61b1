/*
 * Starts a virtual X server and SDL's video on it once per process; a failed step leaves `up`
 * false with its reason in `why`, and later calls return that same result without another try.
 */
#include "window_display.h"

#include <stdlib.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/sdl.h"
#include "support/vulkan/xvfb.h"

namespace hv::setup::win_updater {

const WindowDisplay& SharedWindowDisplay() {
  struct Shared {
    test::XvfbDisplay server;  // ended with the process
    WindowDisplay display;
    Shared() {
      if (!server.Start(&display.why)) return;
      display.name = server.Name();
      // Has to be set before Init, which chooses the video driver.
      setenv("SDL_VIDEODRIVER", "x11", 1);
#ifdef __SANITIZE_ADDRESS__
      __lsan_disable();
#endif
      display.up = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
      __lsan_enable();
#endif
      if (!display.up) display.why = sdl::GetError();
    }
  };
  static Shared shared;
  return shared.display;
}

}  // namespace hv::setup::win_updater
