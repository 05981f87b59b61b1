// The GPU side of the lamp and frame diagnostics: the copies of the output
// images' patches or rows and of the stage images' fixture patches into
// host-visible buffers, recorded into the frame's own commands, and their
// collection once the slot's fence has been waited for.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "gpu/vk/check.h"
#include "gpu/vulkan/handles.h"
#include "render/output/renderer.h"
#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {

// The position in this list is the stage number used as index into the stage images and stored in
// StageEntry, so the order must match the caller's array; RecordStageReadback also treats index 6
// specially.
const std::array<const char*, kStageCount> kStageNames = {
    "diffuse-light", "scene-hdr", "reactive-mask", "upscale-resolve", "bloom", "optical-flare", "pre-composite"};

namespace {

constexpr std::uint32_t kFormatHalf = VK_FORMAT_R16G16B16A16_SFLOAT;  // 97
constexpr std::uint32_t kFormatMask = VK_FORMAT_R8_UNORM;             // 9

// Bytes per pixel of an output format the mode reads, 0 for others.
std::uint32_t OutputPixelBytes(std::uint32_t format, bool frameMode) {
  // Half-float images are read in both modes; the 8-bit formats below count only in frame mode.
  if (format == kFormatHalf) return 8;
  if (!frameMode) return 0;
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
      return 4;
    default:
      return 0;
  }
}

// The corner of a patch of `side` centred on `at` (pixels), inside [0, extent - side].
std::uint32_t PatchCorner(double at, std::uint32_t side, std::uint32_t extent) {
  // With side 48 and extent 1920, a centre of 100.7 gives 100 - 24 = 76, and a centre of 1910
  // gives 1886, pulled back to 1872. The side must not exceed the extent, or the unsigned
  // subtraction for the upper bound wraps; both callers cap it first.
  const auto corner = static_cast<std::int64_t>(std::trunc(at)) - static_cast<std::int64_t>(side / 2);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(corner, 0, static_cast<std::int64_t>(extent - side)));
}

VkBufferImageCopy CopyRegion(std::uint64_t offset, std::int32_t x, std::int32_t y, std::uint32_t width,
                             std::uint32_t height) {
  VkBufferImageCopy region{};
  region.bufferOffset = offset;
  // Zero row length and image height tell Vulkan that the buffer rows are packed to the copied
  // extent, the layout the patch format promises.
  region.bufferRowLength = 0;
  region.bufferImageHeight = 0;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {x, y, 0};
  region.imageExtent = {width, height, 1};
  return region;
}

// Copies from the GPU made visible to the host reading the mapped buffers.
void RecordHostReadBarrier(VkCommandBuffer commands) {
  // Waiting for the fence shows that the copies have finished, but the host may read their bytes
  // only after this dependency has made the writes available to it.
  VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.memoryBarrierCount = 1;
  info.pMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(commands, &info);
}

// Only fixture points carry a side of 0 or more; wall points and flares keep -1, and a set without
// fixtures has nothing to copy from the stages.
bool HasFixtureRegion(const SampleSet& samples) {
  for (std::uint32_t i = 0; i < samples.count; ++i) {
    if (samples.regions[i].side >= 0) return true;
  }
  return false;
}

}  // namespace

void LampDiagnostics::DrawableRecorded(vk::Context& context, VkCommandBuffer commands, VkImage image,
                                       VkFormat format, VkExtent2D extent, std::uint32_t slot, bool generated,
                                       std::string_view kind, VkImageLayout layout) {
  RecordOutputReadback(context, commands, image, static_cast<std::uint32_t>(format), extent.width, extent.height,
                       slot, generated ? 1u : 0u, kind == "repeat", layout);
}

