// Small operations between the settings record and the graphics features:
// the ray-tracing feature set with its environment overrides, whether the
// chosen upscaler is DLSS, and saving the run's settings file.
//
// Overrides are environment variables read with getenv where they are used;
// a set variable's value counts as a decimal number (leading digits, 0 for
// anything else), and as a switch it is on when that number is not 0:
//   HV_RT_SHADOWS (0 off, 1 sharp, 2 soft), HV_RT_REFLECTIONS, HV_RT_AO,
//   HV_RT_CONTACT, HV_RT_FULL, HV_RT_PATH, HV_RT_FULL_SHADOWS, HV_RT_GI,
//   HV_RT_GLOSSY.
#pragma once

#include <filesystem>

#include "render/scene/rt_features.h"

namespace hv {

struct Settings;

// The effective ray-tracing features. Ultra's extra parts (every light's
// shadow, bounce light, glossy reflections) keep their settings whether or
// not `full` is on; `fullDropped` says Ultra was asked for while nothing is
// traced. The path-traced quality always brings `full`.
RtFeatures ResolveRtFeatures(const Settings& settings);

// True when upscaling.upscaler is exactly "dlss" (case matters).
bool UpscalerIsDlss(const Settings& settings);

template <class AppT>
bool UpscalerIsDlss(const AppT& app) {
  return UpscalerIsDlss(app.settings);
}

// Writes hv.ini when the run has one (a non-empty path); SaveSettings logs
// whether it could.
void SaveSettingsFile(const std::filesystem::path& settingsPath, Settings& settings);

template <class AppT>
void SaveSettingsFile(AppT& app) {
  SaveSettingsFile(app.settingsPath, app.settings);
}

}  // namespace hv
