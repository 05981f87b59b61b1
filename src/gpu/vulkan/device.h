// The rendering device of the Vulkan back end, over a created context.
//
// Most operations turn a description record into one Vulkan call. The parts
// with decisions: a shader-module cache for preloaded shaders, graphics
// pipelines made in batches that load each shader file at most once,
// submission through command lists, and image read-back.
//
// Without the descriptor-indexing features (see DeviceInfo), set layouts and
// pools are made without the update-after-bind and binding flags that need
// them; the first such request is logged.
//
// Life: made from a context after its creation and destroyed before it;
// shaders still preloaded at destruction must have been released by their
// owners (the device does not destroy them).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "gpu/device.h"
#include "gpu/vulkan/context.h"

namespace hv::gpu::vk {

class Device final : public gpu::Device {
 public:
  explicit Device(hv::vk::Context& context);
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  hv::vk::Context& Context() { return *context_; }

  const DeviceInfo* Capabilities() const override { return &info_; }
  bool CreateImage(const ImageDesc& desc, ImageResource& out) override;
  void DestroyImage(ImageResource& image) override;
  bool CreateBuffer(const BufferDesc& desc, BufferResource& out) override;
  void DestroyBuffer(BufferResource& buffer) override;
  void FlushBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size) override;
  void InvalidateBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size) override;
  std::uint64_t MemoryAllocated() const override;
  void MemoryBudget(std::uint64_t& used, std::uint64_t& budget) const override;
  void* MappedPointer(const ImageResource& image) override;

  std::uint64_t CreateSampler(const SamplerDesc& desc) override;
  void DestroySampler(std::uint64_t sampler) override;
  std::uint64_t CreateSetLayout(const SetLayoutDesc& desc) override;
  void DestroySetLayout(std::uint64_t layout) override;
  std::uint64_t CreateDescriptorPool(const DescriptorPoolDesc& desc) override;
  void DestroyDescriptorPool(std::uint64_t pool) override;
  std::uint64_t AllocateSet(std::uint64_t pool, std::uint64_t layout, std::uint32_t variableCount) override;
  // One driver call for all n = min(layouts, outs) sets; on failure all n
  // outputs are null.
  bool AllocateSets(std::uint64_t pool, std::span<const std::uint64_t> layouts,
                    std::span<std::uint64_t> outSets) override;
  // Without descriptor indexing a set must not be in use by submitted work
  // while it is written.
  void UpdateSets(std::span<const DescriptorWrite> writes) override;
  std::uint64_t CreatePipelineLayout(const PipelineLayoutDesc& desc) override;
  void DestroyPipelineLayout(std::uint64_t layout) override;

  std::uint64_t CreateGraphicsPipeline(const GraphicsPipelineDesc& desc) override;
  std::uint64_t CreateComputePipeline(const ComputePipelineDesc& desc) override;
  // A batch whose shaders cannot all be loaded makes nothing: false, every
  // output null.
  bool CreateGraphicsPipelines(std::span<const GraphicsPipelineDesc> descs,
                               std::span<std::uint64_t> outPipelines) override;
  bool PreloadShaders(std::span<const std::string> names) override;
  void ReleaseShaders(std::span<const std::string> names) override;
  void DestroyPipeline(std::uint64_t pipeline) override;

  std::uint64_t CreateQueryPool(std::uint32_t count) override;
  void DestroyQueryPool(std::uint64_t pool) override;
  bool QueryResults(std::uint64_t pool, std::uint32_t first, std::uint32_t count, std::uint64_t* out) override;

  bool Submit(const RecordFunction& record) override;
  SubmitOutcome SubmitWithOutcome(const RecordFunction& record) override;
  void SubmitDeferred(const RecordFunction& record, BufferResource keepAlive) override;
  void RetireDeferred(bool wait) override;
  void WaitIdle() override;
  // The renderer runs the Vulkan frame itself: both refuse.
  gpu::CommandList* BeginFrame(std::uint32_t frameIndex) override;
  bool EndFrame(std::uint32_t frameIndex, RenderTarget* present, std::uint32_t flags) override;
  // False (out untouched) for a target without an image or with a
  // block-compressed or unknown format, or when the copy could not be
  // submitted.
  bool ReadImage(const RenderTarget& target, std::vector<std::uint8_t>& out) override;

  // Names held by the shader-module cache (tests).
  std::size_t CachedShaderCount() const;

 private:
  VkPipeline CreateOnePipeline(const GraphicsPipelineDesc& desc, VkShaderModule vertex, VkShaderModule fragment);
  void WarnIndexingFlagsOnce(const char* what);

  hv::vk::Context* context_;
  VkDevice device_;
  mutable std::mutex shaderMutex_;
  std::map<std::string, VkShaderModule> shaders_;
  DeviceInfo info_;
  std::atomic<bool> warnedIndexingFlags_{false};
};

}  // namespace hv::gpu::vk
