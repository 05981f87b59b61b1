// The installation's files as the game reads them. The installation folder
// is the program's own folder (ProgramFolder), whatever the working folder:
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
#include <system_error>
#include <vector>

#include "update/release/manifest.h"

namespace hv {

// The installation folder joined with "hv-updater" / "hv"; empty when it is
// not known.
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

// The program's folder (ProgramFolder) without a trailing separator.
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

// The write test of a folder that the game and the updater share; they
// differ only in the probe's name and in their texts. The folder must be a
// real folder: no symbolic link itself, a folder once links are followed.
// In it the probe folder ".hv-write-probe-<probeName>" is created (it must
// be new: a leftover of an earlier test with the same name fails the test
// and stays), in that a file "write-test" holding the one byte "x"; then the
// probe folder is removed with its content. A probe folder this test made is
// also removed (as far as it can be) when writing the file failed.
enum class WriteProbeOutcome {
  Writable,      // the probe was written and removed again
  NotAFolder,    // missing, not a folder, or a symbolic link
  CreateFailed,  // the probe folder could not be created (`error` holds why)
  ProbeExisted,  // the probe folder was there before the test
  WriteFailed,   // the byte could not be written, flushed or closed
  RemoveFailed,  // written, but the probe folder could not be removed (`error`)
};
struct WriteProbeResult {
  WriteProbeOutcome outcome = WriteProbeOutcome::NotAFolder;
  std::filesystem::path probe;  // the probe folder's path (empty for NotAFolder)
  std::error_code error;
};
WriteProbeResult ProbeFolderWrite(const std::filesystem::path& folder, const std::string& probeName);

// Whether the folder can be written: the write test above with the probe
// name "<pid>". A probe of that name left by an earlier run that ended
// during its test (an empty folder, or one holding only "write-test" of at
// most one byte) is removed and the test made once more. Empty when it can (also when the probe could not be removed
// again); otherwise the reason, beginning with the folder's path: "... is
// not a folder", "... is not writable (<system message>)" or "... is not
// writable".
std::string ProbeWritable(const std::filesystem::path& folder);

// The installed files an install folder records, path (as written) to
// SHA-256 text: the "file=" lines of hv-install-manifest.txt when that file
// exists, else the items of hv-files.json whose "path" is a string and whose
// "sha256" is 64 characters long. A "file=" line counts only as "file=", 64
// hexadecimal digits, one space and a path. A path named twice keeps its
// later digest. Bad or missing records give fewer entries, never an error;
// an install record of more than kFilesListLimit bytes, or one that cannot
// be read, gives none and a warning ("update: <path> could not be read or is
// larger than 16777216 bytes; no installed file is known").
using InstalledFiles = std::map<std::string, std::string>;
InstalledFiles ReadInstalledFiles(const std::filesystem::path& installFolder);

// The "file=" lines of an install record's text (the reader above, without
// the file).
InstalledFiles ParseInstallRecord(const std::string& text);

}  // namespace hv::update
