/*
 * Pushes the current settings into the scene renderer's options and the lens-flare state.
 * Ray-tracing features are resolved first, because the shadow and reflection options and the
 * summary text depend on them. Both summaries are rebuilt on each call and compared with the
 * stored texts, so repeated calls with equal settings log nothing. HDR grading and anisotropy are
 * separate conversions that the apply step does not call.
 */
#include "render/graphics/graphics_settings_apply.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/env_number.h"
#include "core/log.h"
#include "render/effects/lens_flare_settings.h"
#include "render/graphics/graphics_features.h"
#include "settings/settings.h"

namespace hv {
namespace {

// Also the index of "custom" in GraphicsSummary's name table, so the two must stay in step.
constexpr int kNoPreset = 4;

const char* OnOff(bool on) { return on ? "on" : "off"; }

int ClampToInt(long long n) {
  return static_cast<int>(std::clamp<long long>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

HdrGrade HdrGradeFromSettings(const Settings& settings) {
  const Settings::Display& d = settings.display;
  HdrGrade g;
  g.gamma = d.hdr_gamma;
  g.keepHue = d.hdr_keep_hue;
  g.colourRange = d.hdr_colour_range == 2 ? 1 : d.hdr_colour_range == 1 ? 2 : 0;
  // Exposure is stored in tenths, so 5 becomes 0.5; the values below are percentages, so 100
  // becomes 1.0.
  g.exposure = static_cast<float>(d.hdr_exposure) * 0.1f;
  g.contrast = static_cast<float>(d.hdr_contrast) * 0.01f;
  g.highlights = static_cast<float>(d.hdr_highlights) * 0.01f;
  g.shadows = static_cast<float>(d.hdr_shadows) * 0.01f;
  g.saturation = static_cast<float>(d.hdr_saturation) * 0.01f;
  g.highlightSaturation = static_cast<float>(d.hdr_highlight_saturation) * 0.01f;
  g.blowout = static_cast<float>(d.hdr_blowout) * 0.01f;
  return g;
}

int AnisotropyOverride(int setting) {
  const char* value = std::getenv("HV_ANISOTROPY");
  return value ? ClampToInt(DecimalPrefixValue(value)) : setting;
}

std::string RayTracingSummary(const GraphicsOptions& graphics, const RtFeatures& f) {
  std::string shadows;
  if (!f.shadows) {
    shadows = "off";
  } else if (!f.softShadows) {
    shadows = "sharp (1 ray)";
  } else {
    // Quality 0, 1 and 2 give 2, 4 and 8 rays. Higher qualities stay at 8, and the clamp also
    // keeps the shift count from going negative.
    shadows = fmt::format("soft ({} rays)", 2 << std::clamp(graphics.ray_quality, 0, 2));
  }
  std::string suffix;
  // Tested before `full`, since ResolveRtFeatures sets `full` along with path tracing and the
  // other branch would hide this text.
  if (f.pathTraced) {
    suffix = " (path traced lighting)";
  } else if (f.full) {
    suffix = fmt::format(" (full: every light's shadow {}, bounce light {}, glossy reflections {})",
                         OnOff(f.fullShadows), OnOff(f.bounceLight), OnOff(f.glossyReflections));
  } else if (f.fullDropped) {
    suffix = " (Ultra's bounce light and glossy reflections off: no traced shadows, reflections or ambient occlusion)";
  }
  return fmt::format("shadows {}, contact shadows {}, ambient occlusion {}, reflections {}, ray quality {}{}", shadows,
                     OnOff(f.contactShadows), OnOff(f.ambientOcclusion), OnOff(f.reflections), graphics.ray_quality,
                     suffix);
}

std::string GraphicsSummary(const GraphicsOptions& g, int preset) {
  // Indexed by preset number, so the order matters. The clamp below keeps other numbers inside the
  // table: 7 prints as "custom", -1 as "low".
  static constexpr const char* kPresetNames[] = {"low", "original", "high", "ultra", "custom"};
  return fmt::format(
      "preset {}, shadow maps {}, ambient occlusion {}, reflections {}, bloom {}, depth of field {}, motion blur {}, "
      "lens distortion {}, film grain {:.2f}, anisotropy {}, texture detail {}",
      kPresetNames[std::clamp(preset, 0, 4)], g.shadow_quality, OnOff(g.ambient_occlusion), OnOff(g.reflections),
      OnOff(g.bloom), OnOff(g.depth_of_field), OnOff(g.motion_blur), OnOff(g.lens_distortion), g.film_grain,
      g.anisotropy, g.texture_detail);
}

int MatchedGraphicsPreset(const Settings& settings, const GraphicsPresets* presets) {
  if (presets == nullptr) return kNoPreset;
  int preset = Settings::MatchGraphicsPreset(settings, true, *presets);
  // Asked only when the first comparison found nothing, so a match that includes ray tracing takes
  // precedence.
  if (preset == kNoPreset) preset = Settings::MatchGraphicsPreset(settings, false, *presets);
  return preset;
}

void ApplyGraphicsSettings(const Settings& settings, SceneRenderer& scene, bool enhanced,
                           const GraphicsPresets* presets, GraphicsSummaryTexts& last) {
  const GraphicsOptions& g = settings.graphics;
  SceneRenderer::Options& o = scene.options;
  o.graphics = g;
  const RtFeatures f = ResolveRtFeatures(settings);
  o.rtFeatures = f;
  // Traced and contact shadows count too: with shadow_quality 0 and only contact shadows on, this
  // is still true.
  o.shadowsNeeded = g.shadow_quality > 0 || f.shadows || f.contactShadows;

  std::string rayTracing = RayTracingSummary(g, f);
  // `last` starts out empty and the summary never is, so the first call logs. The text is moved
  // into `last` before logging, which is why the log line reads it from there.
  if (rayTracing != last.rayTracing) {
    last.rayTracing = std::move(rayTracing);
    LogInfo("ray tracing: {}", last.rayTracing);
  }

  const int preset = MatchedGraphicsPreset(settings, presets);
  o.originalPreset = preset == 1;
  std::string graphics = GraphicsSummary(g, preset);
  if (graphics != last.graphics) {
    last.graphics = std::move(graphics);
    LogInfo("graphics: {}", last.graphics);
  }

  o.ambientOcclusion = g.ambient_occlusion;
  // Either kind of reflection turns the option on. The graphics summary prints the plain setting
  // alone, so it can say "reflections off" while traced ones keep this true.
  o.reflections = g.reflections || f.reflections;
  o.bloom = g.bloom;
  o.depthOfField = g.depth_of_field;
  o.motionBlur = g.motion_blur;
  o.lensDistortion = g.lens_distortion;
  o.filmGrain = g.film_grain > 0.0f;

  vfx::SetFlareEnhanced(enhanced);
  // Both pipelines share 0.75 as the base scale: a ghostFactor of 1.0 equals the plain pipeline
  // with ghosts on. The enhanced one ignores lens_ghosts, so there a ghostFactor of 0 is what
  // removes them.
  vfx::SetFlareGhostScale(enhanced ? g.ghostFactor * 0.75f : (g.lens_ghosts ? 0.75f : 0.0f));
  vfx::SetFlareStyle(enhanced ? g.flare_type : 0);
  // The plain pipeline takes percentages, 50 becoming 0.5. The enhanced one passes 1 for ghosts
  // because ghostFactor already went into the ghost scale above.
  vfx::SetFlareIntensity(enhanced ? g.flareFactor : static_cast<float>(g.flarePercent) * 0.01f,
                         enhanced ? 1.0f : static_cast<float>(g.ghostPercent) * 0.01f);
}

void ApplyGraphicsSettings(const Settings& settings, SceneRenderer& scene, bool enhanced,
                           const GraphicsPresets* presets) {
  // One record for all callers, whichever scene they pass, and changed without a lock.
  static GraphicsSummaryTexts last;
  ApplyGraphicsSettings(settings, scene, enhanced, presets, last);
}

}  // namespace hv
