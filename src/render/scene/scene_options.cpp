// The renderer's options from the environment and its GPU timing reports.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

// Reads the renderer's options from environment variables, turns a frame's GPU timestamps into
// pass timings, and logs or writes them. CopyFrameTimestamps records a copy of the queries into
// the frame's slot; ReadFrameTimings later fetches them through SlotTimestamps and leaves the
// result in timings_, which the log lines use. The slot carries the state between the two halves:
// the points written, the number of post marks and whether the copy was recorded. The remaining
// functions draw the debug view and decide which effects stay on.
void SceneRenderer::ReadEnvironmentOptions() {
  ReadSceneRenderOptions([](const char* name) { return static_cast<const char*>(std::getenv(name)); }, renderOptions);
  // The exposure reaches the output only if one was set and output_ already exists at this call;
  // otherwise the output keeps its own value.
  if (renderOptions.exposureSet && output_ != nullptr) output_->exposure = renderOptions.exposure;
  timingRing_.Reset(renderOptions.timingLast);
  upscaleSwitches_ = ReadUpscalePassSwitches([](const char* name) -> const char* { return std::getenv(name); });
}

namespace {
// Timing point 0..28 written: what the copy at the end of a frame needs, as
// a copy that waits for results must not name a query the frame never wrote.
constexpr std::uint32_t kAllTimingPoints = (1u << kTimingPoints) - 1;
// The mask shifts a 32-bit one, and a shift by 32 or more is undefined. The 29 points 0..28 give
// 0x1fffffff.
static_assert(kTimingPoints < 32);
}  // namespace

void SceneRenderer::CopyFrameTimestamps(gpu::CommandList& cmd, FrameSlot& slot) {
  // Cleared first, so that each early return below leaves the slot marked as not copied and
  // SlotTimestamps asks the queries instead of reading an older frame's copy.
  slot.timestampsCopied = 0;
  if (slot.timestamps == 0 || slot.timestampCopy.Empty() || slot.pointsWritten != kAllTimingPoints) return;
  // The post marks sit right after the fixed points, and n passes need n + 1 marks, as the last
  // pass needs an end. With 29 points and 4 passes, 34 queries are copied; without passes, 29.
  const std::uint32_t count = kTimingPoints + (slot.postMarks > 0 ? slot.postMarks + 1 : 0);
  if (!cmd.CopyTimestamps(slot.timestamps, 0, count, slot.timestampCopy, 0)) return;
  cmd.MemoryBarrier(0x1000, 0x1000, 0x4000, 0x2000);  // transfer writes to host reads
  slot.timestampsCopied = 1;
}

bool SceneRenderer::SlotTimestamps(const FrameSlot& slot, std::uint32_t first, std::uint32_t count,
                                   std::uint64_t* out) const {
  const std::uint64_t offset = static_cast<std::uint64_t>(first) * 8;
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * 8;
  // The copy serves only if the whole range lies inside it: first 29 and count 5 give offset 232
  // and 40 bytes, so the buffer must hold at least 272.
  if (slot.timestampsCopied != 0 && slot.timestampCopy.mapped != nullptr && offset + bytes <= slot.timestampCopy.size) {
    // Must come before the memcpy, or the CPU could read stale cached bytes where the mapped
    // memory is not coherent.
    device_->InvalidateBuffer(slot.timestampCopy, offset, bytes);
    std::memcpy(out, static_cast<const std::uint8_t*>(slot.timestampCopy.mapped) + offset, bytes);
    return true;
  }
  return device_->QueryResults(slot.timestamps, first, count, out);
}

