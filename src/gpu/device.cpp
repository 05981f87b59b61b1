#include "gpu/device.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"

namespace hv::gpu {

CommandList::~CommandList() = default;

bool CommandList::CopyTimestamps(std::uint64_t, std::uint32_t, std::uint32_t, const BufferResource&, std::uint64_t) {
  return false;
}

std::span<const PassColorTarget> ClampPassColorTargets(std::span<const PassColorTarget> targets) {
  if (targets.size() <= kMaxPassColorTargets) return targets;
  LogWarn("gpu: BeginPass given {} colour targets; drawing into the first {}", targets.size(),
          kMaxPassColorTargets);
  return targets.first(kMaxPassColorTargets);
}

void TransitionImagesInBatches(CommandList& list, std::span<const ImageTransition> transitions) {
  while (!transitions.empty()) {
    const std::size_t n = std::min(transitions.size(), kMaxTransitionBarriers);
    list.TransitionImages(transitions.first(n));
    transitions = transitions.subspan(n);
  }
}

Device::~Device() = default;

void Device::FlushBuffer(const BufferResource&, std::uint64_t, std::uint64_t) {}

void Device::InvalidateBuffer(const BufferResource&, std::uint64_t, std::uint64_t) {}

std::uint64_t Device::MemoryAllocated() const { return 0; }

void Device::MemoryBudget(std::uint64_t& used, std::uint64_t& budget) const {
  used = 0;
  budget = 0;
}

bool Device::AllocateSets(std::uint64_t pool, std::span<const std::uint64_t> layouts,
                          std::span<std::uint64_t> outSets) {
  const std::size_t count = std::min(layouts.size(), outSets.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t set = AllocateSet(pool, layouts[i], 0);
    if (set == 0) return false;
    outSets[i] = set;
  }
  return true;
}

bool Device::CreateGraphicsPipelines(std::span<const GraphicsPipelineDesc> descs,
                                     std::span<std::uint64_t> outPipelines) {
  const std::size_t count = std::min(descs.size(), outPipelines.size());
  bool all = true;
  for (std::size_t i = 0; i < count; ++i) {
    outPipelines[i] = CreateGraphicsPipeline(descs[i]);
    all = all && outPipelines[i] != 0;
  }
  return all;
}

bool Device::PreloadShaders(std::span<const std::string>) { return true; }

void Device::ReleaseShaders(std::span<const std::string>) {}

SubmitOutcome Device::SubmitWithOutcome(const RecordFunction& record) {
  return Submit(record) ? SubmitOutcome::Done : SubmitOutcome::NotSubmitted;
}

namespace {

// Pipeline stages and accesses (VkPipelineStageFlags2, VkAccessFlags2) of
// everything that may read a buffer UploadBuffer overwrites: vertex and
// index input, the shaders' uniform and storage reads, copies out of it and,
// with ray tracing, the builds of acceleration structures from it.
constexpr std::uint64_t kStageVertexInput = 0x4;
constexpr std::uint64_t kStageVertexShader = 0x8;
constexpr std::uint64_t kStageFragmentShader = 0x80;
constexpr std::uint64_t kStageComputeShader = 0x800;
constexpr std::uint64_t kStageTransfer = 0x1000;
constexpr std::uint64_t kStageAccelerationStructureBuild = 0x02000000;
constexpr std::uint64_t kAccessIndexRead = 0x2;
constexpr std::uint64_t kAccessVertexAttributeRead = 0x4;
constexpr std::uint64_t kAccessUniformRead = 0x8;
constexpr std::uint64_t kAccessShaderRead = 0x20;
constexpr std::uint64_t kAccessTransferRead = 0x800;
constexpr std::uint64_t kAccessTransferWrite = 0x1000;

}  // namespace

bool UploadBuffer(Device& device, const BufferResource& dst, const void* data, std::uint64_t size) {
  if (size == 0) return true;
  if (data == nullptr) {
    LogError("gpu: upload of {} bytes without data", size);
    return false;
  }
  if (size > dst.size) {
    // The copy would write past the buffer's end.
    LogError("gpu: upload of {} bytes into a buffer of {} bytes refused", size, dst.size);
    return false;
  }
  BufferDesc desc;
  desc.size = size;
  desc.usage = 0x1;  // VK_BUFFER_USAGE_TRANSFER_SRC_BIT
  desc.upload = true;
  BufferResource staging;
  if (!device.CreateBuffer(desc, staging)) return false;
  if (staging.mapped == nullptr) {
    // A device that hands back an unmapped upload buffer cannot be written.
    LogError("gpu: staging buffer of {} bytes is not mapped", size);
    device.DestroyBuffer(staging);
    return false;
  }
  std::memcpy(staging.mapped, data, static_cast<std::size_t>(size));
  device.FlushBuffer(staging, 0, size);

  // Frames still in flight may read the destination (a mesh's vertices, the
  // material table): the copy waits for their reads and for earlier copies
  // into it, and the reads after it see what it wrote.
  const DeviceInfo* info = device.Capabilities();
  const bool buildReads = info != nullptr && info->rayTracing;
  const std::uint64_t readStages = kStageVertexInput | kStageVertexShader | kStageFragmentShader |
                                   kStageComputeShader | kStageTransfer |
                                   (buildReads ? kStageAccelerationStructureBuild : 0);
  const std::uint64_t reads =
      kAccessIndexRead | kAccessVertexAttributeRead | kAccessUniformRead | kAccessShaderRead | kAccessTransferRead;
  const SubmitOutcome copied = device.SubmitWithOutcome([&](CommandList& list) {
    list.BufferBarrier(dst.handle, readStages, kAccessTransferWrite, kStageTransfer, kAccessTransferWrite);
    list.CopyBuffer(staging, 0, dst, 0, size);
    list.BufferBarrier(dst.handle, kStageTransfer, kAccessTransferWrite, readStages, reads | kAccessTransferWrite);
  });
  if (copied == SubmitOutcome::Unknown) {
    // The GPU may still read the staging buffer: it is never freed rather
    // than freed under the copy.
    LogError("gpu: upload of {} bytes may still be copying; its staging buffer is never freed", size);
    return false;
  }
  device.DestroyBuffer(staging);
  if (copied != SubmitOutcome::Done) LogError("gpu: upload of {} bytes was not submitted", size);
  return copied == SubmitOutcome::Done;
}

std::string DeviceLostMessage(std::string_view what) {
  return "the graphics device was lost (" + std::string(what) +
         "). The GPU driver stopped or reset the device: a driver timeout, an unstable overclock or a fault in a pass.";
}

}  // namespace hv::gpu
