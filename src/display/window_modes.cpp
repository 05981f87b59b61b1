/*
 * Works out which window mode this session may use, makes SDL switch to it, and logs the result.
 * ApplyWindowMode is the centre: SessionWindowMode adjusts the stored value, SelectExclusiveMode
 * and ChooseExclusiveMode pick a display mode, and the fullscreen switch itself comes last.
 * Fallbacks and the size of a mode in force are written back into Settings::Display, the state
 * these steps share, so WindowMode gives the new answer afterwards. Window calls of the switch go
 * through WindowSystem, and the overloads without one use SdlWindowSystem. ShowWindowAtStart puts
 * the switch before showing, painting and raising the window.
 */
#include "display/window_modes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "settings/settings.h"
#include "platform/files.h"
#include "platform/sdl.h"

namespace hv {
namespace {

// The comparison is strict, and narrow enough to keep 59.94 and 60 Hz apart as two rates.
constexpr double kSameRate = 0.01;      // Hz: rates closer than this are the same rate
constexpr std::size_t kListedModes = 64;  // modes written per display line

constexpr const char* kGamescopeExclusive =
    "gamescope only emulates an exclusive mode and keeps the window at its screen's size";
constexpr const char* kGamescopeWindow =
    "gamescope scales the one window it shows to fit, a window of another shape than its screen gets bars";

bool SameRate(double a, double b) { return std::fabs(a - b) < kSameRate; }

// The mode of this session: hv.ini's, clamped, and under gamescope neither
// exclusive nor (unless the player chose it) a window. `reason` says why the
// mode differs from hv.ini's; null when it does not for gamescope.
int SessionWindowMode(int stored, bool gamescope, bool windowModeChosen, const char** reason) {
  // Clamping comes first, so the result is in 0..2 whatever the file holds: 7 becomes exclusive,
  // -1 a window.
  const int m = std::clamp(stored, kWindowModeWindow, kWindowModeExclusive);
  if (!gamescope) return m;
  // Exclusive is replaced even when the player chose it in this run; only the window case below
  // respects that choice. `reason` is written in these two branches alone, so the caller must
  // start it at null.
  if (m == kWindowModeExclusive) {
    *reason = kGamescopeExclusive;
    return kWindowModeBorderless;
  }
  if (m == kWindowModeWindow && !windowModeChosen) {
    *reason = kGamescopeWindow;
    return kWindowModeBorderless;
  }
  return m;
}

// Forwards to the sdl wrappers and holds no state, which is why one shared instance can serve
// every window.
class SdlSystem final : public WindowSystem {
 public:
  sdl::DisplayId DisplayForWindow(SDL_Window* window) override { return sdl::GetDisplayForWindow(window); }
  std::vector<sdl::DisplayMode> FullscreenModes(sdl::DisplayId display) override {
    return sdl::GetFullscreenDisplayModes(display);
  }
  std::optional<sdl::DisplayMode> DesktopMode(sdl::DisplayId display) override {
    return sdl::GetDesktopDisplayMode(display);
  }
  bool SetFullscreenMode(SDL_Window* window, const sdl::DisplayMode* mode) override {
    return sdl::SetWindowFullscreenMode(window, mode);
  }
  bool SetFullscreen(SDL_Window* window, bool fullscreen) override {
    return sdl::SetWindowFullscreen(window, fullscreen);
  }
  void SetSize(SDL_Window* window, int width, int height) override { sdl::SetWindowSize(window, width, height); }
  void Sync(SDL_Window* window) override { sdl::SyncWindow(window); }
  void Size(SDL_Window* window, int& width, int& height) override { sdl::GetWindowSize(window, width, height); }
  void SizeInPixels(SDL_Window* window, int& width, int& height) override {
    sdl::GetWindowSizeInPixels(window, width, height);
  }
  std::uint64_t Flags(SDL_Window* window) override { return sdl::GetWindowFlags(window); }
  std::string Error() override { return sdl::GetError(); }
};

// Exclusive fullscreen: picks the mode and sets it as the window's
// fullscreen mode. Returns the mode to switch to: 2 with the picked mode in
// `picked`, or 1 after a fallback to borderless.
int SelectExclusiveMode(SDL_Window* window, Settings& settings, WindowSystem& system, sdl::DisplayMode& picked) {
  Settings::Display& d = settings.display;
  const sdl::DisplayId display = system.DisplayForWindow(window);
  const std::vector<sdl::DisplayMode> modes = system.FullscreenModes(display);
  const double rate = static_cast<double>(d.refresh_rate);
  const ExclusiveModeChoice choice = ChooseExclusiveMode(modes, d.width, d.height, rate);

  sdl::DisplayMode mode;
  // When the list has a usable size, the chosen size comes from that list and so has at least one
  // mode. The desktop mode is therefore a fallback for a list without usable sizes.
  if (choice.taken) {
    mode = modes[*choice.taken];
  } else if (std::optional<sdl::DisplayMode> desktop = system.DesktopMode(display)) {
    mode = *desktop;
  } else {
    LogWarn("display: no exclusive modes available: {}", system.Error());
    // Written to the record so that a later WindowMode call answers borderless too. The null mode
    // clears any exclusive mode the window still carries. `picked` stays untouched here, so the
    // caller may read it only when 2 is returned.
    d.fullscreen = kWindowModeBorderless;
    system.SetFullscreenMode(window, nullptr);
    return kWindowModeBorderless;
  }

  // Logged before the mode is set, so the choice is on record even when the system refuses it.
  LogLine(kLogInfo, ExclusiveModeLine(mode, choice.distinctSizes, d.width, d.height, rate,
                                      OfferedRatesText(modes, mode.w, mode.h)));
  if (!system.SetFullscreenMode(window, &mode)) {
    // The error text is read before the next SDL call, which could replace it.
    LogWarn("display: exclusive mode {}x{} unavailable: {}", mode.w, mode.h, system.Error());
    d.fullscreen = kWindowModeBorderless;
    system.SetFullscreenMode(window, nullptr);
    return kWindowModeBorderless;
  }
  picked = mode;
  return kWindowModeExclusive;
}

}  // namespace

const char* WindowModeName(int mode) {
  switch (mode) {
    case kWindowModeExclusive:
      return "exclusive fullscreen";
    case kWindowModeBorderless:
      return "borderless fullscreen";
    default:
      return "window";
  }
}

// Reads the record afresh, so after a fallback it reports the mode that replaced the stored one.
// The reason is dropped; ApplyWindowMode logs it.
int WindowMode(const Settings& settings, bool gamescope, bool windowModeChosen) {
  const char* reason = nullptr;
  return SessionWindowMode(settings.display.fullscreen, gamescope, windowModeChosen, &reason);
}

std::string RefreshRateLabel(double hz) {
  const double whole = std::round(hz);  // halves away from zero
  // 59.997 is 0.003 from 60 and prints "60 Hz"; 59.94 is 0.06 away and keeps its decimals.
  if (std::fabs(hz - whole) < 0.005) return fmt::format("{:.0f} Hz", whole);
  return fmt::format("{:.2f} Hz", hz);
}

ExclusiveModeChoice ChooseExclusiveMode(const std::vector<sdl::DisplayMode>& modes, int width, int height,
                                        double refreshRate) {
  ExclusiveModeChoice choice;
  // SDL lists a size once per refresh rate, so sizes are collected without repeats before they are
  // compared.
  std::vector<std::pair<int, int>> sizes;
  for (const sdl::DisplayMode& m : modes) {
    if (m.w < 1 || m.h < 1) continue;
    const std::pair<int, int> size{m.w, m.h};
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
  }
  // This order settles ties, because the search below keeps the first of equal distances. For a
  // wish of 1000x1000, 900x1000 and 1100x1000 are both 100 away, and 900x1000 wins by its smaller
  // area.
  std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
    const std::int64_t areaA = std::int64_t{a.first} * a.second;
    const std::int64_t areaB = std::int64_t{b.first} * b.second;
    if (areaA != areaB) return areaA < areaB;
    return a.first < b.first;
  });
  choice.distinctSizes = sizes.size();

  // With no usable size in the list, the wished size stands as the chosen one.
  choice.width = width;
  choice.height = height;
  // Squares of differences of two ints reach 2^64: compared in 128 bits.
  unsigned __int128 best = 0;
  // `best` starts at 0, which no distance can beat, so the first size has to be taken
  // unconditionally.
  bool first = true;
  for (const auto& [w, h] : sizes) {
    // Widened before subtracting, since the difference of two ints may not fit in an int. For a
    // wish of 1900x1000, 1920x1080 scores 400 + 6400 = 6800 and 1680x1050 scores 48400 + 2500 =
    // 50900, so the former is taken.
    const std::int64_t dx = std::int64_t{w} - width;
    const std::int64_t dy = std::int64_t{h} - height;
    const unsigned __int128 distance = static_cast<unsigned __int128>(dx * static_cast<__int128>(dx)) +
                                       static_cast<unsigned __int128>(dy * static_cast<__int128>(dy));
    if (first || distance < best) {
      best = distance;
      choice.width = w;
      choice.height = h;
      first = false;
    }
  }

  // The size is settled by now, and a rate never pulls the choice to another size. With 59.94 and
  // 144 Hz offered, a wish of 60 matches neither within the tolerance and ends at 144, not at the
  // nearer 59.94.
  std::optional<std::size_t> highest;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const sdl::DisplayMode& m = modes[i];
    if (m.w != choice.width || m.h != choice.height) continue;
    if (refreshRate > 0.0 && SameRate(m.refreshRate, refreshRate)) {
      choice.taken = i;
      return choice;
    }
    // The strict comparison keeps the earliest of equal highest rates.
    if (!highest || m.refreshRate > modes[*highest].refreshRate) highest = i;
  }
  choice.taken = highest;
  return choice;
}

