/*
 * Translates engine command calls into Vulkan commands on one command buffer, casting 64-bit
 * handles and plain integers to the Vulkan types on the way. Small helpers convert subresources,
 * offsets, extents and clear values, and RegionArray holds converted copy regions for the length
 * of one call. Draws belong between BeginPass or BeginRendering and EndRendering; copies, image
 * clears, buffer fills, query resets and dispatches must be recorded outside that pair.
 * TransitionImages alone reads and updates a layout kept in a record, while the other calls take
 * layouts as arguments or use fixed ones.
 */
#include "gpu/vulkan/command_list.h"

#include <algorithm>
#include <array>
#include <vector>

#include "gpu/vulkan/context.h"
#include "gpu/vulkan/handles.h"

namespace hv::gpu::vk {
namespace {

constexpr std::uint32_t kLayoutShaderReadOnly = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr std::uint32_t kLayoutDepthReadOnly = VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL;

// Region arrays of up to N entries live on the stack; longer ones on the heap.
template <class T, std::size_t N>
class RegionArray {
 public:
  // A count of exactly N still uses the stack: with N = 4, four regions allocate nothing and five
  // go to the heap. data() makes the same comparison, so the two must change together.
  explicit RegionArray(std::size_t count) : count_(count) {
    if (count > N) heap_.resize(count);
  }
  T* data() { return count_ > N ? heap_.data() : stack_.data(); }
  T& operator[](std::size_t i) { return data()[i]; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(count_); }

