// The DXGI format of a Vulkan format, for the images and the swap chain that
// XeSS frame generation hands to Direct3D 12. Exactly four formats are known:
// the two 8-bit UNORM colour formats a swap chain may have, the motion
// image's R16G16 float and the depth image's R32 float. Pure; any thread.
#pragma once

#include <cstdint>

namespace hv {

// The DXGI_FORMAT value of a VkFormat value; 0 (DXGI_FORMAT_UNKNOWN) for every
// other format, sRGB and 16-bit RGBA included.
std::uint32_t VkFormatToDxgiFormat(std::int32_t vkFormat);

}  // namespace hv
