// The scene renderer's upscaling set-up and its per-frame driver: which
// upscaler runs this frame, at which render size, with which jitter and mip
// bias, when the feature is created again (with a 3-second throttle per
// configuration), and the frame-generation switches that follow it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "gpu/vulkan/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/frame_generation_hooks.h"
#include "render/scene/scene_renderer.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

// Runs once per frame from UpdateUpscaling, which passes on the multiplier request, calls
// SetupUpscaler and turns its result into frame-generation switches. SetupUpscaler first leaves
// through its refusal paths, then works out the render size, and creates the backend's feature
// again only when that configuration differs from the one kept in upscale_. A failed creation is
// remembered under a text key, so the same configuration waits before its next try. Jitter and mip
// bias follow last, because they need the final render size and backend.
constexpr std::int64_t kRetryNs = 3'000'000'000;

// A steady clock does not jump when the system time is set, so the retry wait can be neither
// stretched nor cut short by it.
std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

UpscaleSize SizeOf(gpu::Extent2D e) { return {e.width, e.height}; }

// The override variables of the first frame, written into the selection.
void ApplyOverrides(UpscaleSelection& s) {
  if (const char* v = std::getenv("HV_UPSCALER")) {
    if (!ParseUpscaler(v, s.upscaler)) LogWarn("upscale: unknown HV_UPSCALER {}", v);
  }
  if (const char* v = std::getenv("HV_UPSCALE_QUALITY")) {
    if (!ParseUpscaleQuality(v, s.quality)) LogWarn("upscale: unknown HV_UPSCALE_QUALITY {}", v);
  }
  if (const char* v = std::getenv("HV_UPSCALE_SCALE")) {
    // Read after HV_UPSCALE_QUALITY, so when both variables are set the scale wins and the quality
    // becomes Custom.
    s.quality = UpscaleQuality::Custom;
    // Text that is no number reads as 0 and is raised to 0.25; "0.5" stays 0.5 and "2" becomes 1.
    s.scale = std::clamp(ParseUpscaleDecimal(v), 0.25f, 1.0f);
  }
  if (const char* v = std::getenv("HV_UPSCALE_SHARPNESS")) s.sharpness = std::clamp(ParseUpscaleDecimal(v), 0.0f, 1.0f);
  if (const char* v = std::getenv("HV_DLSS_MODEL")) {
    if (!ParseDlssModel(v, s.dlssModel)) LogWarn("upscale: unknown HV_DLSS_MODEL {}", v);
  }
  if (const char* v = std::getenv("HV_FRAME_GENERATION")) {
    if (!ParseFrameGeneration(v, s.frameGeneration)) LogWarn("upscale: unknown HV_FRAME_GENERATION {}", v);
  }
}

}  // namespace

// Hooks not listed here stay empty, and the driver then falls back to its own functions. The clock
// is called without a test for emptiness, so a replacement must be callable.
UpscaleDriverHooks::UpscaleDriverHooks()
    : requestMultiplier(streamline::RequestDlssgMultiplier),
      streamlineLoaded(streamline::Loaded),
      setD3d12FrameGeneration([](int, bool) {}),
      clock(SteadyNs),
      setStreamlineConstants(streamline::SetConstants) {}

glm::vec2 ParseJitterScale(const char* text) {
  glm::vec2 f{1.0f, 1.0f};
  // sscanf stores just the numbers it converts, in order: "2" gives (2, 1), and "x 3" stops at
  // once and leaves (1, 1).
  if (text != nullptr) std::sscanf(text, "%f %f", &f.x, &f.y);
  return f;
}

float ParseUpscaleDecimal(const char* text) {
  if (text == nullptr) return 0.0f;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // A leading number is enough, so "0.5abc" reads as 0.5. Infinity, NaN and values too large for a
  // float become 0, which keeps them out of the clamps and the mip bias.
  return end == text || !std::isfinite(v) ? 0.0f : v;
}

