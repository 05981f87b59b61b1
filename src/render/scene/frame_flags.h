// The per-frame decisions of frame rendering that need no GPU: the output
// constants of the frame constants, the ray-tracing flags of the frame, the
// ghost date's option baseline and the VR eye trace's sampling.
#pragma once

#include <array>
#include <cstdint>

#include <glm/vec4.hpp>

#include "settings/graphics_options.h"
#include "render/scene/rt_features.h"

namespace hv {

// What the two output-constant vectors are made of.
struct OutputConstantInputs {
  bool hdr = false;              // the post chain is HDR
  bool enhanced = false;         // the enhanced pipeline
  float peakNits = 1000.0f;      // the output's HDR peak (400..4000; non-finite: 1000)
  float paperWhiteNits = 200.0f; // 80..500
  float reach = 1.0f;            // the renderer's highlight reach (1..3), used when HDR
  bool glassReflectionHdr = false;
  std::int32_t floorReflection = 100;   // percent
  std::int32_t glassReflection = 100;   // percent
  std::int32_t reflectionSoftness = 50; // percent
};

// (HDR flag, peak-to-white ratio, HDR brightness scale, 0) and (floor
// reflection, glass-reflection HDR flag, glass reflection, reflection
// softness), the percentages as fractions.
std::array<glm::vec4, 2> OutputConstants(const OutputConstantInputs& in);

// Upscaler kinds the ray-tracing flags ask about (the selection's indices).
inline constexpr int kUpscalerFsr3 = 1;
inline constexpr int kUpscalerDlss = 2;
inline constexpr int kUpscalerFsr4 = 5;

// What the ray-tracing frame flags are decided from.
struct RtFrameInputs {
  bool ready = false;  // a ray tracer exists and the frame slot's scene is usable
  RtFeatures options;  // the ray-tracing options
  bool shadowsOn = true, lightsOn = true, probesOn = true, localReflectionsOn = true;
  bool reflectionResources = false;  // the traced reflections' resources exist
  bool contactPipeline = false;
  bool aoReady = false;          // the three AO pipelines and their targets
  bool fullLightPipeline = false;
  bool pathResources = false;    // the path tracer's three resources
  bool fullTargets = false;      // the Full tier's targets could be made
  bool pathTargets = false;      // the path tracer's targets could be made
  bool vrEye = false;            // a VR eye is rendered
  // The upscaler's side.
  bool fsrInputCheckSet = false;  // HV_FSR_RR_INPUT_CHECK is set
  bool d3d12 = false;             // the device is the DirectX 12 one
  int upscalerKind = 0;
  bool upscaling = false;
  bool backend = false;           // an upscaler backend exists
  bool backendDenoises = false;   // it can denoise
  bool backendGuides = false;     // its guide resources exist
  bool denoiserTarget = false;    // the denoiser's target exists
  bool guidesMade = false;        // the ray-reconstruction guides could be made
  bool fsrInputsMade = false;     // the FSR Ray Regeneration inputs could be made
};

struct RtFrameFlags {
  bool shadows = false, reflections = false, contactShadows = false, ambientOcclusion = false;
  bool fullShadows = false, bounceLight = false, glossyReflections = false, pathTracing = false;
  bool fsrInputCheck = false;    // the FSR inputs are checked this frame
  bool pathDenoising = false;    // the upscaler denoises the path-traced lighting
  bool hybridDenoising = false;  // the upscaler denoises the ray-traced features
  // The FSR Ray Regeneration inputs could not be made: the backend goes back
  // to its built-in denoiser ("FSR Ray Regeneration inputs could not be
  // allocated").
  bool stopDenoise = false;
  bool AnyFull() const { return fullShadows || bounceLight || glossyReflections; }
  bool operator==(const RtFrameFlags&) const = default;
};

// Which ray-traced features run this frame and how the upscaler denoises
// them; every feature is off when the ray tracer is not ready, and a
// feature whose targets cannot be made is off.
RtFrameFlags DecideRtFrameFlags(const RtFrameInputs& in);

// HV_DATE_BASELINE: only the exact text "0" turns the baseline off.
bool DateBaselineOn(const char* value);
// The ghost date renders with fixed options: nothing ray-traced except the
// Full tier's three features, shadow quality 3, ambient occlusion and
// reflections on, no clarity, ray quality 1.
void ApplyDateBaseline(RtFeatures& rt, GraphicsOptions& graphics);

// HV_VR_RENDER_TRACE: whether eye submission n (from 0) is logged when
// `written` lines were written: submissions 0 to 7, then two of every 120,
// 512 lines at most.
inline constexpr std::uint32_t kVrTraceLines = 512;
bool VrTraceLogs(std::uint64_t submission, std::uint32_t written);

}  // namespace hv
