// A window on an X display, found by its title, for tests of the program's
// window: its pixels read back from the X server, and closing it the way a
// window manager's close button does, and keys sent to it. Kept apart from the tests because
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

// Gives the window titled `title` the input focus, as a window manager
// would on a click (nothing else does without one); false when the display
// or window cannot be found.
bool FocusX11Window(const std::string& display, const char* title);

// Sends a key press or release of the key with X key symbol name `key`
// ("w", "Shift_L") to the window titled `title`, as the X server would
// deliver one; false when the display or window cannot be found or the key
// has no code.
bool SendX11Key(const std::string& display, const char* title, const char* key, bool press);

// Sends a press or release of mouse button `button` (1 left, 3 right) at
// (x, y) in the window titled `title`, or with `button` 0 a pointer motion
// to (x, y) with the right button held; false when the display or window
// cannot be found.
bool SendX11Pointer(const std::string& display, const char* title, int button, bool press, int x, int y);

// Moves the server's real pointer to (x, y) in the window titled `title`, so
// that what SDL reads of the pointer agrees with the events sent after;
// false when the display or window cannot be found.
bool WarpX11Pointer(const std::string& display, const char* title, int x, int y);

}  // namespace hv::test
