// The fixture of the portable update cases (self_test_portable_update.h): the
// files list of a portable copy, an older copy with its game data under
// extractor/ and no install record, the request that updates a copy in
// place, and the filter of the copies' tree comparison. The copies are
// listed with SnapshotFolderEntries (file_update_fixture.h).
//
// Everything runs on the caller's thread and keeps no state between calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "updater/selftest/test_files.h"
#include "updater/setup/install_transaction.h"

namespace hv::setup {

// The hv-files.json of `files`, in list order:
//   {"format": 1, "files": [{"path": "<name>", "size": <bytes>, "sha256": "<64 0>"}, ...]}
// and a line feed; names are written as they stand (the cases' names need
// no escaping) and every digest is 64 "0", whatever the content.
std::string BuildPortableFilesList(const std::vector<TestFile>& files);

// Writes `programFiles` in order, hv-files.json listing them, README.md "a
// readme every published setup installed", extractor/chunk1.psarc ("PSAR"
// and 60 zero bytes), extractor/texture.qar (`textureArchive`),
// extractor/sce_sys/pic1.png "the player's title picture", data/hv.ini
// "settings", data/saves/progress.dat "save", mods/mine/init.lua "player
// mod", enhanced-textures/cache/a.dds "generated texture" and
// notes-of-the-player.txt "the player's own file". No install record;
// nothing is removed first. WriteTestFile's errors pass to the caller.
void WritePortableOldCopy(const std::filesystem::path& folder, const std::vector<TestFile>& programFiles,
                          const std::string& textureArchive);

// MakeFileUpdatePlatform's request with the folder taken as a portable copy
// and "9.9.8" as the old version when the copy's program is no known
// release. `payload` must outlive the request.
InstallRequest MakePortableUpdatePlatform(const std::string& id, const std::string& payload,
                                          const TestFileHasher& hasher);

// True for what the copies' tree comparison leaves out: the player's paths
// (IsPlayerPath), and, ASCII letters in lower case, "data/", "mods/",
// "enhanced-textures/", "notes-of-the-player.txt" and anything beginning
// with "extractor/".
bool PortableUpdateSkipFilter(const std::string& relative);

}  // namespace hv::setup
