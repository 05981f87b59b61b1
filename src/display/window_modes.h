// The game window's three presentations -- a plain window, borderless
// fullscreen (a window over the display at the desktop's mode) and exclusive
// fullscreen (the display switches to a mode of its own) -- and what decides
// between them: hv.ini's display.fullscreen (0, 1, 2), gamescope, and
// whether the player picked a mode during this run.
//
// For exclusive fullscreen the display mode closest to hv.ini's size and
// refresh rate is chosen from SDL's list. When the system refuses, the mode
// falls back (exclusive -> borderless -> window) and hv.ini's value is
// rewritten in the record, so the next call and the next start begin from
// what worked. All of it runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl_display.h"
#include "platform/window_state.h"

struct SDL_Window;

namespace hv {

struct Settings;

inline constexpr int kWindowModeWindow = 0;
inline constexpr int kWindowModeBorderless = 1;
inline constexpr int kWindowModeExclusive = 2;

// "exclusive fullscreen", "borderless fullscreen", or "window" for any other value.
const char* WindowModeName(int mode);

// The window mode of this run: hv.ini's display.fullscreen clamped to 0..2;
// inside gamescope exclusive becomes borderless, and window becomes
// borderless unless the player picked it during the run.
int WindowMode(const Settings& settings, bool gamescope, bool windowModeChosen);

template <class AppT>
int WindowMode(const AppT& app) {
  return WindowMode(app.settings, app.gamescope, app.windowModeChosen);
}

// "60 Hz" when the rate is within 0.005 of a whole number, else "59.94 Hz".
std::string RefreshRateLabel(double hz);

// The exclusive mode chosen from a display's list (pure).
struct ExclusiveModeChoice {
  std::optional<std::size_t> taken;  // index of the mode taken; empty: none of that size
  int width = 0;                     // the chosen size
  int height = 0;
  std::size_t distinctSizes = 0;  // sizes of at least 1x1 in the list
};

// The size nearest to width x height (squared distance; equal distances go
// to the smaller area, then the narrower size), then at that size the first
// mode within 0.01 Hz of `refreshRate`, else the highest rate (the first of
// equal highest). A rate of 0 or less asks for the highest.
ExclusiveModeChoice ChooseExclusiveMode(const std::vector<sdl::DisplayMode>& modes, int width, int height,
                                        double refreshRate);

// The rates above 0 offered at a size, repeats within 0.01 Hz counted once
// (the first stays), highest first, as RefreshRateLabel texts joined with
// ", "; "none" when there is no rate.
std::string OfferedRatesText(const std::vector<sdl::DisplayMode>& modes, int width, int height);

// The info line about the exclusive mode taken.
std::string ExclusiveModeLine(const sdl::DisplayMode& mode, std::size_t distinctSizes, int iniWidth, int iniHeight,
                              double iniRate, const std::string& offered);

// "WxH@R" for the first 64 modes, space-separated, then " (and N more)";
// "none" for an empty list.
std::string FullscreenModesText(const std::vector<sdl::DisplayMode>& modes);

// The SDL calls behind the window-mode switch; the program's are SdlWindowSystem's.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual sdl::DisplayId DisplayForWindow(SDL_Window* window) = 0;
  virtual std::vector<sdl::DisplayMode> FullscreenModes(sdl::DisplayId display) = 0;
  virtual std::optional<sdl::DisplayMode> DesktopMode(sdl::DisplayId display) = 0;
  virtual bool SetFullscreenMode(SDL_Window* window, const sdl::DisplayMode* mode) = 0;
  virtual bool SetFullscreen(SDL_Window* window, bool fullscreen) = 0;
  virtual void SetSize(SDL_Window* window, int width, int height) = 0;
  virtual void Sync(SDL_Window* window) = 0;
  virtual void Size(SDL_Window* window, int& width, int& height) = 0;
  virtual void SizeInPixels(SDL_Window* window, int& width, int& height) = 0;
  virtual std::uint64_t Flags(SDL_Window* window) = 0;
  virtual std::string Error() = 0;
};

WindowSystem& SdlWindowSystem();

// Told the window's new size in pixels after a switch to borderless
// fullscreen (the renderer's MarkResizeIfChanged).
using ResizeMarker = std::function<void(int width, int height)>;

// Brings the window into the mode of this run (see WindowMode), logging what
// it did; may rewrite display.fullscreen, display.width and display.height in
// the record. Nothing without a window.
void ApplyWindowMode(SDL_Window* window, Settings& settings, bool gamescope, bool windowModeChosen,
                     const ResizeMarker& markResize, WindowSystem& system);
void ApplyWindowMode(SDL_Window* window, Settings& settings, bool gamescope, bool windowModeChosen,
                     const ResizeMarker& markResize);

// The application's form; needs `renderer.MarkResizeIfChanged(w, h)`.
template <class AppT>
void ApplyWindowMode(AppT& app) {
  ApplyWindowMode(app.window, app.settings, app.gamescope, app.windowModeChosen,
                  [&app](int w, int h) { app.renderer.MarkResizeIfChanged(w, h); });
}

// One info line about the window: sizes, flags, display and the mode of the
// run against hv.ini's. Nothing without a window.
void LogWindowState(SDL_Window* window, const Settings& settings, int windowMode, std::string_view reason,
                    WindowSystem& system);
void LogWindowState(SDL_Window* window, const Settings& settings, int windowMode, std::string_view reason);

template <class AppT>
void LogWindowState(const AppT& app, std::string_view reason) {
  LogWindowState(app.window, app.settings, WindowMode(app), reason);
}

// One info line per display: bounds, scale, desktop and current modes and
// the fullscreen modes.
void LogDisplays();

// The window's handle for the window-state helpers.
NativeWindow WindowHandle(SDL_Window* window);

// "no foreground window", or "foreground window 0x.. "title" class .. of ..
// (pid ..[, this game])".
std::string DescribeForegroundWindow(const ForegroundWindowInfo& info);

// The creation flags of the game window: hidden, resizable, high pixel
// density, Vulkan unless DirectX 12 renders, fullscreen unless the mode of
// the run is a window.
std::uint64_t GameWindowFlags(bool d3d12, int windowMode);

// The steps after the window was created at start: the mode of the run,
// show, black fill, the window and display lines, restore and raise, and the
// line about the foreground.
void ShowWindowAtStart(SDL_Window* window, Settings& settings, bool gamescope, bool windowModeChosen,
                       const ResizeMarker& markResize);

template <class AppT>
void ShowWindowAtStart(AppT& app) {
  ShowWindowAtStart(app.window, app.settings, app.gamescope, app.windowModeChosen,
                    [&app](int w, int h) { app.renderer.MarkResizeIfChanged(w, h); });
}

}  // namespace hv
