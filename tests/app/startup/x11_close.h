// Closing a window on an X display the way a window manager's close button
// does, for tests of the program's window. Kept apart from the tests because
// Xlib's macros clash with GoogleTest's names.
#pragma once

#include <string>

namespace hv::test {

// Sends WM_DELETE_WINDOW to the window titled `title` on `display`; false
// when the display cannot be opened or no such window exists.
bool CloseX11Window(const std::string& display, const char* title);

}  // namespace hv::test