bool RayReconstructionWanted(const RayReconstructionInputs& in) {
  // One false input turns ray reconstruction off, and SetupUpscaler compares the result with the
  // running feature. Switching off the last traced effect therefore creates the feature again.
  return (in.upscaler == UpscalerKind::Fsr4 || in.upscaler == UpscalerKind::Dlss) && in.selectionAsks &&
         in.tracedEffect && in.rayTracing && in.lights && !in.eyeView && in.guidesReady;
}

int D3d12FrameGenerationMode(FrameGenerationKind kind) {
  switch (kind) {
    case FrameGenerationKind::Fsr3: return 2;
    case FrameGenerationKind::Xess: return 1;
    case FrameGenerationKind::Dlss: return 3;
    default: return 0;
  }
}

// For 1280x720 to 2560x1440 the key ends in "1280x720|2560x1440". A custom scale enters it through
// the render size alone; the DLSS model and ray reconstruction take no part in it.
std::string UpscaleConfigKey(UpscaleQuality quality, UpscalerKind upscaler, gpu::Extent2D render,
                             gpu::Extent2D output) {
  return fmt::format("{}|{}|{}x{}|{}x{}", UpscaleQualityName(quality), UpscalerName(upscaler), render.width,
                     render.height, output.width, output.height);
}

UpscaleHost& SceneRenderer::Host() const { return upscaleHost != nullptr ? *upscaleHost : UpscaleHost::Instance(); }

// Does not wait for the GPU, so the caller must have done so. The backend pointer and
// configuredKind stay as they are; on the spatial path there is no backend and just the flags
// fall.
void SceneRenderer::ReleaseUpscaleFeature() {
  if (upscale_.configured && upscale_.backend != nullptr) upscale_.backend->Release();
  upscale_.configured = false;
  upscale_.rayReconstructionActive = false;
}

void SceneRenderer::DropUpscaleFeature() {
  UpscaleState& u = upscale_;
  // The refusal paths call this each frame. Once configured is false the wait for an idle device
  // is skipped, so repeated calls cost next to nothing.
  if (u.configured && u.backend != nullptr && device_ != nullptr) {
    device_->WaitIdle();
    u.backend->Release();
  }
  u.configured = false;
  u.rayReconstructionActive = false;
  u.backend = nullptr;
  u.configuredKind = UpscalerKind::Off;
}

