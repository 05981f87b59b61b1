// The frame loop's window event pump: drains SDL's queue once per frame,
// hands every event on, and watches quit and close requests, Alt+Enter, the
// right mouse button, size and display changes and focus changes. Beside it
// the window-input trace: a capped log of what happened to the window, each
// line carrying a one-line description of the window's input state.
//
// SDL2 stands in for SDL3: its window-event subtypes are reported with SDL3's
// event codes (pixel size 0x207 from SDL_GetWindowSizeInPixels, display
// change 0x213) and its display events as 0x151..0x153; occluded, fullscreen,
// scale and HDR events never come. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

union SDL_Event;
struct SDL_Window;

namespace hv {

// The trace values the pump, the trace log and the frame loop share; owned
// by the loop, written on the main thread only.
struct WindowTrace {
  std::uint64_t frame = 0;
  float zoom = 0.0f;
  bool peephole = false;
  bool rightButton = false;
  std::string lastWindowEvent = "none";
  int windowEventCount = 0;
  int lineCount = 0;  // window-input lines written; held at 129 past the cap
};

// "frame {}, zoom {:.3f}, peephole {}, no window", or with a window the
// right-button flag, mouse buttons, window flags, relative mode, focus and size.
std::string DescribeWindowState(const WindowTrace& trace, SDL_Window* window);
// One "window input: {text}; {state}" line, at most 128 of them, then one
// limit line, then nothing.
void LogWindowInput(WindowTrace& trace, SDL_Window* window, std::string_view text);
// SDL's input focus of the window; false without one.
bool GameWindowHasFocus(SDL_Window* window);

struct PumpTargets {
  SDL_Window* window = nullptr;
  std::uint8_t* running = nullptr;         // 1 while the loop runs; the pump sets 0 on quit
  std::uint8_t* fallbackKeyPressed = nullptr;
  int fallbackScancode = 0;
  std::function<void(const SDL_Event&)> eachEvent;  // the pads and the panels
  std::function<int()> windowMode;                  // the mode in use: 0 window, 1 borderless, 2 exclusive
  std::function<void(int mode)> chooseWindowMode;   // the player chose a mode: apply and save it
  std::function<void(int width, int height)> markResize;
  // A named window event of the game's window ("SHOWN", "FOCUS_LOST", ...),
  // for the diagnostics' event log.
  std::function<void(const char* name)> windowEvent;
};

// Drains the queue (nothing without a window) and tells whether the window
// can be drawn: false when it is minimized, after a 16 ms wait.
bool PumpEvents(WindowTrace& trace, const PumpTargets& targets);

// Sets `flag` on a fresh press of the key at `scancode` (a key-down that is
// not an auto-repeat); never clears it and never takes the event. The
// physical key counts, whatever the keyboard layout.
void LatchKeyDown(bool& flag, const SDL_Event& event, int scancode);

}  // namespace hv
