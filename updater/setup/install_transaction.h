// The installation transaction: the one place where the updater writes an
// installation. A fresh install, an update of an installation, a repair of
// one whose game archives are missing and the update of a portable copy all
// run through RunInstallTransaction. The new version is assembled in a
// staging folder S beside the installation I and becomes the installation
// in one step: S is renamed to I (fresh install), or its files are swapped in
// by ApplyStagedFiles under the update journal (every other kind), so that an
// interrupted update is undone from the journal by the next start of the
// game or of the setup.
//
// The kinds, told from the folder inspection (install_folder.h):
//   fresh    no installation there (missing or empty folder)   3 GB  S = .hv-install-<token>
//   update   an installation whose title folder has archives   1 GB  S = .hv-update-<token>
//   repair   an installation without such a title folder       3 GB  S = .hv-update-<token>
//   portable the request's `portable`, a portable copy         1 GB  S = .hv-update-<token>
// The game data (the console game's archives) is extracted from the chosen
// game source for a fresh install and a repair only; an update and a
// portable copy never touch it.
//
// Temporary folders, all in I's parent folder P, with the request's token:
//   P/.hv-install-<token> or P/.hv-update-<token>   staging
//   P/.hv-update-old-<token>                        backup of replaced files
//   P/.hv-update-fix-<token>                        the second fetch after an update
// They are removed when the run ends, except while the update journal or a
// file in the backup still needs them: the journal's undo restores from them.
//
// After an update the incremental path (payloadEntries, extractEntries and
// fileDigest all set) checks every file of the new version, fetches those
// that differ once more and undoes the whole update from the journal when
// they still differ. Every update ends with one summary line in the
// installation's update log (update/journal/update_log.h).
//
// A run holds the installation's update lock (updater/setup/update_lock.h)
// from before the journal check to its end; while another process holds it
// the run throws "Another update of this install is running." and leaves
// nothing behind.
//
// Failures throw std::runtime_error with the sentence the player is shown,
// or the std::filesystem::filesystem_error of the operation that failed
// ("absolute", "create_directories", "create_directory", "space", "remove",
// "rename"); the refusals of the helpers called (inspection, journal check,
// game source, write tests, payload) pass unchanged.
//
// Threads: the caller's (the wizard's install thread, the scripted install
// or the updater's worker). Status, progress and cancel go through the
// process-wide setup hooks (updater/entry/setup_hooks.h); the progress
// counters belong to the run while it lasts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "update/release/known_releases.h"
#include "updater/setup/installed_file.h"
#include "updater/setup/flush_tree.h"
#include "updater/setup/payload.h"
#include "updater/setup/staged_apply.h"

