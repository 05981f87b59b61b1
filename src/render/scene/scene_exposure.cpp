// Settling the exposure at once: the camera view's lighting measured on the
// GPU and the EV solved from it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/exposure.h"
#include "render/scene/frame_constants.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"

namespace hv {

// Turns luminance measured on the GPU into the exposure the scene is drawn with, by two routes.
// SettleExposure renders and meters the camera view, then solves ev in the same call;
// ReadFrameResults takes a slot's earlier sample and moves ev by degrees, once exposureSettled is
// set. Both read through EstimateLuminance, which answers -1 without a mapped buffer and limits
// the sample count to the buffer's size. The measured light already contains an exposure, so that
// must be divided out to get scene luminance. The lighting probe shares the same buffer but has
// its own pending flag.
float SceneRenderer::EstimateLuminance(FrameSlot& slot) {
  if (slot.luminance.mapped == nullptr) return -1.0f;
  device_->InvalidateBuffer(slot.luminance, 0, slot.luminance.size);
  const std::size_t count = std::min<std::size_t>(slot.luminanceSamples, slot.luminance.size / sizeof(LuminancePair));
  std::vector<LuminancePair>& pairs = luminanceScratch_;
  pairs.resize(count);
  std::memcpy(pairs.data(), slot.luminance.mapped, count * sizeof(LuminancePair));
  if (enhanced_) return EnhancedLuminance(pairs);
  return hdrPostChain_ ? MeterTrimmedMean(pairs) : MeterLogAverage(pairs);
}

void SceneRenderer::SettleExposure(const ExposureSettings& settings, const SceneLighting* atmosphere) {
  if (device_ == nullptr || output_ == nullptr) return;
  const std::uint32_t index = output_->slotIndex % kFrameSlots;
  FrameSlot& slot = slots_[index];
  const bool measured = device_->Submit([&](gpu::CommandList& cmd) {
    cmd.BeginLabel("settle exposure");
    // The lighting writes timing points; queries must be reset before each use.
    if (slot.timestamps != 0) cmd.ResetQueries(slot.timestamps, 0, kTimestamps);
    BindSceneSets(cmd, 0);
    // The lighting needs the shadows and the G-buffer, and the metering needs the lit image, so
    // this order is fixed.
    RecordShadows(cmd);
    RecordGbuffer(cmd, cameraView_);
    RecordLighting(cmd, cameraView_);
    MeasureLuminance(cmd);
    cmd.EndLabel();
  });
  // Nothing ran: the luminance buffer holds no measure of this view; a later
  // frame settles again.
  if (!measured) return;
  float luminance = EstimateLuminance(slot);
  // Set before the result is checked: without a mapped buffer ev stays as it was and still counts
  // as settled, while a luminance that is not finite withdraws the flag below.
  exposureSettled = true;
  luminanceSamples_.clear();
  if (enhanced_) {
    // Samples still pending were taken before the jump; ReadFrameResults would otherwise pull ev
    // back towards them.
    for (FrameSlot& s : slots_) s.luminancePending = 0;
  }
  if (luminance < 0.0f) return;
  // The pass measured the scene at the frame's exposure: divided out, the
  // scene's own luminance is left to solve against.
  luminance /= std::max(1e-12f, frameExposure_);
  // A reading of 0.09 at exposure 0.5 stands for a scene luminance of 0.18.
  if (!std::isfinite(luminance)) {
    exposureSettled = false;
    return;
  }
  ev = SolveSettledEv(luminance, ev, settings, enhanced_);
  const float scaled = ExposureScale(ev, settings) * output_->exposure;
  for (std::uint32_t v = 0; v < counts_.views; ++v) {
    // Read, changed and written back so that w survives. A scale of 0.5 stores 0.5, its reciprocal
    // 2 and the ev.
    glm::vec4 values = ReadViewVec4(frameConstants_, v, kViewRecordExposure);
    values.x = scaled;
    values.y = 1.0f / std::max(1e-12f, scaled);
    values.z = ev;
    WriteViewVec4(frameConstants_, v, kViewRecordExposure, values);
  }
  settledExposure = scaled;
  // The frame records its views with this exposure now; its luminance sample
  // is read back against it.
  frameExposure_ = scaled;
  // WriteAtmosphereConstants reads frameExposure_, so it follows the assignment above, and the
  // upload comes last to carry both changes.
  if (atmosphere != nullptr) WriteAtmosphereConstants(*atmosphere);
  UploadFrameConstants(index);
  LogInfo("scene renderer: exposure settled at ev {:.2f} (luminance {:.4f}, exposure {:.5f}), {} lights, {} probes, {} "
          "shadow views, {} draws",
          ev, luminance, scaled, stats_.lights, stats_.probes, stats_.shadowViews, stats_.draws);
}

SceneRenderer::CurrentExposure SceneRenderer::Exposure() const {
  return {frameExposure_, 1.0f / std::max(1e-12f, frameExposure_), ev};
}

void SceneRenderer::ReadFrameResults(std::uint32_t index, float dt, const ExposureSettings& settings) {
  if (device_ == nullptr || index >= kFrameSlots) return;
  FrameSlot& slot = slots_[index];
  const bool validTime = dt > 0.0f && std::isfinite(dt);
  const bool stepped = enhanced_ ? false : clock_.Advance(dt);
  // A long frame advances the clock by at most 0.1 s: a dt of 0.5 adds 0.1.
  if (enhanced_ && validTime) clock_.clock += std::min(0.1f, dt);
  ReadLightingProbe(slot);
  if (slot.luminancePending != 1 || slot.luminanceSamples == 0) return;
  const float m = EstimateLuminance(slot);
  // Cleared even when the estimate failed, so a sample is used at most once.
  slot.luminancePending = 0;
  if (m < 0.0f) return;
  measuredLuminance_ = m;
  if (!validTime) return;
  const bool allowed = exposureSettled && renderOptions.toggles.adaptation != 0 && lightingActive_;
  const float lo = settings.minimumEv;
  const float hi = settings.maximumEv;
  // A NaN fails both comparisons and comes out as lo.
  const auto bound = [&](float v) { return v > hi ? hi : (v >= lo ? v : lo); };
  if (enhanced_) {
    if (!allowed || settings.fixedExposure != 0) return;
    const float e = slot.sampleExposure;
    if (!(e > 0.0f) || !std::isfinite(e) || !std::isfinite(m / e)) return;
    const float target = TargetEv(m / e, settings.keyValue, lo, hi);
    ev = AdaptExposureEnhanced(bound(ev), target, dt, settings.adaptationSpeed);
    if (evTrace) {
      LogInfo("ev trace: measured {:.6f} raw {:.6f} sample_exposure {:.6f} target {:.5f} ev {:.5f} dt {:.6f} time {:.6f} "
              "sample_time {:.6f}",
              m, m / e, e, target, ev, dt, clock_.clock, slot.sampleTime);
    }
    return;
  }
  if (!allowed) {
    // Old samples are discarded while adaptation is off, so it does not resume on outdated light.
    luminanceSamples_ = {};
    return;
  }
  if (hdrPostChain_) {
    ev = bound(ev);
    const float raw = m / std::max(1e-12f, slot.sampleExposure);
    if (!(raw > 0.0f) || !std::isfinite(raw)) return;
    // In stops: a key of 0.18 over a luminance of 0.72 gives log2(0.25), or -2.
    const float target = bound(std::log2(settings.keyValue / raw));
    ev = AdaptExposure(ev, target, dt, settings.adaptationSpeed);
    if (evTrace) LogInfo("ev trace: measured {:.5f} raw {:.5f} target {:.3f} ev {:.3f} dt {:.4f}", m, raw, target, ev, dt);
    return;
  }
  // SDR: adapt to the oldest sample that is not newer than five steps back.
  luminanceSamples_.emplace_back(slot.sampleTime, m);
  // With the horizon at 1.00 and samples at 0.90, 0.98 and 1.02, the first is dropped and 0.98 is
  // used. One sample remains in any case, so front() below is valid.
  while (luminanceSamples_.size() >= 2 && clock_.horizon + 0.0000001 >= luminanceSamples_[1].first) {
    luminanceSamples_.pop_front();
  }
  if (!stepped) return;
  const float l = luminanceSamples_.front().second;
  ev = bound(ev);
  const float adapted = l * std::exp2(-(ExposureCurve(ev, settings) + settings.compensation));
  const float target =
      bound((std::log2(settings.keyValue + 0.001f) - std::log2(adapted + 0.001f)) * 0.5f + ev);
  const float d = target - ev;
  // The share kept per 1/60 s is 0.98, raised to the interval's length, so the speed does not hang
  // on the frame rate.
  const float q = std::pow(0.98f, static_cast<float>(60.0 * clock_.smoothedInterval));
  // With d = 2, speed 1 and 1/60 s the step is 1 * 0.02 * 2 = 0.04; below a distance of 1 it
  // shrinks with the square of d. The next line stops it from passing the target.
  float step = std::min(std::fabs(d), 1.0f) * (1.0f - q) * d * settings.adaptationSpeed;
  if (std::fabs(d) < std::fabs(step)) step = d;
  if (std::isfinite(step)) ev += step;
  if (evTrace) {
    LogInfo("ev trace: measured {:.5f} adapted {:.5f} target {:.3f} ev {:.3f} dt {:.4f} camera_dt {:.6f} time {:.6f} "
            "sample_time {:.6f}",
            l, adapted, target, ev, dt, clock_.smoothedInterval, clock_.clock, luminanceSamples_.front().first);
  }
}

bool EvTraceSwitch() {
  static const bool set = std::getenv("HV_EV_TRACE") != nullptr;
  return set;
}

void SceneRenderer::ReadLightingProbe(FrameSlot& slot) {
  if (slot.probePending != 1) return;
  slot.probePending = 0;
  if (slot.luminance.mapped == nullptr || slot.luminance.size < kLuminanceBytes) return;
  device_->InvalidateBuffer(slot.luminance, 0, slot.luminance.size);
  std::array<float, 4> out{};
  std::memcpy(out.data(), static_cast<const std::uint8_t*>(slot.luminance.mapped) + kLuminanceBytes - 16, 16);
  // The fourth float marks a valid result; the negated test turns away NaN as well.
  if (!(out[3] > 0.5f)) return;
  lightingProbe_.values = {out[0], out[1], out[2]};
  ++lightingProbe_.count;
}

void SceneRenderer::RecordLightingProbe(gpu::CommandList& cmd, const SceneLighting& lighting) {
  gpu::RenderTarget& hdr = targets_[static_cast<std::size_t>(TargetId::Hdr)];
  const std::uint64_t pipeline = pipelines_[kReflectColour];
  if (lighting.lightingProbe != 1 || pipeline == 0 || hdr.Empty()) return;
  const glm::mat4 m = cameraView_.projection * cameraView_.view;
  std::array<float, 8> screen{};
  for (std::size_t i = 0; i < 4; ++i) {
    const glm::vec4 clip = m * glm::vec4(lighting.probePoints[i], 1.0f);
    // Keeps the sign of w but holds it away from zero, so a point in the camera plane does not
    // divide by zero.
    const float w = std::copysign(std::max(std::fabs(clip.w), 0.000001f), clip.w);
    screen[2 * i] = clip.x / w * 0.5f + 0.5f;
    screen[2 * i + 1] = clip.y / w * 0.5f + 0.5f;
  }
  gpu::ImageTransition to{&hdr, kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&to, 1));
  cmd.BindPipeline(1, pipeline);
  BindSceneSets(cmd, 1);
  // Words fill bytes 0 to 15, the four screen points 16 to 47 and the matrix 64 to 127; the gap
  // stays zero.
  std::array<std::uint8_t, kScenePushBytes> block{};
  const std::array<std::uint32_t, 4> words{6, 16384, 0, 0};
  std::memcpy(block.data(), words.data(), sizeof words);
  std::memcpy(block.data() + 16, screen.data(), sizeof screen);
  const glm::mat4 identity(1.0f);
  std::memcpy(block.data() + 64, &identity, sizeof identity);
  PushSceneConstants(cmd, block.data(), kScenePushBytes);
  cmd.Dispatch(1, 1, 1);
  cmd.MemoryBarrier(0x800, 0x40, 0x4000, 0x2000);  // compute storage writes to host reads
  // The flag goes to the slot whose buffer this frame writes, which ReadLightingProbe reads when
  // that slot comes round.
  slots_[output_->slotIndex % kFrameSlots].probePending = 1;
}

}  // namespace hv