void LampDiagnostics::RecordOutputReadback(vk::Context& context, VkCommandBuffer commands, VkImage image,
                                           std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                           std::uint32_t slot, std::uint32_t kind, bool repeat,
                                           VkImageLayout layout) {
  // An empty sample set means that no frame has been described since the last collection, so there
  // would be nothing to label the pixels with.
  if (readbackDisabled_ || image == VK_NULL_HANDLE || commands == VK_NULL_HANDLE || samples_.count == 0 ||
      width == 0 || height == 0) {
    return;
  }
  const std::uint32_t pixelBytes = OutputPixelBytes(format, frameMode_);
  if (pixelBytes == 0) {
    if (!formatWarned_) {
      formatWarned_ = true;
      LogWarn("lamp diagnostics: output format {} is outside the scRGB luminance capture", format);
    }
    return;
  }

  // The buffer, reused from frame to frame and grown when too small.
  OutputCapture& capture = outputs_[slot & 1][kind & 1];
  const std::uint32_t count = std::min(samples_.count, SampleSet::kMaxRegions);
  // Lamp mode reserves all 15 patches at once, 15 x 18432 = 276480 bytes, so that buffer never has
  // to grow. Frame mode depends on the width: 12 rows of 3840 half-float pixels take 368640 bytes,
  // and a wider output needs a new buffer.
  const std::uint64_t needed =
      frameMode_ ? static_cast<std::uint64_t>(count) * width * pixelBytes : kLampReadbackBytes;
  // Replacing the buffer here relies on the slot's earlier commands having finished, which holds
  // because the slot's fence is waited for before its next frame begins.
  if (capture.buffer.buffer != VK_NULL_HANDLE && capture.buffer.size < needed) context.DestroyBuffer(capture.buffer);
  if (capture.buffer.buffer == VK_NULL_HANDLE &&
      !context.CreateBuffer(capture.buffer, needed, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true)) {
    LogWarn("lamp diagnostics: readback allocation failed");
    // One failed allocation ends both output and stage readback for the run, as
    // RecordStageReadback tests the same flag.
    readbackDisabled_ = true;
    return;
  }

  // The capture keeps its own copy of the set, because the rows are written a slot cycle later,
  // when samples_ has been cleared or describes another frame.
  capture.samples = samples_;
  capture.samples.count = count;
  capture.width = width;
  capture.height = height;
  capture.format = format;
  capture.swapchain = context.swapchainNumber;
  // Setting the kind marks the capture as waiting, so it happens only after every early return is
  // passed.
  capture.kind = kind == 0 ? "rendered" : repeat ? "repeat" : "generated";
  capture.side = std::min({kPatchMaxSide, width, height});

  const std::uint32_t side = capture.side;
  const float imageAspect = static_cast<float>(width) / static_cast<float>(height);
  const float sampleAspect = samples_.aspect;
  // Sample positions refer to a picture of the sample aspect fitted into the middle of the image,
  // so one axis shrinks when the aspects differ. For a 16:9 picture in a 3440 x 1440 image, sx is
  // about 0.744 and sy is 1; x = 0 then lands at pixel 440, the picture's left edge beside a 440
  // pixel bar.
  const float sx = std::min(sampleAspect / imageAspect, 1.0f);
  const float sy = std::min(imageAspect / sampleAspect, 1.0f);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (frameMode_) {
      // Takes the middle row of each of count equal bands: with 12 rows and height 1080 the first
      // is 1080 / 24 = 45 and the last 23 x 1080 / 24 = 1035. The 64-bit factor keeps the product
      // from overflowing.
      const auto y = static_cast<std::int32_t>(((2ull * i + 1) * height) / (2ull * count));
      capture.regions[i] = CopyRegion(static_cast<std::uint64_t>(i) * width * pixelBytes, 0, y, width, 1);
      continue;
    }
    const SampleRegion& r = samples_.regions[i];
    const double px = static_cast<double>((r.x - 0.5f) * sx + 0.5f) * width;
    const double py = static_cast<double>((r.y - 0.5f) * sy + 0.5f) * height;
    capture.regions[i] = CopyRegion(i * kPatchStride, static_cast<std::int32_t>(PatchCorner(px, side, width)),
                                    static_cast<std::int32_t>(PatchCorner(py, side, height)), side, side);
  }

  // Out of its layout for the copy and back; the bytes then go to the host.
  const bool filledByCopy = layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  // The barrier has to wait for whatever wrote the image last: a transfer when it was filled by a
  // copy, otherwise colour attachment output.
  const VkPipelineStageFlags2 stage =
      filledByCopy ? VK_PIPELINE_STAGE_2_TRANSFER_BIT : VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  const VkAccessFlags2 access = filledByCopy ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  vk::CmdImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, stage, access, layout,
                      VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                      VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 1, 1);
  vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, capture.buffer.buffer, count,
                         capture.regions.data());
  // Restores the layout the caller passed in and makes the same stage wait for the copy, so
  // commands recorded afterwards find the image as they expect it.
  vk::CmdImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                      VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, stage, access, layout, 1,
                      1);
  RecordHostReadBarrier(commands);
}

