#include "upscale/formats/dxgi_formats.h"

namespace hv {

std::uint32_t VkFormatToDxgiFormat(std::int32_t vkFormat) {
  switch (vkFormat) {
    case 37:  // VK_FORMAT_R8G8B8A8_UNORM
      return 28;  // DXGI_FORMAT_R8G8B8A8_UNORM
    case 44:  // VK_FORMAT_B8G8R8A8_UNORM
      return 87;  // DXGI_FORMAT_B8G8R8A8_UNORM
    case 83:  // VK_FORMAT_R16G16_SFLOAT
      return 34;  // DXGI_FORMAT_R16G16_FLOAT
    case 100:  // VK_FORMAT_R32_SFLOAT
      return 41;  // DXGI_FORMAT_R32_FLOAT
    default:
      return 0;  // DXGI_FORMAT_UNKNOWN
  }
}

}  // namespace hv
