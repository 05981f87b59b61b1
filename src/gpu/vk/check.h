// Vulkan result names and the one check through which the back end reports a
// failed Vulkan call, plus a one-barrier layout change for code that holds a
// raw command buffer. Any thread may call these.
#pragma once

#include <cstdint>

#include <volk.h>

namespace hv::vk {

// "VK_SUCCESS", "VK_ERROR_DEVICE_LOST", ...; "VK_ERROR_OTHER" for results
// without a name here.
const char* ResultName(VkResult result);

// True for VK_SUCCESS. Otherwise logs "vulkan: {op} failed: {name} ({number})"
// and returns false. `operation` is the Vulkan function's name, or a
// pipeline's name for pipeline creation.
bool Check(VkResult result, const char* operation);

// Records one vkCmdPipelineBarrier2 with one image barrier over mips
// 0..mipCount-1 and layers 0..layerCount-1, no queue transfer.
void CmdImageBarrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkPipelineStageFlags2 srcStages,
                     VkAccessFlags2 srcAccess, VkImageLayout oldLayout, VkPipelineStageFlags2 dstStages,
                     VkAccessFlags2 dstAccess, VkImageLayout newLayout, std::uint32_t mipCount,
                     std::uint32_t layerCount);

}  // namespace hv::vk
