// Settling the exposure at once: the camera view's lighting measured on the
// GPU and the EV solved from it.
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "app/core/log.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/exposure.h"
#include "render/scene/frame_constants.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"

namespace hv {

void SceneRenderer::SettleExposure(const ExposureSettings& settings) {
  if (device_ == nullptr || output_ == nullptr) return;
  const std::uint32_t index = output_->frameIndex() % kFrameSlots;
  FrameSlot& slot = slots_[index];
  device_->Submit([&](gpu::CommandList& cmd) {
    cmd.BeginLabel("settle exposure");
    // The lighting writes timing points; queries must be reset before each use.
    if (slot.timestamps != 0) cmd.ResetQueries(slot.timestamps, 0, kTimestamps);
    BindSceneSets(cmd, 0);
    RecordShadows(cmd);
    RecordGbuffer(cmd, cameraView_);
    RecordLighting(cmd, cameraView_);
    MeasureLuminance(cmd);
    cmd.EndLabel();
  });
  float luminance = -1.0f;
  if (slot.luminance.mapped != nullptr) {
    device_->InvalidateBuffer(slot.luminance, 0, slot.luminance.size);
    const std::size_t count = std::min<std::size_t>(slot.luminanceSamples, slot.luminance.size / sizeof(LuminancePair));
    std::vector<LuminancePair> pairs(count);
    std::memcpy(pairs.data(), slot.luminance.mapped, count * sizeof(LuminancePair));
    luminance = enhanced_ ? EnhancedLuminance(pairs) : hdrPostChain_ ? MeterTrimmedMean(pairs) : MeterLogAverage(pairs);
  }
  exposureSettled = true;
  if (luminance < 0.0f) return;
  const float exposure = output_->exposure;
  luminance /= std::max(1e-12f, exposure);
  if (!std::isfinite(luminance)) {
    exposureSettled = false;
    return;
  }
  ev = SolveSettledEv(luminance, ev, settings, enhanced_);
  const float scaled = ExposureScale(ev, settings) * exposure;
  for (std::uint32_t v = 0; v < counts_.views; ++v) {
    glm::vec4 values = ReadViewVec4(frameConstants_, v, kViewRecordExposure);
    values.x = scaled;
    values.y = 1.0f / std::max(1e-12f, scaled);
    values.z = ev;
    WriteViewVec4(frameConstants_, v, kViewRecordExposure, values);
  }
  settledExposure = scaled;
  UploadFrameConstants(index);
  LogInfo("scene renderer: exposure settled at ev {:.2f} (luminance {:.4f}, exposure {:.5f}), {} lights, {} probes, {} "
          "shadow views, {} draws",
          ev, luminance, scaled, stats_.lights, stats_.probes, stats_.shadowViews, stats_.draws);
}

}  // namespace hv
