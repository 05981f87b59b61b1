#include "x11_player.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>

namespace hv::test {
namespace {

XErrorHandler previousHandler = nullptr;

// A window may be gone by the time its MapNotify is read (the program under
// test made and dropped it): asking for its title then fails with BadWindow,
// which the default handler would end the test process for. Other errors go
// on to the handler that was in place.
int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

struct X11Player::State {
  Display* display = nullptr;
  Window window = 0;
};

X11Player::X11Player(const std::string& display) : state_(std::make_unique<State>()) {
  state_->display = XOpenDisplay(display.c_str());
  if (state_->display == nullptr) return;
  if (XErrorHandler was = XSetErrorHandler(IgnoreVanishedWindows); was != IgnoreVanishedWindows) previousHandler = was;
  XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureNotifyMask);
  XSync(state_->display, False);
}

X11Player::~X11Player() {
  if (state_->display != nullptr) XCloseDisplay(state_->display);
}

bool X11Player::Connected() const { return state_->display != nullptr; }

bool X11Player::WaitForWindow(const std::string& title, int limitMs) {
  Display* display = state_->display;
  if (display == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      // The title is set before the window is mapped. Its encoding (STRING,
      // COMPOUND_TEXT or UTF8_STRING) depends on the box's locale; a plain
      // ASCII title has the same bytes in each.
      XTextProperty name{};
      if (XGetWMName(display, event.xmap.window, &name) != 0 && name.value != nullptr) {
        const bool match = name.format == 8 && title == std::string(reinterpret_cast<const char*>(name.value), name.nitems);
        XFree(name.value);
        if (match) {
          state_->window = event.xmap.window;
          return true;
        }
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

bool X11Player::WindowSize(int& width, int& height) {
  if (state_->display == nullptr || state_->window == 0) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(state_->display, state_->window, &attributes) == 0) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

bool X11Player::PressKey(const char* keysym) {
  Display* display = state_->display;
  if (display == nullptr || state_->window == 0) return false;
  const KeySym sym = XStringToKeysym(keysym);
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (sym == NoSymbol || code == 0) return false;
  XEvent event{};
  event.xkey.display = display;
  event.xkey.window = state_->window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.subwindow = None;
  event.xkey.time = CurrentTime;
  event.xkey.same_screen = True;
  event.xkey.keycode = code;
  event.xkey.type = KeyPress;
  bool sent = XSendEvent(display, state_->window, False, KeyPressMask, &event) != 0;
  event.xkey.type = KeyRelease;
  sent = XSendEvent(display, state_->window, False, KeyReleaseMask, &event) != 0 && sent;
  XFlush(display);
  return sent;
}

}  // namespace hv::test
