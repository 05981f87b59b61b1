// The scene renderer as the start-up configures it: its options block (a
// copy of the settings' graphics block, the ray-tracing features and the
// feature flags) and its upscaling configuration. The graphics-settings
// application writes these before the renderer is created and again after
// each graphics change; the passes read them.
#pragma once

#include "app/settings/graphics_options.h"
#include "render/scene/rt_features.h"
#include "upscale/selection/upscale_selection.h"

namespace hv {

class SceneRenderer {
 public:
  struct Options {
    GraphicsOptions graphics;  // the settings' graphics block, field for field
    RtFeatures rtFeatures;
    // Feature flags: on until the settings are applied.
    bool shadowsNeeded = true;
    bool bloom = true;
    bool depthOfField = true;
    bool filmGrain = true;
    bool lensDistortion = true;
    bool ambientOcclusion = true;
    bool reflections = true;
    bool motionBlur = true;
    bool originalPreset = false;  // the values equal the original graphics preset
  };

  Options options;
  UpscaleConfig upscaleConfig;
};

}  // namespace hv
