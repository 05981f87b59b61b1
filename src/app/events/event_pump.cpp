/*
 * Drains the SDL2 event queue once per call and passes on what concerns the program: quit
 * requests, Alt+Enter, pixel size changes, the fallback key and named window events. Window events
 * are first translated to SDL3's codes, which the later branches and the log use. WindowTrace
 * carries the right button, the last event and the log line count from call to call, and
 * DescribeWindowState joins it with SDL's live state for the log. PumpTargets supplies optional
 * callbacks and pointers, each tested before use.
 */
#include "app/events/event_pump.h"

#include <SDL.h>

#include "core/log.h"
#include "display/window_modes.h"
#include "platform/window_state.h"

namespace hv {

namespace {

// Number of detailed "window input" lines before LogWindowInput goes quiet.
constexpr int kWindowInputCap = 128;

// SDL3's codes of the window events the pump names or watches.
constexpr std::uint32_t kShown = 0x202, kHidden = 0x203, kExposed = 0x204, kPixelSize = 0x207, kMinimized = 0x209,
                        kRestored = 0x20B, kFocusGained = 0x20E, kFocusLost = 0x20F, kCloseRequested = 0x210,
                        kDisplayChanged = 0x213;

// Events outside this list become 0, which has no name either, so PumpEvents drops them.
std::uint32_t WindowEventCode(std::uint8_t event) {
  switch (event) {
    case SDL_WINDOWEVENT_SHOWN: return kShown;
    case SDL_WINDOWEVENT_HIDDEN: return kHidden;
    case SDL_WINDOWEVENT_EXPOSED: return kExposed;
    case SDL_WINDOWEVENT_SIZE_CHANGED: return kPixelSize;
    case SDL_WINDOWEVENT_MINIMIZED: return kMinimized;
    case SDL_WINDOWEVENT_RESTORED: return kRestored;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return kFocusGained;
    case SDL_WINDOWEVENT_FOCUS_LOST: return kFocusLost;
    case SDL_WINDOWEVENT_CLOSE: return kCloseRequested;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    // SDL has this event only from 2.0.18 on, hence the version test.
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return kDisplayChanged;
#endif
    default: return 0;
  }
}

// Size, close and display changes have no name here because PumpEvents handles them before it asks
// for one.
const char* WindowEventName(std::uint32_t code) {
  switch (code) {
    case kShown: return "SHOWN";
    case kHidden: return "HIDDEN";
    case kExposed: return "EXPOSED";
    case kMinimized: return "MINIMIZED";
    case kRestored: return "RESTORED";
    case kFocusGained: return "FOCUS_GAINED";
    case kFocusLost: return "FOCUS_LOST";
    default: return nullptr;
  }
}

const char* Bool(bool value) { return value ? "true" : "false"; }

// Logs only while the flag is still 1, before clearing it. Closing the last window makes SDL send
// both a close event and SDL_QUIT, and this leaves one line for the two.
void RequestQuit(const PumpTargets& targets, const char* why) {
  if (targets.running && *targets.running == 1) LogInfo("window: {}", why);
  if (targets.running) *targets.running = 0;
}

}  // namespace

std::string DescribeWindowState(const WindowTrace& trace, SDL_Window* window) {
  if (!window) {
    return fmt::format("frame {}, zoom {:.3f}, peephole {}, no window", trace.frame, trace.zoom, Bool(trace.peephole));
  }
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  // Falls back to the window size when the drawable size comes back as 0x0.
  if (w == 0 && h == 0) SDL_GetWindowSize(window, &w, &h);
  // SDL's own button mask, in which the right button is 0x4. It is printed beside
  // trace.rightButton, the last event seen, so a lost press or release shows up as a mismatch.
  const std::uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  return fmt::format(
      "frame {}, zoom {:.3f}, peephole {}, right event {}, buttons {:#x}, flags {:#x}, relative {}, keyboard focus {}, "
      "mouse focus {}, pixels {}x{}",
      trace.frame, trace.zoom, Bool(trace.peephole), Bool(trace.rightButton), buttons,
      static_cast<std::uint64_t>(SDL_GetWindowFlags(window)), Bool(SDL_GetRelativeMouseMode() == SDL_TRUE),
      Bool(SDL_GetKeyboardFocus() == window), Bool(SDL_GetMouseFocus() == window), w, h);
}

void LogWindowInput(WindowTrace& trace, SDL_Window* window, std::string_view text) {
  // The counter runs 0 to 127 for detailed lines, 128 for the single notice, then rests at 129,
  // which this test catches. Moving the notice above this test would not change that, but dropping
  // the step to 129 would repeat it for each event.
  if (trace.lineCount > kWindowInputCap) return;
  if (trace.lineCount == kWindowInputCap) {
    LogInfo("window input: event detail limit reached; focus losses still include the current state");
    trace.lineCount = kWindowInputCap + 1;
    return;
  }
  ++trace.lineCount;
  LogInfo("window input: {}; {}", text, DescribeWindowState(trace, window));
}

bool GameWindowHasFocus(SDL_Window* window) {
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Only ever sets the flag, so a press survives until the flag's owner clears it. Auto-repeat is
// ignored: a key held since before the clearing does not latch again.
void LatchKeyDown(bool& flag, const SDL_Event& event, int scancode) {
  if (event.type == SDL_KEYDOWN && event.key.repeat == 0 && static_cast<int>(event.key.keysym.scancode) == scancode) {
    flag = true;
  }
}

// Returns false only when the game window is minimized after the queue is drained. Without a
// window it returns true and leaves the queue unread.
bool PumpEvents(WindowTrace& trace, const PumpTargets& targets) {
  SDL_Window* window = targets.window;
  if (!window) return true;
  const std::uint32_t gameId = SDL_GetWindowID(window);
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
    // Buttons pressed in other windows leave the trace alone. There is no continue here, so the
    // event still reaches eachEvent below.
    if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.button == SDL_BUTTON_RIGHT &&
        e.button.windowID == gameId) {
      trace.rightButton = e.type == SDL_MOUSEBUTTONDOWN;
      LogWindowInput(trace, window, trace.rightButton ? "right button down" : "right button up");
    }
    // Must stay ahead of the branches that end in continue, so that the callback also sees quit,
    // Alt+Enter and window events.
    if (targets.eachEvent) targets.eachEvent(e);
    const bool keyPress = e.type == SDL_KEYDOWN && e.key.repeat == 0;
    // The voice key stands in for the word heard; with no key set nothing latches.
    if (targets.fallbackKeyPressed && targets.fallbackScancode != 0) {
      // The target is an integer flag, so it goes through a bool for LatchKeyDown and back; a flag
      // already set stays set.
      bool latched = *targets.fallbackKeyPressed != 0;
      LatchKeyDown(latched, e, targets.fallbackScancode);
      *targets.fallbackKeyPressed = latched ? 1 : 0;
    }
    if (e.type == SDL_QUIT) {
      RequestQuit(targets, "quit requested (window closed, Alt+F4 or the system)");
      // Quitting does not stop the loop; the remaining events are still handled.
      continue;
    }
    // keyPress leaves out auto-repeat, so holding Alt+Enter switches once. Mode 0 asks for 1 and
    // any other mode for 0; with no windowMode callback the current mode counts as 0.
    if (keyPress && e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT) != 0) {
      const int mode = targets.windowMode ? targets.windowMode() : 0;
      if (targets.chooseWindowMode) targets.chooseWindowMode(mode == 0 ? 1 : 0);
      continue;
    }
    if (e.type == SDL_DISPLAYEVENT) {
      // Gives 0x151 for orientation, 0x152 for connected and 0x153 for any other display event.
      const std::uint32_t code = 0x151 + (e.display.event == SDL_DISPLAYEVENT_ORIENTATION ? 0
                                          : e.display.event == SDL_DISPLAYEVENT_CONNECTED ? 1
                                                                                            : 2);
      LogWindowInput(trace, window,
                     fmt::format("display event {:#x} from SDL display {}, data {} {}, game window {}, game display {}",
                                 code, e.display.display, e.display.data1, 0, gameId,
                                 SDL_GetWindowDisplayIndex(window)));
      continue;
    }
    if (e.type != SDL_WINDOWEVENT) continue;
    const std::uint32_t code = WindowEventCode(e.window.event);
    if (code == kCloseRequested) {
      RequestQuit(targets, "close requested");
      continue;
    }
    if (code == kPixelSize) {
      // The event's numbers are in window units, which differ from pixels on high-DPI displays: a
      // 1280x720 window may have 2560x1440 pixels. They remain in use only if the window id no
      // longer resolves.
      int w = e.window.data1, h = e.window.data2;
      if (SDL_Window* source = SDL_GetWindowFromID(e.window.windowID)) SDL_GL_GetDrawableSize(source, &w, &h);
      LogWindowInput(trace, window,
                     fmt::format("pixel size event from SDL window {}, game window {}, requested {}x{}",
                                 e.window.windowID, gameId, w, h));
      if (targets.markResize) targets.markResize(w, h);
      continue;
    }
    if (code == kDisplayChanged) {
      LogWindowInput(trace, window,
                     fmt::format("display/HDR event {:#x} from SDL window {}, game window {}, data {} {}, game display {}",
                                 code, e.window.windowID, gameId, e.window.data1, e.window.data2,
                                 SDL_GetWindowDisplayIndex(window)));
      continue;
    }
    const char* name = WindowEventName(code);
    if (!name) continue;
    const std::string text = fmt::format("{} of {} (SDL window {})", name,
                                         e.window.windowID == gameId ? "the game window" : "another window",
                                         e.window.windowID);
    // The trace records events of any window, whereas the windowEvent callback hears only the game
    // window's.
    trace.lastWindowEvent = text;
    ++trace.windowEventCount;
    if (targets.windowEvent && e.window.windowID == gameId) targets.windowEvent(name);
    // These lines go straight to LogInfo, outside the cap on input details. Losing events also
    // name the foreground window, to show where the focus went.
    if (code == kHidden || code == kMinimized || code == kFocusLost) {
      LogInfo("focus: SDL {}; {}; {}", text, DescribeWindowState(trace, window),
              DescribeForegroundWindow(QueryForegroundWindow(true)));
    } else if (code == kRestored || code == kFocusGained) {
      LogInfo("focus: SDL {}; {}", text, DescribeWindowState(trace, window));
    } else {
      LogDebug("focus: SDL {}", text);
    }
  }
  // Checked after draining, so a restore handled in this call already counts. The 16 ms sleep
  // holds a loop that skips its frames while minimized to about 60 rounds a second.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) {
    SDL_Delay(16);
    return false;
  }
  return true;
}

}  // namespace hv
