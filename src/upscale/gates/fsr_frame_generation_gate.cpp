/*
 * Decides from the vendor ID and the subgroup size range whether a GPU may run FSR frame
 * generation. The check that takes a device handle reads the sizes from Vulkan and hands them to
 * the size check, which writes the refusal text and applies the environment override.
 */
#include "upscale/gates/fsr_frame_generation_gate.h"

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"

namespace hv {

bool IsAmdGcn(std::uint32_t vendorId, std::uint32_t minSubgroupSize, std::uint32_t maxSubgroupSize) {
  // Both ends must be 64, so an AMD GPU reporting 32 to 64 does not match and passes.
  return vendorId == kPciVendorAmd && minSubgroupSize == 64 && maxSubgroupSize == 64;
}

bool CheckFsrFrameGenerationGpuSizes(const VkPhysicalDeviceProperties& properties, std::uint32_t minSubgroupSize,
                                     std::uint32_t maxSubgroupSize, std::string& reason) {
  if (!IsAmdGcn(properties.vendorID, minSubgroupSize, maxSubgroupSize)) return true;
  reason = fmt::format("needs an AMD Radeon RX 5000 series or newer GPU ({} is GCN: subgroup size {} to {}, PCI "
                       "device {:#06x})",
                       properties.deviceName, minSubgroupSize, maxSubgroupSize, properties.deviceID);
  if (!EnvIsSet("HV_FSR_FG_ALLOW_UNSUPPORTED")) return false;
  LogWarn("frame generation: HV_FSR_FG_ALLOW_UNSUPPORTED set, skipping FSR 3 GPU check ({})", reason);
  reason.clear();
  return true;
}

bool CheckFsrFrameGenerationGpu(VkPhysicalDevice physicalDevice, const VkPhysicalDeviceProperties& properties,
                                std::string& reason) {
  if (properties.vendorID != kPciVendorAmd) return true;
  VkPhysicalDeviceVulkan13Properties v13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES};
  VkPhysicalDeviceProperties2 query{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  // Must be chained before the query: unlinked, both sizes would stay 0 and no GPU would match.
  query.pNext = &v13;
  vkGetPhysicalDeviceProperties2(physicalDevice, &query);
  return CheckFsrFrameGenerationGpuSizes(properties, v13.minSubgroupSize, v13.maxSubgroupSize, reason);
}

}  // namespace hv