std::string OfferedRatesText(const std::vector<sdl::DisplayMode>& modes, int width, int height) {
  std::vector<double> rates;
  for (const sdl::DisplayMode& m : modes) {
    // Written as a negated test so that a NaN rate is dropped as well.
    if (m.w != width || m.h != height || !(m.refreshRate > 0.0)) continue;
    // Compared with the rates already kept, so the list order decides which of two close rates is
    // shown.
    const bool repeat =
        std::any_of(rates.begin(), rates.end(), [&](double r) { return SameRate(r, m.refreshRate); });
    if (!repeat) rates.push_back(m.refreshRate);
  }
  if (rates.empty()) return "none";
  std::stable_sort(rates.begin(), rates.end(), [](double a, double b) { return a > b; });
  std::string text;
  for (double r : rates) {
    if (!text.empty()) text += ", ";
    text += RefreshRateLabel(r);
  }
  return text;
}

std::string ExclusiveModeLine(const sdl::DisplayMode& mode, std::size_t distinctSizes, int iniWidth, int iniHeight,
                              double iniRate, const std::string& offered) {
  const std::string rateText = iniRate > 0.0 ? RefreshRateLabel(iniRate) : std::string("Auto, the highest");
  // Without this note the line would show a rate other than the wished one and not say why: a wish
  // of 75 Hz that ended at 144 reads "75 Hz is not offered at this size, the highest instead".
  const char* note = iniRate > 0.0 && !SameRate(mode.refreshRate, iniRate)
                         ? " is not offered at this size, the highest instead"
                         : "";
  return fmt::format(
      "display: exclusive mode {}x{} @ {:.2f} Hz, the closest of {} sizes to hv.ini's {}x{}; refresh rate {}{} "
      "(offered at this size: {})",
      mode.w, mode.h, mode.refreshRate, distinctSizes, iniWidth, iniHeight, rateText, note, offered);
}

