// The window's swapchain: creation and replacement, acquire and present
// (through frame generation's hooks when it installed them), and HDR
// metadata.
#include <fmt/format.h>

#include "core/log.h"
#include "gpu/vk/check.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/neighbours.h"
#include "gpu/vulkan/swapchain_choice.h"
#include "platform/env.h"

namespace hv::vk {
namespace {

// HV_HDR_IGNORE_DISPLAY present in the environment (any value); read once.
bool IgnoreDisplayHdr() {
  static const bool ignore = EnvIsSet("HV_HDR_IGNORE_DISPLAY");
  return ignore;
}

}  // namespace

// Replaces the current swapchain in three stages: query and choose, swap old for new, then build
// views and semaphores. A failure while querying or choosing returns with the old swapchain still
// in place. From the creation call on, a failure leaves no swapchain at all. swapchainRefused is
// set only when the creation call itself fails, so a caller can tell that case from the others.
bool Context::CreateSwapchain(std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
  if (device == VK_NULL_HANDLE || surface == VK_NULL_HANDLE) {
    LogError("vulkan: swapchain asked for without a device and a window surface");
    return false;
  }
  // Submitted work may still use the old views and semaphores that are destroyed below, so the
  // device has to be idle before anything is replaced.
  const VkResult idle = vkDeviceWaitIdle(device);
  ReportDeviceLost(idle, "swapchain recreation wait");
  if (!Check(idle, "swapchain recreation wait")) return false;

  swapchainRefused = false;
  // With frameGenerationVsyncOff set, a v-sync request is treated as v-sync off when the present
  // mode is chosen.
  const bool fifoForVsync = vsync && !frameGenerationVsyncOff;

  VkSurfaceCapabilitiesKHR caps{};
  if (!Check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &caps), "surface capabilities")) {
    return false;
  }
  std::uint32_t formatCount = 0;
  if (!Check(vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, nullptr),
             "surface format count")) {
    return false;
  }
  std::vector<VkSurfaceFormatKHR> formats(formatCount);
  if (formatCount > 0 && !Check(vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount,
                                                                     formats.data()),
                                "surface formats")) {
    return false;
  }
  // The second query writes back how many entries it filled. If 5 were counted and 4 written, this
  // drops the empty fifth so that it cannot be chosen.
  formats.resize(formatCount);

  if (hdr) {
    std::string list;
    for (const VkSurfaceFormatKHR& f : formats) {
      list += fmt::format(" {}/{}", static_cast<int>(f.format), static_cast<int>(f.colorSpace));
    }
    LogInfo("vulkan: HDR requested{}; surface formats (format/color space):{}",
            frameGenerationHooks ? ", but frame generation's swapchain is SDR only" : "", list);
  }
  // From here on hdr is the local decision, not the caller's wish. Without a window, or with the
  // environment override, the display is not asked and the request stands as given.
  if (hdr && window != nullptr && !IgnoreDisplayHdr()) {
    // Only Windows tells the display's HDR state; this system has no Win32
    // window handle to ask with.
    const WindowsHdrState state = QueryWindowsHdr(nullptr);
    // The reported range is kept even when HDR turns out to be off. When no state is found, the
    // earlier values stay, and HdrPeakNits and SetHdrMetadata go on using them.
    if (state.found) {
      displayMaxNits = state.maxNits;
      displayMinNits = state.minNits;
    }
    if (state.found && !state.hdrOn) {
      // The flag is not cleared here, so resizing a window with HDR off does not repeat the
      // warning at each recreation.
      if (!warnedHdrOffInWindows) {
        LogWarn("vulkan: HDR is on in the game but off for this display in Windows (Settings > Display > Use HDR): "
                "SDR is used");
        warnedHdrOffInWindows = true;
      }
      hdr = false;
    } else {
      LogInfo("vulkan: Windows HDR for this display: {}, it reports {:.0f} nits at most",
              state.found ? "on" : "unknown", displayMaxNits);
    }
  }

  // Without Streamline, scRGB is allowed. With it, the query must both succeed and report that the
  // feature is not loaded; a failed query therefore rules scRGB out.
  bool scRgbAllowed = true;
  if (streamline::Loaded()) {
    bool dlssgLoaded = true;
    scRgbAllowed = streamline::FrameGenerationLoaded(dlssgLoaded) && !dlssgLoaded;
  }
  const SurfaceFormatChoice choice = ChooseSurfaceFormat(formats, hdr, scRgbAllowed, frameGenerationHooks != nullptr);
  if (!choice.found) {
    LogError("vulkan: surface has no supported SDR or HDR color format");
    return false;
  }
  LogInfo("vulkan: swapchain format {} color space {}{}", static_cast<int>(choice.format.format),
          static_cast<int>(choice.format.colorSpace), choice.hdr ? " (HDR)" : " (SDR)");

  std::uint32_t modeCount = 0;
  if (!Check(vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &modeCount, nullptr),
             "surface present mode count")) {
    return false;
  }
  std::vector<VkPresentModeKHR> modes(modeCount);
  if (modeCount > 0 &&
      !Check(vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &modeCount, modes.data()),
             "surface present modes")) {
    return false;
  }
  modes.resize(modeCount);
  const PresentModeChoice mode = ChoosePresentMode(modes, fifoForVsync);
  LogInfo("vulkan: swapchain present mode {} (v-sync {})", PresentModeName(mode.mode), mode.vsync ? "on" : "off");

  VkExtent2D extent{};
  // This is the last exit that leaves the old swapchain untouched.
  if (!ChooseSwapchainExtent(caps, width, height, extent)) return false;
  const std::uint32_t imageCount = ChooseSwapchainImageCount(caps);

  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface;
  info.minImageCount = imageCount;
  info.imageFormat = choice.format.format;
  info.imageColorSpace = choice.format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  // The transfer bits let the images be copied from and into, besides being rendered to.
  info.imageUsage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  info.presentMode = mode.mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = swapchain;

  VkSwapchainKHR made = VK_NULL_HANDLE;
  // Handing the old swapchain to the driver works only when the driver made it and will also make
  // the new one, so hooks on either side lead to the other branch.
  if (activeSwapchainHooks == nullptr && frameGenerationHooks == nullptr) {
    if (!Check(vkCreateSwapchainKHR(device, &info, nullptr, &made), "vkCreateSwapchainKHR")) {
      swapchainRefused = true;
      // The driver retires the old swapchain even when the new one fails:
      // nothing can be acquired from it any more, and it must not be passed
      // as the one replaced again. It goes, with its views and semaphores
      // (the device is idle).
      DestroySwapchain();
      return false;
    }
    // The driver has only retired the old swapchain, and it still has to be destroyed. The new
    // handle waits in made, because DestroySwapchain acts on the swapchain member.
    DestroySwapchain();
  } else {
    // A swapchain goes through the hooks that made it; the new one is made
    // from nothing.
    DestroySwapchain();
    // The handle filled in above has just been destroyed and must not reach the creation call.
    info.oldSwapchain = VK_NULL_HANDLE;
    const VkResult result = frameGenerationHooks ? frameGenerationHooks->CreateSwapchain(info, made)
                                                 : vkCreateSwapchainKHR(device, &info, nullptr, &made);
    if (!Check(result, "vkCreateSwapchainKHR")) {
      swapchainRefused = true;
      return false;
    }
    // DestroySwapchain cleared this pointer. It is set only after success, so acquire, present and
    // destroy go through the hooks that made this swapchain, or through plain Vulkan when it is
    // null.
    activeSwapchainHooks = frameGenerationHooks;
  }

  swapchain = made;
  ++swapchainNumber;
  swapchainFormat = choice.format.format;
  swapchainColorSpace = choice.format.colorSpace;
  swapchainExtent = extent;
  presentMode = mode.mode;
  // This is the minimum that was asked for. The driver may make more, for example 4 for 3, and
  // swapchainImages holds the real number.
  swapchainImageCount = imageCount;
  // Needs the new handle, color space and hooks pointer, so it comes after those assignments.
  SetHdrMetadata();

  // A swapchain whose images, views or semaphores cannot all be had is of no
  // use: it goes, and the caller hears of the failure.
  auto listImages = [&](std::uint32_t& count, VkImage* images) {
    return activeSwapchainHooks != nullptr ? activeSwapchainHooks->GetSwapchainImages(swapchain, count, images)
                                           : vkGetSwapchainImagesKHR(device, swapchain, &count, images);
  };
  std::uint32_t count = 0;
  VkResult listed = listImages(count, nullptr);
  if (listed == VK_SUCCESS && count > 0) {
    swapchainImages.resize(count);
    listed = listImages(count, swapchainImages.data());
  }
  if (!Check(listed, "vkGetSwapchainImagesKHR") || count == 0) {
    if (listed == VK_SUCCESS) LogError("vulkan: swapchain has no images");
    DestroySwapchain();
    return false;
  }
  swapchainImages.resize(count);
  for (VkImage image : swapchainImages) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = swapchainFormat;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView v = VK_NULL_HANDLE;
    const bool viewMade = Check(vkCreateImageView(device, &view, nullptr, &v), "vkCreateImageView");
    // Pushed even on failure, so that DestroySwapchain finds what was made so far. Entry i of the
    // views and of the semaphores belongs to image i.
    swapchainViews.push_back(viewMade ? v : VK_NULL_HANDLE);
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    const bool semaphoreMade = viewMade && Check(vkCreateSemaphore(device, &semaphore, nullptr, &s), "vkCreateSemaphore");
    presentSemaphores.push_back(semaphoreMade ? s : VK_NULL_HANDLE);
    if (!semaphoreMade) {
      DestroySwapchain();
      return false;
    }
  }
  return true;
}

