// The message box program's fitting of a message to the X display: the
// usable width of the screen and the width of a line in the font SDL's X11
// box draws with. Linked only into the message box program, which has one
// thread and no SDL video of its own when it runs this.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <clocale>

#include <algorithm>
#include <string>

#include "platform/message_box_process.h"

namespace hv::sdl {
namespace {

// The fonts SDL 2's X11 box asks for: a font set in a UTF-8 locale, the
// Latin-1 font otherwise.
constexpr const char* kBoxFontSet = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
constexpr const char* kBoxFontLatin1 = "-*-*-medium-r-normal--0-120-*-*-p-0-iso8859-1";

// The box puts one text height of margin on each side of its text; the
// window manager adds a frame. A text as wide as two thirds of the screen
// leaves both with room and still reads as one box.
constexpr int kWidthShareNumerator = 2;
constexpr int kWidthShareDenominator = 3;

// The width of the work area of desktop 0 (_NET_WORKAREA), or of the screen
// when the window manager does not say.
int UsableWidth(Display* display) {
  const int screen = DefaultScreen(display);
  int width = DisplayWidth(display, screen);
  const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
  if (workArea == None) return width;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, RootWindow(display, screen), workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count >= 4) {
    const long areaWidth = reinterpret_cast<const long*>(data)[2];
    if (areaWidth > 0) width = std::min(width, static_cast<int>(areaWidth));
  }
  if (data != nullptr) XFree(data);
  return width;
}

// Restores the process's locale when it goes.
class LocaleForBox {
 public:
  LocaleForBox() {
    if (const char* old = std::setlocale(LC_ALL, nullptr)) saved_ = old;
    std::setlocale(LC_ALL, "");
  }
  ~LocaleForBox() { std::setlocale(LC_ALL, saved_.c_str()); }
  LocaleForBox(const LocaleForBox&) = delete;
  LocaleForBox& operator=(const LocaleForBox&) = delete;

 private:
  std::string saved_ = "C";
};

}  // namespace

std::string FitMessageToDisplay(const std::string& message) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return message;  // SDL's box reports the missing display
  // SDL sets the user's locale before it loads the box's fonts; so do we,
  // so that the font set and the widths are the ones the box will have.
  const LocaleForBox locale;
  char** missing = nullptr;
  int missingCount = 0;
  char* fallback = nullptr;
  XFontSet fontSet = XCreateFontSet(display, kBoxFontSet, &missing, &missingCount, &fallback);
  if (missing != nullptr) XFreeStringList(missing);
  XFontStruct* latin1 = XLoadQueryFont(display, kBoxFontLatin1);
  // Whichever font the box ends up with, a line measured in both by the
  // wider of the two fits.
  const auto widthOf = [&](std::string_view line) {
    const int length = static_cast<int>(line.size());
    int width = 0;
    if (fontSet != nullptr) {
      XRectangle ink{}, logical{};
      Xutf8TextExtents(fontSet, line.data(), length, &ink, &logical);
      width = std::max(width, static_cast<int>(logical.width));
    }
    if (latin1 != nullptr) width = std::max(width, XTextWidth(latin1, line.data(), length));
    // Without either font, an estimate on the safe side: 10 pixels a byte.
    if (fontSet == nullptr && latin1 == nullptr) width = 10 * length;
    return width;
  };
  int lineHeight = 16;
  if (latin1 != nullptr) lineHeight = std::max(lineHeight, latin1->ascent + latin1->descent + 2);
  const int usable = UsableWidth(display);
  const int maxWidth = std::max(usable * kWidthShareNumerator / kWidthShareDenominator - 2 * lineHeight, 100);
  std::string fitted = WrapMessageText(message, maxWidth, widthOf);
  if (latin1 != nullptr) XFreeFont(display, latin1);
  if (fontSet != nullptr) XFreeFontSet(display, fontSet);
  XCloseDisplay(display);
  return fitted;
}

}  // namespace hv::sdl