namespace hv::setup {

inline constexpr std::uint64_t kUpdateFreeSpace = 1073741824;   // 1 GB: no game data extracted
inline constexpr std::uint64_t kInstallFreeSpace = 3221225472;  // 3 GB: game data extracted
inline constexpr char kSecondFetchPrefix[] = ".hv-update-fix-";

// What the caller hands the transaction; read only. Function objects that a
// step needs must be set when the run takes that step: checkDestination and
// verifySetup always; extractPayload, extractEntries, extractPackage and
// createShortcut where they are called. payloadBytes, checkPayloadFiles,
// isProcessRunning, searchFolders and beforeReplace are skipped when empty.
// Whether payloadEntries, extractEntries and fileDigest are all set decides
// the incremental path of an update.
struct InstallRequest {
  std::string version;  // the version being installed (install record, update log)
  std::string token;    // makes the temporary names unique; also the write tests' probe name
  std::function<void(const std::filesystem::path&)>
      checkDestination;                         // the installation and every data folder prepared
  std::function<void()> verifySetup;            // the setup program's own check; throws to refuse
  std::function<std::uint64_t()> payloadBytes;  // bytes a full extraction writes
  std::function<std::vector<InstalledFile>(const std::filesystem::path& staging)> extractPayload;
  std::function<void(const std::vector<InstalledFile>&)> checkPayloadFiles;  // the new version's whole list
  // The helper is the staged one, else (an update that staged only the
  // changed files) the installation's own.
  std::function<void(const std::filesystem::path& staging, const std::filesystem::path& package,
                     const std::filesystem::path& helper)>
      extractPackage;
  std::function<void(const std::filesystem::path& installation)> createShortcut;
  bool keepJournal = false;            // leave the journal (state swapped) and S and B for the game's next start
  std::filesystem::path downloadPath;  // recorded in the journal
  std::uint64_t processId = 0;         // recorded in the journal
  std::int32_t failAt = -1;            // the apply's simulated-failure step; -1: none
  std::function<bool(std::uint64_t processId)> isProcessRunning;      // for the journal check
  std::function<std::vector<std::filesystem::path>()> searchFolders;  // more places for the title picture
  std::function<std::vector<PayloadEntry>()> payloadEntries;          // the new version's entries
  std::function<std::vector<InstalledFile>(const std::filesystem::path& folder, const std::vector<PayloadEntry>&)>
      extractEntries;                                                   // writes only these entries
  std::function<std::string(const std::filesystem::path&)> fileDigest;  // SHA-256 hex of a file
  std::optional<std::vector<PayloadEntry>> knownChanged;                // replaces the comparison when set
  std::function<void()> beforeReplace;                                  // once, just before an installation is replaced
  std::int32_t pauseAt = -1;                                            // the apply's pause step; -1: none
  std::string corruptFile;                                              // test hook: damaged after the update
  std::vector<std::string> programBundles;                              // top-level folders replaced whole
  std::uint8_t portable = 0;                                            // 1: the folder is a portable copy
  std::string oldVersionLabel;                                          // the old version when none can be found
};

// What the run did; every field starts zero or empty.
struct InstallOutcome {
  std::uint8_t updated = 0;           // an existing installation was replaced in place
  std::uint8_t hadRecord = 0;         // the update found an install record
  std::string oldVersion;             // the version before the update
  std::uint8_t archivesRestored = 0;  // game data was extracted into an installation
  std::int32_t replaced = 0;
  std::int32_t added = 0;
  std::int32_t removed = 0;
  std::vector<std::string> notes;  // about the player's game copy
  std::uint8_t pictureMissing = 0;
  std::uint8_t rolledBackEarlierUpdate = 0;  // the journal check undid an interrupted update
  std::filesystem::path journalPath;         // the journal left with keepJournal
  std::uint64_t unchanged = 0;               // entries whose installed file already matched
  std::uint64_t checked = 0;                 // entries verified after the update
  std::uint64_t refetched = 0;               // entries fetched a second time
  std::uint64_t fetchedBytes = 0;            // sizes of the entries fetched for the update
};

// Test seams of the transaction; every one may stay empty (the system's own).
struct InstallSeams {
  // Bytes available to the user on the volume of a folder; throws the
  // filesystem_error "space" when it cannot tell. Empty: statvfs's f_bavail
  // times f_frsize.
  std::function<std::uint64_t(const std::filesystem::path& folder)> freeSpace;
  // Called between the removal of an empty installation folder and the
  // rename of the staging folder onto it.
  std::function<void()> beforeCommitRename;
  // The renames of the apply and of its undo.
  RenameCalls renames;
  // The flushes of the staging folder before the commit and of the folders
  // the commit changed.
  FlushCalls flush;
  // The journal's crash step for the apply (SimulatedCrash); -1: never.
  std::int32_t crashAt = -1;
  // The known releases that tell an installed program's version.
  std::span<const update::KnownRelease> releases = update::KnownReleases();
};

// Installs the request's version into `installation` from `gameSource` (the
// player's package file or dump folder; may be empty when no game data is
// needed). `wantShortcut`: create the desktop shortcut once the installation
// is in place.
InstallOutcome RunInstallTransaction(const std::filesystem::path& gameSource, const std::filesystem::path& installation,
                                     bool wantShortcut, const InstallRequest& request, const InstallSeams& seams = {});

// The update log's summary of an update:
//   "update <A> to <version>: <r> replaced, <a> added, <u> unchanged, <d> removed<B><C>"
// A: the old version, followed by " (a portable copy)" for one; without an
// old version "of a portable copy" or "of an older install". B: ", all <n>
// files checked" on the incremental path. C: ", <n> fetched again" when
// anything was.
std::string UpdateSummaryLine(const InstallOutcome& outcome, const std::string& version, bool portable,
                              bool incremental);

// Bytes available to the user on the volume of `folder` (statvfs); throws the
// filesystem_error "space" when the query fails.
std::uint64_t AvailableSpace(const std::filesystem::path& folder);

}  // namespace hv::setup
