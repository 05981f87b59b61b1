// The Display tab (page 15): window mode, resolution, refresh rate, v-sync,
// frame limit, HDR, the Windows HDR switch, the way to the HDR page and the
// rendering API of the next start. Every row is made afresh from the settings
// record, the window and the running state each time the page is built, so a
// change made elsewhere (Alt+Enter, the frame loop turning Windows HDR on, a
// DirectX 12 crash recorded at start) shows at the next build.
//
// Row 165 (the Windows HDR switch) is a row-table entry; the others depend on
// running state and keep handlers of their own here.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/log.h"
#include "display/window_modes.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "settings/rendering_api.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

using Size = std::pair<std::int32_t, std::int32_t>;

constexpr std::array<Size, 6> kStandardSizes = {
    {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3200, 1800}, {3840, 2160}}};
constexpr std::array<std::int32_t, 9> kFpsLimits = {0, 30, 60, 90, 120, 144, 165, 240, 360};
// Rates closer than this are one rate (59.995 and 60 Hz, a display's
// rounding of the same mode).
constexpr double kSameRate = 0.01;

std::int64_t Pixels(const Size& s) { return static_cast<std::int64_t>(s.first) * s.second; }

std::string SizeText(const Size& s) { return fmt::format("{} x {}", s.first, s.second); }

// The desktop size of the display that holds the window; 1920 x 1080 without
// a window or when the display reports no mode.
Size DesktopSize(WindowSystem& windows, SDL_Window* window) {
  if (window != nullptr) {
    if (std::optional<sdl::DisplayMode> mode = windows.DesktopMode(windows.DisplayForWindow(window))) {
      if (mode->w >= 1 && mode->h >= 1) return {mode->w, mode->h};
    }
  }
  return {1920, 1080};
}

// Availability of HDR output and the note that explains it.
struct HdrAvailability {
  bool usable = false;
  const char* note = "pc_note_hdr_windows_off";
};

HdrAvailability WorkOutHdr(PcAppServices& app) {
  if (app.WindowsHdrOn()) return {true, "pc_note_hdr_restart"};
  if (app.AppSettings().display.hdr_windows_switch && app.WindowsHdrSwitchable()) return {true, "pc_note_hdr_restart"};
  return {};
}

game::PcSettingsSource::Item OffOnRow(std::int32_t id, const char* label, bool on, const char* note) {
  std::vector<std::string> choices;
  OffOnChoices(choices);
  return {id, label, std::move(choices), on ? 1 : 0, note};
}

}  // namespace

std::vector<Size> PcSettings::ResolutionChoices() {
  const Settings::Display& d = app_.AppSettings().display;
  SDL_Window* window = app_.GameWindow();
  WindowSystem& windows = app_.Windows();
  std::vector<Size> sizes;
  if (app_.WindowMode() == kWindowModeExclusive && window != nullptr) {
    for (const sdl::DisplayMode& mode : windows.FullscreenModes(windows.DisplayForWindow(window))) {
      const Size size{mode.w, mode.h};
      if (size.first < 1 || size.second < 1) continue;
      if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    std::sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) {
      return Pixels(a) != Pixels(b) ? Pixels(a) < Pixels(b) : a.first < b.first;
    });
    if (!sizes.empty()) return sizes;
  }
  const Size limit = DesktopSize(windows, window);
  for (const Size& size : kStandardSizes) {
    if (size.first <= limit.first && size.second <= limit.second) sizes.push_back(size);
  }
  const Size stored{d.width, d.height};
  if (std::find(sizes.begin(), sizes.end(), stored) == sizes.end()) sizes.push_back(stored);
  // Stable, so that equal pixel counts keep the order above.
  std::stable_sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) { return Pixels(a) < Pixels(b); });
  return sizes;
}

std::vector<double> PcSettings::RefreshRateChoices() {
  std::vector<double> rates;
  SDL_Window* window = app_.GameWindow();
  if (window == nullptr) return rates;
  const Settings::Display& d = app_.AppSettings().display;
  WindowSystem& windows = app_.Windows();
  for (const sdl::DisplayMode& mode : windows.FullscreenModes(windows.DisplayForWindow(window))) {
    if (mode.w != d.width || mode.h != d.height || !(mode.refreshRate > 0.0)) continue;
    const bool repeat = std::any_of(rates.begin(), rates.end(),
                                    [&](double r) { return std::abs(r - mode.refreshRate) < kSameRate; });
    if (!repeat) rates.push_back(mode.refreshRate);
  }
  std::sort(rates.begin(), rates.end(), std::greater<>());
  return rates;
}

