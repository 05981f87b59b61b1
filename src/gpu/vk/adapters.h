// The operating system's own list of graphics adapters, asked beside Vulkan
// for two diagnostics: GPUs that the system lists but the Vulkan driver does
// not report, and the full driver version of Intel GPUs, whose Vulkan driver
// reports it only in part.
//
// Only Windows keeps such a list (DXGI). On other systems there is no source:
// the lookups give an empty list and no version, and callers take their
// no-adapter paths (for the Intel check, the Vulkan driverVersion rule).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::vk {

struct DxgiAdapterInfo {
  std::uint64_t luid = 0;  // low part in the low half, as Vulkan's device LUID
  std::uint32_t vendorId = 0;
  std::string name;  // UTF-8
};

// A driver version as the system shows it: product.version.subversion.build.
struct DxgiDriverVersion {
  std::uint16_t product = 0;
  std::uint16_t version = 0;
  std::uint16_t subversion = 0;
  std::uint16_t build = 0;
  bool found = false;
};

// Hardware adapters in the system's order, without software adapters and the
// system's own basic renderer; empty where the system has no adapter list.
std::vector<DxgiAdapterInfo> ListDxgiAdapters();

// The user-mode driver version of the adapter with that LUID; `found` false
// (all parts 0) when no adapter answers.
DxgiDriverVersion FindDxgiDriverVersion(std::uint64_t luid);

// The four parts of a packed 64-bit driver version.
DxgiDriverVersion SplitDriverVersion(std::uint64_t packed);

// Whether an Intel GPU's driver is older than 31.0.101.2145, from the system's
// version when found, else from the Vulkan driverVersion (which holds the
// third part shifted left by 14, ORed with the fourth).
bool IsOldIntelDriver(std::uint32_t vendorId, std::uint32_t vulkanDriverVersion, const DxgiDriverVersion& system);

}  // namespace hv::vk
