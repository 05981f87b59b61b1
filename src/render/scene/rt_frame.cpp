// The ray tracer's start and end with the renderer, the frame's
// ray-tracing flags, and the per-light timing report.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/rt_passes.h"
#include "render/scene/frame_flags.h"
#include "render/scene/frame_timing.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv {
namespace {

constexpr gpu::Format kRgba16f = gpu::Format::R16G16B16A16_SFLOAT;
constexpr std::uint32_t kD32f = static_cast<std::uint32_t>(gpu::Format::D32_SFLOAT);
constexpr std::uint32_t kCompareLessOrEqual = 3;
constexpr std::uint32_t kCompareGreaterOrEqual = 6;
constexpr std::uint8_t kAdditive = 3;
constexpr std::uint8_t kAddTransmitAlpha = 5;

}  // namespace

bool RayTracedPassShadersBuilt() {
#ifdef HV_RT_PASS_SHADERS
  return true;
#else
  return false;
#endif
}

// Creates the ray tracer and the pipelines that use its layout. Only the light_rt pass is
// essential: without it everything is torn down again. Any other pipeline that fails stays 0,
// which UpdateRayTracingFrame reports as a missing resource, so one feature can drop out while the
// rest run.
void SceneRenderer::StartRayTracing(TextureManager& textures) {
  const gpu::DeviceInfo* info = device_ != nullptr ? device_->Capabilities() : nullptr;
  if (info == nullptr || !info->rayTracing || (d3d12_ && !RayTracing::HasDirectX12Factory())) return;
  LogInfo("startup: ray tracing structures and shadow pass");
  // A makeRayTracing that is set replaces the built-in factory.
  rayTracing_ = makeRayTracing ? makeRayTracing(*device_) : RayTracing::Create(*device_);
  const bool initialised = rayTracing_ != nullptr && rayTracing_->Init(*device_, textures.SetLayout(), frameSetLayout_);
  // Tested after Init, so the tracer already exists and has to be stopped; rayTracing_ then ends
  // null, as on a device without ray tracing.
  if (initialised && !rayTracedPassShaders) {
    LogInfo("ray tracing: the ray-traced passes are not in this build; the ray-traced options stay off");
    StopRayTracing();
    return;
  }
  if (initialised) {
    const std::uint64_t layout = rayTracing_->PipelineLayout();
    // The common part of the graphics passes. It sets no depth format or depth test, so a pass
    // that needs them adds them to the returned copy.
    const auto desc = [&](const char* vs, const char* fs, std::vector<gpu::Format> colours) {
      gpu::GraphicsPipelineDesc d;
      d.vertexShader = vs;
      d.fragmentShader = fs;
      d.layout = layout;
      d.colorFormats = std::move(colours);
      d.depthCompareOp = kCompareGreaterOrEqual;
      return d;
    };
    // Lights are drawn one over another, so the blend adds each to what both colour targets hold.
    // Depth testing is switched on and the shared compare is replaced by less-or-equal.
    const auto lightDesc = [&](const char* fs) {
      gpu::GraphicsPipelineDesc d = desc("volume.vert", fs, {kRgba16f, kRgba16f});
      d.depthFormat = kD32f;
      d.depthTest = true;
      d.depthCompareOp = kCompareLessOrEqual;
      d.depthBounds = lightDepthBounds_;
      d.defaultBlendMode = kAdditive;
      return d;
    };
    const auto compute = [&](const char* shader) {
      gpu::ComputePipelineDesc c;
      c.layout = layout;
      c.shader = shader;
      return device_->CreateComputePipeline(c);
    };
    rt_.lightRt = device_->CreateGraphicsPipeline(lightDesc("light_rt.frag"));
    rt_.lightContact = device_->CreateGraphicsPipeline(lightDesc("light_contact.frag"));
    LogInfo("startup: ray tracing Full tier passes");
    CreateFullTierPasses(kRgba16f, lightDepthBounds_);
    LogInfo("startup: path traced lighting passes");
    CreatePathPasses(kRgba16f);
    LogInfo("startup: ray traced reflection and ambient occlusion passes");
    // The mirrored hits take their base texture.
    gpu::GraphicsPipelineDesc make =
        desc("fullscreen.vert", TexturedHitsShader("reflect_make_rt.frag").c_str(), {kRgba16f, kRgba16f});
    make.specialization = TextureSetConstants();
    rt_.reflectMake = device_->CreateGraphicsPipeline(make);
    rt_.reflectBlend = device_->CreateGraphicsPipeline(desc("fullscreen.vert", "reflect_blend_rt.frag", {kRgba16f}));
    rt_.reflectLayer =
        device_->CreateGraphicsPipeline(desc("fullscreen.vert", "reflect_layer_rt.frag", {kRgba16f, kRgba16f}));
    // The layer pass is left out of this test, just as UpdateRayTracingFrame looks only at the
    // make and blend passes to decide whether reflections have their resources.
    if (rt_.reflectMake == 0 || rt_.reflectBlend == 0) {
      LogError("ray tracing: cannot create the ray traced reflection passes, that option stays off");
    }
    // The reflection recording reads them from here.
    rtReflectionPipelines = {rt_.reflectMake, rt_.reflectBlend, rt_.reflectLayer};
    rt_.ao = compute("rt_ao.comp");
    rt_.aoFilter = compute("rt_ao_filter.comp");
    gpu::GraphicsPipelineDesc probe = desc("volume.vert", "probe_ao.frag", {kRgba16f});
    probe.defaultBlendMode = kAddTransmitAlpha;
    rt_.probeAo = device_->CreateGraphicsPipeline(probe);
    // The trace, the filter and the probe pass count as one feature: UpdateRayTracingFrame makes
    // no AO images unless all three exist.
    if (rt_.ao == 0 || rt_.aoFilter == 0 || rt_.probeAo == 0) {
      LogError("ray tracing: AO pass creation failed, option disabled");
    }
  }
  // A failed Init skips the block above and leaves lightRt at 0, so a tracer that did not start is
  // released here too.
  if (rt_.lightRt == 0) {
    LogError("ray tracing: RT shadow pass creation failed, option disabled");
    StopRayTracing();
  }
}

