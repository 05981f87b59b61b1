/*
 * Turns Vulkan results into names, logs calls that did not return VK_SUCCESS, and records single
 * image barriers. Check relies on ResultName for its log line, while CmdImageBarrier stands apart
 * and reports nothing, as the command it records returns no result.
 */
#include "gpu/vk/check.h"

#include "core/log.h"

namespace hv::vk {

const char* ResultName(VkResult result) {
  // Widening to a signed integer lets the cases be plain numbers, negative errors included.
  switch (static_cast<std::int64_t>(result)) {
    case 0: return "VK_SUCCESS";
    case 1: return "VK_NOT_READY";
    case 2: return "VK_TIMEOUT";
    case 1000001003: return "VK_SUBOPTIMAL_KHR";
    case -1: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case -2: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case -3: return "VK_ERROR_INITIALIZATION_FAILED";
    case -4: return "VK_ERROR_DEVICE_LOST";
    case -6: return "VK_ERROR_LAYER_NOT_PRESENT";
    case -7: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case -8: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case -9: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case -1000000000: return "VK_ERROR_SURFACE_LOST_KHR";
    case -1000001004: return "VK_ERROR_OUT_OF_DATE_KHR";
    default: return "VK_ERROR_OTHER";
  }
}

bool Check(VkResult result, const char* operation) {
  // Positive codes fail as well: VK_SUBOPTIMAL_KHR or VK_TIMEOUT is logged as an error and gives
  // false, so a caller that accepts such a code must test for it before calling this.
  if (result == VK_SUCCESS) return true;
  LogError("vulkan: {} failed: {} ({})", operation ? operation : "?", ResultName(result),
           static_cast<int>(result));
  return false;
}

void CmdImageBarrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkPipelineStageFlags2 srcStages,
                     VkAccessFlags2 srcAccess, VkImageLayout oldLayout, VkPipelineStageFlags2 dstStages,
                     VkAccessFlags2 dstAccess, VkImageLayout newLayout, std::uint32_t mipCount,
                     std::uint32_t layerCount) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = srcStages;
  barrier.srcAccessMask = srcAccess;
  barrier.dstStageMask = dstStages;
  barrier.dstAccessMask = dstAccess;
  barrier.oldLayout = oldLayout;
  barrier.newLayout = newLayout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // Counts start at mip 0 and layer 0, and must not exceed what the image has.
  barrier.subresourceRange = {aspect, 0, mipCount, 0, layerCount};
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  // The barrier and dependency structures are read during this call, so they can live on the
  // stack.
  vkCmdPipelineBarrier2(cmd, &dependency);
}

}  // namespace hv::vk
