/*
 * Acts on another program's window through an X connection of its own, finding the window by title
 * in the tree below the root. Each public function takes the same path: open the named display,
 * search with FindWindow, do its one job, close the display. No connection or window id is kept
 * between calls, so the title is looked up afresh each time. Keys, buttons, motions and the close
 * message are synthetic events, while focus and pointer warps are real requests to the server.
 */
#include "support/vulkan/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace hv::test {
namespace {

// The window titled `title` at or below `parent`, or 0.
Window FindWindow(Display* display, Window parent, const char* title) {
  // Depth first, the window itself before its children, so the first match ends the search; when
  // two windows share a title, the one met first wins. Xlib allocates the name, so it is freed
  // before either way out.
  char* name = nullptr;
  if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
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

// The 8 bits of a channel from its mask.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // With a mask of zero the loop below would find no set bit to stop at.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // Scales the field to 0..255: mask 0xF800 gives shift 11 and max 31, so a field of 31 becomes
  // 255 and one of 16 becomes 131.
  const unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

bool ReadX11Window(const std::string& displayName, const char* title, std::uint32_t& width, std::uint32_t& height,
                   std::vector<std::uint8_t>& rgb) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  XSync(display, False);
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  XWindowAttributes attributes{};
  XImage* image = nullptr;
  if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0) {
    // XGetImage requires a mapped window that lies on the screen; AllPlanes with ZPixmap gives
    // whole pixel values for XGetPixel.
    image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }
  if (image != nullptr) {
    // The outputs are written only from here on, so they keep the caller's values on failure.
    width = static_cast<std::uint32_t>(image->width);
    height = static_cast<std::uint32_t>(image->height);
    rgb.resize(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        std::uint8_t* out = &rgb[(std::size_t{y} * width + x) * 3];
        out[0] = Channel(pixel, image->red_mask);
        out[1] = Channel(pixel, image->green_mask);
        out[2] = Channel(pixel, image->blue_mask);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return image != nullptr;
}

bool CloseX11Window(const std::string& displayName, const char* title) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  if (window != 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the message to the client that created the window, whatever events
    // it has selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}

bool FocusX11Window(const std::string& displayName, const char* title) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  if (window != 0) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}

bool SendX11Key(const std::string& displayName, const char* title, const char* key, bool press) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  const KeySym symbol = XStringToKeysym(key);
  const KeyCode code = symbol != NoSymbol ? XKeysymToKeycode(display, symbol) : 0;
  if (window != 0 && code != 0) {
    // The event starts zeroed, so its modifier state is 0: a "w" sent after "Shift_L" does not
    // itself carry the shift bit.
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = code;
    // True lets the event pass up to an ancestor when no client has selected key events on the
    // window itself.
    XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0 && code != 0;
}

bool SendX11Pointer(const std::string& displayName, const char* title, int button, bool press, int x, int y) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  if (window != 0) {
    XEvent event{};
    // Button 0 selects a motion, for which `press` is ignored.
    if (button == 0) {
      event.xmotion.type = MotionNotify;
      event.xmotion.display = display;
      event.xmotion.window = window;
      event.xmotion.root = DefaultRootWindow(display);
      event.xmotion.time = CurrentTime;
      event.xmotion.x = x;
      event.xmotion.y = y;
      event.xmotion.same_screen = True;
      event.xmotion.state = Button3Mask;
      XSendEvent(display, window, True, PointerMotionMask, &event);
    } else {
      event.xbutton.type = press ? ButtonPress : ButtonRelease;
      event.xbutton.display = display;
      event.xbutton.window = window;
      event.xbutton.root = DefaultRootWindow(display);
      event.xbutton.time = CurrentTime;
      event.xbutton.x = x;
      event.xbutton.y = y;
      event.xbutton.button = static_cast<unsigned int>(button);
      event.xbutton.same_screen = True;
      XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}

bool WarpX11Pointer(const std::string& displayName, const char* title, int x, int y) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (display == nullptr) return false;
  const Window window = FindWindow(display, DefaultRootWindow(display), title);
  if (window != 0) {
    // With no source window the move is unconditional, and x and y count from the target window's
    // own corner.
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != 0;
}

}  // namespace hv::test
