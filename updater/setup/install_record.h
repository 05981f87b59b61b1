// The install record hv-install-manifest.txt in an installation's top
// folder: which release is installed, where its game data came from and
// every program file with its SHA-256, so that a later run of the updater
// recognises the folder as an installation and tells program files from the
// player's files. UTF-8 lines, each ended by a single line feed:
//
//   hv-port-install 1
//   version=<version text, also when empty>
//   source=<game source path>        only when not empty and free of CR and LF
//   file=<64 lower-case hex> <path>  one per file, in the order given
//
// The digest comes before the path because a path may hold blanks. The
// writer checks none of the paths; the game's reader is
// hv::update::ParseInstallRecord (src/update/check/install_files.h).
//
// Invariant: the record is replaced in one rename of a temporary
// hv-install-manifest.txt.new-<pid>-<n> after its bytes are on disk, so a
// failed or interrupted write leaves the old record whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/durable_write.h"
#include "updater/setup/installed_file.h"

namespace hv::setup {

inline constexpr char kInstallRecordTemp[] = "hv-install-manifest.txt.new";

// Writes folder/hv-install-manifest.txt through a temporary named after
// folder/hv-install-manifest.txt.new (platform/durable_write.h).
// Throws std::filesystem::filesystem_error "rename" (with both paths) when
// the final rename fails, and std::runtime_error "Could not write the install
// manifest." when any earlier step fails; the temporary is removed either way.
// `calls`: the system calls, replaced by tests.
void WriteInstallRecord(const std::filesystem::path& folder, const std::string& version,
                        const std::vector<InstalledFile>& files, const std::string& source,
                        FileCalls& calls = SystemFileCalls());

}  // namespace hv::setup
