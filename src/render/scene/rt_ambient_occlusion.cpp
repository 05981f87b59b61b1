// Ray-traced ambient occlusion: five storage images at the render extent,
// one trace dispatch and three filter passes for the camera view, with a
// history that restarts after a camera jump or new images.
#include <algorithm>
#include <chrono>
#include <cstring>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/frame_constants.h"
#include "render/scene/image_layouts.h"
#include "render/scene/rt_passes.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

// The AO images are put in this layout for their clear and named in it for every filter pass.
constexpr std::uint32_t kLayoutGeneral = 1;
// Five seconds: how long EnsureAoTargets leaves a failed extent alone.
constexpr std::int64_t kRetryNs = 5'000'000'000;

// A steady clock never jumps with the system time, so the retry wait is neither cut short nor
// stretched.
std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What aoImages at the same index is made as, and the value its clear writes to every channel.
struct AoImageRow {
  gpu::Format format;
  float clear;
};
constexpr std::array<AoImageRow, kAoImages> kAoRows{{{gpu::Format::R32_SFLOAT, 1.0f},
                                                      {gpu::Format::R16G16B16A16_SFLOAT, 0.0f},
                                                      {gpu::Format::R16G16B16A16_SFLOAT, 0.0f},
                                                      {gpu::Format::R32_SFLOAT, 1.0f},
                                                      {gpu::Format::R32_SFLOAT, 1.0f}}};

}  // namespace

// A set override wins and is held to 1 to 64, so 100 gives 64. Otherwise qualities 0, 1 and 2 give
// 2, 4 and 8 rays; the clamp also keeps the shift count from being negative or too large.
std::uint32_t AoRayCount(bool overrideSet, std::int32_t override, std::int32_t rayQuality) {
  if (overrideSet) return static_cast<std::uint32_t>(std::clamp(override, 1, 64));
  return 2u << std::clamp(rayQuality, 0, 2);
}

// Rounds up so that a partly filled group still covers the right and bottom edges: 1920x1080 gives
// 240x135, and a width of 1921 gives 241.
gpu::Extent2D ComputeGroups(gpu::Extent2D extent) { return {(extent.width + 7) / 8, (extent.height + 7) / 8}; }

// Also cleans up after a creation that stopped halfway, since empty images are skipped. It does
// not wait for the GPU; EnsureAoTargets does that before replacing images.
void SceneRenderer::DestroyAoTargets() {
  if (device_ == nullptr) return;
  for (gpu::RenderTarget& image : rt_.aoImages) {
    if (!image.Empty()) device_->DestroyImage(image);
    image = gpu::RenderTarget{};
  }
  rt_.aoHistoryValid = false;
}

bool SceneRenderer::EnsureAoTargets() {
  if (device_ == nullptr || rayTracing_ == nullptr) return false;
  const gpu::AllocationScope scope("ray tracing");
  const gpu::Extent2D extent = renderExtent_;
  const gpu::RenderTarget& first = rt_.aoImages[0];
  // The images are made and destroyed as a set, so the first one speaks for all five.
  if (!first.Empty() && first.width == extent.width && first.height == extent.height) return true;
  const std::int64_t now = steadyNanoseconds != nullptr ? steadyNanoseconds() : SteadyNow();
  // Only the same extent is held back: a failure at 10 s is tried again from 15 s, while a resize
  // is tried at once. Otherwise every call would drain the device and fail anew.
  if (extent.width == rt_.aoFailedExtent.width && extent.height == rt_.aoFailedExtent.height &&
      now - rt_.aoFailedTime < kRetryNs) {
    return false;
  }
  // Frames still in flight may use the old images, so the device is drained before they are freed.
  device_->WaitIdle();
  DestroyAoTargets();
  for (std::size_t i = 0; i < kAoImages; ++i) {
    if (!MakeTarget(rt_.aoImages[i], kAoRows[i].format, extent, gpu::kUsageStorage | gpu::kUsageTransferDst,
                    TargetKind::Colour)) {
      LogError("ray tracing: AO image creation failed at {}x{}", extent.width, extent.height);
      rt_.aoFailedExtent = extent;
      rt_.aoFailedTime = now;
      DestroyAoTargets();
      return false;
    }
  }
  const gpu::SubmitOutcome cleared = device_->SubmitWithOutcome([this](gpu::CommandList& cmd) {
    for (std::size_t i = 0; i < kAoImages; ++i) {
      // A new image has no defined contents, so it is moved to the layout the clear names and then
      // filled.
      gpu::ImageTransition to{&rt_.aoImages[i], kLayoutGeneral};
      cmd.TransitionImages(std::span(&to, 1));
      gpu::ClearColorValue clear{};
      for (float& c : clear.float32) c = kAoRows[i].clear;
      cmd.ClearColorImage(rt_.aoImages[i], kLayoutGeneral, clear, 1, 1);
    }
  });
  if (cleared == gpu::SubmitOutcome::Unknown) {
    // The clear may still run: the images are forgotten, never freed, rather
    // than freed under it.
    LogError("ray tracing: AO images could not be cleared at {}x{}; the clear may still run, they are never freed",
             extent.width, extent.height);
    for (gpu::RenderTarget& image : rt_.aoImages) image = gpu::RenderTarget{};
  } else if (cleared != gpu::SubmitOutcome::Done) {
    // Uncleared and not in the layout their records name: made again later.
    LogError("ray tracing: AO images could not be cleared at {}x{}", extent.width, extent.height);
  }
  // Both failures end here. After Unknown the images are already empty, so the destroy call frees
  // nothing and only drops the history.
  if (cleared != gpu::SubmitOutcome::Done) {
    rt_.aoFailedExtent = extent;
    rt_.aoFailedTime = now;
    DestroyAoTargets();
    return false;
  }
  std::array<std::uint64_t, kAoImages> views{};
  for (std::size_t i = 0; i < kAoImages; ++i) views[i] = rt_.aoImages[i].view;
  // The ray tracer still refers to the views of the destroyed images until this call gives it the
  // new ones, in index order.
  rayTracing_->WriteOcclusionImages(views);
  rt_.aoHistoryValid = false;
  LogInfo("ray tracing: ambient occlusion images {}x{}", extent.width, extent.height);
  return true;
}

