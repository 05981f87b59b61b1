// The NGX parameter values both DLSS backends (Vulkan and DirectX 12) write:
// the creation values of super resolution and Ray Reconstruction, the
// evaluation values that carry no image, and the names of the inputs this
// renderer does not make. Images are written by each backend in its API's
// form; everything here is the same on both, so the two cannot drift apart.
//
// `Api` is NgxVulkanApi or NgxD3d12Api (upscale/vendors/ngx.h): any table
// with setInt, setUnsigned and setFloat.
#pragma once

#include <cstdint>

#include "upscale/backend/upscale_backend.h"
#include "upscale/dlss/dlss_render_preset.h"
#include "upscale/vendors/dlss_backend.h"
#include "upscale/vendors/ngx.h"

namespace hv {

// NGX's creation flag bits: HDR colour (1), motion vectors at render
// resolution (2), inverted depth (8), auto exposure (64).
inline constexpr std::int32_t kDlssCreateFlags = 1 | 2 | 8;
inline constexpr std::int32_t kDlssCreateAutoExposure = 64;

// The render-preset hints of each quality, for super resolution and for
// Ray Reconstruction.
inline constexpr const char* kDlssPresetHints[] = {"DLSS.Hint.Render.Preset.DLAA",
                                                   "DLSS.Hint.Render.Preset.Quality",
                                                   "DLSS.Hint.Render.Preset.Balanced",
                                                   "DLSS.Hint.Render.Preset.Performance",
                                                   "DLSS.Hint.Render.Preset.UltraPerformance",
                                                   "DLSS.Hint.Render.Preset.UltraQuality"};
inline constexpr const char* kDlssRayReconstructionPresetHints[] = {
    "RayReconstruction.Hint.Render.Preset.DLAA",
    "RayReconstruction.Hint.Render.Preset.Quality",
    "RayReconstruction.Hint.Render.Preset.Balanced",
    "RayReconstruction.Hint.Render.Preset.Performance",
    "RayReconstruction.Hint.Render.Preset.UltraPerformance",
    "RayReconstruction.Hint.Render.Preset.UltraQuality"};

// Inputs of NGX's evaluation sets that this renderer does not make; each is
// handed as null so that no value of an earlier evaluation stays behind.
inline constexpr const char* kDlssUnusedSuperResolutionInputs[] = {
    "TransparencyMask",      "GBuffer.Albedo",        "GBuffer.Roughness",  "GBuffer.Metallic",
    "GBuffer.Specular",      "GBuffer.Subsurface",    "GBuffer.Normals",    "GBuffer.ShadingModelId",
    "GBuffer.MaterialId",    "MotionVectors3D",       "IsParticleMask",     "AnimatedTextureMask",
    "DepthHighRes",          "Position.ViewSpace",    "RayTracingHitDistance", "MotionVectorsReflection"};
inline constexpr const char* kDlssUnusedRayReconstructionInputs[] = {
    "TransparencyMask",      "GBuffer.Roughness",     "GBuffer.Metallic",   "GBuffer.Specular",
    "GBuffer.Subsurface",    "GBuffer.ShadingModelId", "GBuffer.MaterialId", "MotionVectors3D",
    "IsParticleMask",        "AnimatedTextureMask",   "DepthHighRes",       "Position.ViewSpace",
    "RayTracingHitDistance", "MotionVectorsReflection", "DLSS.Input.Bias.Current.Color.Mask",
    "DLSSD.ScreenSpaceRefraction", "DLSSD.DisocclusionMask"};
inline constexpr const char* kDlssSubrectBases[] = {
    "Color.Subrect.Base.X",  "Color.Subrect.Base.Y",  "Depth.Subrect.Base.X", "Depth.Subrect.Base.Y",
    "MV.Subrect.Base.X",     "MV.Subrect.Base.Y",     "Output.Subrect.Base.X", "Output.Subrect.Base.Y",
    "DLSS.Input.Bias.Current.Color.Subrect.Base.X", "DLSS.Input.Bias.Current.Color.Subrect.Base.Y"};

// The model's name in the creation line: "auto" for anything but 1 to 3.
inline const char* DlssModelLogName(DlssModel model) {
  const auto m = static_cast<std::uint32_t>(model);
  return m >= 1 && m <= 3 ? DlssModelName(m) : "auto";
}

// What the creation values came to, for the creation line.
struct DlssCreation {
  std::int32_t quality = 0;  // the perf-quality value
  std::uint32_t preset = 0;  // the render-preset hint (0 for Ray Reconstruction)
};

// Writes the creation values of super resolution or, with
// `config.rayReconstruction`, of Ray Reconstruction. Auto exposure applies
// to super resolution only.
template <class Api>
DlssCreation WriteDlssCreationValues(const Api& api, NgxParameter* parameters, const UpscaleConfig& config,
                                     bool autoExposure) {
  const bool rayReconstruction = config.rayReconstruction;
  DlssCreation c;
  c.quality = DlssPerfQualityValue(config.quality);
  c.preset = rayReconstruction ? 0u : DlssRenderPreset(static_cast<std::uint32_t>(config.model));
  for (const char* hint : rayReconstruction ? kDlssRayReconstructionPresetHints : kDlssPresetHints) {
    api.setUnsigned(parameters, hint, c.preset);
  }
  api.setUnsigned(parameters, "CreationNodeMask", 1);
  api.setUnsigned(parameters, "VisibilityNodeMask", 1);
  api.setUnsigned(parameters, "Width", config.renderWidth);
  api.setUnsigned(parameters, "Height", config.renderHeight);
  api.setUnsigned(parameters, "OutWidth", config.outputWidth);
  api.setUnsigned(parameters, "OutHeight", config.outputHeight);
  api.setInt(parameters, "PerfQualityValue", c.quality);
  api.setInt(parameters, "DLSS.Feature.Create.Flags",
             kDlssCreateFlags | (!rayReconstruction && autoExposure ? kDlssCreateAutoExposure : 0));
  api.setInt(parameters, "DLSS.Enable.Output.Subrects", 0);
  if (rayReconstruction) {
    api.setInt(parameters, "DLSS.Denoise.Mode", 1);
    api.setInt(parameters, "DLSS.Roughness.Mode", 1);  // roughness packed with the normals
    api.setInt(parameters, "DLSS.Use.HW.Depth", 1);
  }
  return c;
}

inline float DlssOneWhereZero(float v) { return v == 0.0f ? 1.0f : v; }

// The evaluation values of both features that carry no image.
template <class Api>
void WriteDlssFrameValues(const Api& api, NgxParameter* parameters, const UpscaleFrame& frame) {
  api.setFloat(parameters, "Jitter.Offset.X", frame.jitterX);
  api.setFloat(parameters, "Jitter.Offset.Y", frame.jitterY);
  api.setInt(parameters, "Reset", frame.reset != 0 ? 1 : 0);
  api.setFloat(parameters, "MV.Scale.X", DlssOneWhereZero(frame.motionScaleX));
  api.setFloat(parameters, "MV.Scale.Y", DlssOneWhereZero(frame.motionScaleY));
  api.setFloat(parameters, "FrameTimeDeltaInMsec", frame.frameTimeMs);
  api.setUnsigned(parameters, "DLSS.Render.Subrect.Dimensions.Width", frame.renderWidth);
  api.setUnsigned(parameters, "DLSS.Render.Subrect.Dimensions.Height", frame.renderHeight);
  api.setFloat(parameters, "DLSS.Pre.Exposure", DlssOneWhereZero(frame.preExposure));
  api.setFloat(parameters, "DLSS.Exposure.Scale", 1.0f);
  api.setInt(parameters, "TonemapperType", 0);
  api.setInt(parameters, "DLSS.Indicator.Invert.X.Axis", 0);
  api.setInt(parameters, "DLSS.Indicator.Invert.Y.Axis", 0);
}

// The subrect bases, all 0: every image is used whole.
template <class Api>
void WriteDlssSubrectBases(const Api& api, NgxParameter* parameters) {
  for (const char* name : kDlssSubrectBases) api.setUnsigned(parameters, name, 0);
}

}  // namespace hv
