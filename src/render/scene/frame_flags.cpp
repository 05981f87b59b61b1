/*
 * Makes the frame's decisions from plain inputs, without touching a device or keeping state. The
 * ray-tracing part first grants features from options and resources, then withdraws those whose
 * targets are missing, and last settles denoising and overlapping features, so the order of its
 * steps matters.
 */
#include "render/scene/frame_flags.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hv {

std::array<glm::vec4, 2> OutputConstants(const OutputConstantInputs& in) {
  const float peak = std::isfinite(in.peakNits) ? std::clamp(in.peakNits, 400.0f, 4000.0f) : 1000.0f;
  float white = std::isfinite(in.paperWhiteNits) ? std::clamp(in.paperWhiteNits, 80.0f, 500.0f) : 200.0f;
  // Keeps the ratio at 1 or more: peak 400 with white 500 gives 1 here, but 0.8 without the
  // enhanced pipeline.
  if (in.enhanced) white = std::min(white, peak);
  const float brightness = in.hdr ? std::clamp(in.reach, 1.0f, 3.0f) : 1.0f;
  return {glm::vec4(in.hdr ? 1.0f : 0.0f, peak / std::max(1.0f, white), brightness, 0.0f),
          glm::vec4(static_cast<float>(in.floorReflection) * 0.01f, in.hdr && in.glassReflectionHdr ? 1.0f : 0.0f,
                    static_cast<float>(in.glassReflection) * 0.01f,
                    static_cast<float>(in.reflectionSoftness) * 0.01f)};
}

RtFrameFlags DecideRtFrameFlags(const RtFrameInputs& in) {
  RtFrameFlags f;
  if (in.ready) {
    const RtFeatures& o = in.options;
    f.shadows = o.shadows && in.shadowsOn;
    f.reflections = in.reflectionResources && o.reflections && in.localReflectionsOn;
    f.contactShadows = o.contactShadows && in.contactPipeline && in.shadowsOn;
    f.ambientOcclusion = in.aoReady && o.ambientOcclusion && in.probesOn;
    if (o.full && in.fullLightPipeline && in.lightsOn) {
      f.fullShadows = o.fullShadows && f.shadows;
      f.bounceLight = o.bounceLight;
      f.glossyReflections = o.glossyReflections;
    }
    if (o.pathTraced && in.pathResources && in.lightsOn) {
      f.pathTracing = !in.vrEye;
      // Path tracing takes the place of the Full tier. If its targets turn out missing further
      // down, these three stay off.
      if (f.pathTracing) f.fullShadows = f.bounceLight = f.glossyReflections = false;
    }
  }
  f.fsrInputCheck = in.fsrInputCheckSet && in.d3d12 && in.upscalerKind == kUpscalerFsr3;
  // The input check can stand in for a backend that denoises. Path tracing may still be withdrawn
  // below, so this flag is tested again after the target checks.
  f.pathDenoising = f.pathTracing && in.upscaling && in.backend && (f.fsrInputCheck || in.backendDenoises) &&
                    in.denoiserTarget;
  if ((f.AnyFull() || f.pathTracing) && !in.fullTargets) {
    f.fullShadows = f.bounceLight = f.glossyReflections = f.pathTracing = false;
  }
  if (f.pathTracing && !in.pathTargets) f.pathTracing = false;
  if (f.pathDenoising) {
    if (!f.pathTracing || !in.guidesMade) {
      f.pathDenoising = false;
    } else if ((in.upscalerKind == kUpscalerFsr4 || f.fsrInputCheck) && !in.fsrInputsMade) {
      f.pathDenoising = false;
      // Reached only when path tracing survived and the guides exist; path tracing itself stays
      // on.
      f.stopDenoise = true;
    }
  }
  const bool anyTraced = f.shadows || f.reflections || f.contactShadows || f.ambientOcclusion || f.AnyFull() ||
                         f.pathTracing;
  f.hybridDenoising = in.upscalerKind == kUpscalerDlss && anyTraced && !f.pathTracing && in.upscaling &&
                      in.backend && in.backendDenoises && in.backendGuides && !in.vrEye && in.guidesMade;
  // Done after the target checks, so that a path tracer or Full shadows that had to be dropped do
  // not take the simpler effects with them.
  if (f.pathTracing) f.contactShadows = f.ambientOcclusion = false;
  if (f.fullShadows) f.contactShadows = false;
  return f;
}

bool DateBaselineOn(const char* value) { return value == nullptr || std::strcmp(value, "0") != 0; }

void ApplyDateBaseline(RtFeatures& rt, GraphicsOptions& graphics) {
  rt.shadows = rt.softShadows = rt.ambientOcclusion = rt.contactShadows = rt.reflections = false;
  rt.full = rt.pathTraced = false;
  // DecideRtFrameFlags looks at these three only when full is set, and full is false here.
  rt.fullShadows = rt.bounceLight = rt.glossyReflections = true;
  graphics.shadow_quality = 3;
  graphics.ambient_occlusion = true;
  graphics.reflections = true;
  graphics.clarity = 0.0f;
  graphics.ray_quality = 1;
}

bool VrTraceLogs(std::uint64_t submission, std::uint32_t written) {
  // After submission 7 the next ones logged are 120 and 121, then 240 and 241.
  return written < kVrTraceLines && (submission < 8 || submission % 120 < 2);
}

}  // namespace hv