bool SceneRenderer::SetupUpscaler(gpu::Extent2D output) {
  UpscaleState& u = upscale_;
  UpscaleSelection& sel = upscaleSelection;
  // The flag keeps a second set-up within frame 0 from applying the variables again. From then on,
  // changes made to the selection stand.
  if (frameCounter == 0 && !overridesRead_) {
    overridesRead_ = true;
    ApplyOverrides(sel);
  }
  // Cleared before the first early return, so that every path returning false leaves the frame
  // marked as not upscaled.
  u.active = false;
  u.sizesValid = false;
  u.requestedKind = sel.upscaler;

  // Step 2: the off path releases whatever feature exists.
  const int debugView = renderOptions.debugView;
  // An output without width or height must stop here, since the mip bias below divides by the
  // output width.
  if (sel.upscaler == UpscalerKind::Off || (debugView != 0 && debugView != 12) || output.width == 0 ||
      output.height == 0) {
    DropUpscaleFeature();
    // Forgetting the failed key means that switching the upscaler off and on again retries at once
    // instead of waiting out the three seconds.
    u.lastFailedKey.clear();
    u.status.clear();
    return false;
  }

  // Without its pipelines (their creation logged why) nothing upscales. The
  // feature goes as on the off path: kept, it would hold its memory, and
  // once the pipelines are back the unchanged configuration would run it on
  // a history from before the gap.
  if (!UpscalePipelinesMade()) {
    DropUpscaleFeature();
    u.status = "the upscale pipelines are missing, see hv.log";
    return false;
  }

  // Step 3: the host's refusal (it logs why). The previous upscaler's
  // feature goes too, so that choosing it again creates it afresh instead of
  // evaluating over a history that stopped when the other kind was chosen.
  UpscaleHost& host = Host();
  std::string reason;
  if (!host.EnsureBackend(sel.upscaler, reason, true)) {
    DropUpscaleFeature();
    u.status = reason;
    return false;
  }

  // Steps 4 and 5: render size and ray reconstruction.
  const UpscaleSize rs = UpscaleRenderSize(SizeOf(output), sel.quality, sel.scale);
  const gpu::Extent2D render{rs.width, rs.height};
  // Other upscalers store Auto, so changing the DLSS model while one of them runs does not count
  // as a new configuration.
  const DlssModel model = sel.upscaler == UpscalerKind::Dlss ? sel.dlssModel : DlssModel::Auto;
  RayReconstructionInputs rr;
  rr.upscaler = sel.upscaler;
  rr.selectionAsks = sel.rayReconstruction;
  const RtFeatures& rt = options.rtFeatures;
  rr.tracedEffect = rt.shadows || rt.ambientOcclusion || rt.contactShadows || rt.reflections || rt.pathTraced ||
                    rt.full;
  rr.rayTracing = rayTracing_ != nullptr;
  rr.lights = renderOptions.toggles.lights != 0;
  rr.eyeView = vrEye >= 0;
  // For the other kinds guidesReady stays false without asking, which changes nothing because
  // RayReconstructionWanted rejects them anyway.
  if (rr.upscaler == UpscalerKind::Fsr4 || rr.upscaler == UpscalerKind::Dlss) {
    std::string discarded;
    rr.guidesReady = upscaleHooks.rayReconstructionAvailable ? upscaleHooks.rayReconstructionAvailable(discarded)
                                                             : RayReconstructionAvailable(discarded);
  }
  const bool rayReconstruction = RayReconstructionWanted(rr);

  // Step 6: compared field by field; sharpness, frame generation and the
  // multiplier take no part.
  const bool unchanged = u.configured && u.configuredKind == sel.upscaler && u.stored.upscaler == sel.upscaler &&
                         u.stored.quality == sel.quality && u.stored.scale == sel.scale &&
                         u.stored.dlssModel == model && u.rayReconstructionActive == rayReconstruction &&
                         u.storedRender == render && u.storedOutput == output;
  if (!unchanged) {
    // Step 7: the throttle per configuration key.
    const std::string key = UpscaleConfigKey(sel.quality, sel.upscaler, render, output);
    const std::int64_t now = upscaleHooks.clock();
    // After a failure at 10.0 s, frames up to just under 13.0 s return here with the failure's
    // status still set; at 13.0 s the difference is no longer below the limit and creation is
    // tried again. Another key does not wait.
    if (key == u.lastFailedKey && now - u.lastFailureNs < kRetryNs) return false;

    // Step 8: create.
    if (device_ != nullptr) device_->WaitIdle();
    ReleaseUpscaleFeature();
    const auto fail = [&](const char* status) {
      u.lastFailedKey = key;
      // The time was taken before the attempt, so a slow creation uses up part of its own wait.
      u.lastFailureNs = now;
      u.status = status;
      u.backend = nullptr;
      return false;
    };
    double createdMs = 0.0;
    if (sel.upscaler == UpscalerKind::Spatial) {
      // The spatial path has no feature to create but is still marked configured below, so later
      // frames with the same selection skip this block.
      u.backend = nullptr;
    } else {
      u.backend = host.GetBackend(sel.upscaler);
      if (u.backend == nullptr) return fail("backend unavailable");
      UpscaleConfig config;
      config.renderWidth = render.width;
      config.renderHeight = render.height;
      config.outputWidth = output.width;
      config.outputHeight = output.height;
      config.quality = sel.quality;
      config.model = sel.dlssModel;
      config.colourFormat = 97;
      config.rayReconstruction = rayReconstruction;
      const std::int64_t start = upscaleHooks.clock();
      // Stays false without a device, so a backend upscaler then counts as failed.
      bool ok = false;
      UpscaleBackend* backend = u.backend;
      if (device_ != nullptr) {
        // The result is read straight after this call, which relies on Submit running the recorder
        // before it returns. The command list is put into the configuration inside, where it is at
        // hand.
        const bool submitted = device_->Submit([&](gpu::CommandList& list) {
          config.commandList = &list;
          if (!list.IsD3D12()) {
            if (auto* native = dynamic_cast<gpu::vk::CommandList*>(&list)) {
              config.commandBuffer = reinterpret_cast<std::uint64_t>(native->Native());
            }
          }
          ok = backend->Configure(config);
        });
        // The set-up commands the backend recorded never ran: what it made
        // is let go and the creation counts as failed.
        if (ok && !submitted) {
          backend->Release();
          ok = false;
        }
      }
      // Nanoseconds to milliseconds: 250,000,000 becomes 250. The span covers the submission as
      // well as the backend's own work.
      createdMs = static_cast<double>(upscaleHooks.clock() - start) / 1e6;
      if (!ok) {
        LogError("upscale: {} could not be created for {}x{} -> {}x{}", UpscalerDisplayName(sel.upscaler),
                 render.width, render.height, output.width, output.height);
        return fail("creation failed, see hv.log");
      }
    }
    LogInfo("upscale: {}{} {} at {}x{} -> {}x{} (created in {:.0f} ms)", UpscalerDisplayName(sel.upscaler),
            rayReconstruction ? " Ray Reconstruction" : "", UpscaleQualityDisplayName(sel.quality), render.width,
            render.height, output.width, output.height, createdMs);
    u.lastFailedKey.clear();
    u.configuredKind = sel.upscaler;
    u.configured = true;
    u.rayReconstructionActive = rayReconstruction;
    // Starts from defaults and copies the fields in one by one, so that stored holds fixed values
    // for the settings a feature does not depend on.
    u.stored = UpscaleSelection{};
    u.stored.upscaler = sel.upscaler;
    u.stored.quality = sel.quality;
    u.stored.scale = sel.scale;
    u.stored.dlssModel = model;
    u.stored.rayReconstruction = sel.rayReconstruction;
    u.stored.sharpness = 0.0f;
    u.stored.frameGeneration = FrameGenerationKind::Off;
    u.stored.frameMultiplier = 2;
    u.storedRender = render;
    u.storedOutput = output;
    // A new feature has no past frames to draw on, so the history is reset, the jitter sequence
    // starts again and the GPU time sums cover this configuration alone.
    u.resetHistory = true;
    u.jitterPhase = 0;
    u.gpuSums[0] = u.gpuSums[1] = 0.0;
    u.gpuCount = 0;
  }

  // Steps 9 to 11: warp, jitter and mip bias.
  u.currentRenderSize = render;
  u.warp = sel.upscaler == UpscalerKind::Spatial && render == output && std::getenv("HV_UPSCALE_WARP") != nullptr;
  // At least 1, because the phase is taken modulo this count.
  u.phaseCount = std::max(1, JitterPhaseCount(render.width, output.width));
  const JitterXY j = JitterOffset(static_cast<std::uint32_t>(u.jitterPhase), u.phaseCount);
  // The offset above uses the phase before this step: with 8 phases the frames use 0 to 7, then 0
  // again. A size change goes through a creation that resets the phase, so it stays below the
  // count.
  u.jitterPhase = (u.jitterPhase + 1) % u.phaseCount;
  // Read once per process, while HV_UPSCALE_WARP and HV_UPSCALE_MIP_BIAS are looked up again
  // during set-up.
  static const glm::vec2 jitterScale = ParseJitterScale(std::getenv("HV_UPSCALE_JITTER_SCALE"));
  u.jitter = u.warp ? glm::vec2(0.0f) : glm::vec2(j.x, j.y);
  u.jitter *= jitterScale;
  // Clip space is 2 wide, so one pixel is 2 / size: a jitter of 0.25 at render width 1000 gives
  // 0.0005.
  u.clipJitter = 2.0f * u.jitter / glm::vec2(static_cast<float>(render.width), static_cast<float>(render.height));
  u.mipBias = u.backend != nullptr
                  ? u.backend->MipBias(static_cast<float>(render.width) / static_cast<float>(output.width))
                  : 0.0f;
  // Comes last so that it replaces the backend's bias, and also the spatial path's 0.
  if (const char* v = std::getenv("HV_UPSCALE_MIP_BIAS")) u.mipBias = ParseUpscaleDecimal(v);

  // Step 12.
  u.active = true;
  u.sizesValid = true;
  u.renderSize = render;
  u.outputSize = output;
  u.status.clear();
  return true;
}

