#include "app/settings_file.h"

namespace hv {

void ApplyDisplayOptions(Options& options, Settings& settings, RunOnlyDisplay& runOnly) {
  Settings::Display& d = settings.display;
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

bool SaveProgramSettings(const std::filesystem::path& path, const Settings& settings, RunOnlyDisplay& runOnly) {
  if (path.empty()) return false;
  return SaveSettings(path, SettingsToStore(settings, runOnly));
}

}  // namespace hv
