// The services of other parts of the program that the archive readers and the
// virtual file system report to. Each hook has the signature of the service it
// stands for; where that service is not part of the program yet the hook does
// the least that keeps the information (see service_hooks.cpp), so the readers
// never need to change when the service arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hv::vfs_hooks {

// Data trace: the name of a game file that a reader read (psarc and fpk entry
// names, QAR path codes in hexadecimal). Cheap when the trace is off.
void TraceDataFile(std::string_view name);

// Memory report after a failed allocation of `bytes` (message begins with the
// reader's tag, e.g. "fpk: no memory for ...").
void ReportNoMemory(std::string_view message, std::size_t bytes);

// An entry of the program's data pack, for "pack:" paths; no value when the
// pack or the entry is missing or unreadable.
std::optional<std::vector<std::uint8_t>> ReadDataPackEntry(std::string_view entryName);

}  // namespace hv::vfs_hooks
