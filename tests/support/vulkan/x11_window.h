// A window on an X display, found by its title, for tests of the program's
// window: its pixels read back from the X server, and closing it the way a
// window manager's close button does. Kept apart from the tests because
// Xlib's macros clash with GoogleTest's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

// The window titled `title` on `display` as the X server holds it after all
// requests were handled: `width` x `height` pixels, each R, G, B in that
// order (8 bits each, rows top to bottom). False when the display cannot be
// opened, no such window exists or the image cannot be read.
bool ReadX11Window(const std::string& display, const char* title, std::uint32_t& width, std::uint32_t& height,
                   std::vector<std::uint8_t>& rgb);

// Sends WM_DELETE_WINDOW to the window titled `title` on `display`; false
// when the display cannot be opened or no such window exists.
bool CloseX11Window(const std::string& display, const char* title);

}  // namespace hv::test
