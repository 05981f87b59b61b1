// The scene renderer's options block (SceneRenderer::Options) and how its
// feature flags rule over the frame's toggles.
#pragma once

#include "render/scene/renderer_options.h"
#include "render/scene/rt_features.h"
#include "settings/graphics_options.h"

namespace hv {

struct SceneRendererOptions {
  GraphicsOptions graphics;  // the settings' graphics block, field for field
  RtFeatures rtFeatures;
  // Feature flags: on until the settings are applied.
  bool shadowsNeeded = true;
  bool bloom = true;
  bool depthOfField = true;
  bool filmGrain = true;
  bool lensDistortion = true;
  bool colourGrading = true;  // the grading LUTs (photo mode's "Colour grading" turns it off)
  bool ambientOcclusion = true;
  bool reflections = true;
  bool motionBlur = true;
  bool subsurface = true;  // subsurface scattering where the lighting asks for it
  bool originalPreset = false;  // the values equal the original graphics preset
  // The output flags' second value is 1.0 while this is 0 (the shaders
  // choose what it selects).
  int outputVariant = 0;
};

// The player's graphics switches over the frame's toggles: bloom, depth of
// field, motion blur, lens distortion and film grain that the settings turned
// off are off whatever the toggles say; so are the screen-space occlusion,
// local reflections and the shadow maps (when no shadows are needed), except
// under the ghost date's baseline (`dateBaseline`), which renders all three.
// Toggles already off stay off.
void ApplyFeatureFlags(const SceneRendererOptions& options, bool dateBaseline, RendererToggles& toggles);

}  // namespace hv