// Copes with a start that got only part of the way, and with a second call: a null tracer and zero
// handles are skipped.
void SceneRenderer::StopRayTracing() {
  if (rayTracing_ != nullptr) rayTracing_->Shutdown();
  // This holds copies of the handles destroyed below, so it is emptied as well; otherwise the
  // reflection recording would still see them.
  rtReflectionPipelines = {};
  rayTracing_.reset();
  DestroyFullTierPasses();
  DestroyPathPasses();
  // Each handle is zeroed even when there is no device, since 0 is what the other methods read as
  // no pipeline.
  for (std::uint64_t* p : {&rt_.lightRt, &rt_.lightContact, &rt_.reflectMake, &rt_.reflectBlend, &rt_.reflectLayer,
                           &rt_.ao, &rt_.aoFilter, &rt_.probeAo}) {
    if (*p != 0 && device_ != nullptr) device_->DestroyPipeline(*p);
    *p = 0;
  }
}

// Gathers settings, toggles and existing resources into one set of inputs and lets
// DecideRtFrameFlags choose what runs. Large images are first assumed to exist and made only if
// the choice needs them. When that fails, the matching input is cleared and the choice is made
// again, so the fallback rules stay in that one function. It has to run before the frame's passes
// are recorded, as it resets the state they read and set.
void SceneRenderer::UpdateRayTracingFrame(std::uint32_t slot, const SceneLighting& lighting) {
  lightingLocalReflections_ = lighting.localReflections != 0;
  const RtFeatures& o = options.rtFeatures;
  const RendererToggles& toggles = renderOptions.toggles;
  softShadows = o.softShadows;
  RtFrameInputs in;
  in.ready = rayTracing_ != nullptr && rayTracing_->CanTrace(slot);
  in.options = o;
  in.shadowsOn = toggles.shadows != 0;
  in.lightsOn = toggles.lights != 0;
  in.probesOn = toggles.probes != 0;
  in.localReflectionsOn = toggles.reflections != 0;
  in.reflectionResources = rt_.reflectMake != 0 && rt_.reflectBlend != 0;
  in.contactPipeline = rt_.lightContact != 0;
  // Targets are made only for features that would run.
  in.aoReady = in.ready && rt_.ao != 0 && rt_.aoFilter != 0 && rt_.probeAo != 0 && o.ambientOcclusion &&
               in.probesOn && EnsureAoTargets();
  in.fullLightPipeline = rt_.full[kFullLight] != 0;
  in.pathResources = rt_.path[kPathDirect] != 0;
  // Assumed for the first decision; EnsureFullTargets is tried further down, once the flags show
  // that the frame needs it.
  in.fullTargets = true;
  // The path-traced images are made only when path tracing would run.
  in.pathTargets = in.ready && in.pathResources && o.pathTraced && in.lightsOn && vrEye < 0 && EnsurePathTargets();
  // Eye 0 is a real eye, so only a negative vrEye means an ordinary frame.
  in.vrEye = vrEye >= 0;
  // The upscaler's side: its denoiser runs when the feature was made with
  // ray reconstruction (or the FSR input check runs) and the guide pass
  // exists.
  in.fsrInputCheckSet = std::getenv("HV_FSR_RR_INPUT_CHECK") != nullptr;
  in.d3d12 = d3d12_;
  in.upscalerKind = static_cast<int>(upscaleSelection.upscaler);
  in.upscaling = upscaling;
  in.backend = upscale_.backend != nullptr;
  in.backendDenoises = in.backend && upscale_.rayReconstructionActive;
  in.denoiserTarget = rt_.path[kPathRrGuides] != 0 && rt_.path[kPathIndirectRr] != 0;
  in.backendGuides = rt_.path[kPathRtRrGuides] != 0;
  in.guidesMade = true;     // asked below, only when a denoiser would read them
  in.fsrInputsMade = true;  // likewise
  // Drops all of the last frame's state before any field is filled in, including the mark that AO
  // was drawn.
  rtFrame = RtFrameState{};
  rtFlags = DecideRtFrameFlags(in);
  if ((rtFlags.pathDenoising || rtFlags.hybridDenoising) && !EnsureGuideTargets()) {
    in.guidesMade = false;
    rtFlags = DecideRtFrameFlags(in);
  }
  // FSR Ray Regeneration reads seven inputs of its own; without them the
  // backend goes back to its own denoising for the frame.
  if (rtFlags.pathDenoising && RayRegenerationFollowsGuides(in.upscalerKind, rtFlags.fsrInputCheck) &&
      !EnsureRayRegenerationInputs()) {
    in.fsrInputsMade = false;
    rtFlags = DecideRtFrameFlags(in);
    // The choice can ask for a stop without a backend being there, so the pointer is checked
    // before the call.
    if (rtFlags.stopDenoise && upscale_.backend != nullptr) {
      upscale_.backend->StopDenoise("FSR Ray Regeneration inputs could not be allocated");
    }
  }
  // The Full tier's bounce images follow the frame's denoising choice.
  rtFrame.pathDenoising = rtFlags.pathDenoising;
  // Comes after the denoising steps because they may have changed the flags. rtFrame.pathDenoising
  // is set before this call and again below, since a failure here decides anew.
  if ((rtFlags.AnyFull() || rtFlags.pathTracing) && !EnsureFullTargets()) {
    in.fullTargets = false;
    rtFlags = DecideRtFrameFlags(in);
  }
  // The flags are final from here on and are copied to the members that the passes read.
  rtShadows = rtFlags.shadows;
  rtReflections = rtFlags.reflections;
  pathTracing = rtFlags.pathTracing;
  rtFrame.pathDenoising = rtFlags.pathDenoising;
  rtFrame.contactShadows = rtFlags.contactShadows;
  rtFrame.ambientOcclusion = rtFlags.ambientOcclusion;
  rtFrame.fullShadows = rtFlags.fullShadows;
  rtFrame.fullBounce = rtFlags.bounceLight;
  rtFrame.fullGlossy = rtFlags.glossyReflections;
  if (vrEye >= 0 || !(rtFrame.AnyFull() || pathTracing)) rt_.fullHistoryValid = false;
  // A frame without AO breaks the history: if it is off for one frame, the next RecordRayTracedAo
  // sets the restart bit instead of blending in old images.
  if (vrEye >= 0 || !rtFrame.ambientOcclusion) rt_.aoHistoryValid = false;
  rtFrame.ambientOcclusionDrawn = false;
}

