// A player at an X display, for tests of the message boxes and the setup
// wizard: waits for a window with a given title to appear, presses keys in
// it, and types into another program's SDL window. Kept apart from the tests
// because Xlib's macros clash with GoogleTest's names.
//
// Typing: the window is given the input focus, as a window manager would,
// which Xvfb has none of. The keys are sent as fast as a program can: the
// program must take every one of them however they fall between its frames.
// The player learns that the program has read its events from its answers
// to the window manager's ping, which SDL gives while it reads its events.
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

  // Gives the window found by WaitForWindow the input focus and waits, at
  // most `limitMs`, for it to show its first picture; true when it did.
  bool FocusWindow(int limitMs);
  // Waits for one answer of the window to a ping (the program has read its
  // events once more); false when the window is gone or does not answer.
  bool Tick();
  // Presses and releases the key named like an X keysym ("Tab", "Return")
  // as a typist does, then waits for the program to have read it.
  bool TypeKey(const char* keysym);
  // Types `text` (printable ASCII), key by key, Shift where the key needs it.
  bool Type(const std::string& text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hv::test