// Releases the views and semaphores before the swapchain whose images they serve, and does not
// wait for the GPU: the caller must have made the device idle. The hooks pointer is cleared last
// because it decides who destroys the swapchain. With nothing held, the call only clears empty
// lists.
void Context::DestroySwapchain() {
  for (VkImageView v : swapchainViews) {
    if (v != VK_NULL_HANDLE) vkDestroyImageView(device, v, nullptr);
  }
  for (VkSemaphore s : presentSemaphores) {
    if (s != VK_NULL_HANDLE) vkDestroySemaphore(device, s, nullptr);
  }
  swapchainViews.clear();
  presentSemaphores.clear();
  swapchainImages.clear();
  if (swapchain != VK_NULL_HANDLE) {
    if (activeSwapchainHooks != nullptr) {
      activeSwapchainHooks->DestroySwapchain(swapchain);
    } else {
      vkDestroySwapchainKHR(device, swapchain, nullptr);
    }
    swapchain = VK_NULL_HANDLE;
  }
  activeSwapchainHooks = nullptr;
}

VkResult Context::AcquireNextImage(VkSemaphore semaphore, std::uint32_t& index) {
  if (activeSwapchainHooks != nullptr) return activeSwapchainHooks->AcquireNextImage(swapchain, semaphore, index);
  // No swapchain (its replacement failed): out of date until one is made.
  if (swapchain == VK_NULL_HANDLE) return VK_ERROR_OUT_OF_DATE_KHR;
  // Waits without a time limit. No fence is passed, so the semaphore is the only signal that the
  // image is ready.
  return vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, semaphore, VK_NULL_HANDLE, &index);
}

