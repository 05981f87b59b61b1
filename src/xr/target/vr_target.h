// One swapchain image of the VR runtime, acquired for this frame, as the
// renderer draws into it: the VR host fills it when it acquires the image
// and the renderer only reads it. On Vulkan the image and its view are set,
// on DirectX 12 only the resource.
//
// The rectangle is the part of the renderer's picture that goes into the
// image, as fractions (x, y, width, height): the eye's part of the eye
// rendering, or the whole picture (0, 0, 1, 1) for the HUD and the virtual
// screen.
#pragma once

#include <array>
#include <cstdint>

#include <volk.h>

namespace hv::xr {

struct VrTarget {
  VkImage image = VK_NULL_HANDLE;         // Vulkan only
  VkImageView view = VK_NULL_HANDLE;      // Vulkan only
  std::uint32_t format = 0;               // the Vulkan format number, also on DirectX 12
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<float, 4> rectangle{0.0f, 0.0f, 1.0f, 1.0f};
  void* resource = nullptr;               // the ID3D12Resource; DirectX 12 only
};

}  // namespace hv::xr