 private:
  std::size_t count_;
  std::array<T, N> stack_{};
  std::vector<T> heap_;
};

VkImageSubresourceLayers Layers(const ImageSubresourceLayers& l) {
  return {l.aspectMask, l.mip, l.baseLayer, l.layerCount};
}

VkOffset3D Offset(const Offset3D& o) { return {o.x, o.y, o.z}; }

VkExtent3D Extent(const Extent3D& e) { return {e.width, e.height, e.depth}; }

// A row length or image height of 0 passes through and means to Vulkan that the buffer data is
// tightly packed to the image extent; other values count texels, not bytes.
VkBufferImageCopy Region(const BufferImageCopy& r) {
  return {r.bufferOffset, r.rowLength, r.imageHeight, Layers(r.subresource), Offset(r.imageOffset),
          Extent(r.imageExtent)};
}

// Copies the raw 32-bit words, so float, signed and unsigned clears all arrive bit for bit: a
// float 1.0 travels as 0x3F800000. Which member of the union counts is decided by the format of
// the image being cleared.
VkClearColorValue Clear(const ClearColorValue& c) {
  VkClearColorValue v;
  static_assert(sizeof v == sizeof c);
  std::copy(std::begin(c.uint32), std::end(c.uint32), std::begin(v.uint32));
  return v;
}

// A record without an aspect mask: depth for depth formats, else colour.
VkImageAspectFlags AspectOf(const RenderTarget& target) {
  if (target.aspectMask != 0) return target.aspectMask;
  return FormatIsDepth(FormatInfo(target.format)) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

void Dependency(VkCommandBuffer cmd, const VkDependencyInfo& info) { vkCmdPipelineBarrier2(cmd, &info); }

}  // namespace

// For example, shader-read-only to shader-read-only gives false, general to general gives true,
// and any real change of layout gives true.
bool TransitionNeeded(std::uint32_t oldLayout, std::uint32_t newLayout) {
  if (oldLayout != newLayout) return true;
  return newLayout != kLayoutShaderReadOnly && newLayout != kLayoutDepthReadOnly;
}

// Gathers the needed transitions into one dependency. The layout in each record is updated while
// recording, not when the GPU runs the barrier, so command buffers that share a target must be
// submitted in the order they were recorded.
void CommandList::TransitionImages(std::span<const ImageTransition> transitions) {
  std::array<VkImageMemoryBarrier2, kMaxTransitionBarriers> barriers{};
  std::uint32_t count = 0;
  for (const ImageTransition& t : transitions) {
    // At the cap the loop stops before touching the next record, so a target that got no barrier
    // keeps its old tracked layout.
    if (count == kMaxTransitionBarriers) break;
    RenderTarget* target = t.target;
    // Skipped entries take no barrier slot, so the filled part of the array stays contiguous.
    if (target == nullptr || target->image == 0) continue;
    if (!TransitionNeeded(target->layout, t.newLayout)) continue;
    VkImageMemoryBarrier2& b = barriers[count++];
    b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    // The record holds only a layout, not the last use, so the barrier waits for all earlier
    // commands and holds back all later ones. ImageBarrier takes narrower stages when the caller
    // knows them.
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.oldLayout = static_cast<VkImageLayout>(target->layout);
    b.newLayout = static_cast<VkImageLayout>(t.newLayout);
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = ToVk<VkImage>(target->image);
    // One layout is tracked per target, so the barrier covers all mips and layers. Moving only
    // some of them would leave the record wrong for the rest.
    b.subresourceRange = {AspectOf(*target), 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    // Must follow the read of the old layout above, or the barrier would name the new layout on
    // both sides.
    target->layout = t.newLayout;
  }
  // Nothing needed a barrier, for instance when every target was already in the wanted read-only
  // layout, so no command is recorded.
  if (count == 0) return;
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.imageMemoryBarrierCount = count;
  info.pImageMemoryBarriers = barriers.data();
  Dependency(cmd_, info);
}

// Works on a raw image handle and updates no RenderTarget record: after a tracked target is moved
// through here, TransitionImages would still start from the layout in its record. Stages, access,
// layouts and range are the caller's to get right.
void CommandList::ImageBarrier(const ImageBarrierDesc& d) {
  VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  b.srcStageMask = d.srcStages;
  b.srcAccessMask = d.srcAccess;
  b.dstStageMask = d.dstStages;
  b.dstAccessMask = d.dstAccess;
  b.oldLayout = static_cast<VkImageLayout>(d.oldLayout);
  b.newLayout = static_cast<VkImageLayout>(d.newLayout);
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = ToVk<VkImage>(d.image);
  b.subresourceRange = {d.aspectMask, d.baseMip, d.mipCount, d.baseLayer, d.layerCount};
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.imageMemoryBarrierCount = 1;
  info.pImageMemoryBarriers = &b;
  Dependency(cmd_, info);
}

// Covers the whole buffer from offset 0, so a caller that touched only part of it still orders
// access to all of it.
void CommandList::BufferBarrier(std::uint64_t buffer, std::uint64_t srcStages, std::uint64_t srcAccess,
                                std::uint64_t dstStages, std::uint64_t dstAccess) {
  VkBufferMemoryBarrier2 b{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
  b.srcStageMask = srcStages;
  b.srcAccessMask = srcAccess;
  b.dstStageMask = dstStages;
  b.dstAccessMask = dstAccess;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.buffer = ToVk<VkBuffer>(buffer);
  b.offset = 0;
  b.size = VK_WHOLE_SIZE;
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.bufferMemoryBarrierCount = 1;
  info.pBufferMemoryBarriers = &b;
  Dependency(cmd_, info);
}

// Names no resource, so it orders all memory accesses of the given kinds, but it cannot change an
// image layout; that takes one of the image barriers.
void CommandList::MemoryBarrier(std::uint64_t srcStages, std::uint64_t srcAccess, std::uint64_t dstStages,
                                std::uint64_t dstAccess) {
  VkMemoryBarrier2 b{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  b.srcStageMask = srcStages;
  b.srcAccessMask = srcAccess;
  b.dstStageMask = dstStages;
  b.dstAccessMask = dstAccess;
  VkDependencyInfo info{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  info.memoryBarrierCount = 1;
  info.pMemoryBarriers = &b;
  Dependency(cmd_, info);
}

// Starts rendering and sets the dynamic state a pass begins with. The attachments must already be
// in the layouts named here, since beginning a pass moves no image into another layout.
void CommandList::BeginPass(const Rect2D& area, std::span<const PassColorTarget> colors, const ImageResource* depth,
                            bool depthReadOnly, std::uint8_t depthLoadOp) {
  // Clamped first, so the loop below cannot run past the fixed attachment array.
  colors = ClampPassColorTargets(colors);
  std::array<VkRenderingAttachmentInfo, kMaxPassColorTargets> attachments{};
  for (std::size_t i = 0; i < colors.size(); ++i) {
    VkRenderingAttachmentInfo& a = attachments[i];
    a = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    // A null target keeps its slot with a null view, so later targets keep their shader output
    // numbers; writes to the empty slot are discarded.
    a.imageView = colors[i].target ? ToVk<VkImageView>(colors[i].target->view) : VK_NULL_HANDLE;
    a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    a.loadOp = static_cast<VkAttachmentLoadOp>(colors[i].loadOp);
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a.clearValue.color = Clear(colors[i].clear);
  }
  VkRenderingAttachmentInfo depthAttachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  if (depth != nullptr) {
    depthAttachment.imageView = ToVk<VkImageView>(depth->view);
    depthAttachment.imageLayout =
        depthReadOnly ? VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depthAttachment.loadOp = static_cast<VkAttachmentLoadOp>(depthLoadOp);
    // With read-only depth, store op NONE leaves the contents alone without counting as a write,
    // which STORE would even if no draw changed the depth.
    depthAttachment.storeOp = depthReadOnly ? VK_ATTACHMENT_STORE_OP_NONE : VK_ATTACHMENT_STORE_OP_STORE;
    // Used only when the load op is a clear; depth then starts at 0.0, so the depth compare of the
    // pass must suit that start value.
    depthAttachment.clearValue.depthStencil = {0.0f, 0};
  }
  VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
  info.renderArea = {{area.x, area.y}, {area.width, area.height}};
  info.layerCount = 1;
  info.colorAttachmentCount = static_cast<std::uint32_t>(colors.size());
  info.pColorAttachments = attachments.data();
  info.pDepthAttachment = depth != nullptr ? &depthAttachment : nullptr;
  vkCmdBeginRendering(cmd_, &info);
  // Viewport, scissor, cull mode and front face are reset for the pass, so values set before
  // BeginPass do not survive it. Callers that want others set them afterwards.
  SetViewport(area);
  vkCmdSetCullMode(cmd_, VK_CULL_MODE_NONE);
  vkCmdSetFrontFace(cmd_, VK_FRONT_FACE_COUNTER_CLOCKWISE);
}

void CommandList::EndRendering() { vkCmdEndRendering(cmd_); }

// The plainer form: colour only, with views given directly. Unlike BeginPass it sets no viewport,
// scissor, cull mode or front face, so the caller must set the dynamic state its pipelines need.
// Attachments past the limit are dropped.
void CommandList::BeginRendering(const Rect2D& area, std::span<const ColorAttachment> colors) {
  const std::size_t count = std::min(colors.size(), kMaxPassColorTargets);
  std::array<VkRenderingAttachmentInfo, kMaxPassColorTargets> attachments{};
  for (std::size_t i = 0; i < count; ++i) {
    VkRenderingAttachmentInfo& a = attachments[i];
    a = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    a.imageView = ToVk<VkImageView>(colors[i].view);
    a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    a.loadOp = static_cast<VkAttachmentLoadOp>(colors[i].loadOp);
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a.clearValue.color = Clear(colors[i].clear);
  }
  VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
  info.renderArea = {{area.x, area.y}, {area.width, area.height}};
  info.layerCount = 1;
  info.colorAttachmentCount = static_cast<std::uint32_t>(count);
  info.pColorAttachments = attachments.data();
  vkCmdBeginRendering(cmd_, &info);
}

// One rectangle drives both viewport and scissor, with depth 0 to 1. For {0, 0, 1280, 720} drawing
// covers and is clipped to exactly that area; the height stays positive, so y runs downwards.
void CommandList::SetViewport(const Rect2D& rect) {
  const VkViewport viewport{static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                            static_cast<float>(rect.height), 0.0f, 1.0f};
  vkCmdSetViewport(cmd_, 0, 1, &viewport);
  const VkRect2D scissor{{rect.x, rect.y}, {rect.width, rect.height}};
  vkCmdSetScissor(cmd_, 0, 1, &scissor);
}

void CommandList::SetCullMode(std::uint32_t mode) { vkCmdSetCullMode(cmd_, mode); }

void CommandList::SetFrontFace(std::uint32_t face) { vkCmdSetFrontFace(cmd_, static_cast<VkFrontFace>(face)); }

void CommandList::SetDepthBias(float constantFactor, float clamp, float slopeFactor) {
  vkCmdSetDepthBias(cmd_, constantFactor, clamp, slopeFactor);
}

void CommandList::SetDepthBounds(float minDepth, float maxDepth) { vkCmdSetDepthBounds(cmd_, minDepth, maxDepth); }

void CommandList::BindPipeline(std::uint32_t bindPoint, std::uint64_t pipeline) {
  vkCmdBindPipeline(cmd_, static_cast<VkPipelineBindPoint>(bindPoint), ToVk<VkPipeline>(pipeline));
}

// Set i of the span lands at firstSet + i, so two sets with firstSet 1 fill slots 1 and 2. Entries
// past kMaxBoundSets are ignored, and no dynamic offsets are passed.
void CommandList::BindSets(std::uint32_t bindPoint, std::uint64_t layout, std::uint32_t firstSet,
                           std::span<const std::uint64_t> sets) {
  const std::size_t count = std::min(sets.size(), kMaxBoundSets);
  std::array<VkDescriptorSet, kMaxBoundSets> native{};
  for (std::size_t i = 0; i < count; ++i) native[i] = ToVk<VkDescriptorSet>(sets[i]);
  vkCmdBindDescriptorSets(cmd_, static_cast<VkPipelineBindPoint>(bindPoint), ToVk<VkPipelineLayout>(layout), firstSet,
                          static_cast<std::uint32_t>(count), native.data(), 0, nullptr);
}

// Vulkan copies the bytes while recording, so the data may go away after the call. Offset and size
// must be multiples of 4.
void CommandList::PushConstants(std::uint64_t layout, std::uint32_t stages, std::uint32_t offset, std::uint32_t size,
                                const void* data) {
  vkCmdPushConstants(cmd_, ToVk<VkPipelineLayout>(layout), stages, offset, size, data);
}

// Fills binding 0 only, so pipelines drawn with it must take their vertex data from that binding.
void CommandList::BindVertexBuffers(std::uint64_t buffer, std::uint64_t offset) {
  const VkBuffer native = ToVk<VkBuffer>(buffer);
  const VkDeviceSize offsets[1] = {offset};
  vkCmdBindVertexBuffers(cmd_, 0, 1, &native, offsets);
}

void CommandList::BindIndexBuffer(std::uint64_t buffer, std::uint64_t offset, std::uint32_t indexType) {
  vkCmdBindIndexBuffer(cmd_, ToVk<VkBuffer>(buffer), offset, static_cast<VkIndexType>(indexType));
}

void CommandList::Draw(std::uint32_t vertexCount, std::uint32_t instanceCount, std::uint32_t firstVertex,
                       std::uint32_t firstInstance) {
  vkCmdDraw(cmd_, vertexCount, instanceCount, firstVertex, firstInstance);
}

// The signed vertexOffset is added to each index after it is read: index 5 with offset 100 fetches
// vertex 105.
void CommandList::DrawIndexed(std::uint32_t indexCount, std::uint32_t instanceCount, std::uint32_t firstIndex,
                              std::int32_t vertexOffset, std::uint32_t firstInstance) {
  vkCmdDrawIndexed(cmd_, indexCount, instanceCount, firstIndex, vertexOffset, firstInstance);
}

// The arguments count workgroups, not invocations: x = 16 with a local size of 8 covers 128 in
// that direction.
void CommandList::Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z) { vkCmdDispatch(cmd_, x, y, z); }

// The layouts must be those the images are in when the copy runs; no barrier is added here, so the
// caller transitions them first.
void CommandList::CopyImage(const ImageResource& src, std::uint32_t srcLayout, const ImageResource& dst,
                            std::uint32_t dstLayout, std::span<const ImageCopy> regions) {
  RegionArray<VkImageCopy, 4> native(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const ImageCopy& r = regions[i];
    native[i] = {Layers(r.srcSubresource), Offset(r.srcOffset), Layers(r.dstSubresource), Offset(r.dstOffset),
                 Extent(r.extent)};
  }
  vkCmdCopyImage(cmd_, ToVk<VkImage>(src.image), static_cast<VkImageLayout>(srcLayout), ToVk<VkImage>(dst.image),
                 static_cast<VkImageLayout>(dstLayout), native.size(), native.data());
}

void CommandList::CopyImageToBuffer(const ImageResource& src, std::uint32_t srcLayout, const BufferResource& dst,
                                    std::span<const BufferImageCopy> regions) {
  RegionArray<VkBufferImageCopy, 4> native(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) native[i] = Region(regions[i]);
  vkCmdCopyImageToBuffer(cmd_, ToVk<VkImage>(src.image), static_cast<VkImageLayout>(srcLayout),
                         ToVk<VkBuffer>(dst.handle), native.size(), native.data());
}

void CommandList::CopyBufferToImage(const BufferResource& src, const ImageResource& dst, std::uint32_t dstLayout,
                                    std::span<const BufferImageCopy> regions) {
  RegionArray<VkBufferImageCopy, 4> native(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) native[i] = Region(regions[i]);
  vkCmdCopyBufferToImage(cmd_, ToVk<VkBuffer>(src.handle), ToVk<VkImage>(dst.image),
                         static_cast<VkImageLayout>(dstLayout), native.size(), native.data());
}

void CommandList::CopyBuffer(const BufferResource& src, std::uint64_t srcOffset, const BufferResource& dst,
                             std::uint64_t dstOffset, std::uint64_t size) {
  const VkBufferCopy region{srcOffset, dstOffset, size};
  vkCmdCopyBuffer(cmd_, ToVk<VkBuffer>(src.handle), ToVk<VkBuffer>(dst.handle), 1, &region);
}

// Clears mips and layers counted from 0, and the colour aspect only, so it does not fit depth
// images.
void CommandList::ClearColorImage(const ImageResource& image, std::uint32_t layout, const ClearColorValue& color,
                                  std::uint32_t mipCount, std::uint32_t layerCount) {
  const VkClearColorValue value = Clear(color);
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, mipCount, 0, layerCount};
  vkCmdClearColorImage(cmd_, ToVk<VkImage>(image.image), static_cast<VkImageLayout>(layout), &value, 1, &range);
}

// Repeats the 32-bit value over the range; the offset must be a multiple of 4, and so must the
// size unless it is VK_WHOLE_SIZE.
void CommandList::FillBuffer(const BufferResource& buffer, std::uint64_t offset, std::uint64_t size,
                             std::uint32_t value) {
  vkCmdFillBuffer(cmd_, ToVk<VkBuffer>(buffer.handle), offset, size, value);
}

// A query must be reset before a timestamp is written to it again.
void CommandList::ResetQueries(std::uint64_t pool, std::uint32_t first, std::uint32_t count) {
  vkCmdResetQueryPool(cmd_, ToVk<VkQueryPool>(pool), first, count);
}

void CommandList::WriteTimestamp(std::uint64_t pool, std::uint32_t query) {
  // Taken at the all-commands stage, so the time is written once the commands before it have
  // finished; two of them around a block measure that block.
  vkCmdWriteTimestamp2(cmd_, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, ToVk<VkQueryPool>(pool), query);
}

bool CommandList::CopyTimestamps(std::uint64_t pool, std::uint32_t first, std::uint32_t count, const BufferResource& dst,
                                 std::uint64_t offset) {
  // Each result takes 8 bytes: four queries at offset 16 need a buffer of at least 48 bytes. On
  // false nothing has been recorded.
  if (pool == 0 || dst.handle == 0 || offset + static_cast<std::uint64_t>(count) * 8 > dst.size) return false;
  // The wait flag makes the GPU hold the copy until the results are available, so each query in
  // the range must have been written, or be written by earlier work.
  vkCmdCopyQueryPoolResults(cmd_, ToVk<VkQueryPool>(pool), first, count, ToVk<VkBuffer>(dst.handle), offset, 8,
                            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
  return true;
}

void CommandList::BeginLabel(const char* text) {
  // volk leaves an extension's function pointer null when it is not loaded, so the pointer is
  // tested as well as the setting.
  if (hv::vk::CheckpointsUsable() && vkCmdSetCheckpointNV != nullptr) vkCmdSetCheckpointNV(cmd_, text);
  if (vkCmdBeginDebugUtilsLabelEXT != nullptr) {
    VkDebugUtilsLabelEXT label{VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT};
    label.pLabelName = text;
    vkCmdBeginDebugUtilsLabelEXT(cmd_, &label);
  }
}

// Closes only the debug label; a checkpoint is a single marker and has no end. Each begin needs
// one end on the same queue, or the nesting shown in a capture goes wrong.
void CommandList::EndLabel() {
  if (vkCmdEndDebugUtilsLabelEXT != nullptr) vkCmdEndDebugUtilsLabelEXT(cmd_);
}

// The wrapper holds nothing but the handle, so the matching CmdEndLabel can build its own.
void CmdBeginLabel(VkCommandBuffer commandBuffer, const char* text) {
  CommandList list(commandBuffer);
  list.BeginLabel(text);
}

void CmdEndLabel(VkCommandBuffer commandBuffer) {
  CommandList list(commandBuffer);
  list.EndLabel();
}

}  // namespace hv::gpu::vk
