// A player typing at an X display into another program's SDL window, for
// the wizard's test that starts the real setup program. Kept apart from the
// tests because Xlib's macros clash with GoogleTest's names.
//
// The window is given the input focus, as a window manager would, which
// Xvfb has none of. The keys are sent as fast as a program can: the wizard
// must take every one of them, and type after a Tab into the field the Tab
// moved to, however they fall between its frames. The
// typist learns that the program has read its events from its answers to
// the window manager's ping, which SDL gives while it reads its events.
#pragma once

#include <memory>
#include <string>

namespace hv::test {

class X11Typist {
 public:
  explicit X11Typist(const std::string& display);
  ~X11Typist();
  X11Typist(const X11Typist&) = delete;
  X11Typist& operator=(const X11Typist&) = delete;

  bool Connected() const;
  // Waits, at most `limitMs`, for a window titled `title` (ASCII) to be
  // mapped, gives it the input focus and waits for it to show its first
  // picture; true when it did.
  bool FocusWindow(const std::string& title, int limitMs);
  // Waits for one answer of the window to a ping (the program has read its
  // events once more); false when the window is gone or does not answer.
  bool Tick();
  // Presses and releases the key named like an X keysym ("Tab", "Return").
  bool PressKey(const char* keysym);
  // Types `text` (printable ASCII), key by key, Shift where the key needs it.
  bool Type(const std::string& text);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hv::test