void SceneRenderer::ReadFrameTimings(std::uint32_t slot) {
  // The slot number is checked before it indexes slots_, so the order of these tests matters.
  if (device_ == nullptr || slot >= kFrameSlots || slots_[slot].timestamps == 0) return;
  const FrameSlot& frame = slots_[slot];
  std::array<std::uint64_t, kTimingPoints> t{};
  // When the results can't be read, timings_ keeps the values of the last successful read.
  if (!SlotTimestamps(frame, 0, kTimingPoints, t.data())) return;
  const gpu::DeviceInfo* info = device_->Capabilities();
  // Nanoseconds per timestamp tick; without device information a tick counts as one nanosecond.
  const double period = info != nullptr ? info->timestampPeriodNs : 1.0;
  timings_ = TimingsFromTimestamps(t, period);
  // The post chain's marks: its passes, then the point that ends the last.
  std::array<std::uint64_t, kPostMarks> marks{};
  // One mark more than there are passes is read, so postMarks must stay below kPostMarks for the
  // array to hold them.
  if (frame.postMarks > 0 && SlotTimestamps(frame, kTimingPoints, frame.postMarks + 1, marks.data())) {
    timings_.postPasses = PostTimingsFromMarks(std::span(marks).first(frame.postMarks + 1),
                                               std::span(frame.postPasses).first(frame.postMarks), period);
  }
  layerDiagnostics.Update(requestedLayerVariant, timings_, layerEffectQuads);
}

void SceneRenderer::ReadSlotTimings(std::uint32_t slot) {
  ReadFrameTimings(slot);
  // Taken once: clearing the flag keeps later frames in the same slot from replacing the first
  // frame's time.
  if (firstFramePending_ && slot == firstFrameSlot_) {
    firstFrameGpuMs_ = timings_.gpu;
    firstFramePending_ = false;
  }
}

void SceneRenderer::LogTimingReports() {
  if (lastFrameSlot_ < kFrameSlots && slots_[lastFrameSlot_].timingsPending == 1) {
    // The first frame's time holds the device's shader compilation: the
    // line gives it apart, or says that the frame it reports is that one.
    const bool lastIsFirst = firstFramePending_ && firstFrameSlot_ == lastFrameSlot_;
    // The first frame's slot is read before the last one because both reads overwrite timings_,
    // and the line below must report the last frame.
    if (firstFramePending_ && !lastIsFirst && firstFrameSlot_ < kFrameSlots &&
        slots_[firstFrameSlot_].timingsPending == 1) {
      ReadSlotTimings(firstFrameSlot_);
    }
    ReadFrameTimings(lastFrameSlot_);
    const PassTimings& t = timings_;
    const std::string first = lastIsFirst ? std::string("; the renderer's first frame, its shader compilation included")
                              : firstFrameGpuMs_ >= 0.0f
                                  ? fmt::format("; first frame gpu {:.2f} ms, its shader compilation included",
                                                firstFrameGpuMs_)
                                  : std::string();
    LogInfo("scene renderer: last frame {}x{} gpu {:.2f} ms (shadows {:.2f}, mirror {:.2f}, gbuffer {:.2f}, lighting "
            "{:.2f}, compose {:.2f}, post {:.2f}: {}), cpu {:.2f} ms{}",
            renderExtent_.width, renderExtent_.height, t.gpu, t.shadows, t.mirror, t.gbuffer, t.lighting, t.compose,
            t.post, FormatPostPasses(t.postPasses), cpuMs, first);
  }
  if (gpuCount > 0) {
    const std::string mode = upscaling_ ? fmt::format("{} {}", UpscalerDisplayName(upscale_.configuredKind),
                                                      UpscaleQualityDisplayName(upscale_.stored.quality))
                                        : std::string("native");
    LogInfo("scene renderer: {}x{} -> {}x{}, {}: average gpu {:.3f} ms over {} frames, cpu {:.3f} ms",
            renderExtent_.width, renderExtent_.height, outputExtent_.width, outputExtent_.height, mode,
            gpuSum / gpuCount, gpuCount, cpuCount > 0 ? cpuSum / cpuCount : 0.0);
  }
  if (upscale_.gpuCount > 0) {
    LogInfo("scene renderer: upscaling average gpu {:.3f} ms evaluation and resolve, {:.3f} ms inputs over {} frames",
            upscale_.gpuSums[0] / upscale_.gpuCount, upscale_.gpuSums[1] / upscale_.gpuCount, upscale_.gpuCount);
  }
  const std::vector<TimingEntry> entries = timingRing_.Ordered();
  if (!entries.empty()) {
    double gpu = 0, shadows = 0, mirror = 0, gbuffer = 0, lighting = 0, compose = 0, post = 0;
    // Both bounds start from a real entry, which the emptiness test guarantees. GPU times of 4, 6
    // and 5 ms log as average 5, min 4, max 6.
    float low = entries.front().timings.gpu;
    float high = low;
    for (const TimingEntry& e : entries) {
      const PassTimings& t = e.timings;
      gpu += t.gpu;
      shadows += t.shadows;
      mirror += t.mirror;
      gbuffer += t.gbuffer;
      lighting += t.lighting;
      compose += t.compose;
      post += t.post;
      low = std::min(low, t.gpu);
      high = std::max(high, t.gpu);
    }
    const double n = static_cast<double>(entries.size());
    LogInfo("scene renderer: timing of the last {} frames at {}x{} -> {}x{}: gpu {:.3f} ms (min {:.3f}, max {:.3f}); "
            "shadows {:.3f}, mirror {:.3f}, gbuffer {:.3f}, lighting {:.3f}, compose {:.3f}, post {:.3f}",
            entries.size(), renderExtent_.width, renderExtent_.height, outputExtent_.width, outputExtent_.height,
            gpu / n, low, high, shadows / n, mirror / n, gbuffer / n, lighting / n, compose / n, post / n);
  }
}