VkResult Context::QueuePresent(const VkPresentInfoKHR& info, std::uint32_t presentId) {
  if (activeSwapchainHooks != nullptr) return activeSwapchainHooks->QueuePresent(queue, info);
  // Id 0 means the present is not timed. Presents through the hooks return earlier and never carry
  // an id.
  if (presentId == 0 || !presentTiming) return vkQueuePresentKHR(queue, &info);
  // The second value is the desired present time, and 0 asks for no particular time; only the id
  // matters here.
  VkPresentTimeGOOGLE time{presentId, 0};
  VkPresentTimesInfoGOOGLE times{VK_STRUCTURE_TYPE_PRESENT_TIMES_INFO_GOOGLE};
  times.pNext = info.pNext;
  times.swapchainCount = 1;
  times.pTimes = &time;
  // The caller's info is const, so a copy gets the timing record put in front of the existing
  // pNext chain. The records live on this stack frame, which outlasts the present call.
  VkPresentInfoKHR copy = info;
  copy.pNext = &times;
  return vkQueuePresentKHR(queue, &copy);
}

float Context::HdrPeakNits() const { return HdrPeakNitsFor(hdrPeakSetting, displayMaxNits); }

// Sends the luminance fields as they are at the time of the call, so a later change reaches the
// display only through another call. SDR color spaces and swapchains made by hooks are left alone.
void Context::SetHdrMetadata() {
  if (swapchain == VK_NULL_HANDLE || activeSwapchainHooks != nullptr || vkSetHdrMetadataEXT == nullptr ||
      !hdrMetadataExt) {
    return;
  }
  const bool hdr10 = swapchainColorSpace == VK_COLOR_SPACE_HDR10_ST2084_EXT;
  const bool scRgb = swapchainColorSpace == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  if (!hdr10 && !scRgb) return;
  VkHdrMetadataEXT metadata{VK_STRUCTURE_TYPE_HDR_METADATA_EXT};
  // HDR10 content is described with the BT.2020 primaries, scRGB with those of BT.709, which it
  // shares with sRGB.
  if (hdr10) {
    metadata.displayPrimaryRed = {0.708f, 0.292f};
    metadata.displayPrimaryGreen = {0.170f, 0.797f};
    metadata.displayPrimaryBlue = {0.131f, 0.046f};
  } else {
    metadata.displayPrimaryRed = {0.64f, 0.33f};
    metadata.displayPrimaryGreen = {0.30f, 0.60f};
    metadata.displayPrimaryBlue = {0.15f, 0.06f};
  }
  metadata.whitePoint = {0.3127f, 0.3290f};
  // One peak serves as both mastering and content maximum: a peak of 1000 nits sends 1000 for
  // both, with paper white as the frame average.
  const float peak = HdrPeakNits();
  metadata.maxLuminance = peak;
  metadata.minLuminance = displayMinNits;
  metadata.maxContentLightLevel = peak;
  metadata.maxFrameAverageLightLevel = paperWhiteNits;
  vkSetHdrMetadataEXT(device, 1, &swapchain, &metadata);
  LogInfo("vulkan: HDR metadata set: peak {:.0f} nits (display reports {:.0f}), paper white {:.0f} nits ({})", peak,
          displayMaxNits, paperWhiteNits, hdr10 ? "HDR10" : "scRGB");
}

}  // namespace hv::vk
