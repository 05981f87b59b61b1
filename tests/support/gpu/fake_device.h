// An in-memory GPU device for tests of code that records through the device
// and command-list interfaces. Buffers and images are host memory, handles are
// counters, and the command list records every call and carries out the
// copies and fills between fake buffers, so an upload or a readback can be
// checked byte by byte. Failures are injected through public fields.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gpu/device.h"

namespace hv::test {

class FakeDevice;

// One recorded command: the operation's name and its integer arguments.
struct FakeCommand {
  std::string op;
  std::vector<std::uint64_t> args;
  std::vector<std::uint8_t> data;  // the bytes of a PushConstants
};

class FakeCommandList : public gpu::CommandList {
 public:
  explicit FakeCommandList(FakeDevice* device = nullptr) : device_(device) {}

  std::vector<FakeCommand> commands;
  // The list reports itself as the DirectX 12 one.
  bool d3d12 = false;
  // The length of every span given to TransitionImages, in order.
  std::vector<std::size_t> transitionSpans;

  bool IsD3D12() const override { return d3d12; }
  // Records one "Transition" per target that has an image, at most
  // kMaxTransitionBarriers, and updates the tracked layouts.
  void TransitionImages(std::span<const gpu::ImageTransition> transitions) override;
  void ImageBarrier(const gpu::ImageBarrierDesc& barrier) override;
  void BufferBarrier(std::uint64_t buffer, std::uint64_t srcStages, std::uint64_t srcAccess,
                     std::uint64_t dstStages, std::uint64_t dstAccess) override;
  void MemoryBarrier(std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                     std::uint64_t dstAccess) override;
  // Records "BeginPass" with the colour views it draws into (after the clamp),
  // then the depth view (0 when none).
  void BeginPass(const gpu::Rect2D& area, std::span<const gpu::PassColorTarget> colors,
                 const gpu::ImageResource* depth, bool depthReadOnly, std::uint8_t depthLoadOp) override;
  void EndRendering() override;
  void BeginRendering(const gpu::Rect2D& area, std::span<const gpu::ColorAttachment> colors) override;
  void SetViewport(const gpu::Rect2D& rect) override;
  void SetCullMode(std::uint32_t mode) override;
  void SetFrontFace(std::uint32_t face) override;
  void SetDepthBias(float constantFactor, float clamp, float slopeFactor) override;
  void SetDepthBounds(float minDepth, float maxDepth) override;
  void BindPipeline(std::uint32_t bindPoint, std::uint64_t pipeline) override;
  void BindSets(std::uint32_t bindPoint, std::uint64_t layout, std::uint32_t firstSet,
                std::span<const std::uint64_t> sets) override;
  void PushConstants(std::uint64_t layout, std::uint32_t stages, std::uint32_t offset, std::uint32_t size,
                     const void* data) override;
  void BindVertexBuffers(std::uint64_t buffer, std::uint64_t offset) override;
  void BindIndexBuffer(std::uint64_t buffer, std::uint64_t offset, std::uint32_t indexType) override;
  void Draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
            std::uint32_t firstInstance) override;
  void DrawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                   std::int32_t vertexOffset, std::uint32_t firstInstance) override;
  void Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) override;
  // Records (source, source layout, destination, destination layout, region
  // count) and copies the regions of mip 0, layer 0 between the fake images'
  // bytes when both exist with the same texel size (a region that does not
  // fit is left out).
  void CopyImage(const gpu::ImageResource& src, std::uint32_t srcLayout, const gpu::ImageResource& dst,
                 std::uint32_t dstLayout, std::span<const gpu::ImageCopy> regions) override;
  // Records (image, layout, buffer, region count) and copies the regions of
  // mip 0, layer 0 into the fake buffer's bytes, rows packed unless a row
  // length is given (a region that does not fit is left out).
  void CopyImageToBuffer(const gpu::ImageResource& src, std::uint32_t srcLayout, const gpu::BufferResource& dst,
                         std::span<const gpu::BufferImageCopy> regions) override;
  // Records (buffer, image, layout, region count), then per region its
  // buffer offset, mip, width, height and depth.
  void CopyBufferToImage(const gpu::BufferResource& src, const gpu::ImageResource& dst, std::uint32_t dstLayout,
                         std::span<const gpu::BufferImageCopy> regions) override;
  // Copies between the fake buffers' memory when both exist and the range fits.
  void CopyBuffer(const gpu::BufferResource& src, std::uint64_t srcOffset, const gpu::BufferResource& dst,
                  std::uint64_t dstOffset, std::uint64_t size) override;
  void ClearColorImage(const gpu::ImageResource& image, std::uint32_t layout, const gpu::ClearColorValue& color,
                       std::uint32_t mipCount, std::uint32_t layerCount) override;
  // Fills the fake buffer's memory with the 32-bit value.
  void FillBuffer(const gpu::BufferResource& buffer, std::uint64_t offset, std::uint64_t size,
                  std::uint32_t value) override;
  void ResetQueries(std::uint64_t pool, std::uint32_t first, std::uint32_t count) override;
  void WriteTimestamp(std::uint64_t pool, std::uint32_t query) override;
  // Records (pool, first, count, buffer, offset) and writes the results
  // QueryResults would give (each query's index) into the fake buffer.
  bool CopyTimestamps(std::uint64_t pool, std::uint32_t first, std::uint32_t count, const gpu::BufferResource& dst,
                      std::uint64_t offset) override;
  void BeginLabel(const char* text) override;
  void EndLabel() override;

  // The commands named `op`, in order.
  std::vector<FakeCommand> Find(const std::string& op) const;
  // The commands named `op` recorded while `pipeline` was the one last
  // bound (at either bind point), in order.
  std::vector<FakeCommand> FindWhileBound(const std::string& op, std::uint64_t pipeline) const;
  // The texts given to BeginLabel, in order.
  std::vector<const char*> labels;

 private:
  void Record(std::string op, std::vector<std::uint64_t> args = {});
  FakeDevice* device_;
};