std::string FullscreenModesText(const std::vector<sdl::DisplayMode>& modes) {
  std::string text;
  const std::size_t listed = std::min(modes.size(), kListedModes);
  for (std::size_t i = 0; i < listed; ++i) {
    // Rates are rounded to whole numbers here, so 59.94 and 60 Hz modes of one size look alike.
    // With 70 modes, 64 are written and " (and 6 more)" follows.
    text += fmt::format("{}{}x{}@{:.0f}", i == 0 ? "" : " ", modes[i].w, modes[i].h, modes[i].refreshRate);
  }
  if (modes.size() > kListedModes) text += fmt::format(" (and {} more)", modes.size() - kListedModes);
  return text.empty() ? std::string("none") : text;
}

WindowSystem& SdlWindowSystem() {
  // Created on the first call and kept until the program exits; callers get a reference and must
  // not delete it.
  static SdlSystem system;
  return system;
}

void ApplyWindowMode(SDL_Window* window, Settings& settings, bool gamescope, bool windowModeChosen,
                     const ResizeMarker& markResize, WindowSystem& system) {
  if (window == nullptr) return;
  Settings::Display& d = settings.display;
  // Kept apart from `m` for the log line. A mode replaced because of gamescope is not written to
  // the record, so the player's stored choice survives the session.
  const int stored = d.fullscreen;
  const char* reason = nullptr;
  int m = SessionWindowMode(stored, gamescope, windowModeChosen, &reason);
  if (reason != nullptr) {
    LogInfo("display: {} instead of hv.ini's {} in this session: {}", WindowModeName(m), WindowModeName(stored),
            reason);
  }

  sdl::DisplayMode exclusive;
  // The fullscreen mode has to be set before the switch below, which uses it. Passing null for the
  // other modes clears an exclusive mode left by an earlier call; otherwise borderless would
  // switch the display to it.
  if (m == kWindowModeExclusive) {
    m = SelectExclusiveMode(window, settings, system, exclusive);
  } else {
    system.SetFullscreenMode(window, nullptr);
  }

  // Reached for a plain window too, where it leaves fullscreen. On failure the window returns at
  // d.width x d.height, still the player's size because only the next branch overwrites it.
  if (!system.SetFullscreen(window, m != kWindowModeWindow)) {
    LogWarn("display: fullscreen mode {} failed: {}", m, system.Error());
    d.fullscreen = kWindowModeWindow;
    system.SetFullscreenMode(window, nullptr);
    system.SetFullscreen(window, false);
    system.SetSize(window, d.width, d.height);
  } else if (m == kWindowModeExclusive) {
    // Only a mode in force replaces the player's size. Setting the mode only
    // stores it; the switch itself may still fail, and after any fallback the
    // size in hv.ini stays theirs (and a window returns at it).
    d.width = exclusive.w;
    d.height = exclusive.h;
  } else if (m == kWindowModeBorderless) {
    // SDL may carry out window changes later, so without this wait the size read below could be
    // the one from before the switch.
    system.Sync(window);
    int w = 0;
    int h = 0;
    system.SizeInPixels(window, w, h);
    // An empty ResizeMarker would throw when called, and a zero size is not passed on.
    if (w > 0 && h > 0 && markResize) markResize(w, h);
  }
  // The mode is worked out again from the record instead of taken from `m`, so a fallback made
  // above shows in the line.
  LogWindowState(window, settings, WindowMode(settings, gamescope, windowModeChosen), "window mode requested", system);
}

