// Thin wrappers over SDL2's displays, display modes and window presentation,
// shaped like the SDL3 calls the program uses (SDL_GetDisplays,
// SDL_GetFullscreenDisplayModes, SDL_SetWindowFullscreenMode, ...), so that a
// move to SDL3 changes only this layer.
//
// Where SDL2 differs:
// - Displays are SDL2's display indices (0 is the primary display); -1 stands
//   for "no display", where SDL3 uses 0.
// - Refresh rates are SDL2's whole numbers in Hz (0 when the system does not
//   say), given as doubles.
// - SDL2 knows no pixel density or content scale of a display: both are 1.
// - SDL3 keeps, per window, the mode that fullscreen means (a display mode
//   for exclusive fullscreen, none for borderless over the desktop); SDL2
//   chooses per call. SetWindowFullscreenMode records the choice on the
//   window and SetWindowFullscreen applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SDL_Window;

namespace hv::sdl {

using DisplayId = int;
inline constexpr DisplayId kNoDisplay = -1;

struct DisplayMode {
  int w = 0;
  int h = 0;
  double refreshRate = 0.0;  // Hz; 0 when unknown
  float pixelDensity = 1.0f;
  std::uint32_t format = 0;  // SDL's pixel format, kept for setting the mode
  DisplayId display = kNoDisplay;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The displays SDL knows, in SDL's order; empty when there are none or the
// video subsystem is not up (GetError says why).
std::vector<DisplayId> GetDisplays();
// The primary display; kNoDisplay when there is none.
DisplayId GetPrimaryDisplay();
std::optional<Rect> GetDisplayBounds(DisplayId display);
std::optional<Rect> GetDisplayUsableBounds(DisplayId display);
std::optional<DisplayMode> GetDesktopDisplayMode(DisplayId display);
std::optional<DisplayMode> GetCurrentDisplayMode(DisplayId display);
// The display's fullscreen modes in SDL's order (largest first).
std::vector<DisplayMode> GetFullscreenDisplayModes(DisplayId display);
// The display's name; empty when SDL has none.
std::string GetDisplayName(DisplayId display);
float GetDisplayContentScale(DisplayId display);

// The display that holds the window (its centre); kNoDisplay on failure.
DisplayId GetDisplayForWindow(SDL_Window* window);

// Sets what fullscreen means for the window: the given mode (exclusive
// fullscreen) or, with null, a borderless window over the desktop. Applied at
// once when the window is fullscreen already. False on failure.
bool SetWindowFullscreenMode(SDL_Window* window, const DisplayMode* mode);
// Turns the window's fullscreen on (in the mode set above) or off.
bool SetWindowFullscreen(SDL_Window* window, bool fullscreen);
bool SetWindowSize(SDL_Window* window, int width, int height);
// Lets pending window changes settle (SDL2 has no SDL_SyncWindow: pumps the
// window system's events into SDL's queue).
bool SyncWindow(SDL_Window* window);
// The window's size in window coordinates and in pixels; false (sizes left
// as they were) for a null window.
bool GetWindowSize(SDL_Window* window, int& width, int& height);
bool GetWindowSizeInPixels(SDL_Window* window, int& width, int& height);
// The window's flags with SDL3's meaning (kWindowFullscreen for both kinds of
// fullscreen; SDL2's "shown" and "fullscreen desktop" bits removed); 0 for a
// null window.
std::uint64_t GetWindowFlags(SDL_Window* window);
// SDL3's float window property `name` ("SDL.window.HDR_headroom"): SDL2
// keeps no window properties, so the answer is always `fallback`.
float GetFloatWindowProperty(SDL_Window* window, const char* name, float fallback);
// SDL3's pointer window property `name` ("SDL.window.win32.hwnd", the
// native window handle): SDL2 keeps no window properties, so the answer is
// always null.
void* GetPointerWindowProperty(SDL_Window* window, const char* name);
void RestoreWindow(SDL_Window* window);

// The video drivers built into SDL, by index; empty for an index without a name.
int GetNumVideoDrivers();
std::string GetVideoDriver(int index);
// The video driver the player asked SDL for through the environment (SDL2
// reads SDL_VIDEODRIVER; SDL3 calls the hint SDL_VIDEO_DRIVER); empty when
// unset.
std::string GetVideoDriverHint();

struct Version {
  int major = 0;
  int minor = 0;
  int micro = 0;
};
// The SDL version the program was built against (the headers' constants).
Version CompiledVersion();

}  // namespace hv::sdl
