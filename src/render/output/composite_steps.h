// The recording steps both composites share (composite.cpp for Vulkan,
// renderer_d3d12_frame.cpp for DirectX 12): whole-image layout changes, the
// start of a one-target rendering and the copy of the part two images share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "gpu/device.h"
#include "gpu/vulkan/handles.h"
#include "gpu/vulkan/context.h"

namespace hv::composite_steps {

constexpr std::uint32_t kUndefined = VK_IMAGE_LAYOUT_UNDEFINED;
constexpr std::uint32_t kAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
constexpr std::uint32_t kShaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr std::uint32_t kTransferSrc = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
constexpr std::uint32_t kTransferDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
constexpr std::uint32_t kPresent = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
constexpr std::uint32_t kSampler = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
constexpr std::uint32_t kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr gpu::ClearColorValue kOpaqueBlack{{0.0f, 0.0f, 0.0f, 1.0f}};
constexpr gpu::ClearColorValue kClear{{0.0f, 0.0f, 0.0f, 0.0f}};

// One layout change of a whole colour image, after every earlier use and
// before every later one.
inline void Move(gpu::CommandList& list, std::uint64_t image, std::uint32_t& layout, std::uint32_t to) {
  gpu::ImageBarrierDesc b;
  b.image = image;
  b.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  b.srcStages = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.srcAccess = VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.oldLayout = layout;
  b.dstStages = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  b.dstAccess = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.newLayout = to;
  b.mipCount = 1;
  b.layerCount = 1;
  list.ImageBarrier(b);
  layout = to;
}

// The acquired swapchain image's first use: it waits only for the stages
// the frame's submission waits for the image at.
inline void MoveAcquired(gpu::CommandList& list, std::uint64_t image, std::uint32_t& layout, std::uint32_t to) {
  gpu::ImageBarrierDesc b;
  b.image = image;
  b.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  b.srcStages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
  b.oldLayout = kUndefined;
  b.dstStages = b.srcStages;
  b.dstAccess = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  b.newLayout = to;
  b.mipCount = 1;
  b.layerCount = 1;
  list.ImageBarrier(b);
  layout = to;
}

// An image of frame generation's as a record (its earlier contents unused).
inline gpu::RenderTarget TargetOf(const vk::Image& image) {
  gpu::RenderTarget t;
  t.image = gpu::vk::FromVk(image.image);
  t.view = gpu::vk::FromVk(image.view);
  t.format = static_cast<gpu::Format>(image.format);
  t.width = image.extent.width;
  t.height = image.extent.height;
  t.depth = 1;
  t.usage = image.usage;
  t.layout = kUndefined;
  return t;
}

inline void Begin(gpu::CommandList& list, const gpu::Rect2D& area, std::uint64_t view, std::uint32_t load,
           const gpu::ClearColorValue& clear = kOpaqueBlack) {
  const gpu::ColorAttachment attachment{view, load, clear};
  list.BeginRendering(area, std::span(&attachment, 1));
}

// Copies the top-left part both images share.
inline void CopyWhole(gpu::CommandList& list, const gpu::ImageResource& src, const gpu::ImageResource& dst) {
  gpu::ImageCopy copy;
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.dstSubresource = copy.srcSubresource;
  copy.extent = {std::min(src.width, dst.width), std::min(src.height, dst.height), 1};
  list.CopyImage(src, kTransferSrc, dst, kTransferDst, std::span(&copy, 1));
}

}  // namespace hv::composite_steps
