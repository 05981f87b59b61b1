// The DirectX 12 command list: the device interface's command recorder on a
// Direct3D 12 graphics command list.
//
// The interface speaks Vulkan (layouts, access masks, dynamic cull mode,
// front face and depth bias, load operations, descriptor sets, free row
// pitches); this class turns each call into Direct3D 12 work:
//   - resource states live in the image and buffer records and a barrier is
//     recorded only when the state has to change (a read state that already
//     covers a request stays);
//   - a staged buffer's dirty shadow bytes go up through a staging buffer
//     the first time the buffer is used after a CPU write;
//   - sets and push constants bind to the one global root signature;
//   - cull mode, front face and depth bias pick a pipeline variant at the
//     next draw, and the vertex buffer is bound only when the pipeline has a
//     stride;
//   - buffer-image copies whose rows Direct3D 12 cannot take as they lie are
//     re-pitched through a staging buffer;
//   - labels become debug events and, with pass markers, GPU breadcrumbs.
//
// Each frame context owns one. The device calls Reset before every recording
// and takes the retained staging buffers when it executes the list.
//
// Threads: one recording thread at a time. The image and buffer records are
// shared with every other list, so lists touching the same resources are
// recorded in submission order.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <wrl/client.h>

#include "gpu/command_list.h"
#include "gpu/d3d12/native.h"
#include "gpu/d3d12/pipelines.h"
#include "gpu/d3d12/resources.h"

namespace hv::gpu::d3d12 {

class DeviceImpl;
struct MarkerList;

// The record behind a query-pool handle: a timestamp heap and the read-back
// buffer its results are resolved into (8 bytes a query).
struct QueryPool {
  Microsoft::WRL::ComPtr<ID3D12QueryHeap> heap;
  Microsoft::WRL::ComPtr<ID3D12Resource> readback;
  Allocation* allocation = nullptr;
  void* mapped = nullptr;  // the result buffer, mapped for the pool's life
  std::uint32_t count = 0;
};

inline QueryPool* QueryPoolOf(std::uint64_t handle) {
  return reinterpret_cast<QueryPool*>(static_cast<std::uintptr_t>(handle));
}

// The buffer state of a destination access mask: shader or memory write ->
// UNORDERED_ACCESS, transfer write -> COPY_DEST, transfer read ->
// COPY_SOURCE, anything else the combined read state 0x2c3.
D3D12_RESOURCE_STATES AccessToBufferState(std::uint64_t access);

// One staging buffer a recording uses: released once the GPU ran the list.
struct RetainedStaging {
  Microsoft::WRL::ComPtr<ID3D12Resource> resource;
  Allocation* allocation = nullptr;  // owned
};

class CommandListImpl final : public CommandList {
 public:
  CommandListImpl(DeviceImpl& device, ID3D12GraphicsCommandList* list);
  ~CommandListImpl() override;
  CommandListImpl(const CommandListImpl&) = delete;
  CommandListImpl& operator=(const CommandListImpl&) = delete;

  // ---- for the device and the rest of the back end
  // Before every recording: heaps, root signature, topology; forgets every
  // stored state. The retained staging buffers stay for the device.
  void Reset();
  // After foreign code (ImGui, a vendor library) recorded into the native
  // list: the heaps, root signature and topology again, the pipeline state
  // forgotten, depth bias and vertex buffer marked for the next draw.
  void RebindAfterForeignRecording();
  void AttachMarkers(MarkerList* markers) { markers_ = markers; }
  void TransitionImage(Image& image, D3D12_RESOURCE_STATES state);
  void TransitionBuffer(Buffer& buffer, D3D12_RESOURCE_STATES state);
  // A traced mesh's vertex buffer and then its index buffer (each when it
  // exists) to the state in which draws, shaders and structure builds all
  // read them: vertex and constant buffer, index buffer, non-pixel and
  // pixel shader resource (0xC3).
  void TransitionMeshBuffers(const BufferResource& vertices, const BufferResource& indices);
  // Hands the staging buffers of the recording over (the device releases
  // them after the GPU ran the list).
  std::vector<RetainedStaging> TakeRetainedStaging() { return std::exchange(retained_, {}); }
  const std::vector<RetainedStaging>& RetainedStagingBuffers() const { return retained_; }
  // Puts the images and buffers the recording moved back into the states
  // they had before it, for a list that is never executed: the next list's
  // barriers then start from the states the resources are in. The staged
  // buffers' bytes whose uploads it recorded go back into their dirty
  // ranges, so the next list that uses them uploads them.
  void RollBackStates();
  // A record destroyed while the list records: it is not rolled back.
  void ForgetState(D3D12_RESOURCE_STATES* state) { statesBefore_.erase(state); }
  void ForgetUpload(Buffer* buffer) { uploaded_.erase(buffer); }
  // A command the recording had to drop whole (a copy without its staging
  // memory): a blocking Submit reports the list as failed; deferred and
  // frame lists only log the dropped command. Reset clears it.
  bool RecordingFailed() const { return recordingFailed_; }
  ID3D12GraphicsCommandList* Native() const { return list_.Get(); }
  std::uint64_t SmallestFailedUpload() const { return failedSize_; }

