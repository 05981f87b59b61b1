// What a folder holds before the updater installs into it, updates, repairs
// or removes it: a new folder, an installation of the port (with or without
// its install record), a portable copy, or something else that is never
// taken over. Also the check of an update journal an interrupted update left,
// the write test of a game folder and its neighbours, and the comparison of
// an installation's files with a list of payload entries.
//
// The install record hv-install-manifest.txt (written by WriteInstallRecord,
// install_record.h) as read here:
//   line 1   exactly "hv-port-install 1"; a carriage return after it makes
//            the record unrecognised
//   then     each line with one trailing carriage return removed, empty
//            lines skipped:
//              version=<text>   a later line replaces an earlier one
//              source=<text>    the same
//              file=<64 characters of SHA-256><one separator><name>, at
//                               least 71 bytes; shorter lines are ignored
//              anything else    ignored
//
// Every file inside the folder is looked up through the case-insensitive
// join (ResolveExistingCaseInsensitive, payload_names.h), as the system the
// installs were first made for ignores case. "A regular file" below: the
// path itself is a regular file, not a folder, a symbolic link or anything
// else.
//
// Failures throw std::runtime_error with the sentence the player is shown:
//   "Choose a new installation folder. Existing folders are never overwritten."
//   "This folder holds something else. Choose a new installation folder, or
//    a folder with a Halvane install to update it."
//   "Unsafe payload path."
//   "Another update of this install is running."
//   "An earlier update could not be undone (<reason>). Close Halvane and try again."
//   "Installation cancelled."
//
// Threads: the thread that runs the step; the comparison reads the cancel
// hook (updater/entry/setup_hooks.h). Nothing here keeps state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "update/release/known_releases.h"
#include "update/release/manifest.h"
#include "updater/setup/payload.h"

namespace hv::setup {

inline constexpr char kInstallRecordHeader[] = "hv-port-install 1";

struct InstallFolderInfo {
  bool isInstall = false;  // an installation of the port, or a portable copy
  bool hasRecord = false;  // the install record was found and its header matched
  std::string version;     // the record's version; for a portable copy, the
                           // known release whose "hv" has the same digest
  std::vector<std::pair<std::string, std::string>> recordFiles;  // (name, SHA-256), none under data/
  std::vector<update::FileEntry> listedFiles;                    // the folder's hv-files.json
  std::string source;                                            // the record's source
  bool portable = false;  // no record, and hv-files.json names "hv"

  InstallFolderInfo() = default;
  InstallFolderInfo(const InstallFolderInfo&) = default;
  InstallFolderInfo(InstallFolderInfo&&) = default;
  InstallFolderInfo& operator=(const InstallFolderInfo&) = default;
  InstallFolderInfo& operator=(InstallFolderInfo&&) = default;
  ~InstallFolderInfo();
};

// Reads an install record's text (see above) into `info`: false, with
// `info` untouched, when the first line is not the header; otherwise sets
// isInstall and hasRecord and takes the record's lines. Each file name is
// checked with SafeJoin against `folder` (nothing on disk is looked at), so
// a name that leaves the folder throws "Unsafe payload path."; names under
// the data folder (IsUnderDataFolder) are left out.
bool ReadInstallRecord(std::istream& in, const std::filesystem::path& folder, InstallFolderInfo& info);

// What the chosen installation folder holds:
//   missing (or its status unreadable), or a real folder with no entries:
//     the empty result, a new folder;
//   a file, a symbolic link (also to a folder), or a folder that cannot be
//     listed: throws "Choose a new installation folder. ...";
//   an install record whose header matches: isInstall and hasRecord with the
//     record's fields, and listedFiles from hv-files.json;
//   otherwise an installation without a record when both signs are there: a
//     regular "hv" (the program), and a title folder that FindTitleFolder
//     names or CUSA58203/chunk1.psarc and CUSA58203/texture.qar as regular
//     files (the game): isInstall with listedFiles;
//   anything else throws "This folder holds something else. ...".
InstallFolderInfo InspectInstallFolder(const std::filesystem::path& folder);

// Whether the folder is a portable copy: a real folder (no symbolic link)
// without any entry named hv-install-manifest.txt, with a regular "hv" and
// an hv-files.json that names "hv" exactly (case matters). Then portable and
// isInstall, listedFiles from the list and, when `hash` is set, the version
// of the release of `releases` whose program has the digest `hash` gives
// for "hv" (empty when none has it or the hash throws). Anything else gives
// the empty result. Never throws for what it finds.
InstallFolderInfo InspectPortableFolder(const std::filesystem::path& folder,
                                        const std::function<std::string(const std::filesystem::path&)>& hash,
                                        std::span<const update::KnownRelease> releases = update::KnownReleases());

// The update journal of an installation: data/update-journal.txt.
std::filesystem::path UpdateJournalPath(const std::filesystem::path& installation);

// Finishes or undoes an update that an earlier run left:
//   no journal: false;
//   a journal that does not read (ReadJournal): deleted, false;
//   "swapped" or "started": its temporary folders removed, deleted, false;
//   "swapping": when its process id is not 0 and `running` (when set) says
//     that process still runs, throws "Another update of this install is
//     running." and changes nothing; otherwise the swap is undone (RollBack),
//     the temporary folders removed, the journal deleted: true. An undo that
//     fails throws "An earlier update could not be undone (<reason>). Close
//     Halvane and try again." and keeps the journal.
// A journal that will not be deleted is left; that is not reported.
bool CheckUpdateJournal(const std::filesystem::path& installation,
                        const std::function<bool(std::uint64_t processId)>& running);

// The write tests an update of the game folder needs, in order, with
// RequireWritableFolder and `probeName`: the game folder ("game folder
// <path>"), its data folder when that is a real folder ("data folder
// <path>"), and the folder above it ("folder above the game, <path>,").
// Paths in the labels have "/" for every backslash. Returns the first
// failure's message, "" when all pass.
std::string TestGameFolderWrites(const std::filesystem::path& gameFolder, const std::string& probeName);

// The entries whose installed file is missing or differs, in list order. An
// entry matches only when its file is a regular file of the entry's size
// whose digest (`digest`, asked only when the size matches) equals the
// entry's SHA-256 exactly, case included. A digest that throws keeps the
// entry, unless the cancel hook then says cancelled: that exception passes
// on. Without a digest every entry is listed. Throws "Installation
// cancelled." when the cancel hook says so before an entry, and "Unsafe
// payload path." for a name that leaves the folder.
std::vector<PayloadEntry> CompareInstalledFiles(const std::filesystem::path& installation,
                                                const std::vector<PayloadEntry>& entries,
                                                const std::function<std::string(const std::filesystem::path&)>& digest);

}  // namespace hv::setup
