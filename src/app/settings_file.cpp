#include "app/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "settings/settings_keys.h"

namespace hv {
namespace {

// A command-line side held to the largest hv.ini takes for that side: a
// window larger fails the start. Smaller sides than hv.ini's smallest stay
// (test runs open small windows); the parser refuses sides below 1.
std::int32_t WindowSide(std::string_view key, std::int32_t value) {
  return std::min(value, static_cast<std::int32_t>(FindSettingKey("display", key)->limit.hi));
}

}  // namespace

void ApplyDisplayOptions(Options& options, Settings& settings, RunOnlyDisplay& runOnly) {
  Settings::Display& d = settings.display;
  if (options.sizeGiven) {
    options.width = WindowSide("width", options.width);
    options.height = WindowSide("height", options.height);
  }
  if (options.sizeGiven && (options.width != d.width || options.height != d.height)) {
    runOnly.size = true;
    runOnly.storedWidth = d.width;
    runOnly.storedHeight = d.height;
    runOnly.width = options.width;
    runOnly.height = options.height;
    d.width = options.width;
    d.height = options.height;
  }
  if (options.vsyncGiven && !options.vsync) {
    if (d.vsync) runOnly.vsyncOff = true;
    d.vsync = false;
  } else {
    options.vsync = d.vsync;
  }
  options.width = d.width;
  options.height = d.height;
}

void KeepStartModeRunOnly(const Settings& settings, RunOnlyDisplay& runOnly) {
  if (!runOnly.size) return;
  runOnly.width = settings.display.width;
  runOnly.height = settings.display.height;
}

Settings SettingsToStore(const Settings& settings, RunOnlyDisplay& runOnly) {
  Settings stored = settings;
  Settings::Display& d = stored.display;
  if (runOnly.size) {
    if (d.width == runOnly.width && d.height == runOnly.height) {
      d.width = runOnly.storedWidth;
      d.height = runOnly.storedHeight;
    } else {
      runOnly.size = false;
    }
  }
  if (runOnly.vsyncOff) {
    if (!d.vsync) {
      d.vsync = true;
    } else {
      runOnly.vsyncOff = false;
    }
  }
  return stored;
}

bool SaveProgramSettings(const std::filesystem::path& path, Settings& settings, RunOnlyDisplay& runOnly) {
  if (path.empty()) return false;
  Settings stored = SettingsToStore(settings, runOnly);
  if (!SaveSettings(path, stored)) return false;
  // The save may have taken values another copy of the game wrote: they
  // come into memory, and the run-only values stay in force over hv.ini's,
  // which they remember in their place.
  Settings::Display& d = stored.display;
  if (runOnly.size) {
    runOnly.storedWidth = d.width;
    runOnly.storedHeight = d.height;
    d.width = runOnly.width;
    d.height = runOnly.height;
  }
  if (runOnly.vsyncOff) {
    // hv.ini turned v-sync off meanwhile: nothing is this run's alone then.
    if (d.vsync) {
      d.vsync = false;
    } else {
      runOnly.vsyncOff = false;
    }
  }
  settings = std::move(stored);
  return true;
}

}  // namespace hv
