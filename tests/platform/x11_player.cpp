#include "x11_player.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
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

// How long one answer of the program to a ping may take (an SDL program's
// loop wakes at least ten times a second; an install thread and the
// sanitizers slow it).
constexpr int kAnswerLimitMs = 20000;

}  // namespace

struct X11Player::State {
  Display* display = nullptr;
  Window window = 0;
  Atom protocols = None;
  Atom ping = None;
  unsigned long pings = 0;
  Time time = 0;  // of the last key event Key sent

  // Pings the window and waits for its answer, which SDL sends while it
  // reads its events: every event sent before has then been read.
  bool Ping() {
    if (window == 0) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = static_cast<long>(++pings);
    event.xclient.data.l[2] = static_cast<long>(window);
    if (XSendEvent(display, window, False, NoEventMask, &event) == 0) return false;
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    for (;;) {
      while (XPending(display) > 0) {
        XEvent answer;
        XNextEvent(display, &answer);
        if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
            static_cast<Atom>(answer.xclient.data.l[0]) == ping &&
            static_cast<unsigned long>(answer.xclient.data.l[1]) == pings) {
          return true;
        }
        // The window is gone: there will be no answer.
        if ((answer.type == UnmapNotify && answer.xunmap.window == window) ||
            (answer.type == DestroyNotify && answer.xdestroywindow.window == window)) {
          window = 0;
          return false;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  // Enough answers that the program has read its events more than once
  // (it reads all that wait before each frame, and the answers make none).
  bool Settle() {
    for (int i = 0; i < 3; ++i) {
      if (!Ping()) return false;
    }
    return true;
  }

  // Whether the window shows a picture: some pixel differs from the first.
  // An unmapped or vanished window shows none.
  bool Drawn() {
    XWindowAttributes attributes{};
    if (window == 0 || XGetWindowAttributes(display, window, &attributes) == 0) return false;
    if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool differs = false;
    for (int y = 0; y < attributes.height && !differs; ++y) {
      for (int x = 0; x < attributes.width && !differs; ++x) differs = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return differs;
  }

  bool Key(KeyCode code, unsigned int modifiers, bool press) {
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    // Times 10 ms apart: SDL takes a release followed within 2 ms by a
    // press of the same key for the keyboard's auto-repeat.
    time += 10;
    event.xkey.time = time;
    event.xkey.same_screen = True;
    event.xkey.state = modifiers;
    event.xkey.keycode = code;
    return XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event) != 0;
  }

  bool Stroke(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    if (code == 0) return false;
    // The key's second level (Shift) when its first is another symbol.
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted && (shift == 0 || !Key(shift, 0, true))) return false;
    const unsigned int modifiers = shifted ? ShiftMask : 0;
    bool ok = Key(code, modifiers, true) && Key(code, modifiers, false);
    if (shifted) ok = Key(shift, ShiftMask, false) && ok;
    return ok;
  }
};

X11Player::X11Player(const std::string& display) : state_(std::make_unique<State>()) {
  state_->display = XOpenDisplay(display.c_str());
  if (state_->display == nullptr) return;
  if (XErrorHandler was = XSetErrorHandler(IgnoreVanishedWindows); was != IgnoreVanishedWindows) previousHandler = was;
  state_->protocols = XInternAtom(state_->display, "WM_PROTOCOLS", False);
  state_->ping = XInternAtom(state_->display, "_NET_WM_PING", False);
  // Map notices of new windows, and the answers to pings, which SDL sends to
  // the root window as to a window manager.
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

bool X11Player::FocusWindow(int limitMs) {
  Display* display = state_->display;
  if (display == nullptr || state_->window == 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  XSetInputFocus(display, state_->window, RevertToParent, CurrentTime);
  if (!state_->Settle()) return false;
  // A player types once the window shows its page: keys sent before the
  // program's first frame would reach a UI that does not exist yet.
  while (!state_->Drawn()) {
    if (std::chrono::steady_clock::now() >= deadline || !state_->Ping()) return false;
  }
  return state_->Settle();
}

bool X11Player::Tick() { return state_->display != nullptr && state_->Ping(); }

bool X11Player::TypeKey(const char* keysym) {
  if (state_->display == nullptr || state_->window == 0) return false;
  const KeySym sym = XStringToKeysym(keysym);
  return sym != NoSymbol && state_->Stroke(sym) && state_->Ping();
}

bool X11Player::Type(const std::string& text) {
  if (state_->display == nullptr || state_->window == 0) return false;
  for (const char c : text) {
    // Printable ASCII keysyms are the characters' codes.
    if (c < 0x20 || c > 0x7E || !state_->Stroke(static_cast<KeySym>(c))) return false;
  }
  return state_->Ping();
}

}  // namespace hv::test
