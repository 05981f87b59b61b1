#include "upscale/vendors/system_queries.h"

#include <fmt/format.h>

namespace hv {

bool QueryNgxFrameGenerationSupport(VkInstance, VkPhysicalDevice, std::uint32_t&, std::string& detail) {
  detail = fmt::format("query failed {:#x}", kNgxResultFail);
  return false;
}

// The display kernel's adapter functions exist only on Windows.
int QueryHardwareScheduling(std::uint64_t) { return -1; }

}  // namespace hv
