// The abstract command recorder through which every pass records GPU work.
//
// A command list is never created by its users: the device hands one to the
// function given to Device::Submit or Device::SubmitDeferred, and the frame
// loop hands one to the passes of a frame. It is recorded by one thread at a
// time. No operation reports failure; a command that the back end cannot
// record is dropped by the back end. Every enumeration and flag value is the
// Vulkan value of the same role.
#pragma once

#include <cstdint>
#include <span>

#include "gpu/types.h"

namespace hv::gpu {

// Limits of one call. Back ends ignore entries past them, except that the
// DirectX 12 list records a longer TransitionImages span in batches.
inline constexpr std::size_t kMaxPassColorTargets = 8;   // BeginPass, BeginRendering
inline constexpr std::size_t kMaxBoundSets = 8;          // BindSets
inline constexpr std::size_t kMaxTransitionBarriers = 16;  // TransitionImages

// Moves `target` into `newLayout`; a null target or one without an image is
// skipped.
struct ImageTransition {
  RenderTarget* target = nullptr;
  std::uint32_t newLayout = 0;  // VkImageLayout
};

// All ones: every remaining mip or layer.
inline constexpr std::uint32_t kRemaining = 0xFFFFFFFFu;

struct ImageBarrierDesc {
  std::uint64_t image = 0;
  std::uint32_t aspectMask = 0;
  std::uint64_t srcStages = 0;  // VkPipelineStageFlags2
  std::uint64_t srcAccess = 0;  // VkAccessFlags2
  std::uint32_t oldLayout = 0;
  std::uint64_t dstStages = 0;
  std::uint64_t dstAccess = 0;
  std::uint32_t newLayout = 0;
  std::uint32_t baseMip = 0;
  std::uint32_t mipCount = kRemaining;
  std::uint32_t baseLayer = 0;
  std::uint32_t layerCount = kRemaining;
};

struct Rect2D {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Rect2D&, const Rect2D&) = default;
};

// The four 32-bit values of a VkClearColorValue.
union ClearColorValue {
  float float32[4];
  std::int32_t int32[4];
  std::uint32_t uint32[4];
};

// Attachment load operations (VkAttachmentLoadOp).
inline constexpr std::uint8_t kLoadOpLoad = 0;
inline constexpr std::uint8_t kLoadOpClear = 1;
inline constexpr std::uint8_t kLoadOpDontCare = 2;

struct PassColorTarget {
  const ImageResource* target = nullptr;  // the image whose view is drawn into
  std::uint8_t loadOp = kLoadOpLoad;
  ClearColorValue clear{};
};

struct ColorAttachment {
  std::uint64_t view = 0;
  std::uint32_t loadOp = kLoadOpLoad;
  ClearColorValue clear{};
};

struct ImageSubresourceLayers {
  std::uint32_t aspectMask = 0;
  std::uint32_t mip = 0;
  std::uint32_t baseLayer = 0;
  std::uint32_t layerCount = 1;
};

struct Offset3D {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
};

// Field order of VkImageCopy.
struct ImageCopy {
  ImageSubresourceLayers srcSubresource;
  Offset3D srcOffset;
  ImageSubresourceLayers dstSubresource;
  Offset3D dstOffset;
  Extent3D extent;
};

// Field order of VkBufferImageCopy; row length and image height 0 mean
// tightly packed.
struct BufferImageCopy {
  std::uint64_t bufferOffset = 0;
  std::uint32_t rowLength = 0;
  std::uint32_t imageHeight = 0;
  ImageSubresourceLayers subresource;
  Offset3D imageOffset;
  Extent3D imageExtent;
};

// The first kMaxPassColorTargets targets of `targets`. When there are more, it
// logs that the rest are dropped. A BeginPass implementation that fills a
// fixed attachment array passes its targets through this first (the DirectX
// 12 list, which skips targets one by one, logs each dropped one itself).
std::span<const PassColorTarget> ClampPassColorTargets(std::span<const PassColorTarget> targets);

class CommandList {
 public:
  virtual ~CommandList();

  // True only for the DirectX 12 command list.
  virtual bool IsD3D12() const = 0;

  // Moves each target into its new layout and records the new layout in the
  // target. Callers pass at most kMaxTransitionBarriers targets (a longer
  // list goes through TransitionImagesInBatches): the Vulkan list ignores
  // the rest, the DirectX 12 one records them in further batches of that
  // size.
  virtual void TransitionImages(std::span<const ImageTransition> transitions) = 0;
  // One image barrier exactly as described; no tracked layout changes.
  virtual void ImageBarrier(const ImageBarrierDesc& barrier) = 0;
  // A barrier over the whole buffer.
  virtual void BufferBarrier(std::uint64_t buffer, std::uint64_t srcStages, std::uint64_t srcAccess,
                             std::uint64_t dstStages, std::uint64_t dstAccess) = 0;
  virtual void MemoryBarrier(std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                             std::uint64_t dstAccess) = 0;