void PcSettings::BuildDisplaySection(Page& section) {
  const Settings::Display& d = app_.AppSettings().display;
  SDL_Window* window = app_.GameWindow();
  WindowSystem& windows = app_.Windows();
  const int mode = app_.WindowMode();
  std::vector<Item>& rows = section.items;

  rows.emplace_back(0, "pc_display_mode", std::vector<std::string>{"pc_window", "pc_borderless", "pc_fullscreen"},
                    mode, "pc_note_display_mode");

  // Resolution.
  {
    Item row(1, "pc_resolution", {}, 0,
             mode == kWindowModeWindow ? "pc_note_resolution" : "pc_note_resolution_fullscreen");
    row.wraps = false;
    if (mode == kWindowModeBorderless) {
      Size size = DesktopSize(windows, window);
      if (window != nullptr && (windows.Flags(window) & sdl::kWindowFullscreen) != 0) {
        int w = 0;
        int h = 0;
        windows.SizeInPixels(window, w, h);
        if (w >= 1 && h >= 1) size = {w, h};
      }
      row.choices.push_back(SizeText(size));
      row.enabled = false;
    } else {
      const std::vector<Size> sizes = ResolutionChoices();
      const Size stored{d.width, d.height};
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        row.choices.push_back(SizeText(sizes[i]));
        if (sizes[i] == stored) row.value = static_cast<std::int32_t>(i);
      }
      row.listPicker = sizes.size() >= 2;
    }
    rows.push_back(std::move(row));
  }

  // Refresh rate.
  {
    Item row(2, "pc_refresh_rate", {"pc_refresh_auto"}, 0,
             mode == kWindowModeExclusive ? "pc_note_refresh_rate" : "pc_note_refresh_rate_desktop");
    row.wraps = false;
    const std::vector<double> rates = mode == kWindowModeExclusive ? RefreshRateChoices() : std::vector<double>{};
    if (!rates.empty()) {
      for (std::size_t k = 0; k < rates.size(); ++k) {
        row.choices.push_back(RefreshRateLabel(rates[k]));
        if (d.refresh_rate > 0.0f && std::abs(rates[k] - static_cast<double>(d.refresh_rate)) < kSameRate) {
          row.value = static_cast<std::int32_t>(k + 1);
        }
      }
    } else {
      row.enabled = false;
      if (window != nullptr) {
        const std::optional<sdl::DisplayMode> desktop = windows.DesktopMode(windows.DisplayForWindow(window));
        if (desktop && desktop->refreshRate > 0.0) row.choices[0] = RefreshRateLabel(desktop->refreshRate);
      }
    }
    rows.push_back(std::move(row));
  }

  // V-sync: DLSS Frame Generation on Vulkan runs without it.
  const char* vsyncNote = d.vsync ? "pc_note_vsync_refresh" : "pc_note_vsync_off";
  if (app_.StreamlineLoaded() && app_.DlssgNeedsVsyncOff() && app_.FrameGenerationKind() == 2) {
    vsyncNote = "pc_note_vsync_dlssg";
  }
  rows.push_back(OffOnRow(3, "pc_vsync", d.vsync, vsyncNote));

  // Frame limit: a stored limit outside the list shows as a tenth choice.
  {
    Item row(4, "pc_fps_limit", {"pc_unlimited", "30", "60", "90", "120", "144", "165", "240", "360"}, 0,
             "pc_note_fps_limit");
    row.wraps = false;
    const auto it = std::find(kFpsLimits.begin(), kFpsLimits.end(), d.fps_limit);
    if (it != kFpsLimits.end()) {
      row.value = static_cast<std::int32_t>(it - kFpsLimits.begin());
    } else if (d.fps_limit > 0) {
      row.choices.push_back(fmt::format("{}", d.fps_limit));
      row.value = 9;
    }
    rows.push_back(std::move(row));
  }

  const HdrAvailability hdr = WorkOutHdr(app_);
  Item hdrRow = OffOnRow(5, "pc_hdr", d.hdr && hdr.usable, hdr.note);
  hdrRow.enabled = hdr.usable;
  rows.push_back(std::move(hdrRow));

  if (app_.WindowsHdrSwitchable()) {
    if (const RowEntry* entry = FindRowEntry(165)) rows.push_back(RowItem(*entry, app_.AppSettings()));
  }

  if (hdr.usable && d.hdr) {
    Item row(149, "pc_hdr_settings", {"pc_graphics_value"}, 0, "pc_note_hdr_settings");
    row.isAction = true;
    rows.push_back(std::move(row));
  }

  // Rendering API, applied at the next start.
  {
    const std::optional<int> api = ParseRenderingApi(d.rendering_api);
    Item row(136, "pc_rendering_api", {RenderingApiName(kRenderingApiD3d12), RenderingApiName(kRenderingApiVulkan)},
             api == kRenderingApiD3d12 ? 0 : 1, "pc_note_rendering_api");
    if (app_.D3d12Hold() != 0) {
      row.choiceNotes = {"pc_note_d3d12_crashed_retry", ""};
    } else if (std::string reason; !app_.CanUseD3d12(reason)) {
      row.blockedNotes = {SentenceForm(reason), ""};
    }
    rows.push_back(std::move(row));
  }
}

