// The renderer's options from the environment and its GPU timing reports.
#include <array>
#include <cstdlib>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/image_layouts.h"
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
  layerDiagnostics.Update(requestedLayerVariant, timings_, layerEffectQuads);
}

void SceneRenderer::WriteTimingReports(const char* timingCsv, const char* frameCsv) const {
  if (timingCsv != nullptr && timingRing_.Written() > 0) (void)WriteTimingCsv(timingCsv, timingRing_.Ordered());
  if (frameCsv != nullptr && !frameRows_.empty()) (void)WriteFrameCsv(frameCsv, frameRows_);
}

bool SceneRenderer::MotionBlurWanted() const {
  return renderOptions.toggles.motionblur != 0 && lightingMotionBlur_ &&
         (renderOptions.debugView == 0 || renderOptions.debugView == 12);
}

void SceneRenderer::RecordDebugView(gpu::CommandList& cmd) {
  const std::uint64_t pipeline = pipelines_[kDebugView];
  if (pipeline == 0 || output_ == nullptr) return;
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& out = output_->outputImage();
  if (out.Empty()) return;
  const std::array<gpu::ImageTransition, 7> to{{{&target(TargetId::Albedo), kImageLayoutShaderRead},
                                                {&target(TargetId::Normal), kImageLayoutShaderRead},
                                                {&target(TargetId::Material), kImageLayoutShaderRead},
                                                {&target(TargetId::Diffuse), kImageLayoutShaderRead},
                                                {&target(TargetId::Specular), kImageLayoutShaderRead},
                                                {&target(TargetId::Depth), kImageLayoutDepthReadOnly},
                                                {&out, kImageLayoutColorAttachment}}};
  cmd.TransitionImages(to);
  const gpu::Extent2D extent = output_->outputExtent();
  gpu::PassColorTarget colour{&out, gpu::kLoadOpLoad, {}};
  cmd.BeginPass({0, 0, extent.width, extent.height}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  // Post block: words {view, output view, 0, 0}, p0 = (4, 1, 0, 0), p1 = p2 = 0, identity.
  std::array<std::uint8_t, kScenePushBytes> block{};
  const std::array<std::uint32_t, 4> words{static_cast<std::uint32_t>(renderOptions.debugView), outputView_, 0, 0};
  const std::array<float, 4> p0{4.0f, 1.0f, 0.0f, 0.0f};
  const glm::mat4 identity(1.0f);
  std::memcpy(block.data(), words.data(), sizeof words);
  std::memcpy(block.data() + 16, p0.data(), sizeof p0);
  std::memcpy(block.data() + 64, &identity, sizeof identity);
  DrawFullscreen(cmd, pipeline, block.data());
  cmd.EndRendering();
}

}  // namespace hv
