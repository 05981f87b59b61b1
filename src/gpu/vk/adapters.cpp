/*
 * Splits packed driver versions and applies the Intel driver age rule; the two lookups have no
 * adapter source and return empty results.
 */
#include "gpu/vk/adapters.h"

namespace hv::vk {

std::vector<DxgiAdapterInfo> ListDxgiAdapters() { return {}; }

DxgiDriverVersion FindDxgiDriverVersion(std::uint64_t) { return DxgiDriverVersion{}; }

DxgiDriverVersion SplitDriverVersion(std::uint64_t packed) {
  DxgiDriverVersion v;
  // Each cast keeps the low 16 bits: 0x001F000000650861 splits into 31.0.101.2145.
  v.product = static_cast<std::uint16_t>(packed >> 48);
  v.version = static_cast<std::uint16_t>(packed >> 32);
  v.subversion = static_cast<std::uint16_t>(packed >> 16);
  v.build = static_cast<std::uint16_t>(packed);
  v.found = true;
  return v;
}

bool IsOldIntelDriver(std::uint32_t vendorId, std::uint32_t vulkanDriverVersion, const DxgiDriverVersion& system) {
  if (vendorId != 0x8086) return false;
  if (system.found) {
    if (system.subversion != 100 && system.subversion != 101) return false;
    if (system.product < 31) return true;
    return system.product == 31 && system.version == 0 && (system.subversion == 100 || system.build <= 2144);
  }
  // Covers 1638400 (100.0) through 1656928 (101.2144), both ends included.
  return vulkanDriverVersion >= (100u << 14) && vulkanDriverVersion <= ((101u << 14) | 2144u);
}

}  // namespace hv::vk