// Collects the light timestamps recorded with this slot and adds them up by label, then logs the
// averages after every 240 frames that could be read.
void SceneRenderer::ReadLightTimings(std::uint32_t slot) {
  if (slot >= kFrameSlots || rt_.labelsWritten[slot] == 0) return;
  const std::vector<std::string>& labels = rt_.lightLabels[slot];
  // Cleared before the read, so one set of labels is counted at most once, even if its results
  // cannot be fetched.
  rt_.labelsWritten[slot] = 0;
  if (labels.empty() || slots_[slot].lightTimestamps == 0 || device_ == nullptr) return;
  // Each label owns a start and an end stamp: three labels need six, and label 2 uses entries 4
  // and 5.
  std::vector<std::uint64_t> stamps(labels.size() * 2);
  if (!device_->QueryResults(slots_[slot].lightTimestamps, 0, static_cast<std::uint32_t>(stamps.size()),
                             stamps.data())) {
    return;
  }
  const gpu::DeviceInfo* info = device_->Capabilities();
  // Without device info a tick is taken as one nanosecond.
  const double period = info != nullptr ? info->timestampPeriodNs : 1.0;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const double ms = TimestampSpanMs(stamps[2 * k], stamps[2 * k + 1], period);
    auto& entry = rt_.lightTimingTotals[labels[k]];
    entry.first += ms;
    entry.second += 1;
  }
  if (++rt_.lightTimingFrames % 240 != 0) return;
  std::vector<std::pair<double, std::string>> rows;
  double sum = 0.0;
  for (const auto& [label, total] : rt_.lightTimingTotals) {
    // Divided by all frames, not by those the light appeared in: 2 ms in 60 of 240 frames averages
    // 0.5 ms. That makes the sum a cost per frame; the label's own count is printed beside it.
    const double average = total.first / rt_.lightTimingFrames;
    sum += average;
    rows.emplace_back(average, fmt::format("{} ({} frames)", label, total.second));
  }
  // Costliest first; equal averages keep the order in which they were gathered.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::string text;
  // At most 24 lights are listed, while the sum and the light count in the log cover every one.
  for (std::size_t i = 0; i < std::min<std::size_t>(24, rows.size()); ++i) {
    text += fmt::format("; {:.3f} {}", rows[i].first, rows[i].second);
  }
  LogInfo("light timing: {:.3f} ms a frame over {} lights{}", sum, rows.size(), text);
  // Starts a fresh window, so lights that are gone do not linger in the next report.
  rt_.lightTimingTotals.clear();
  rt_.lightTimingFrames = 0;
}

}  // namespace hv
