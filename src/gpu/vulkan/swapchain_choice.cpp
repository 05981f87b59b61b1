/*
 * Turns what a surface reports, plus a few settings, into the values a swapchain is created with.
 * The functions share no state and can be called in any order, since each result depends on the
 * arguments alone. Format and present mode are picked by walking a fixed order of preference over
 * the offered lists, while extent, image count and peak brightness are computed and held within
 * limits. Format and extent can fail, so their callers must check the result.
 */
#include "gpu/vulkan/swapchain_choice.h"

#include <algorithm>
#include <cmath>

namespace hv::vk {
namespace {

bool Listed(std::span<const VkSurfaceFormatKHR> formats, VkFormat format, VkColorSpaceKHR space) {
  return std::any_of(formats.begin(), formats.end(),
                     [&](const VkSurfaceFormatKHR& f) { return f.format == format && f.colorSpace == space; });
}

bool Offered(std::span<const VkPresentModeKHR> modes, VkPresentModeKHR mode) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

}  // namespace

SurfaceFormatChoice ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats, bool hdr, bool scRgbAllowed,
                                        bool frameGenerationHooks) {
  SurfaceFormatChoice choice;
  if (formats.empty()) return choice;
  const bool anyFormat = formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED;
  // Even the lone UNDEFINED entry still has to match the colour space, so it cannot bring in HDR
  // on an sRGB surface.
  auto available = [&](VkFormat format, VkColorSpaceKHR space) {
    return Listed(formats, format, space) || (anyFormat && formats[0].colorSpace == space);
  };
  auto take = [&](VkFormat format, VkColorSpaceKHR space, bool isHdr) {
    choice.found = true;
    choice.format = {format, space};
    choice.hdr = isHdr;
    return choice;
  };
  if (hdr && !frameGenerationHooks) {
    if (scRgbAllowed && available(VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT)) {
      return take(VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT, true);
    }
    if (available(VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_HDR10_ST2084_EXT)) {
      return take(VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_COLOR_SPACE_HDR10_ST2084_EXT, true);
    }
  }
  if (available(VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)) {
    return take(VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, false);
  }
  // The plain lookup is enough: an UNDEFINED entry in this colour space has already matched
  // B8G8R8A8 above.
  if (Listed(formats, VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)) {
    return take(VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, false);
  }
  return choice;
}

PresentModeChoice ChoosePresentMode(std::span<const VkPresentModeKHR> modes, bool fifoForVsync) {
  // FIFO is returned without a lookup because Vulkan requires every surface to support it.
  if (fifoForVsync) return {VK_PRESENT_MODE_FIFO_KHR, true};
  if (Offered(modes, VK_PRESENT_MODE_IMMEDIATE_KHR)) return {VK_PRESENT_MODE_IMMEDIATE_KHR, false};
  if (Offered(modes, VK_PRESENT_MODE_MAILBOX_KHR)) return {VK_PRESENT_MODE_MAILBOX_KHR, false};
  return {VK_PRESENT_MODE_FIFO_KHR, false};
}

bool ChooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& caps, std::uint32_t width, std::uint32_t height,
                           VkExtent2D& extent) {
  // Vulkan sets both dimensions to this value together, so testing the width covers the height.
  if (caps.currentExtent.width != 0xFFFFFFFFu) {
    extent = caps.currentExtent;
  } else {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not permit.
    extent.width = std::clamp(width, caps.minImageExtent.width, std::max(caps.minImageExtent.width,
                                                                          caps.maxImageExtent.width));
    extent.height = std::clamp(height, caps.minImageExtent.height,
                               std::max(caps.minImageExtent.height, caps.maxImageExtent.height));
  }
  return extent.width != 0 && extent.height != 0;
}

std::uint32_t ChooseSwapchainImageCount(const VkSurfaceCapabilitiesKHR& caps) {
  std::uint32_t count = caps.minImageCount + 1;
  // A maximum of 0 means no limit: minimum 2 gives 3 images, but minimum 3 with maximum 3 stays at
  // 3.
  if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
  return count;
}

float HdrPeakNitsFor(std::int32_t peakSetting, float displayMaxNits) {
  float v = 1000.0f;
  if (peakSetting > 0) {
    v = static_cast<float>(peakSetting);
  } else if (displayMaxNits > 0.0f) {
    v = displayMaxNits;
  }
  // NaN fails the comparison above and keeps 1000; infinity passes it and must be caught here, or
  // the clamp would make it 4000.
  if (!std::isfinite(v)) return 1000.0f;
  return std::clamp(v, 400.0f, 4000.0f);
}

const char* PresentModeName(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "immediate";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "mailbox";
    case VK_PRESENT_MODE_FIFO_KHR: return "fifo";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "fifo relaxed";
    default: return "other";
  }
}

}  // namespace hv::vk
