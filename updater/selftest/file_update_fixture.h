// The fixture of the file update cases (self_test_file_update.h): an older
// installation of version 1.0.3, the request with which a case runs the real
// install transaction over the six-file test release, the listing of a
// folder's whole tree for comparisons, the filter that leaves the player's
// and the installer's own entries out of it, and the process check that
// takes every journal left behind as abandoned. The portable update cases
// list their copies with the same listing.
//
// Everything runs on the caller's thread inside the case's scratch folder
// and keeps no state between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "updater/selftest/test_files.h"
#include "updater/setup/install_transaction.h"

namespace hv::setup {

// The older installation, written in this order through WriteTestFile
// (contents without line ends):
//   hv "old exe", shaders/same.spv "same shader", shaders/changed.spv
//   "changed shader, old", fonts/Case.ttf "a font", fonts/NotoSansArabic.ttf
//   "an old font", loop-previews/pipeline-cache/old.bin "a cache an old
//   package shipped" (only with the record), README.md "an old release's
//   readme, in no manifest", CUSA58203/chunk1.psarc ("PSAR" and 60 zero
//   bytes), CUSA58203/texture.qar (`textureArchive` unchanged),
//   CUSA58203/pathid_list_ps4.bin (the hallway's asset path and 40 'x'),
//   data/hv.ini "settings", data/saves/progress.dat "save", data/logs/hv.log
//   "log", enhanced-textures/cache/a.dds "generated texture",
//   mods/mine/init.lua "player mod", hv.ini "old layout settings",
//   notes-of-the-player.txt "the player's own file";
// then, with `withRecord`, the install record of version "1.0.3" without
// source naming hv, shaders/same.spv, shaders/changed.spv, fonts/Case.ttf
// and the cache file, each with a digest of 64 "0" (none is the file's).
// Nothing is removed first. The errors of WriteTestFile and of the record
// writer pass to the caller.
void WriteFileUpdateOldInstall(const std::filesystem::path& folder, bool withRecord, const std::string& textureArchive);

// The 64-byte chunk archive and the path-id list the fixture writes, which
// the file update cases also write into their game source and the
// driver's and the title picture cases' fake dumps hold.
std::string FileUpdateChunkArchive();
std::string FileUpdatePathList();

// The request for one transaction over `payload` (a BuildTestPayload result):
// version "9.9.9", the token `id` (which names the run's work folders),
// destination and setup checks that accept everything, the payload's total,
// index and extraction (whole, or only the entries asked for) verified with
// copies of `hasher`, `hasher` as the file digest, a package extractor that
// throws "no package in this test", no shortcut and no further folders to
// search for the title picture. Every other field keeps its default. The
// payload hooks point into `payload`, which must outlive the request.
InstallRequest MakeFileUpdatePlatform(const std::string& id, const std::string& payload, const TestFileHasher& hasher);

// A folder's whole tree as (relative path, content) pairs sorted as
// SortedRecords sorts: paths in UTF-8 with "/" separators, folders ending in
// "/" with empty content, a regular file's whole bytes (empty when it cannot
// be read), anything else empty. Links to folders are not entered. A folder
// that cannot be walked gives an empty list, and an error while walking ends
// the walk with what was gathered. `skip` (may be empty) leaves out the
// entries whose relative text it is true for; a skipped folder's entries are
// still asked about one by one.
FolderSnapshot SnapshotFolderEntries(const std::filesystem::path& folder,
                                     const std::function<bool(const std::string&)>& skip);

// True for what a comparison of program trees leaves out, the path as given
// or with its ASCII letters in lower case: the player's paths (IsPlayerPath),
// "data/", "notes-of-the-player.txt", "cusa58203/", the install record,
// anything beginning with "cusa58203", "install-notes.txt",
// "enhanced-textures/" and "mods/".
bool FileUpdateSkipFilter(const std::string& relative);

// The process check of the cases: no process ever runs, so a journal left
// behind is always undone.
bool NoProcessRunning(std::uint64_t processId);

}  // namespace hv::setup
