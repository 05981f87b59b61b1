/*
 * Answers questions about displays and windows through SDL2 and turns its error codes and null
 * strings into empty optionals, empty strings, kNoDisplay or false. The only state is a mark
 * stored in the window's own SDL data, so it goes away with the window. SetWindowFullscreenMode
 * sets or clears that mark, and FullscreenFlag reads it whenever fullscreen is switched on or
 * applied again. A caller picks the mode first and then turns fullscreen on; a mode picked while
 * the window is fullscreen is applied in the same call.
 */
#include "platform/sdl_display.h"

#include <SDL.h>

#include <cmath>
#include <limits>

namespace hv::sdl {
namespace {

// The window data key that marks a window whose fullscreen is exclusive.
constexpr const char* kExclusiveKey = "hv.fullscreen.exclusive";

// pixelDensity is not set here and keeps its default of 1. The display is passed in because an
// SDL_DisplayMode does not say which display it belongs to.
DisplayMode FromSdl(const SDL_DisplayMode& m, DisplayId display) {
  DisplayMode out;
  out.w = m.w;
  out.h = m.h;
  out.refreshRate = static_cast<double>(m.refresh_rate);
  out.format = m.format;
  out.display = display;
  return out;
}

bool Exclusive(SDL_Window* window) { return SDL_GetWindowData(window, kExclusiveKey) != nullptr; }

// A window without the mark gets the desktop kind, so one that was never given a mode goes
// borderless.
Uint32 FullscreenFlag(SDL_Window* window) {
  return Exclusive(window) ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
}

int WholeRate(double rate) {
  // Written as a negated test so that NaN is caught along with zero and negative rates. All of
  // them become 0, which SDL2 reads as "no rate given".
  if (!(rate > 0.0)) return 0;
  // Caps the rate before the cast, since converting a value outside int's range is not defined.
  // Ordinary rates go on to be rounded: 59.94 becomes 60.
  if (rate >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(std::lround(rate));
}

}  // namespace

std::vector<DisplayId> GetDisplays() {
  std::vector<DisplayId> out;
  // SDL answers with a negative number on failure; the loop then does not run and the list stays
  // empty.
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) out.push_back(i);
  return out;
}

DisplayId GetPrimaryDisplay() { return SDL_GetNumVideoDisplays() > 0 ? 0 : kNoDisplay; }

std::optional<Rect> GetDisplayBounds(DisplayId display) {
  SDL_Rect r{};
  if (SDL_GetDisplayBounds(display, &r) != 0) return std::nullopt;
  return Rect{r.x, r.y, r.w, r.h};
}

std::optional<Rect> GetDisplayUsableBounds(DisplayId display) {
  SDL_Rect r{};
  if (SDL_GetDisplayUsableBounds(display, &r) != 0) return std::nullopt;
  return Rect{r.x, r.y, r.w, r.h};
}

std::optional<DisplayMode> GetDesktopDisplayMode(DisplayId display) {
  SDL_DisplayMode m{};
  if (SDL_GetDesktopDisplayMode(display, &m) != 0) return std::nullopt;
  return FromSdl(m, display);
}

std::optional<DisplayMode> GetCurrentDisplayMode(DisplayId display) {
  SDL_DisplayMode m{};
  if (SDL_GetCurrentDisplayMode(display, &m) != 0) return std::nullopt;
  return FromSdl(m, display);
}

std::vector<DisplayMode> GetFullscreenDisplayModes(DisplayId display) {
  std::vector<DisplayMode> out;
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m{};
    // A mode SDL fails to describe is skipped, so a position in the result need not equal SDL's
    // own mode index.
    if (SDL_GetDisplayMode(display, i, &m) == 0) out.push_back(FromSdl(m, display));
  }
  return out;
}

std::string GetDisplayName(DisplayId display) {
  const char* name = SDL_GetDisplayName(display);
  return name ? std::string(name) : std::string();
}

