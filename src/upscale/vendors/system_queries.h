// What the DLSS Frame Generation gate asks of NVIDIA's NGX core and of the
// Windows display kernel: the frame-generation feature requirements of a GPU
// and whether hardware-accelerated GPU scheduling is on for an adapter.
//
// Neither exists on this system: NGX is absent, so its query fails (the gate
// then decides by the PCI device id), and scheduling cannot be told.
#pragma once

#include <cstdint>
#include <string>

#include "gpu/vulkan/context.h"

namespace hv {

// NGX's general failure code, the answer while NGX cannot be reached.
inline constexpr std::uint32_t kNgxResultFail = 0xBAD00000u;

// Asks NGX for the frame-generation requirements of `physicalDevice`. On
// success `flags` holds NGX's feature-support result (0 supported; 2 driver
// too old; 4 adapter unsupported; other bits for other reasons) and `detail`
// "NGX support bits {:#x}, minimum architecture {:#x}, minimum OS {}". When
// the call fails: false, `detail` "query failed {:#x}" with the code, and
// `flags` left as they were.
bool QueryNgxFrameGenerationSupport(VkInstance instance, VkPhysicalDevice physicalDevice, std::uint32_t& flags,
                                    std::string& detail);

// 1 when hardware-accelerated GPU scheduling is on for the adapter with this
// LUID, 0 when it is off, -1 when it cannot be told.
int QueryHardwareScheduling(std::uint64_t adapterLuid);

}  // namespace hv