class FakeDevice : public gpu::Device {
 public:
  FakeDevice();
  ~FakeDevice() override;

  // --- failure injection ---
  int failBufferCreates = 0;                // the next N CreateBuffer calls fail
  bool mapUploadBuffers = true;             // false: upload buffers come back unmapped
  std::uint64_t failSetAllocationCall = 0;  // AllocateSet call number N (from 1) returns 0
  std::set<std::string> failingShaders;     // pipelines naming these shaders fail
  int failImageCreates = 0;                 // the next N CreateImage calls fail
  std::uint64_t failBufferCall = 0;         // CreateBuffer call number N (from 1) fails
  std::uint64_t failImageCall = 0;          // CreateImage call number N (from 1) fails
  std::uint64_t failSetLayoutCall = 0;      // CreateSetLayout call number N (from 1) returns 0
  std::uint64_t failPoolCall = 0;           // CreateDescriptorPool call number N (from 1) returns 0
  std::uint64_t failPipelineLayoutCall = 0;  // CreatePipelineLayout call number N (from 1) returns 0
  // When not 0: images whose texels (all mips and layers) do not fit beside
  // the live images' fail, as when video memory runs out.
  std::uint64_t imageTexelBudget = 0;
  int failSetLayouts = 0;       // the next N CreateSetLayout calls return 0
  int failPools = 0;            // the next N CreateDescriptorPool calls return 0
  int failPipelineLayouts = 0;  // the next N CreatePipelineLayout calls return 0
  int failSamplers = 0;         // the next N CreateSampler calls return 0
  std::set<std::string> missingShaders;  // PreloadShaders fails for these names
  bool queriesUnavailable = false;       // QueryResults answers false
  std::vector<std::uint64_t> queryValues;  // when set, QueryResults answers query i with entry i (past its end, i)
  bool failSubmits = false;             // Submit records, keeps nothing and answers false
  int failSubmitCall = 0;               // the Submit that brings `submits` to N fails, as failSubmits
  // SubmitWithOutcome records, keeps the commands and answers Unknown, as
  // when the work went in but no wait for it succeeded.
  bool unknownSubmits = false;
  // Called at the start of every CreateGraphicsPipeline, outside the
  // device's lock (pipeline creation may run on several threads at once).
  std::function<void()> beforeGraphicsPipeline;

  // --- observation ---
  std::vector<std::string> calls;          // names of the operations called, in order
  std::vector<gpu::BufferDesc> bufferDescs;  // every CreateBuffer request
  std::vector<gpu::ImageDesc> imageDescs;    // every CreateImage request
  std::vector<gpu::SamplerDesc> samplerDescs;              // every CreateSampler request
  std::vector<gpu::SetLayoutDesc> setLayoutDescs;          // every CreateSetLayout request
  std::vector<gpu::DescriptorPoolDesc> poolDescs;          // every CreateDescriptorPool request
  std::vector<gpu::PipelineLayoutDesc> pipelineLayoutDescs;  // every CreatePipelineLayout request
  std::vector<gpu::GraphicsPipelineDesc> graphicsDescs;    // every CreateGraphicsPipeline request
  std::vector<gpu::ComputePipelineDesc> computeDescs;      // every CreateComputePipeline request
  std::vector<std::uint32_t> queryPoolSizes;               // every CreateQueryPool request
  std::vector<std::pair<std::uint64_t, std::uint64_t>> flushes;  // (offset, size)
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> invalidations;  // (buffer, offset, size)
  std::vector<FakeCommand> submitted;      // the commands of every submission
  int submits = 0;
  int queryResultsCalls = 0;               // QueryResults calls, answered or not
  std::uint64_t allocateSetCalls = 0;
  std::uint64_t setLayoutCalls = 0;
  std::uint64_t poolCalls = 0;
  std::uint64_t pipelineLayoutCalls = 0;
  std::vector<std::string> misuse;         // destroys of unknown handles and the like
  std::vector<std::string> preloadedShaders;  // every name PreloadShaders was given
  std::vector<std::string> releasedShaders;   // every name ReleaseShaders was given

