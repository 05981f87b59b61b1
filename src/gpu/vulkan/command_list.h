// The command list of the Vulkan back end: a thin wrapper, built on the
// stack, around a command buffer that somebody else owns and that is in the
// recording state. It never begins, ends or frees the buffer; every
// enumeration value passes to Vulkan unchanged; the image layouts it tracks
// live in the RenderTarget records themselves.
//
// Barriers use the synchronization-2 commands, one call per operation, no
// queue ownership transfers. The wrapper allocates nothing except for copy
// operations with more regions than fit its small stack arrays.
//
// Threads: one wrapper and its buffer are used by one thread.
#pragma once

#include <volk.h>

#include "gpu/command_list.h"

namespace hv::gpu::vk {

class CommandList final : public gpu::CommandList {
 public:
  explicit CommandList(VkCommandBuffer commandBuffer) : cmd_(commandBuffer) {}

  VkCommandBuffer Native() const { return cmd_; }

  bool IsD3D12() const override { return false; }
  void TransitionImages(std::span<const ImageTransition> transitions) override;
  void ImageBarrier(const ImageBarrierDesc& barrier) override;
  void BufferBarrier(std::uint64_t buffer, std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                     std::uint64_t dstAccess) override;
  void MemoryBarrier(std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                     std::uint64_t dstAccess) override;
  void BeginPass(const Rect2D& area, std::span<const PassColorTarget> colors, const ImageResource* depth,
                 bool depthReadOnly, std::uint8_t depthLoadOp) override;
  void EndRendering() override;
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
  void ResetQueries(std::uint64_t pool, std::uint32_t first, std::uint32_t count) override;
  void WriteTimestamp(std::uint64_t pool, std::uint32_t query) override;
  bool CopyTimestamps(std::uint64_t pool, std::uint32_t first, std::uint32_t count, const BufferResource& dst,
                      std::uint64_t offset) override;
  // With checkpoints on, also a checkpoint whose marker is the text itself
  // (read back after a device loss, hence the text's static lifetime).
  void BeginLabel(const char* text) override;
  void EndLabel() override;

 private:
  VkCommandBuffer cmd_;
};

// A label on a raw command buffer, for code that records without a wrapper.
void CmdBeginLabel(VkCommandBuffer commandBuffer, const char* text);
void CmdEndLabel(VkCommandBuffer commandBuffer);

// Whether a transition from `oldLayout` to `newLayout` needs a barrier:
// always when they differ; for the same layout unless it is read-only
// (shader-read-only or depth-read-only), since writes in a writable layout
// must still be ordered.
bool TransitionNeeded(std::uint32_t oldLayout, std::uint32_t newLayout);

}  // namespace hv::gpu::vk