void LampDiagnostics::CaptureStages(Renderer& output, const Stages& stages) {
  gpu::CommandList* list = output.commandList();
  // Without an open frame command buffer there is nothing to record into, and the stages of this
  // frame are skipped.
  if (list == nullptr || output.frameCommands == VK_NULL_HANDLE) return;
  RecordStageReadback(output.VulkanContext(), *list, output.frameCommands, output.slotIndex, output.outputHeight(),
                      stages);
}

void LampDiagnostics::RecordStageReadback(vk::Context& context, gpu::CommandList& list, VkCommandBuffer commands,
                                          std::uint32_t slot, int outputHeight, const Stages& stages) {
  // Stage readback has its own off switch, so a failed stage buffer leaves the output captures
  // running.
  if (readbackDisabled_ || stageReadbackDisabled_ || samples_.count == 0 || !HasFixtureRegion(samples_)) return;
  StageCapture& capture = stages_[slot & 1];
  // A capture not yet written stays as it is.
  if (capture.count != 0) return;
  if (capture.buffer.buffer == VK_NULL_HANDLE &&
      !context.CreateBuffer(capture.buffer, kStageReadbackBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true)) {
    LogWarn("lamp diagnostics: cannot allocate stage readback");
    stageReadbackDisabled_ = true;
    return;
  }
  capture.samples = samples_;
  const double outputRows = static_cast<double>(outputHeight > 0 ? outputHeight : 1);
  // The entry count runs on across the stages: seven stages with three fixture points each fill
  // exactly the 21 entries the buffer has room for.
  for (std::uint32_t s = 0; s < kStageCount; ++s) {
    const gpu::RenderTarget& source = stages[s];
    const auto format = static_cast<std::uint32_t>(source.format);
    // Only images that may be copied from: present, defined, of a format
    // read here, made with transfer-source use.
    if (source.image == 0 || source.layout == VK_IMAGE_LAYOUT_UNDEFINED ||
        (format != kFormatHalf && format != kFormatMask) || (source.usage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) == 0 ||
        source.width == 0 || source.height == 0) {
      continue;
    }
    const std::uint32_t largest = std::min({kPatchMaxSide, source.width, source.height});
    // The side scales with the stage's height so that a patch covers the same part of the picture
    // at every resolution: a 720 row stage under a 1440 row output gets 48 x 720 / 1440 = 24
    // pixels. The clamp keeps at least one pixel and never more than the image or a patch slot
    // holds.
    auto side = static_cast<std::uint32_t>(std::max(0L, std::lrint(48.0 * source.height / outputRows)));
    side = std::clamp(side, 1u, largest);

    std::array<VkBufferImageCopy, kMaxStageEntries> regions{};
    std::uint32_t regionCount = 0;
    for (std::uint32_t i = 0; i < capture.samples.count && capture.count < kMaxStageEntries; ++i) {
      const SampleRegion& r = capture.samples.regions[i];
      if (r.side < 0) continue;
      // The index n counts over the whole capture and fixes the buffer offset, while regions
      // starts afresh for each stage because every source image needs a copy command of its own.
      const std::uint32_t n = capture.count++;
      // The last stage is sampled at the displayed position, the earlier ones at the position
      // before lens distortion, so that the patch follows the same fixture point in each.
      const float px = s == 6 ? r.x : r.undistortedX;
      const float py = s == 6 ? r.y : r.undistortedY;
      StageEntry& e = capture.entries[n];
      e.stage = s;
      // Kept to 0..2, since the stage history holds three fixture points per stage.
      e.sideIndex = static_cast<std::uint32_t>(std::min(r.side, 2));
      e.region = i;
      e.side = side;
      e.x = PatchCorner(static_cast<double>(px) * source.width, side, source.width);
      e.y = PatchCorner(static_cast<double>(py) * source.height, side, source.height);
      e.z = 0;
      e.width = source.width;
      e.height = source.height;
      e.mask = format == kFormatMask;
      regions[regionCount++] = CopyRegion(n * kPatchStride, static_cast<std::int32_t>(e.x),
                                          static_cast<std::int32_t>(e.y), side, side);
    }
    if (regionCount == 0) continue;
    // The transitions work on a local copy because the caller's stages are const; the layout to
    // return to is saved before the first transition.
    gpu::RenderTarget image = source;
    const std::uint32_t back = image.layout;
    gpu::ImageTransition toSource{&image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    list.TransitionImages(std::span(&toSource, 1));
    vkCmdCopyImageToBuffer(commands, gpu::vk::ToVk<VkImage>(image.image), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           capture.buffer.buffer, regionCount, regions.data());
    gpu::ImageTransition toBack{&image, back};
    list.TransitionImages(std::span(&toBack, 1));
  }
  // One global memory barrier after the loop covers the copies of all stages.
  RecordHostReadBarrier(commands);
}

void LampDiagnostics::CollectFrame(vk::Context& context, std::uint32_t slot) {
  std::array<OutputCapture, 2>& outputs = outputs_[slot & 1];
  WriteCaptureRows(context, outputs[1]);
  WriteCaptureRows(context, outputs[0]);
  WriteStageRows(context, stages_[slot & 1]);
  // Until the set is filled again, both record methods return early, so no capture can carry the
  // old frame's regions.
  samples_.count = 0;
}

void LampDiagnostics::FrameNotSubmitted(std::uint32_t slot, bool generated) {
  // A generated frame's copy is in commands of its own; the frame's own
  // commands hold its output copy and the stage copies.
  if (generated) {
    // Clearing the kind is enough to drop the capture; its buffer stays allocated for the slot's
    // next frame.
    outputs_[slot & 1][1].kind = nullptr;
    return;
  }
  outputs_[slot & 1][0].kind = nullptr;
  stages_[slot & 1].count = 0;
}

void LampDiagnostics::Finish(vk::Context& context) {
  // Compares the sequences of the rendered captures so that rows and patch histories continue in
  // frame order: with slot 0 at 501 and slot 1 at 500, slot 1 goes first. A tie starts with slot
  // 0.
  const std::uint32_t first = outputs_[0][0].samples.sequence <= outputs_[1][0].samples.sequence ? 0u : 1u;
  for (const std::uint32_t slot : {first, first ^ 1u}) {
    CollectFrame(context, slot);
    // The buffers may go only after CollectFrame, which still reads the slot's waiting bytes from
    // them.
    for (OutputCapture& capture : outputs_[slot]) context.DestroyBuffer(capture.buffer);
    context.DestroyBuffer(stages_[slot].buffer);
  }
  // Closing comes last because collecting the slots still writes rows to these logs.
  CloseLogs();
}

}  // namespace hv