  // Begins dynamic rendering into the colour targets (at most
  // kMaxPassColorTargets; see ClampPassColorTargets) and the optional depth
  // target, then sets viewport and scissor to the area, cull mode none and
  // front face counter-clockwise. Colour is stored; depth is stored unless
  // read-only and clears to 0.0.
  virtual void BeginPass(const Rect2D& area, std::span<const PassColorTarget> colors, const ImageResource* depth,
                         bool depthReadOnly, std::uint8_t depthLoadOp) = 0;
  // Ends the rendering begun by BeginPass or BeginRendering.
  virtual void EndRendering() = 0;
  // Begins dynamic rendering into the first kMaxPassColorTargets views, no
  // depth; sets no viewport.
  virtual void BeginRendering(const Rect2D& area, std::span<const ColorAttachment> colors) = 0;
  // Viewport of the rectangle with depth 0 to 1, and the same scissor.
  virtual void SetViewport(const Rect2D& rect) = 0;
  virtual void SetCullMode(std::uint32_t mode) = 0;
  virtual void SetFrontFace(std::uint32_t face) = 0;
  virtual void SetDepthBias(float constantFactor, float clamp, float slopeFactor) = 0;
  virtual void SetDepthBounds(float minDepth, float maxDepth) = 0;
  virtual void BindPipeline(std::uint32_t bindPoint, std::uint64_t pipeline) = 0;
  // Binds the first kMaxBoundSets sets; no dynamic offsets.
  virtual void BindSets(std::uint32_t bindPoint, std::uint64_t layout, std::uint32_t firstSet,
                        std::span<const std::uint64_t> sets) = 0;
  virtual void PushConstants(std::uint64_t layout, std::uint32_t stages, std::uint32_t offset, std::uint32_t size,
                             const void* data) = 0;
  // One buffer at binding 0.
  virtual void BindVertexBuffers(std::uint64_t buffer, std::uint64_t offset) = 0;
  virtual void BindIndexBuffer(std::uint64_t buffer, std::uint64_t offset, std::uint32_t indexType) = 0;
  virtual void Draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                    std::uint32_t firstInstance) = 0;
  virtual void DrawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                           std::int32_t vertexOffset, std::uint32_t firstInstance) = 0;
  virtual void Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
  virtual void CopyImage(const ImageResource& src, std::uint32_t srcLayout, const ImageResource& dst,
                         std::uint32_t dstLayout, std::span<const ImageCopy> regions) = 0;
  virtual void CopyImageToBuffer(const ImageResource& src, std::uint32_t srcLayout, const BufferResource& dst,
                                 std::span<const BufferImageCopy> regions) = 0;
  virtual void CopyBufferToImage(const BufferResource& src, const ImageResource& dst, std::uint32_t dstLayout,
                                 std::span<const BufferImageCopy> regions) = 0;
  // One region.
  virtual void CopyBuffer(const BufferResource& src, std::uint64_t srcOffset, const BufferResource& dst,
                          std::uint64_t dstOffset, std::uint64_t size) = 0;
  // Clears mips 0..mipCount-1 and layers 0..layerCount-1 of the colour aspect.
  virtual void ClearColorImage(const ImageResource& image, std::uint32_t layout, const ClearColorValue& color,
                               std::uint32_t mipCount, std::uint32_t layerCount) = 0;
  virtual void FillBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size,
                          std::uint32_t value) = 0;
  virtual void ResetQueries(std::uint64_t pool, std::uint32_t first, std::uint32_t count) = 0;
  // Taken after all earlier commands.
  virtual void WriteTimestamp(std::uint64_t pool, std::uint32_t query) = 0;
  // Copies `count` 64-bit timestamp results from `first` into the buffer at
  // `offset` once the device has them, so that the CPU can read them after
  // the submission's fence without asking the pool (which some drivers only
  // answer after waiting for the whole device). False when the list cannot
  // copy them; the caller then reads the pool. Base: false.
  virtual bool CopyTimestamps(std::uint64_t pool, std::uint32_t first, std::uint32_t count, const BufferResource& dst,
                              std::uint64_t offset);
  // Opens a named region; the text doubles as a device-loss checkpoint, so it
  // must live for the whole run (a string literal).
  virtual void BeginLabel(const char* text) = 0;
  virtual void EndLabel() = 0;
};

// TransitionImages over a span of any length: calls of at most
// kMaxTransitionBarriers entries each, in order, so that no entry is dropped
// on a back end that ignores the entries past the limit.
void TransitionImagesInBatches(CommandList& list, std::span<const ImageTransition> transitions);

}  // namespace hv::gpu
