/*
 * Lays environment overrides over the saved ray-tracing settings and works out the combined flags
 * from the result. Each override replaces its setting when the variable is set, even to 0. The
 * extra parts are decided last-wins: ray quality first, then the check that something is traced,
 * then HV_RT_FULL, then path tracing.
 */
#include "render/graphics/graphics_features.h"

#include <cstdlib>
#include <limits>
#include <optional>

#include "core/env_number.h"
#include "settings/settings.h"

namespace hv {
namespace {

std::optional<int> NumberOverride(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  const long long n = DecimalPrefixValue(value);
  // Saturate before narrowing: a plain cast would turn 4294967296 into 0, and a switch would read
  // that as off.
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(n);
}

bool SwitchOverride(const char* name, bool setting) {
  const std::optional<int> n = NumberOverride(name);
  return n ? *n != 0 : setting;
}

}  // namespace

RtFeatures ResolveRtFeatures(const Settings& settings) {
  const Settings::RayTracing& rt = settings.raytracing;
  RtFeatures f;
  // Numbers outside 0 to 2 still work: -1 counts as off and 5 as soft.
  const int s = NumberOverride("HV_RT_SHADOWS").value_or(rt.shadows);
  f.shadows = s > 0;
  f.softShadows = s >= 2;
  f.reflections = SwitchOverride("HV_RT_REFLECTIONS", rt.reflections);
  f.ambientOcclusion = SwitchOverride("HV_RT_AO", rt.ambient_occlusion);
  f.contactShadows = SwitchOverride("HV_RT_CONTACT", rt.contact_shadows);

  const int q = settings.graphics.ray_quality;
  f.full = q >= 3;
  f.fullDropped = false;
  // Tests the values after their overrides. With shadows 0, quality 3 and reflections off, ambient
  // occlusion decides: on keeps `full`, off clears it and sets `fullDropped`. Contact shadows do
  // not count as traced here.
  if (s <= 0 && q >= 3 && !f.reflections) {
    // Ultra's parts light what is traced; with nothing traced they have
    // nothing to add, except through traced ambient occlusion.
    f.fullDropped = !f.ambientOcclusion;
    if (!f.ambientOcclusion) f.full = false;
  }
  if (const std::optional<int> full = NumberOverride("HV_RT_FULL")) {
    f.full = *full != 0;
    f.fullDropped = false;
  }
  // Runs after HV_RT_FULL so that path tracing wins: HV_RT_FULL=0 with HV_RT_PATH=1 still ends
  // with `full` on.
  f.pathTraced = SwitchOverride("HV_RT_PATH", q >= 4);
  if (f.pathTraced) {
    f.full = true;
    f.fullDropped = false;
  }
  f.fullShadows = SwitchOverride("HV_RT_FULL_SHADOWS", rt.full_shadows);
  f.bounceLight = SwitchOverride("HV_RT_GI", rt.bounce_light);
  f.glossyReflections = SwitchOverride("HV_RT_GLOSSY", rt.glossy_reflections);
  return f;
}

bool UpscalerIsDlss(const Settings& settings) { return settings.upscaling.upscaler == "dlss"; }

void SaveSettingsFile(const std::filesystem::path& settingsPath, Settings& settings) {
  if (settingsPath.empty()) return;
  SaveSettings(settingsPath, settings);
}

}  // namespace hv
