// The installation's files as the game reads them. The game treats its
// current working folder as its installation folder:
//
//   hv                       the game program (restarted after a rollback)
//   hv-updater               the updater program (started at exit)
//   hv-install-manifest.txt  the updater's install record:
//                              hv-port-install 1
//                              version=<text>
//                              [source=<text>]
//                              file=<64 lower-case hex SHA-256><one separator><path>
//                              ...
//   hv-files.json            a portable copy's file list:
//                              {"files": [{"path": "hv", "size": N, "sha256": "<64 hex>"}, ...]}
//                            taken only as a regular file of at most 16 MiB
//                            holding one JSON object and white space after it;
//                            the game and the updater read it with ReadFileList
//
// A "regular file" here: its status (following links) can be read, the path
// itself is no symbolic link, and it is no folder.
// None of these functions logs or throws; all may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "update/release/manifest.h"

namespace hv {

// The current working folder joined with "hv-updater" / "hv"; empty when the
// working folder cannot be read.
std::filesystem::path UpdaterPath();
std::filesystem::path WorkingDirExePath();

}  // namespace hv

namespace hv::update {

// The file names of the game program and of the updater program in an
// installation folder.
inline constexpr char kGameProgramName[] = "hv";
inline constexpr char kUpdaterProgramName[] = "hv-updater";

inline constexpr char kInstallRecordName[] = "hv-install-manifest.txt";
inline constexpr char kFilesListName[] = "hv-files.json";
inline constexpr std::uint64_t kFilesListLimit = 16777216;

// The current working folder without a trailing separator; empty when it
// cannot be read.
std::filesystem::path InstallFolder();

// See the file comment.
bool IsRegularFile(const std::filesystem::path& path);

// The entries of the hv-files.json at `path`, in document order: every item
// of its "files" array that is an object with a string "path", with that
// path, its "size" (0 when absent or not a whole number) and its "sha256"
// text as written (empty when absent or not a string). An empty list when the
// file is missing, is a folder or a link, is no regular file of at most
// kFilesListLimit bytes, or its text is not one JSON object with only white
// space after it.
std::vector<FileEntry> ReadFileList(const std::filesystem::path& path);

// Whether the hv-files.json at `path` lists the game program itself: an item
// of its "files" array whose "path" is exactly the program's file name (case
// matters, no folder part).
bool FilesListNamesGame(const std::filesystem::path& path);

// Whether the folder can be written: makes ".hv-write-probe-<pid>" in it with
// a file "write-test" holding "x", then removes both. Empty when it can;
// otherwise the reason, beginning with the folder's path: "... is not a
// folder", "... is not writable (<system message>)" or "... is not writable".
std::string ProbeWritable(const std::filesystem::path& folder);

// The installed files an install folder records, path (as written) to
// SHA-256 text: the "file=" lines of hv-install-manifest.txt when that file
// exists, else the items of hv-files.json whose "path" is a string and whose
// "sha256" is 64 characters long. A path named twice keeps its later digest.
// Bad or missing records give fewer entries, never an error.
using InstalledFiles = std::map<std::string, std::string>;
InstalledFiles ReadInstalledFiles(const std::filesystem::path& installFolder);

// The "file=" lines of an install record's text (the reader above, without
// the file).
InstalledFiles ParseInstallRecord(const std::string& text);

}  // namespace hv::update
