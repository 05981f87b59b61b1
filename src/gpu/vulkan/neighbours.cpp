#include "gpu/vulkan/neighbours.h"

#include <fmt/format.h>

// Weak: the owning subsystem's definitions win when they are linked.
#define HV_NEIGHBOUR_STANDIN __attribute__((weak))

namespace hv {

HV_NEIGHBOUR_STANDIN WindowsHdrState QueryWindowsHdr(void*) { return {}; }

}  // namespace hv

namespace hv::vk {

HV_NEIGHBOUR_STANDIN std::string IntelDriverVersionText(std::uint32_t driverVersion) {
  return fmt::format("31.0.{}.{}", driverVersion >> 14, driverVersion & 0x3FFFu);
}

HV_NEIGHBOUR_STANDIN std::string DxgiDriverVersionText(const DxgiDriverVersion& version) {
  return fmt::format("{}.{}.{}.{}", version.product, version.version, version.subversion, version.build);
}

}  // namespace hv::vk

namespace hv::streamline {

HV_NEIGHBOUR_STANDIN bool Loaded() { return false; }

HV_NEIGHBOUR_STANDIN bool QueryDlssgLoaded(bool&) { return false; }

}  // namespace hv::streamline
