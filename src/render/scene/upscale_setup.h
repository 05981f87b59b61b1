// The scene renderer's upscaling set-up: the state it keeps between frames
// (which upscaler runs, at which render size, the feature's configuration,
// the jitter sequence and mip bias, the creation throttle and the status the
// panels show), the seams of the per-frame driver, and the pure rules of the
// set-up that the tests read on their own.
//
// Threads: main thread only, like the scene renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "gpu/types.h"
#include "upscale/selection/upscale_selection.h"
#include "upscale/streamline/streamline.h"

namespace hv {

class UpscaleBackend;
struct UpscaleImage;

struct UpscaleState {
  UpscalerKind requestedKind = UpscalerKind::Off;  // the upscaler asked for in the last set-up
  bool active = false;      // an upscaler (or the spatial path) runs this frame
  bool sizesValid = false;  // the two sizes below belong to this frame
  gpu::Extent2D renderSize{};
  gpu::Extent2D outputSize{};
  gpu::Extent2D currentRenderSize{};  // render size of the last successful set-up
  bool configured = false;            // a backend feature exists for `stored`
  UpscalerKind configuredKind = UpscalerKind::Off;
  UpscaleBackend* backend = nullptr;  // not owned; null for the spatial path
  // What the feature was created for: the selection's fields it depends on
  // (sharpness 0, frame generation off, multiplier 2, the DLSS model only
  // for DLSS) and the two sizes.
  UpscaleSelection stored;
  gpu::Extent2D storedRender{};
  gpu::Extent2D storedOutput{};
  bool rayReconstructionActive = false;
  bool resetHistory = false;  // set at every creation; the resolve clears it
  std::int32_t jitterPhase = 0;
  std::int32_t phaseCount = 1;
  glm::vec2 jitter{0.0f};      // render pixels
  glm::vec2 clipJitter{0.0f};  // 2 x jitter / render size
  float mipBias = 0.0f;
  bool warp = false;         // the spatial test's warp mode
  bool warpHistory = false;  // a warp history image exists
  std::string lastFailedKey;
  std::int64_t lastFailureNs = 0;
  // Why no upscaler runs: the host's reason, "backend unavailable",
  // "creation failed, see hv.log" or "dispatch failed, see hv.log"; empty
  // while one runs.
  std::string status;
  double gpuSums[2] = {0.0, 0.0};  // evaluation-and-resolve, inputs (ms)
  std::uint32_t gpuCount = 0;
};

// What the per-frame driver calls beyond the set-up. The defaults are the
// program's own; tests put recorders in their place.
struct UpscaleDriverHooks {
  // Streamline's DLSS-G multiplier request (already held within 2..4).
  std::function<void(std::uint32_t)> requestMultiplier;
  std::function<bool()> streamlineLoaded;
  // The DirectX 12 output's frame-generation kind (0 off, 1 XeSS, 2 FSR 3,
  // 3 DLSS) and pause; nothing until the DirectX 12 output provides it.
  std::function<void(int kind, bool paused)> setD3d12FrameGeneration;
  // The renderer's frame-generation switches; empty: the techniques'
  // own switches (frame_generation_hooks.h) over the host and the renderer.
  std::function<void(bool on)> dlssFrameGeneration;
  std::function<void(bool on)> xefgFrameGeneration;
  std::function<void(bool on)> fsrFrameGeneration;
  std::function<void(bool on)> metalfxFrameGeneration;
  // Monotonic nanoseconds for the creation throttle and creation time.
  std::function<std::int64_t()> clock;
  // Streamline's camera constants of the frame (while Streamline is loaded).
  std::function<void(const streamline::FrameConstants&)> setStreamlineConstants;
  // Replaces RayReconstructionAvailable when set.
  std::function<bool(std::string& reason)> rayReconstructionAvailable;

  UpscaleDriverHooks();
};

// The two factors of HV_UPSCALE_JITTER_SCALE's text ("%f %f"; null or a
// missing number keeps 1).
glm::vec2 ParseJitterScale(const char* text);

// Decimal text as the overrides read it: invalid text reads as 0.
float ParseUpscaleDecimal(const char* text);

// What decides whether ray reconstruction is wanted this frame.
struct RayReconstructionInputs {
  UpscalerKind upscaler = UpscalerKind::Off;
  bool selectionAsks = false;
  bool tracedEffect = false;  // at least one ray-traced effect is on
  bool rayTracing = false;    // the ray-tracing object exists
  bool lights = false;        // the renderer's lights switch
  bool eyeView = false;       // a VR eye view is being recorded
  bool guidesReady = false;
};
bool RayReconstructionWanted(const RayReconstructionInputs& in);

// The DirectX 12 output's frame-generation kind for a selection's frame
// generation: fsr3 2, xess 1, dlss 3, anything else 0.
int D3d12FrameGenerationMode(FrameGenerationKind kind);

// The key of a configuration in the creation throttle:
// "quality|upscaler|RWxRH|OWxOH".
std::string UpscaleConfigKey(UpscaleQuality quality, UpscalerKind upscaler, gpu::Extent2D render,
                             gpu::Extent2D output);

// The upscaling passes' environment switches, read by each scene renderer at
// its first frame:
// HV_REACTIVE_ALL (set), HV_REACTIVE_SCALE (decimal, 3.0),
// HV_FLASHLIGHT_REACTIVE ("%f,%f", 1.5 and 0.3), HV_HANDY_DEMOD (on unless a
// decimal integer 0), HV_HANDY_DEMOD_FLOOR (decimal, 0.02; below 0.0001 or
// not finite 0.02), HV_NEURAL_PASSTHROUGH (set), HV_UPSCALER_JITTER
// ("%f %f", 1 and 1), HV_RR_TRANSPARENCY (on unless a decimal integer 0),
// HV_UPSCALE_BYPASS (set).
struct UpscalePassSwitches {
  bool reactiveAll = false;
  float reactiveScale = 3.0f;
  float lightPair[2] = {1.5f, 0.3f};
  bool handDemod = true;
  float demodFloor = 0.02f;
  bool neuralPassthrough = false;
  float jitter[2] = {1.0f, 1.0f};
  bool rrTransparency = true;
  bool bypass = false;
};
// The switches through `get` (getenv's shape: null when unset).
UpscalePassSwitches ReadUpscalePassSwitches(const char* (*get)(const char* name));

// The infinite reversed-depth perspective Streamline's constants carry:
// x scale 1 / tan(fov / 2) / aspect, y scale its negative without the
// aspect, the near plane in the depth row, w = -z.
glm::mat4 InfiniteReversedPerspective(float fieldOfView, float aspect, float nearPlane);

// A render target as the upscalers and frame generations take it: its
// format and size, and with `vulkan` its Vulkan image and view, else the
// DirectX 12 device's image record. Empty for an empty target.
UpscaleImage UpscaleImageOf(const gpu::RenderTarget& target, bool vulkan);

}  // namespace hv
