// The Linux answers of the Windows-only services.
#include "platform/windows_services.h"

namespace hv {

std::uint32_t WindowsBuild() { return 0; }

bool ProcessElevated() { return false; }

bool RemoteSession() { return false; }

std::optional<std::uint32_t> HardwareSchedulingMode() { return std::nullopt; }

void* MonitorOfWindow(void*) { return nullptr; }

void* FindWin32Window() { return nullptr; }

}  // namespace hv