  // Objects created and not destroyed, of any kind.
  std::size_t LiveObjects() const { return objects_.size(); }
  // The bytes of a fake buffer (empty when the handle is unknown).
  std::vector<std::uint8_t>* BufferMemory(std::uint64_t handle);
  std::vector<std::uint8_t>* ImageMemory(std::uint64_t handle);

  gpu::DeviceInfo info;

  const gpu::DeviceInfo* Capabilities() const override { return &info; }
  bool CreateImage(const gpu::ImageDesc& desc, gpu::ImageResource& out) override;
  void DestroyImage(gpu::ImageResource& image) override;
  bool CreateBuffer(const gpu::BufferDesc& desc, gpu::BufferResource& out) override;
  void DestroyBuffer(gpu::BufferResource& buffer) override;
  void FlushBuffer(const gpu::BufferResource& buffer, std::uint64_t offset, std::uint64_t size) override;
  void InvalidateBuffer(const gpu::BufferResource& buffer, std::uint64_t offset, std::uint64_t size) override;
  void* MappedPointer(const gpu::ImageResource& image) override;
  std::uint64_t CreateSampler(const gpu::SamplerDesc& desc) override;
  void DestroySampler(std::uint64_t sampler) override;
  std::uint64_t CreateSetLayout(const gpu::SetLayoutDesc& desc) override;
  void DestroySetLayout(std::uint64_t layout) override;
  std::uint64_t CreateDescriptorPool(const gpu::DescriptorPoolDesc& desc) override;
  void DestroyDescriptorPool(std::uint64_t pool) override;
  std::uint64_t AllocateSet(std::uint64_t pool, std::uint64_t layout, std::uint32_t variableCount) override;
  void UpdateSets(std::span<const gpu::DescriptorWrite> writes) override;
  std::uint64_t CreatePipelineLayout(const gpu::PipelineLayoutDesc& desc) override;
  void DestroyPipelineLayout(std::uint64_t layout) override;
  std::uint64_t CreateGraphicsPipeline(const gpu::GraphicsPipelineDesc& desc) override;
  std::uint64_t CreateComputePipeline(const gpu::ComputePipelineDesc& desc) override;
  void DestroyPipeline(std::uint64_t pipeline) override;
  bool PreloadShaders(std::span<const std::string> names) override;
  void ReleaseShaders(std::span<const std::string> names) override;
  // Pipelines created and not destroyed.
  std::size_t LivePipelines() const;
  std::uint64_t CreateQueryPool(std::uint32_t count) override;
  void DestroyQueryPool(std::uint64_t pool) override;
  bool QueryResults(std::uint64_t pool, std::uint32_t first, std::uint32_t count, std::uint64_t* out) override;
  bool Submit(const gpu::RecordFunction& record) override;
  gpu::SubmitOutcome SubmitWithOutcome(const gpu::RecordFunction& record) override;
  void SubmitDeferred(const gpu::RecordFunction& record, gpu::BufferResource keepAlive) override;
  void RetireDeferred(bool wait) override;
  void WaitIdle() override;
  gpu::CommandList* BeginFrame(std::uint32_t frameIndex) override;
  bool EndFrame(std::uint32_t frameIndex, gpu::RenderTarget* present, std::uint32_t flags) override;
  bool ReadImage(const gpu::RenderTarget& target, std::vector<std::uint8_t>& out) override;

  // Descriptor writes as UpdateSets resolved them: (set, binding, list, count).
  struct ResolvedWrite {
    std::uint64_t set;
    std::uint32_t binding;
    gpu::DescriptorList list;
    std::uint32_t count;
  };
  std::vector<ResolvedWrite> writes;
  // The image view last written to each (set, binding, array element).
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>, std::uint64_t> imageViews;

 private:
  std::uint64_t NewHandle(const char* kind);
  bool Destroy(std::uint64_t handle, const char* kind);

  // Guards the handle table and the pipeline records against pipeline
  // operations on other threads.
  mutable std::recursive_mutex mutex_;
  std::uint64_t next_ = 0x1000;
  std::map<std::uint64_t, std::string> objects_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> buffers_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> images_;
  std::vector<gpu::BufferResource> deferred_;
  std::map<std::uint64_t, std::uint64_t> imageTexels_;  // by image, under a texel budget
  std::uint64_t texelsInUse_ = 0;
};

}  // namespace hv::test
