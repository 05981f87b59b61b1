/*
 * Searches the window tree depth-first from the default root for an exact title, then asks that
 * window's client to close it, over a connection opened for this call alone.
 */
#include "x11_close.h"

#include <X11/Xlib.h>

#include <cstring>

namespace hv::test {
namespace {

// The window titled `title` at or below `parent`, or 0.
Window FindWindow(Display* display, Window parent, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
    // The result is kept so that Xlib's copy of the name is freed on both outcomes.
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return parent;
  }
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = FindWindow(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

bool CloseX11Window(const std::string& displayName, const char* title) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  if (window != 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the payload is read from the longs in data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the server delivers this to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  // True means a match was found, not that the window has closed yet.
  return window != 0;
}

}  // namespace hv::test
