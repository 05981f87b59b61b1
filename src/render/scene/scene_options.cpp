// The renderer's options from the environment and its GPU timing reports.
#include <cstdlib>

#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"

namespace hv {

void SceneRenderer::ReadEnvironmentOptions() {
  ReadRendererOptions([](const char* name) { return static_cast<const char*>(std::getenv(name)); }, renderOptions);
  if (renderOptions.exposureSet && output_ != nullptr) output_->exposure = renderOptions.exposure;
  timingRing_.Reset(renderOptions.timingLast);
}

void SceneRenderer::ReadFrameTimings(std::uint32_t slot) {
  if (device_ == nullptr || slot >= kFrameSlots || slots_[slot].timestamps == 0) return;
  std::array<std::uint64_t, kTimingPoints> t{};
  if (!device_->QueryResults(slots_[slot].timestamps, 0, kTimingPoints, t.data())) return;
  const gpu::DeviceInfo* info = device_->Capabilities();
  timings_ = TimingsFromTimestamps(t, info != nullptr ? info->timestampPeriodNs : 1.0);
}

void SceneRenderer::WriteTimingReports(const char* timingCsv, const char* frameCsv) const {
  if (timingCsv != nullptr && timingRing_.Written() > 0) (void)WriteTimingCsv(timingCsv, timingRing_.Ordered());
  if (frameCsv != nullptr && !frameRows_.empty()) (void)WriteFrameCsv(frameCsv, frameRows_);
}

}  // namespace hv
