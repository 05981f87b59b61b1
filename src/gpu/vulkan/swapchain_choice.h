// The decisions of swapchain creation as pure functions over what the
// surface reports: pixel format and colour space for SDR and HDR output,
// present mode for the v-sync setting, extent, image count, and the HDR peak
// brightness used across the program.
#pragma once

#include <cstdint>
#include <span>

#include <volk.h>

namespace hv::vk {

struct SurfaceFormatChoice {
  bool found = false;  // false: no supported SDR or HDR format
  VkSurfaceFormatKHR format{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  bool hdr = false;
};

// With `hdr` (and no frame-generation hooks, whose swapchain is SDR only):
// scRGB (R16G16B16A16_SFLOAT, extended sRGB linear) when allowed and
// offered, else HDR10 (A2B10G10R10_UNORM_PACK32, ST 2084). Otherwise, or when
// neither is offered: B8G8R8A8_UNORM, else R8G8B8A8_UNORM, in sRGB
// non-linear. A list of exactly one UNDEFINED format takes any format in its
// colour space.
SurfaceFormatChoice ChooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> formats, bool hdr, bool scRgbAllowed,
                                        bool frameGenerationHooks);

struct PresentModeChoice {
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  bool vsync = false;
};

// FIFO with v-sync on when `fifoForVsync`; otherwise IMMEDIATE, else
// MAILBOX, else FIFO, with v-sync off.
PresentModeChoice ChoosePresentMode(std::span<const VkPresentModeKHR> modes, bool fifoForVsync);

// The surface's current extent, or the asked size clamped into the
// surface's range when the surface lets the swapchain decide. False for a
// zero width or height (a minimised window).
bool ChooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& caps, std::uint32_t width, std::uint32_t height,
                           VkExtent2D& extent);

// The minimum plus one, no more than the maximum when there is one.
std::uint32_t ChooseSwapchainImageCount(const VkSurfaceCapabilitiesKHR& caps);

// The player's peak setting when above 0, else the display's peak when
// above 0, else 1000; clamped into [400, 4000] (1000 for a value that is not
// finite).
float HdrPeakNitsFor(std::int32_t peakSetting, float displayMaxNits);

// "immediate", "mailbox", "fifo" (and "fifo relaxed", "other").
const char* PresentModeName(VkPresentModeKHR mode);

}  // namespace hv::vk
