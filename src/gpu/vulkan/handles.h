// Conversions between the device interface's 64-bit handles and records and
// the Vulkan back end's own: a handle value is the Vulkan handle itself.
#pragma once

#include <cstdint>

#include <volk.h>

#include "gpu/types.h"
#include "gpu/vulkan/context.h"

namespace hv::gpu::vk {

// The casts below treat every handle as a pointer. On 32-bit targets Vulkan declares
// non-dispatchable handles as plain 64-bit integers, so the build stops here instead.
static_assert(sizeof(void*) == sizeof(std::uint64_t), "Vulkan handles are 64-bit pointers here");

template <class T>
T ToVk(std::uint64_t value) {
  return reinterpret_cast<T>(static_cast<std::uintptr_t>(value));
}

template <class T>
std::uint64_t FromVk(T handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// Copies the handle and the allocation pointer, not what they refer to: once the buffer is
// destroyed through one record, the other still holds the old values.
inline hv::vk::Buffer ToContextBuffer(const BufferResource& b) {
  hv::vk::Buffer out;
  out.buffer = ToVk<VkBuffer>(b.handle);
  out.allocation = static_cast<hv::vk::Allocation*>(b.allocation);
  out.mapped = b.mapped;
  out.size = b.size;
  return out;
}

inline BufferResource ToResource(const hv::vk::Buffer& b) {
  BufferResource out;
  out.handle = FromVk(b.buffer);
  out.allocation = b.allocation;
  out.mapped = b.mapped;
  out.size = b.size;
  return out;
}

inline hv::vk::Image ToContextImage(const ImageResource& i) {
  hv::vk::Image out;
  out.image = ToVk<VkImage>(i.image);
  out.view = ToVk<VkImageView>(i.view);
  out.allocation = static_cast<hv::vk::Allocation*>(i.allocation);
  // Cast without a lookup table, so the enumerators of Format must have the same numbers as those
  // of VkFormat; FillResource relies on this in the other direction.
  out.format = static_cast<VkFormat>(i.format);
  out.extent = {i.width, i.height, i.depth};
  out.mipLevels = i.mipCount;
  out.arrayLayers = i.layerCount;
  out.usage = i.usage;
  return out;
}

// Overwrites just the ten fields assigned here; whatever else the caller has set in out stays.
inline void FillResource(const hv::vk::Image& i, ImageResource& out) {
  out.image = FromVk(i.image);
  out.view = FromVk(i.view);
  out.allocation = i.allocation;
  out.format = static_cast<Format>(i.format);
  out.width = i.extent.width;
  out.height = i.extent.height;
  out.depth = i.extent.depth;
  out.mipCount = i.mipLevels;
  out.layerCount = i.arrayLayers;
  out.usage = i.usage;
}

}  // namespace hv::gpu::vk