void ApplyWindowMode(SDL_Window* window, Settings& settings, bool gamescope, bool windowModeChosen,
                     const ResizeMarker& markResize) {
  ApplyWindowMode(window, settings, gamescope, windowModeChosen, markResize, SdlWindowSystem());
}

void LogWindowState(SDL_Window* window, const Settings& settings, int windowMode, std::string_view reason,
                    WindowSystem& system) {
  if (window == nullptr) return;
  int w = 0;
  int h = 0;
  int pw = 0;
  int ph = 0;
  // Window units and pixels differ on a high-density display: at density 2 a 1920x1080 window has
  // 3840x2160 pixels.
  system.Size(window, w, h);
  system.SizeInPixels(window, pw, ph);
  const std::uint64_t flags = system.Flags(window);
  const sdl::DisplayId display = system.DisplayForWindow(window);
  const Settings::Display& d = settings.display;
  LogInfo("display: {}: {} (hv.ini {} {}x{}), window {}x{}, pixels {}x{}, flags {:#x}{}, display {}", reason,
          WindowModeName(windowMode), WindowModeName(d.fullscreen), d.width, d.height, w, h, pw, ph, flags,
          (flags & sdl::kWindowFullscreen) ? " (fullscreen)" : " (no fullscreen flag)", display);
}

void LogWindowState(SDL_Window* window, const Settings& settings, int windowMode, std::string_view reason) {
  LogWindowState(window, settings, windowMode, reason, SdlWindowSystem());
}