float GetDisplayContentScale(DisplayId) { return 1.0f; }

DisplayId GetDisplayForWindow(SDL_Window* window) {
  if (window == nullptr) return kNoDisplay;
  const int index = SDL_GetWindowDisplayIndex(window);
  return index < 0 ? kNoDisplay : index;
}

bool SetWindowFullscreenMode(SDL_Window* window, const DisplayMode* mode) {
  if (window == nullptr) {
    SDL_SetError("no window");
    return false;
  }
  if (mode != nullptr) {
    // Only format, size and rate are passed on. mode->display is not read: the display the window
    // is on decides where the mode applies.
    SDL_DisplayMode m{};
    m.format = mode->format;
    m.w = mode->w;
    m.h = mode->h;
    m.refresh_rate = WholeRate(mode->refreshRate);
    // Comes before the mark is set, so that a refused mode leaves the window's earlier choice of
    // fullscreen kind as it was.
    if (SDL_SetWindowDisplayMode(window, &m) != 0) return false;
    // The value 1 is only a non-null marker and is never dereferenced.
    SDL_SetWindowData(window, kExclusiveKey, reinterpret_cast<void*>(std::uintptr_t{1}));
  } else {
    SDL_SetWindowData(window, kExclusiveKey, nullptr);
  }
  // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so this one test finds
  // both kinds. A windowed window stops here with its choice recorded for SetWindowFullscreen.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0) return true;
  return SDL_SetWindowFullscreen(window, FullscreenFlag(window)) == 0;
}

bool SetWindowFullscreen(SDL_Window* window, bool fullscreen) {
  if (window == nullptr) {
    SDL_SetError("no window");
    return false;
  }
  return SDL_SetWindowFullscreen(window, fullscreen ? FullscreenFlag(window) : 0u) == 0;
}

bool SetWindowSize(SDL_Window* window, int width, int height) {
  if (window == nullptr) return false;
  // SDL2's call returns nothing, so true means that the size was asked for, not that the window
  // has it.
  SDL_SetWindowSize(window, width, height);
  return true;
}

bool SyncWindow(SDL_Window* window) {
  if (window == nullptr) return false;
  SDL_PumpEvents();
  return true;
}

bool GetWindowSize(SDL_Window* window, int& width, int& height) {
  if (window == nullptr) return false;
  SDL_GetWindowSize(window, &width, &height);
  return true;
}

bool GetWindowSizeInPixels(SDL_Window* window, int& width, int& height) {
  if (window == nullptr) return false;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  return true;
}

float GetFloatWindowProperty(SDL_Window* window, const char* name, float fallback) {
  (void)window;
  (void)name;
  return fallback;
}

void* GetPointerWindowProperty(SDL_Window* window, const char* name) {
  (void)window;
  (void)name;
  return nullptr;
}

std::uint64_t GetWindowFlags(SDL_Window* window) {
  if (window == nullptr) return 0;
  const Uint32 flags = SDL_GetWindowFlags(window);
  // SDL2's fullscreen-desktop value is the fullscreen bit plus 0x1000, and
  // 0x4 means "shown"; SDL3 uses both bits for other things.
  return static_cast<std::uint64_t>(flags & ~(0x1000u | SDL_WINDOW_SHOWN));
}

void RestoreWindow(SDL_Window* window) {
  if (window) SDL_RestoreWindow(window);
}

int GetNumVideoDrivers() { return SDL_GetNumVideoDrivers(); }

std::string GetVideoDriver(int index) {
  const char* name = SDL_GetVideoDriver(index);
  return name ? std::string(name) : std::string();
}

std::string GetVideoDriverHint() {
  const char* hint = SDL_GetHint("SDL_VIDEODRIVER");
  return hint ? std::string(hint) : std::string();
}

// These are the headers' macros; GetVersionText asks the library that is loaded at run time, and
// the two can differ.
Version CompiledVersion() { return Version{SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL}; }

}  // namespace hv::sdl
