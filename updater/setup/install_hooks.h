// The install hooks over a program's own payload: a setup program carries
// the files it installs appended to itself (setup_package.h), and these are
// the bodies that the install entry puts into the InstallRequest to reach
// them. Each call opens the program file afresh, reads what it needs and
// closes it again; none keeps state between calls.
//
// The forms without a program file read the running program's own file
// (hv::ExecutablePath). A program without a payload (the copy inside an
// installation), or a file that cannot be read as one, makes every body
// throw std::runtime_error "Installer payload missing."; the payload's own
// defects keep the payload reader's messages (payload.h).
//
// Threads: the install's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "updater/setup/installed_file.h"
#include "updater/setup/payload.h"

namespace hv::setup {

// The bytes a full extraction writes (PayloadTotalSize).
std::uint64_t EmbeddedPayloadTotal();
std::uint64_t EmbeddedPayloadTotal(const std::filesystem::path& program);

// The payload's entries (ReadPayloadIndex).
std::vector<PayloadEntry> EmbeddedPayloadEntries();
std::vector<PayloadEntry> EmbeddedPayloadEntries(const std::filesystem::path& program);

// Every entry unpacked into `destination`, checked with HashWholeFile.
std::vector<InstalledFile> ExtractEmbeddedPayload(const std::filesystem::path& destination);
std::vector<InstalledFile> ExtractEmbeddedPayload(const std::filesystem::path& program,
                                                  const std::filesystem::path& destination);

// Only the entries whose names (byte for byte) are among `chosen` unpacked
// into `destination`; the whole payload is still checked. An empty choice
// touches nothing (not even `destination`) and returns nothing.
std::vector<InstalledFile> FetchEmbeddedEntries(const std::filesystem::path& destination,
                                                const std::vector<PayloadEntry>& chosen);
std::vector<InstalledFile> FetchEmbeddedEntries(const std::filesystem::path& program,
                                                const std::filesystem::path& destination,
                                                const std::vector<PayloadEntry>& chosen);

}  // namespace hv::setup
