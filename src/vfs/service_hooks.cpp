#include "vfs/service_hooks.h"

#include "app/core/log.h"

namespace hv::vfs_hooks {

// The data trace service is not in the program yet: nothing is traced.
void TraceDataFile(std::string_view) {}

// Until the memory watch provides its report, the failure is logged alone.
void ReportNoMemory(std::string_view message, std::size_t bytes) {
  LogError("memory: {} ({} bytes)", message, bytes);
}

// The program's data pack is not in the program yet: no entry exists.
std::optional<std::vector<std::uint8_t>> ReadDataPackEntry(std::string_view) { return std::nullopt; }

}  // namespace hv::vfs_hooks