  // ---- the interface
  bool IsD3D12() const override { return true; }
  void TransitionImages(std::span<const ImageTransition> transitions) override;
  void ImageBarrier(const ImageBarrierDesc& barrier) override;
  void BufferBarrier(std::uint64_t buffer, std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                     std::uint64_t dstAccess) override;
  void MemoryBarrier(std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                     std::uint64_t dstAccess) override;
  void BeginPass(const Rect2D& area, std::span<const PassColorTarget> colors, const ImageResource* depth,
                 bool depthReadOnly, std::uint8_t depthLoadOp) override;
  void EndRendering() override {}
  void BeginRendering(const Rect2D& area, std::span<const ColorAttachment> colors) override;
  void SetViewport(const Rect2D& rect) override;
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
  void CopyImage(const ImageResource& src, std::uint32_t srcLayout, const ImageResource& dst, std::uint32_t dstLayout,
                 std::span<const ImageCopy> regions) override;
  void CopyImageToBuffer(const ImageResource& src, std::uint32_t srcLayout, const BufferResource& dst,
                         std::span<const BufferImageCopy> regions) override;
  void CopyBufferToImage(const BufferResource& src, const ImageResource& dst, std::uint32_t dstLayout,
                         std::span<const BufferImageCopy> regions) override;
  void CopyBuffer(const BufferResource& src, std::uint64_t srcOffset, const BufferResource& dst,
                  std::uint64_t dstOffset, std::uint64_t size) override;
  void ClearColorImage(const ImageResource& image, std::uint32_t layout, const ClearColorValue& color,
                       std::uint32_t mipCount, std::uint32_t layerCount) override;
  void FillBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size,
                  std::uint32_t value) override;
  void ResetQueries(std::uint64_t, std::uint32_t, std::uint32_t) override {}
  void WriteTimestamp(std::uint64_t pool, std::uint32_t query) override;
  void BeginLabel(const char* text) override;
  void EndLabel() override;

 private:
  // Counts the barriers in the frame statistics and records them in one call.
  void Barriers(const D3D12_RESOURCE_BARRIER* barriers, std::uint32_t count);
  void UavBarrier(ID3D12Resource* resource);
  // Keeps a record's state from before the recording's first move of it.
  void NoteStateBefore(D3D12_RESOURCE_STATES& state) { statesBefore_.try_emplace(&state, state); }
  void BindHeapsAndSignature();
  // An upload-heap buffer of `size` bytes, mapped, or false (the staging
  // rules: one wait a recording, a failed size becomes the floor).
  bool AllocateUpload(std::uint64_t size, RetainedStaging& out, void*& pointer);
  // The state before a draw: false when the draw must be skipped.
  bool FlushGraphics();
  bool FlushCompute();
  // The default-heap buffers the regions' unaligned layers re-pitch through,
  // in the order CopyBufferImageRegion takes them; false (none kept) when
  // one cannot be made, so a copy is recorded whole or not at all.
  bool MakeCopyStaging(const Image& image, std::span<const BufferImageCopy> regions,
                       std::vector<RetainedStaging>& out);
  void CopyBufferImageRegion(bool toImage, Buffer& buffer, Image& image, const BufferImageCopy& region,
                             std::vector<RetainedStaging>& staging, std::size_t& next);

  DeviceImpl& device_;
  Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList> list_;
  Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList1> list1_;
  Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList9> list9_;
  Microsoft::WRL::ComPtr<ID3D12GraphicsCommandList2> list2_;
  MarkerList* markers_ = nullptr;
  std::vector<std::uint32_t> labels_;
  Pipeline* graphics_ = nullptr;
  Pipeline* compute_ = nullptr;
  ID3D12PipelineState* lastState_ = nullptr;
  // The variant the bound graphics pipeline, cull mode, face and bias gave
  // at the last draw; looked up again only after one of them changed.
  ID3D12PipelineState* graphicsState_ = nullptr;
  bool graphicsDirty_ = true;
  std::uint32_t cullMode_ = 0;
  std::uint32_t frontFace_ = 0;
  DepthBias bias_;
  bool biasChanged_ = false;
  Buffer* vertexBuffer_ = nullptr;
  std::uint64_t vertexOffset_ = 0;
  std::uint32_t boundStride_ = 0;
  bool vertexChanged_ = false;
  std::vector<RetainedStaging> retained_;
  bool waitedForStaging_ = false;
  std::uint64_t failedSize_ = ~std::uint64_t{0};
  bool recordingFailed_ = false;
  // The state field of each image and buffer record the recording moved,
  // with its state before the recording.
  std::unordered_map<D3D12_RESOURCE_STATES*, D3D12_RESOURCE_STATES> statesBefore_;
  // The bytes [start, end) of each staged buffer whose uploads the recording
  // holds, the union of them all.
  std::unordered_map<Buffer*, std::pair<std::uint64_t, std::uint64_t>> uploaded_;
  // The pipelines whose draws were skipped for want of a state (logged once
  // each).
  std::unordered_set<const Pipeline*> missingStateLogged_;
  bool pushOverrunLogged_ = false;
};

}  // namespace hv::gpu::d3d12
