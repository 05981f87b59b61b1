// The GPU gate of FSR frame generation: AMD's GCN generation (GPUs that run
// only 64-wide subgroups) cannot run it; every other GPU may. A tester steps
// past the gate with HV_FSR_FG_ALLOW_UNSUPPORTED (any value).
#pragma once

#include <cstdint>
#include <string>

#include "gpu/vulkan/context.h"

namespace hv {

inline constexpr std::uint32_t kPciVendorAmd = 0x1002u;

// An AMD GPU whose subgroups are 64 wide at both ends (GCN).
bool IsAmdGcn(std::uint32_t vendorId, std::uint32_t minSubgroupSize, std::uint32_t maxSubgroupSize);

// Whether FSR frame generation may run on `physicalDevice` (whose properties
// are `properties`); false with `reason` set for a GCN GPU. A non-AMD GPU
// passes without a Vulkan call and with `reason` untouched.
bool CheckFsrFrameGenerationGpu(VkPhysicalDevice physicalDevice, const VkPhysicalDeviceProperties& properties,
                                std::string& reason);

// The gate's decision over subgroup sizes already read.
bool CheckFsrFrameGenerationGpuSizes(const VkPhysicalDeviceProperties& properties, std::uint32_t minSubgroupSize,
                                     std::uint32_t maxSubgroupSize, std::string& reason);

}  // namespace hv
