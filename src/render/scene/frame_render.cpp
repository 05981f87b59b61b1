// One whole frame of the scene: the per-frame state (targets, exposure,
// lighting, views, frame constants), then shadows, the camera view and the
// post chain recorded into the output side's open command list.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "gpu/vk/pipeline_log.h"
#include "render/effects/lens_flare_settings.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/draw_recording.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv {
namespace {

constexpr std::int64_t kRetryNs = 1'000'000'000;

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Every pipeline of the main table: frames bind them without looking (the
// post chain's passes and the effect layers' depth and composite draws among
// them), and start-up fails without any one of them.
bool SceneRenderer::RequiredPipelinesMade() const {
  return std::all_of(pipelines_.begin(), pipelines_.end(), [](std::uint64_t p) { return p != 0; });
}

void SceneRenderer::Render(const Camera& camera, const std::vector<DrawItem>& items) {
  Render(camera, items, defaultLighting_, 1.0f / 60.0f);
}

void SceneRenderer::Render(const Camera& camera, const std::vector<DrawItem>& items, const SceneLighting& lighting,
                           float frameSeconds) {
  if (output_ == nullptr || device_ == nullptr) return;
  gpu::CommandList* cmd = output_->commandList();
  if (cmd == nullptr) return;
  const auto now = [&] { return steadyNanoseconds != nullptr ? steadyNanoseconds() : SteadyNow(); };
  const std::int64_t t0 = now();
  lampCaptureFrame = false;
  if (frameCounter == 0 && renderedFrames == 0) {
    ReadEnvironmentOptions();
    frameRowsOn_ = std::getenv("HV_FRAME_CSV") != nullptr;
    dateBaseline_ = DateBaselineOn(std::getenv("HV_DATE_BASELINE"));
    vrTrace_ = std::getenv("HV_VR_RENDER_TRACE") != nullptr;
  }
  // The switches this frame changes come back on every return.
  struct RestoreToggles {
    RendererToggles& toggles;
    const RendererToggles saved;
    ~RestoreToggles() { toggles = saved; }
  } restore{renderOptions.toggles, renderOptions.toggles};
  if (vrEye >= 0) {
    RendererToggles& t = renderOptions.toggles;
    t.motionblur = t.dof = t.grain = t.distortion = t.blur = 0;
  }
  // The ghost date renders with the same options on every machine; the
  // frame's own come back on every return.
  struct RestoreBaseline {
    Options& options;
    const RtFeatures rt;
    const GraphicsOptions graphics;
    const bool applied;
    ~RestoreBaseline() {
      if (!applied) return;
      options.rtFeatures = rt;
      options.graphics = graphics;
    }
  } baseline{options, options.rtFeatures, options.graphics, dateView && dateBaseline_ && vrEye < 0};
  if (baseline.applied) ApplyDateBaseline(options.rtFeatures, options.graphics);
  ApplyFeatureFlags(options, baseline.applied, renderOptions.toggles);

  // A minimised window has a side of 0: there is nothing to draw into, which
  // is no shortage of memory.
  const int outWidth = output_->outputWidth();
  const int outHeight = output_->outputHeight();
  if (outWidth <= 0 || outHeight <= 0) return;
  if (t0 < retryTime_) return;

  // A failed rebuild leaves required pipelines empty: record nothing and
  // try the rebuild again at most once a second.
  if (!RequiredPipelinesMade()) {
    if (t0 < pipelineRetryTime_) return;
    pipelineRetryTime_ = t0 + kRetryNs;
    device_->WaitIdle();
    DestroyPipelines();
    if (!CreatePipelines() || !RequiredPipelinesMade()) return;
    pipelineRetryTime_ = 0;
  }

  if (!EnsureShadowTarget()) {
    retryTime_ = now() + kRetryNs;
    return;
  }

  const bool enhancedHdr = enhanced_ && output_->hdrMode != 0 && vrEye < 0 && output_->passThrough == 0;
  if (enhancedHdr != enhancedHdr_) {
    blurHistoryValid_ = false;
    effectsHistoryValid_ = false;
    accumulationValid_ = false;
    rt_.fullHistoryValid = false;
    rt_.aoHistoryValid = false;
    enhancedHdr_ = enhancedHdr;
    reflections_.historyValid = false;
    mirrorHistory_.valid = false;
    mirror_.Reset();  // both capture slots, their matrices back to identity
    historyResetRequest = true;
  }
  // A frame for the headset (either eye or the virtual screen) renders SDR
  // whatever the window's output: the headset takes its copy as
  // display-encoded SDR. The window shows it decoded. Deciding on the
  // output rather than the eye keeps the post chain put when a VR run
  // moves between the virtual screen and the eyes.
  SetHdrOutput(!enhanced_ && output_->hdrMode != 0 && !vrOutput);
  output_->sdrPicture = !enhanced_ && output_->hdrMode != 0 && vrOutput;
  // The switch rebuilds every pipeline; one it could not make would be bound
  // empty: this frame records nothing and the rebuild is tried again in a
  // second, as above.
  if (!RequiredPipelinesMade()) {
    pipelineRetryTime_ = t0 + kRetryNs;
    return;
  }
  vfx::SetFlareUnquantised(hdrPostChain_);
  OutputConstantInputs outputIn;
  outputIn.hdr = hdrPostChain_;
  outputIn.enhanced = enhanced_;
  outputIn.peakNits = output_->VulkanContext().HdrPeakNits();
  outputIn.paperWhiteNits = output_->paperWhiteNits;
  outputIn.reach = output_->reach;
  outputIn.glassReflectionHdr = output_->glassReflectionHdr;
  outputIn.floorReflection = options.graphics.hv_floor_reflection;
  outputIn.glassReflection = options.graphics.hv_glass_reflection;
  outputIn.reflectionSoftness = options.graphics.hv_reflection_softness;
  const std::array<glm::vec4, 2> outputConstants = OutputConstants(outputIn);
  peakToWhite_ = outputConstants[0].y;
  if (frameConstants_.size() >= kOutputConstantsOffset + sizeof outputConstants) {
    std::memcpy(frameConstants_.data() + kOutputConstantsOffset, outputConstants.data(), sizeof outputConstants);
  }

  const gpu::Extent2D outputExtent{static_cast<std::uint32_t>(outWidth), static_cast<std::uint32_t>(outHeight)};
  upscaling = UpdateUpscaling(outputExtent);
  const gpu::Extent2D renderExtent = upscaling ? upscale_.renderSize : outputExtent;
  upscalerJitter = upscaling ? upscale_.clipJitter : glm::vec2(0.0f);
  upscalerPixelJitter = upscaling ? upscale_.jitter : glm::vec2(0.0f);
  while (!EnsureTargets(renderExtent, outputExtent, upscaling)) {
    if (targetsSubmitFailed_ || shadowAtlas_.Empty() || shadowAtlas_.width <= 2048) {
      retryTime_ = now() + kRetryNs;
      return;
    }
    device_->WaitIdle();
    device_->DestroyImage(shadowAtlas_);
    shadowAtlas_ = gpu::RenderTarget{};
    atlasTileSize = std::max(atlasTileSize / 2, 512u);
    LogWarn("graphics: shadow atlas tile lowered to {} px for the render targets: out of video memory", atlasTileSize);
    if (!EnsureShadowTarget()) {
      retryTime_ = now() + kRetryNs;
      return;
    }
  }

  const std::uint32_t index = output_->slotIndex % kFrameSlots;
  FrameSlot& slot = slots_[index];
  if (textures_ != nullptr) textures_->FlushMaterialTable();
  const std::uint8_t slotWasPending = slot.timingsPending;
  const std::int32_t slotEye = slot.eye;

  if (previousCameraValid_ && glm::distance(previousCamera_, camera.position) > 3.0f) exposureSettled = false;
  previousCamera_ = camera.position;
  previousCameraValid_ = true;

  const SceneLighting& current = lighting.valid == 1 ? lighting : defaultLighting_;
  const ExposureSettings settings = ExposureSettingsOf(current);
  RefreshColorLut(current.grading);
  SetReflectionTexture(current.reflectionTexture);
  ReadFrameResults(index, frameSeconds, settings);
  ReadLightTimings(index);
  ReadUpscaleTimes(index);

  if (current.fixedExposure == 1) {
    ev = current.fixedEv;
    exposureSettled = true;
  } else if (fixedExposureSeen_) {
    exposureSettled = false;
  }
  fixedExposureSeen_ = current.fixedExposure == 1;

  // The slot's previous frame is done (the output side waited for it): its
  // timestamps can be read.
  if (slot.timingsPending != 0) {
    ReadSlotTimings(index);
    if (renderedFrames >= 9) {
      gpuSum += timings_.gpu;
      ++gpuCount;
    }
    if (renderedFrames >= 9 && timingRing_.Size() > 0) {
      TimingEntry entry;
      entry.timings = timings_;
      entry.deviceMb = static_cast<float>(static_cast<double>(device_->MemoryAllocated()) / 1048576.0);
      entry.frame = frameCounter >= 2 ? frameCounter - 2 : 0;
      timingRing_.Push(entry);
    }
  }

  const bool adapting = current.valid == 1 && renderOptions.toggles.adaptation != 0;
  frameExposure_ = adapting ? ExposureScale(ev, settings) * output_->exposure : output_->exposure;

  lightingAtmosphere_ = current.globalFog != 0;
  lightingSky_ = current.skyEnabled != 0;
  lightingRollOff_ = current.tonemapEnable != 0;
  lightingSubsurface_ = current.subsurface != 0;
  rollOffStart_ = current.tonemapThreshold;
  rollOffEnd_ = current.tonemapRange;

  UpdateRayTracingFrame(index, current);
  // The path-traced pass set-up's layer variant (path tracing needs the
  // path-traced passes, which this system does not have).
  if (pathTracing) requestedLayerVariant = RequestedLayerVariant(frameCounter, LayerDiagnosticsOn());
  motionStreet_ = current.streetMode != 0;
  TrackCameraMotion(camera, frameSeconds);
  frameBloomStrength_ = current.bloomWeight;
  UpdateDominantLight(camera, current, frameSeconds);
  renderingFrame_ = true;
  GatherScene(camera, items, current);
  renderingFrame_ = false;
  WriteAtmosphereConstants(current);
  UploadFrameConstants(index);

  if (!exposureSettled && adapting) SettleExposure(settings, &current);

  if (slot.timestamps != 0) cmd->ResetQueries(slot.timestamps, 0, kTimestamps);
  slot.postMarks = 0;
  slot.pointsWritten = 0;
  WriteTimingPoint(*cmd, 0);
  BindSceneSets(*cmd, 0);
  cmd->BeginLabel("shadows");
  RecordShadows(*cmd);
  cmd->EndLabel();
  WriteTimingPoint(*cmd, 1);
  SwitchMirrorSlot(*cmd, current.secondMirror != 0 ? 1u : 0u);
  if (mirror_.CapturedThisFrame()) {
    cmd->BeginLabel("mirror");
    RecordMirrorCapture(*cmd, mirrorTemporal_);
    if (targetDumpPending) {
      gpu::RenderTarget& mirror = targets_[static_cast<std::size_t>(TargetId::Mirror)];
      if (RecordTargetReadback(*cmd, mirror, mirrorDump_)) mirrorDumpSize_ = mirror_.Record(mirrorSlot_).size;
    }
    cmd->EndLabel();
  }
  WriteTimingPoint(*cmd, 2);

  const int debugView = renderOptions.debugView;
  static const bool mapAfterForward = std::getenv("HV_REFLECT_MAP_AFTER_FORWARD") != nullptr;
  const bool localReflections = renderOptions.toggles.reflections != 0 && current.valid == 1 &&
                                current.localReflections == 1 && !pathTracing;
  reflections_.mapBeforeForward = !mapAfterForward && (debugView == 0 || debugView == 12) && localReflections;
  reflections_.mapMade = false;

  RecordView(*cmd, cameraView_, targets_[static_cast<std::size_t>(TargetId::Hdr)], true);
  RecordLightingProbe(*cmd, current);
  BindSceneSets(*cmd, 0);

  if (debugView == 0 || debugView == 12) {
    WriteTimingPoint(*cmd, 8);
    if (upscaling) {
      cmd->BeginLabel("upscale inputs");
      RecordUpscaleInputs(*cmd, cameraView_, current);
      cmd->EndLabel();
    }
    if (localReflections) {
      cmd->BeginLabel("reflections");
      RecordReflections(*cmd, cameraView_, current);
      cmd->EndLabel();
    }
    WriteTimingPoint(*cmd, 9);
    if (upscaling) {
      cmd->BeginLabel("upscale");
      RecordUpscale(*cmd, frameSeconds);
      cmd->EndLabel();
      // The post chain reads the resolved output-size images.
      upscaledOutputSets = true;
      BindSceneSets(*cmd, 0);
    }
    WriteTimingPoint(*cmd, 10);
    cmd->BeginLabel("post");
    RecordPost(*cmd, current, frameSeconds);
    cmd->EndLabel();
    if (upscaledOutputSets) {
      upscaledOutputSets = false;
      BindSceneSets(*cmd, 0);
    }
  } else {
    for (std::uint32_t n : {8u, 9u, 10u, 11u}) WriteTimingPoint(*cmd, n);
    cmd->BeginLabel("debug view");
    RecordDebugView(*cmd);
    cmd->EndLabel();
  }

  WriteTimingPoint(*cmd, 6);
  CopyFrameTimestamps(*cmd, slot);
  lastFrameSlot_ = index;
  if (renderedFrames == 0) {
    firstFrameSlot_ = index;
    firstFramePending_ = slot.timestamps != 0;
  }
  slot.luminancePending = slot.luminanceSamples != 0 ? 1 : 0;
  slot.timingsPending = slot.timestamps != 0 ? 1 : 0;
  slot.sampleExposure = frameExposure_;
  slot.sampleTime = clock_.clock;
  slot.gpuMs = timings_.gpu;
  slot.eye = vrEye;
  // The lamp diagnostics read the images of an active, HDR, non-VR lit frame.
  lampCaptureFrame = lighting.valid == 1 && vrEye < 0 && debugView == 0 && output_->hdrMode != 0;
  if (vrEye != 0) ++frameCounter;
  ++renderedFrames;
  historyResetRequest = false;  // this frame's temporal steps have read it
  cpuMs = static_cast<float>(static_cast<double>(now() - t0) * 1e-6);

  if (vrTrace_ && vrEye >= 0) {
    const std::uint64_t n = vrSubmissions_++;
    if (VrTraceLogs(n, vrTraceLines_)) {
      LogInfo("vr render: submission {} eye {} slot {} measured eye {} valid {} gpu {:.3f} ms cpu {:.3f} ms size {}x{} "
              "exposure {:.5f}",
              n, vrEye, index, slotEye, slotWasPending, slotWasPending != 0 ? timings_.gpu : 0.0f, cpuMs, outWidth,
              outHeight, frameExposure_);
      if (++vrTraceLines_ == kVrTraceLines) LogInfo("vr render: trace limit reached (512 eye timings)");
    }
  }

  if (frameRowsOn_) {
    const vk::PipelineStats totals = vk::GetPipelineStats(output_->VulkanContext().device);
    const std::uint64_t pipelines = totals.graphicsPipelines + totals.computePipelines;
    FrameRow row;
    row.cpuMs = cpuMs;
    row.intervalMs = previousFrameStart_ < 0 ? 0.0f : static_cast<float>(static_cast<double>(t0 - previousFrameStart_) * 1e-6);
    row.lights = static_cast<std::uint32_t>(culledLights_.lights.size());
    row.shadowViews = static_cast<std::uint32_t>(shadowViews_.size());
    row.draws = static_cast<std::uint32_t>(drawList_.Draws().size());
    row.pipelines = static_cast<std::uint32_t>(pipelines - std::min(pipelines, previousPipelines_));
    row.pipelineMs =
        static_cast<float>(static_cast<double>(totals.totalNs - std::min(totals.totalNs, previousPipelineNs_)) * 1e-6);
    frameRows_.push_back(row);
    previousPipelines_ = pipelines;
    previousPipelineNs_ = totals.totalNs;
  }
  previousFrameStart_ = t0;
  if (renderedFrames >= 9) {
    cpuSum += cpuMs;
    ++cpuCount;
  }
}

}  // namespace hv
