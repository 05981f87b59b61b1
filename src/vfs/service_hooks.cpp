#include "vfs/service_hooks.h"

namespace hv::vfs_hooks {

// The program's data pack is not in the program yet: it has no entries.
std::optional<std::vector<std::uint8_t>> ReadDataPackEntry(std::string_view) { return std::nullopt; }

}  // namespace hv::vfs_hooks
