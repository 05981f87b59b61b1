// A player at an X display, for tests of the message boxes: waits for a
// window with a given title to appear and presses keys in it. Kept apart
// from the tests because Xlib's macros clash with GoogleTest's names.
#pragma once

#include <memory>
#include <string>

namespace hv::test {

class X11Player {
 public:
  // Connects to the display and from now on notes every top-level window
  // that is mapped there; Connected() says whether that worked.
  explicit X11Player(const std::string& display);
  ~X11Player();
  X11Player(const X11Player&) = delete;
  X11Player& operator=(const X11Player&) = delete;

  bool Connected() const;
  // Waits, at most `limitMs`, for a window titled `title` (ASCII) to be mapped after
  // this object was made; true when it was.
  bool WaitForWindow(const std::string& title, int limitMs);
  // The size of the window found by WaitForWindow; false without one.
  bool WindowSize(int& width, int& height);
  // Presses and releases the key named like an X keysym ("Return",
  // "Escape") in that window.
  bool PressKey(const char* keysym);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hv::test