std::optional<PcSettings::ValueChange> PcSettings::ApplyDisplayValueRow(std::int32_t rowId, std::int32_t value) {
  Settings::Display& d = app_.AppSettings().display;
  switch (rowId) {
    case 0:
      d.fullscreen = std::clamp(value, 0, 2);
      app_.SetWindowModeChosen();
      app_.ApplyWindowMode();
      return ValueChange::Common;
    case 1: {
      const std::vector<Size> sizes = ResolutionChoices();
      if (value < 0 || static_cast<std::size_t>(value) >= sizes.size()) return ValueChange::Early;
      d.width = sizes[static_cast<std::size_t>(value)].first;
      d.height = sizes[static_cast<std::size_t>(value)].second;
      const int mode = app_.WindowMode();
      SDL_Window* window = app_.GameWindow();
      if (window != nullptr && mode == kWindowModeWindow) {
        app_.Windows().SetSize(window, d.width, d.height);
      } else if (mode == kWindowModeExclusive) {
        app_.ApplyWindowMode();
      }
      return ValueChange::Common;
    }
    case 2: {
      const std::vector<double> rates = RefreshRateChoices();
      if (value < 0 || app_.WindowMode() != kWindowModeExclusive || static_cast<std::size_t>(value) > rates.size()) {
        return ValueChange::Early;
      }
      std::string text = "Auto";
      if (value == 0) {
        d.refresh_rate = 0.0f;
      } else {
        const double rate = rates[static_cast<std::size_t>(value - 1)];
        d.refresh_rate = static_cast<float>(rate);
        text = RefreshRateLabel(rate);
      }
      LogInfo("display: refresh rate {} (PC settings)", text);
      app_.ApplyWindowMode();
      return ValueChange::Common;
    }
    case 3:
      d.vsync = value == 1;
      // A VR run started with v-sync off and keeps it: the window's
      // presentation would hold the headset's frames to the desktop
      // display. The choice is stored for the next start.
      if (!app_.VrHostRunning()) app_.SetVsync(d.vsync);
      return ValueChange::Common;
    case 4:
      // The tenth choice is the stored limit itself: it stays as it is.
      if (value >= 0 && value < static_cast<std::int32_t>(kFpsLimits.size())) {
        d.fps_limit = kFpsLimits[static_cast<std::size_t>(value)];
      }
      return ValueChange::Common;
    case 5:
      d.hdr = value == 1;
      app_.SetHdr(d.hdr);
      return ValueChange::Common;
    case 136: ChooseRenderingApi(value); return ValueChange::Common;
    default: return std::nullopt;
  }
}

void PcSettings::ChooseRenderingApi(std::int32_t value) {
  Settings::Display& d = app_.AppSettings().display;
  const int api = value == 0 ? kRenderingApiD3d12 : kRenderingApiVulkan;
  d.rendering_api_asked = true;
  const std::string wanted = RenderingApiId(api);
  const bool retry = api == kRenderingApiD3d12 && (d.d3d12_crashed != 0 || d.d3d12_interrupted != 0);
  if (wanted == d.rendering_api && !retry) return;
  d.rendering_api = wanted;
  d.d3d12_auto_fallback = false;
  if (retry) {
    LogInfo(
        "rendering api: the player chose DirectX 12 after it stopped an earlier start (d3d12_crashed = {}, "
        "d3d12_interrupted = {}); both cleared, it is tried again at the next start",
        d.d3d12_crashed, d.d3d12_interrupted);
    d.d3d12_crashed = 0;
    d.d3d12_interrupted = 0;
  }
  LogInfo("rendering api: {} at the next start (PC settings)", RenderingApiName(api));
  game_.OpenDialog("pc_restart_needed");
}

bool PcSettings::ActivateDisplayRow(std::int32_t rowId) {
  if (rowId != 149) return ActivateHdrRow(rowId);
  currentPage = 19;
  return true;
}

}  // namespace hv
