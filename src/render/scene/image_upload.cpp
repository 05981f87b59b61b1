// Image uploads through a staging buffer and one waited submission.
//
// Every mip's bytes are checked against its extent and the format's size
// before anything is made or copied: texture data from game files reaches
// these calls, and a copy region larger than its buffer would read past the
// staging memory.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/log.h"
#include "gpu/allocation_scope.h"
#include "gpu/device.h"
#include "render/scene/scene_renderer.h"

namespace hv {
namespace {

constexpr std::uint32_t kBufferTransferSrc = 0x1;
constexpr std::uint32_t kLayoutUndefined = 0;
constexpr std::uint32_t kLayoutTransferDst = 7;
constexpr std::uint32_t kLayoutShaderRead = 5;
constexpr std::uint64_t kStageAllCommands = 0x10000;
constexpr std::uint64_t kStageTransfer = 0x1000;
constexpr std::uint64_t kAccessTransferWrite = 0x1000;
constexpr std::uint64_t kAccessShaderSampledRead = 0x100000000ull;
constexpr std::uint32_t kAspectColour = 1;

// Bytes a mip of this extent needs in the format; 0 when the format's size
// is unknown.
std::uint64_t MipBytes(gpu::Format format, std::uint32_t w, std::uint32_t h, std::uint32_t d) {
  const std::uint64_t info = gpu::FormatInfo(format);
  const std::uint64_t unit = gpu::FormatBytes(info);
  if (unit == 0) return 0;
  if (gpu::FormatIsBlock(info)) {
    return unit * ((std::uint64_t{w} + 3) / 4) * ((std::uint64_t{h} + 3) / 4) * std::max(1u, d);
  }
  return unit * w * h * std::max(1u, d);
}

void RecordCopy(gpu::CommandList& list, const gpu::BufferResource& staging, const gpu::ImageResource& image,
                std::uint32_t mips, std::span<const gpu::BufferImageCopy> regions) {
  gpu::ImageBarrierDesc toCopy;
  toCopy.image = image.image;
  toCopy.aspectMask = kAspectColour;
  toCopy.srcStages = kStageAllCommands;
  toCopy.oldLayout = kLayoutUndefined;
  toCopy.dstStages = kStageTransfer;
  toCopy.dstAccess = kAccessTransferWrite;
  toCopy.newLayout = kLayoutTransferDst;
  toCopy.mipCount = mips;
  toCopy.layerCount = 1;
  list.ImageBarrier(toCopy);
  list.CopyBufferToImage(staging, image, kLayoutTransferDst, regions);
  gpu::ImageBarrierDesc toRead = toCopy;
  toRead.srcStages = kStageTransfer;
  toRead.srcAccess = kAccessTransferWrite;
  toRead.oldLayout = kLayoutTransferDst;
  toRead.dstStages = kStageAllCommands;
  toRead.dstAccess = kAccessShaderSampledRead;
  toRead.newLayout = kLayoutShaderRead;
  list.ImageBarrier(toRead);
}

gpu::ImageDesc UploadDesc(gpu::Format format, gpu::Extent3D extent, std::uint32_t mips) {
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(format);
  desc.width = extent.width;
  desc.height = extent.height;
  desc.depth = std::max(1u, extent.depth);
  desc.usage = gpu::kUsageSampled | gpu::kUsageTransferDst;
  desc.mipCount = mips;
  desc.layerCount = 1;
  desc.aspectMask = kAspectColour;
  return desc;
}

}  // namespace

bool SceneRenderer::UploadImage(gpu::ImageResource& image, gpu::Format format, gpu::Extent3D extent,
                                const void* data, std::uint64_t size) {
  gpu::AllocationScope scope("scene images");
  if (device_ == nullptr || data == nullptr) return false;
  const std::uint64_t needed = MipBytes(format, extent.width, extent.height, extent.depth);
  if (needed == 0 || size < needed) return false;
  const std::uint32_t depth = std::max(1u, extent.depth);
  const bool reuse = !image.Empty() && image.format == format && image.width == extent.width &&
                     image.height == extent.height && image.depth == depth;
  if (!reuse) {
    if (!image.Empty()) {
      device_->WaitIdle();
      device_->DestroyImage(image);
    }
    if (!device_->CreateImage(UploadDesc(format, extent, 1), image)) return false;
  }
  gpu::BufferDesc stagingDesc;
  stagingDesc.size = needed;
  stagingDesc.usage = kBufferTransferSrc;
  stagingDesc.upload = true;
  gpu::BufferResource staging;
  if (!device_->CreateBuffer(stagingDesc, staging) || staging.mapped == nullptr) {
    device_->DestroyBuffer(staging);
    if (!reuse) device_->DestroyImage(image);
    return false;
  }
  std::memcpy(staging.mapped, data, needed);
  device_->FlushBuffer(staging, 0, needed);
  gpu::BufferImageCopy region;
  region.subresource = {kAspectColour, 0, 0, 1};
  region.imageExtent = {extent.width, extent.height, depth};
  const gpu::SubmitOutcome copied = device_->SubmitWithOutcome(
      [&](gpu::CommandList& list) { RecordCopy(list, staging, image, 1, std::span(&region, 1)); });
  if (copied == gpu::SubmitOutcome::Unknown) {
    // The GPU may still read the staging buffer and write the image: both are
    // never freed rather than freed under the copy. A new image is forgotten;
    // a reused one stays the caller's.
    LogError("scene: image upload of {} bytes may still be copying; its staging buffer is never freed", needed);
    if (!reuse) image = {};
    return false;
  }
  device_->DestroyBuffer(staging);
  // A new image the copy never reached holds nothing worth drawing.
  if (copied != gpu::SubmitOutcome::Done && !reuse) device_->DestroyImage(image);
  return copied == gpu::SubmitOutcome::Done;
}

bool SceneRenderer::UploadImageMips(gpu::ImageResource& image, gpu::Format format, gpu::Extent3D extent,
                                    const std::vector<std::vector<std::uint8_t>>& mips) {
  gpu::AllocationScope scope("scene images");
  if (device_ == nullptr) return false;
  // A side of 0 is no image; the device would refuse it after the held one
  // was gone.
  if (!mips.empty() && (extent.width == 0 || extent.height == 0)) return false;
  // The levels the extent halves into (down to 1 x 1); a file's further
  // entries are not levels of this image.
  const auto chain = std::max<std::uint32_t>(1, std::bit_width(std::max(extent.width, extent.height)));
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(mips.size(), chain));
  // Every mip must hold its whole extent; otherwise nothing changes.
  std::vector<gpu::BufferImageCopy> regions(count);
  std::uint64_t total = 0;
  for (std::uint32_t m = 0; m < count; ++m) {
    const std::uint32_t w = std::max(1u, extent.width >> m);
    const std::uint32_t h = std::max(1u, extent.height >> m);
    const std::uint64_t needed = MipBytes(format, w, h, 1);
    if (needed == 0 || mips[m].size() < needed) return false;
    regions[m].bufferOffset = total;
    regions[m].subresource = {kAspectColour, m, 0, 1};
    regions[m].imageExtent = {w, h, 1};
    total += needed;
  }
  // An empty chain clears the held image.
  if (count == 0) {
    if (!image.Empty()) {
      device_->WaitIdle();
      device_->DestroyImage(image);
    }
    return false;
  }
  // The new image is made, filled and copied beside the held one, which
  // goes only once the copy is done: a failure on the way leaves it.
  gpu::ImageResource made;
  if (!device_->CreateImage(UploadDesc(format, {extent.width, extent.height, 1}, count), made)) return false;
  gpu::BufferDesc stagingDesc;
  stagingDesc.size = total;
  stagingDesc.usage = kBufferTransferSrc;
  stagingDesc.upload = true;
  gpu::BufferResource staging;
  if (!device_->CreateBuffer(stagingDesc, staging) || staging.mapped == nullptr) {
    device_->DestroyBuffer(staging);
    device_->DestroyImage(made);
    return false;
  }
  auto* bytes = static_cast<std::uint8_t*>(staging.mapped);
  for (std::uint32_t m = 0; m < count; ++m) {
    const std::uint64_t next = m + 1 < count ? regions[m + 1].bufferOffset : total;
    std::memcpy(bytes + regions[m].bufferOffset, mips[m].data(), next - regions[m].bufferOffset);
  }
  device_->FlushBuffer(staging, 0, total);
  const gpu::SubmitOutcome copied =
      device_->SubmitWithOutcome([&](gpu::CommandList& list) { RecordCopy(list, staging, made, count, regions); });
  if (copied == gpu::SubmitOutcome::Unknown) {
    // The GPU may still read the staging buffer and write the new image: both
    // are forgotten, never freed, rather than freed under the copy.
    LogError("scene: mip upload of {} bytes may still be copying; its staging buffer is never freed", total);
    return false;
  }
  device_->DestroyBuffer(staging);
  if (copied != gpu::SubmitOutcome::Done) {
    device_->DestroyImage(made);
    return false;
  }
  if (!image.Empty()) {
    device_->WaitIdle();
    device_->DestroyImage(image);
  }
  image = made;
  return true;
}

}  // namespace hv
