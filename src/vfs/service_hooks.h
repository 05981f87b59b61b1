// Services of other parts of the program that the virtual file system calls
// but that are not part of the program yet. Each hook has the signature of the
// service it stands for, so only its body changes when the service arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hv::vfs_hooks {

// An entry of the program's own data pack, for "pack:" paths; no value when
// the pack or the entry is missing or unreadable.
std::optional<std::vector<std::uint8_t>> ReadDataPackEntry(std::string_view entryName);

}  // namespace hv::vfs_hooks