// A null path or a report without data skips that file, and the result of each write is dropped.
void SceneRenderer::WriteTimingReports(const char* timingCsv, const char* frameCsv) const {
  if (timingCsv != nullptr && timingRing_.Written() > 0) (void)WriteTimingCsv(timingCsv, timingRing_.Ordered());
  if (frameCsv != nullptr && !frameRows_.empty()) (void)WriteFrameCsv(frameCsv, frameRows_);
}

bool SceneRenderer::MotionBlurWanted() const {
  // Debug views other than 0 and 12 turn the blur off, whatever the toggle and the lighting say.
  return renderOptions.toggles.motionblur != 0 && lightingMotionBlur_ &&
         (renderOptions.debugView == 0 || renderOptions.debugView == 12);
}

void SceneRenderer::RecordDebugView(gpu::CommandList& cmd) {
  const std::uint64_t pipeline = pipelines_[kDebugView];
  if (pipeline == 0 || output_ == nullptr) return;
  const auto target = [&](TargetId id) -> gpu::RenderTarget& { return targets_[static_cast<std::size_t>(id)]; };
  gpu::RenderTarget& out = output_->sceneColour;
  if (out.Empty()) return;
  // Recorded before BeginPass, since the images must already be in these layouts when the pass
  // samples and writes them.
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
  // The words fill bytes 0 to 15, p0 16 to 31 and the matrix 64 to 127; bytes 32 to 63 stay zero
  // from the initialiser and serve as p1 and p2.
  std::memcpy(block.data(), words.data(), sizeof words);
  std::memcpy(block.data() + 16, p0.data(), sizeof p0);
  std::memcpy(block.data() + 64, &identity, sizeof identity);
  DrawFullscreen(cmd, pipeline, block.data());
  cmd.EndRendering();
}

// The gate only ever clears: a toggle that is already 0 stays 0 even if its option is on.
void ApplyFeatureFlags(const SceneRenderer::Options& options, bool dateBaseline, RendererToggles& toggles) {
  const auto gate = [](std::uint8_t& toggle, bool on) {
    if (!on) toggle = 0;
  };
  gate(toggles.bloom, options.bloom);
  gate(toggles.dof, options.depthOfField);
  gate(toggles.motionblur, options.motionBlur);
  gate(toggles.distortion, options.lensDistortion);
  gate(toggles.grain, options.filmGrain);
  gate(toggles.lut, options.colourGrading);
  // With dateBaseline set, occlusion, reflections and shadows ignore their options and keep the
  // toggle they came with.
  gate(toggles.occlusion, dateBaseline || options.ambientOcclusion);
  gate(toggles.reflections, dateBaseline || options.reflections);
  // No shadow maps: no shadow views are gathered and the lights are unshadowed.
  gate(toggles.shadows, dateBaseline || options.shadowsNeeded);
}

}  // namespace hv