bool SceneRenderer::UpdateUpscaling(gpu::Extent2D output) {
  const UpscaleSelection& sel = upscaleSelection;
  // Values outside the range are pulled in: 1 becomes 2 and 7 becomes 4. The request goes out
  // whether or not frame generation is on.
  const std::int32_t multiplier = std::clamp(sel.frameMultiplier, 2, 4);
  if (upscaleHooks.requestMultiplier) upscaleHooks.requestMultiplier(static_cast<std::uint32_t>(multiplier));
  const gpu::DeviceInfo* info = device_ != nullptr ? device_->Capabilities() : nullptr;
  UpscaleHost& host = Host();
  using Switch = void (*)(Renderer&, UpscaleHost&, bool);
  // A set hook takes the place of the technique's own switch. With neither a hook nor an output
  // renderer the call does nothing.
  const auto call = [&](const std::function<void(bool)>& f, Switch own, bool on) {
    if (f) {
      f(on);
    } else if (output_ != nullptr) {
      own(*output_, host, on);
    }
  };

  if (info != nullptr && info->backend == gpu::Backend::D3D12) {
    const bool ok = SetupUpscaler(output);
    // The spatial path succeeds with a null backend, so it gets mode 0, as do a failed set-up and
    // a VR eye view. The hook is called in those cases too, which carries the off state through.
    const int mode =
        ok && upscale_.backend != nullptr && vrEye < 0 ? D3d12FrameGenerationMode(upscaleSelection.frameGeneration) : 0;
    if (upscaleHooks.setD3d12FrameGeneration) upscaleHooks.setD3d12FrameGeneration(mode, host.generationPaused);
    return ok;
  }

  host.SampleFramePacing();
  const bool ok = SetupUpscaler(output);
  const bool running = ok && upscale_.backend != nullptr;
  // Read after SetupUpscaler, since the first frame's overrides may have changed the selection in
  // there.
  const FrameGenerationKind fg = upscaleSelection.frameGeneration;
  // With Streamline loaded just the DLSS switch is driven, and choosing another kind turns it off.
  if (upscaleHooks.streamlineLoaded && upscaleHooks.streamlineLoaded()) {
    call(upscaleHooks.dlssFrameGeneration, UpdateDlssFrameGeneration, fg == FrameGenerationKind::Dlss && running);
  } else if (fg == FrameGenerationKind::Xess) {
    // The technique not chosen is switched off before the chosen one is switched on.
    call(upscaleHooks.fsrFrameGeneration, UpdateFsrFrameGeneration, false);
    call(upscaleHooks.xefgFrameGeneration, UpdateXefgFrameGeneration, running && vrEye < 0);
  } else if (fg == FrameGenerationKind::MetalFx) {
    call(upscaleHooks.metalfxFrameGeneration, UpdateMetalfxFrameGeneration, running);
  } else {
    // Also taken for Off, and for DLSS without Streamline; both switches then receive false.
    call(upscaleHooks.xefgFrameGeneration, UpdateXefgFrameGeneration, false);
    call(upscaleHooks.fsrFrameGeneration, UpdateFsrFrameGeneration, fg == FrameGenerationKind::Fsr3 && running);
  }
  return ok;
}

}  // namespace hv
