// The graphics settings turned into the forms the renderers use: the scene
// renderer's options block and feature flags, the ray-tracing features, the
// lens-flare switches of the effects pass, the HDR grading values and the
// anisotropy level. Each application also logs
// two summary lines, "ray tracing: ..." and "graphics: ...", each only when
// its text differs from the one logged before.
//
// Environment: HV_ANISOTROPY (a decimal number replacing
// graphics.anisotropy), deciding whenever it is set.
#pragma once

#include <string>

#include "settings/graphics_options.h"
#include "render/scene/rt_features.h"
#include "render/scene/scene_renderer.h"

namespace hv {

struct Settings;

// The HDR colour grading that the renderer's output applies.
struct HdrGrade {
  int gamma = 0;
  bool keepHue = false;
  int colourRange = 0;  // 1 when hv.ini's hdr_colour_range is 2, 2 when it is 1, else 0
  float exposure = 0.0f;
  float contrast = 1.0f;
  float highlights = 1.0f;
  float shadows = 1.0f;
  float saturation = 1.0f;
  float highlightSaturation = 1.0f;
  float blowout = 0.0f;

  bool operator==(const HdrGrade&) const = default;
};

HdrGrade HdrGradeFromSettings(const Settings& settings);

// HV_ANISOTROPY's number when the variable exists, else `setting`.
int AnisotropyOverride(int setting);

// The summary texts (without their "ray tracing: " and "graphics: " tags).
std::string RayTracingSummary(const GraphicsOptions& graphics, const RtFeatures& features);
std::string GraphicsSummary(const GraphicsOptions& graphics, int preset);

// The graphics preset the settings equal: asked with ray tracing, then
// without; 0 low, 1 original, 2 high, 3 ultra, 4 none. Without a preset
// table the answer is 4.
int MatchedGraphicsPreset(const Settings& settings, const GraphicsPresets* presets);

// The summary texts logged last.
struct GraphicsSummaryTexts {
  std::string rayTracing;
  std::string graphics;
};

// Applies the settings to the scene renderer and the lens-flare switches and
// logs the summary lines that changed since `last`. `enhanced`: the renderer
// runs its enhanced pipeline. Main thread only.
void ApplyGraphicsSettings(const Settings& settings, SceneRenderer& scene, bool enhanced,
                           const GraphicsPresets* presets, GraphicsSummaryTexts& last);
// The same against the process's own last texts (the first call logs both).
void ApplyGraphicsSettings(const Settings& settings, SceneRenderer& scene, bool enhanced,
                           const GraphicsPresets* presets);

}  // namespace hv