void LogDisplays() {
  const std::vector<sdl::DisplayId> displays = sdl::GetDisplays();
  const sdl::DisplayId primary = sdl::GetPrimaryDisplay();
  for (sdl::DisplayId id : displays) {
    const sdl::Rect bounds = sdl::GetDisplayBounds(id).value_or(sdl::Rect{});
    const sdl::Rect usable = sdl::GetDisplayUsableBounds(id).value_or(sdl::Rect{});
    // Stands in for a mode SDL does not report; its density of 0.00 in the line tells it from a
    // real one.
    sdl::DisplayMode none;
    none.pixelDensity = 0.0f;
    const sdl::DisplayMode desktop = sdl::GetDesktopDisplayMode(id).value_or(none);
    const sdl::DisplayMode current = sdl::GetCurrentDisplayMode(id).value_or(none);
    const std::vector<sdl::DisplayMode> modes = sdl::GetFullscreenDisplayModes(id);
    LogInfo(
        "display {}{}: '{}', bounds {}x{} at {},{}, usable {}x{} at {},{}, content scale {:.2f}, desktop mode {}x{} "
        "@ {:.2f} Hz density {:.2f}, current mode {}x{} @ {:.2f} Hz, {} fullscreen modes: {}",
        id, id == primary ? " (primary)" : "", sdl::GetDisplayName(id), bounds.w, bounds.h, bounds.x, bounds.y,
        usable.w, usable.h, usable.x, usable.y, sdl::GetDisplayContentScale(id), desktop.w, desktop.h,
        desktop.refreshRate, desktop.pixelDensity, current.w, current.h, current.refreshRate, modes.size(),
        FullscreenModesText(modes));
  }
}

NativeWindow WindowHandle(SDL_Window* window) { return window; }

std::string DescribeForegroundWindow(const ForegroundWindowInfo& info) {
  // The other fields are not looked at without a window. Title, class and file name may come from
  // another program, so they pass through EscapeLogText before entering the log.
  if (info.window == nullptr) return "no foreground window";
  return fmt::format("foreground window 0x{:x} \"{}\" class {} of {} (pid {}{})",
                     reinterpret_cast<std::uintptr_t>(info.window), EscapeLogText(info.title),
                     EscapeLogText(info.className),
                     info.executableName.empty() ? std::string("?") : EscapeLogText(info.executableName),
                     info.processId, info.processId == CurrentProcessId() ? ", this game" : "");
}

std::uint64_t GameWindowFlags(bool d3d12, int windowMode) {
  // Created hidden so that ShowWindowAtStart can apply the mode before anything is visible. The
  // fullscreen flag covers borderless and exclusive alike; the display mode is picked later, in
  // ApplyWindowMode.
  std::uint64_t flags = sdl::kWindowHidden | sdl::kWindowResizable | sdl::kWindowHighPixelDensity;
  if (!d3d12) flags |= sdl::kWindowVulkan;
  if (windowMode != kWindowModeWindow) flags |= sdl::kWindowFullscreen;
  return flags;
}

void ShowWindowAtStart(SDL_Window* window, Settings& settings, bool gamescope, bool windowModeChosen,
                       const ResizeMarker& markResize) {
  if (window == nullptr) return;
  // Writes its own state line; the one after ShowWindow then tells what showing the window
  // changed.
  ApplyWindowMode(window, settings, gamescope, windowModeChosen, markResize);
  sdl::ShowWindow(window);
  FillWindowBlack(WindowHandle(window));
  LogWindowState(window, settings, WindowMode(settings, gamescope, windowModeChosen), "window shown");
  LogDisplays();
  // Checked after showing, and restored before raising so that there is a visible window to bring
  // forward.
  if (sdl::GetWindowFlags(window) & sdl::kWindowMinimized) sdl::RestoreWindow(window);
  sdl::RaiseWindow(window);
  BringWindowToFront(WindowHandle(window));
  // Asked last, after both attempts to raise the window. The answer is only logged; nothing is
  // retried.
  const ForegroundWindowInfo foreground = QueryForegroundWindow(true);
  LogInfo("window: raised at start, {} ({})",
          foreground.window == window ? "in front" : "not the foreground window",
          DescribeForegroundWindow(foreground));
}

}  // namespace hv