// Binds the ray tracer's own set at index 2, one per frame slot; without an output, slot 0 is
// used.
void SceneRenderer::BindRayTracingSet(gpu::CommandList& cmd, std::uint32_t bindPoint) const {
  if (rayTracing_ == nullptr) return;
  const std::uint32_t slot = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  const std::uint64_t set = rayTracing_->DescriptorSet(slot);
  cmd.BindSets(bindPoint, rayTracing_->PipelineLayout(), 2, std::span(&set, 1));
}

// True only once RecordRayTracedAo has run for the frame, because UpdateRayTracingFrame clears the
// drawn flag. Asking earlier in the frame gives false.
bool SceneRenderer::TracedProbeOcclusion(bool mainView) const {
  return mainView && rtFrame.ambientOcclusionDrawn && rt_.probeAo != 0;
}

// Records the trace and the filter passes, then stores this view's matrix and eye for the next
// call's history. If a pipeline or image is absent it returns early and ambientOcclusionDrawn
// stays false.
void SceneRenderer::RecordRayTracedAo(gpu::CommandList& cmd, const ViewSetup& view) {
  if (rayTracing_ == nullptr || rt_.ao == 0 || rt_.aoFilter == 0 || rt_.aoImages[0].Empty()) return;
  const float moved = glm::distance(view.eye, rt_.aoPreviousEye);
  const std::uint32_t rays =
      AoRayCount(renderOptions.aoRaysSet, renderOptions.aoRays, options.graphics.ray_quality);

  std::array<std::uint8_t, 128> block{};
  std::array<std::uint32_t, 16> words{};
  words[0] = view.viewIndex;
  words[1] = static_cast<std::uint32_t>(frameCounter & 0xFFFFFFu);
  words[2] = rays;
  words[3] = 0;
  std::memcpy(&words[4], &renderOptions.aoReach, 4);
  std::memcpy(&words[5], &renderOptions.aoFrames, 4);
  // The first 64 bytes are the words, the last 64 the previous matrix. Words 2 and 3 change
  // between dispatches: ray count and 0 for the trace, pass index and flags for the filter. Each
  // change therefore needs another push.
  const auto push = [&] {
    std::memcpy(block.data(), words.data(), 64);
    std::memcpy(block.data() + 64, &rt_.aoPreviousMatrix, 64);
    PushSceneConstants(cmd, block.data(), kScenePushBytes);
  };
  BindSceneSets(cmd, 1);
  BindRayTracingSet(cmd, 1);

  gpu::RenderTarget& depth = targets_[static_cast<std::size_t>(TargetId::Depth)];
  gpu::RenderTarget& normal = targets_[static_cast<std::size_t>(TargetId::Normal)];
  const std::array<gpu::ImageTransition, 2> inputs{{{&depth, kImageLayoutDepthReadOnly},
                                                    {&normal, kImageLayoutShaderRead}}};
  cmd.TransitionImages(inputs);

  const gpu::Extent2D groups = ComputeGroups(renderExtent_);
  cmd.BindPipeline(1, rt_.ao);
  push();
  cmd.Dispatch(groups.width, groups.height, 1);

  cmd.BindPipeline(1, rt_.aoFilter);
  // A move of exactly 3 units keeps the history; 3.5 restarts it.
  const bool reset = moved > 3.0f || !rt_.aoHistoryValid;
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::array<gpu::ImageTransition, 4> general{{{&rt_.aoImages[0], kLayoutGeneral},
                                                       {&rt_.aoImages[1], kLayoutGeneral},
                                                       {&rt_.aoImages[2], kLayoutGeneral},
                                                       {&rt_.aoImages[3], kLayoutGeneral}}};
    cmd.TransitionImages(general);
    words[2] = k;
    // Bit 0 is the ping-pong side and bit 1 the restart, so side 1 with a restart gives 3. All
    // three passes get the same value.
    words[3] = rt_.aoPingPong | (reset ? 2u : 0u);
    push();
    cmd.Dispatch(groups.width, groups.height, 1);
  }
  gpu::ImageTransition last{&rt_.aoImages[4], kLayoutGeneral};
  cmd.TransitionImages(std::span(&last, 1));
  // The dispatches bound their sets at bind point 1; bind point 0 gets the scene sets back for
  // what is recorded next.
  BindSceneSets(cmd, 0);

  // Flipped only after all passes are recorded, so the next frame works with the other side.
  rt_.aoPingPong ^= 1u;
  rt_.aoHistoryValid = true;
  // The matrix is the first 64 bytes of the view's record. If the record lies past the end of the
  // constants, the older matrix stays.
  if (std::size_t{view.viewIndex} * kViewRecordBytes + 64 <= frameConstants_.size()) {
    std::memcpy(&rt_.aoPreviousMatrix, frameConstants_.data() + std::size_t{view.viewIndex} * kViewRecordBytes, 64);
  }
  rt_.aoPreviousEye = view.eye;
  rtFrame.ambientOcclusionDrawn = true;
}

}  // namespace hv
