// The swap of every install, repair and update: a complete set of new program
// files waits in a staging folder S beside the installation I; ApplyStagedFiles
// moves them into I, moves the files they replace and the old version's
// obsolete files into a backup folder B, and lists every move in the update
// journal (update/journal/journal.h) before the first one, so that a crash is
// undone at the next start (hv::update::RollBack). Any other failure is
// undone on the spot, in reverse order, and passed on unchanged. The data
// folder of I, which holds the player's settings, saves and log, is never
// touched.
//
// Why a failure at any point loses nothing
// ----------------------------------------
// Every move is one rename inside I's parent folder (S, I and B are
// siblings), which either happens whole or not at all. A replaced file is
// never missing from I, not even between two steps: it is first linked into
// B (a second name for the same file) and the new file is then renamed over
// it, so the game program can always start, if only to undo an update; the
// undo links the new file back into S and renames the old one over it. Where
// the file system cannot link, the file is moved and the step has the short
// gap of the two renames. Before the journal is
// written nothing has moved; from then on each planned entry is in one of the
// states RollBack tells apart ('r': old in I or B, new in S or I; 'a': new in
// S or I; 'd': old in I or B), so both the undo here and the one after a
// crash put every old file back and every new one into S. Only names that
// RollBack can undo are planned: a program bundle (a top-level folder moved
// whole) under a journal is one of hv::update::kBundleNames, and no entry
// lies below a link, whose move would reach outside I.
//
// Names: relative UTF-8 paths with "/" separators. The installations were
// first made on a system whose names ignore case, so every target in I is
// looked up with ResolveExistingCaseInsensitive; the journal, the backup and
// the undo use the name as found, the staging folder the name as staged.
//
// Failures: std::runtime_error with the sentence the player is shown
//   "The installer payload cannot contain files under data/."
//   "The installer cannot replace files under data/."
//   "A program bundle must be a top-level folder outside data/."
//   "Missing staged program bundle: <name>"
//   "A file or folder is in the way of <name>."
//   "Could not write the update journal."
//   "Installation cancelled."
//   "Invalid old program bundle: <name>"
//   "Unsafe payload path."
//   "Test failure during the update."      (the simulated-failure step)
// std::filesystem::filesystem_error of "absolute", "create_directories" and
// "rename", and SimulatedCrash (the journal's crash step), which passes
// without any undo.
//
// Threads: the caller's (the updater's worker thread). The cancel hook
// (updater/entry/setup_hooks.h) is asked only at the start of a step, so a
// move once begun always completes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "updater/setup/install_folder.h"
#include "updater/setup/installed_file.h"

namespace hv::setup {

// What the swap writes into its journal, and its two test steps.
struct UpdateJournalOptions {
  std::filesystem::path journal;  // the journal file (UpdateJournalPath of I)
  std::string old_version;
  std::string new_version;
  std::filesystem::path download;  // may be empty
  std::uint64_t pid = 0;
  std::uint64_t pid_start = 0;  // ProcessStartTime of `pid`
  std::int32_t crash_step = -1;  // SimulatedCrash at this step; -1: never
  std::int32_t pause_step = -1;  // "<journal>.paused" and a long wait at this step; -1: never
};

// Thrown at the journal's crash step. Not a std::exception, so that no
// handler meant for failures catches it: the files and the journal stay
// exactly as a crash leaves them.
struct SimulatedCrash {};

struct ApplyOutcome {
  std::int32_t replaced = 0;       // new files or bundles that displaced an old one
  std::int32_t added = 0;          // new files or bundles with nothing in their place before
  std::int32_t removed = 0;        // obsolete files or bundles moved to the backup
  std::vector<std::string> notes;  // what the obsolete-file policy kept, and why
  // Set when a failure's undo could not put everything back; the journal
  // then stays for the next start to finish the undo.
  bool undoIncomplete = false;
};

// How long the pause step waits: long enough for a test to end the process.
inline constexpr std::chrono::seconds kPauseStepWait{300};

inline constexpr int kRenameRetries = 30;
inline constexpr std::chrono::milliseconds kRenameRetryWait{100};

// The system calls of RenameWithRetry and of the swap's undo (whose renames
// are single attempts), replaced by tests (Linux locks no file, so a rename
// that fails and then succeeds is shown through these).
struct RenameCalls {
  std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code&)> rename;
  // The hard link that saves a replaced file while it stays in place.
  std::function<void(const std::filesystem::path& existing, const std::filesystem::path& link, std::error_code&)>
      link;
  std::function<void(std::chrono::milliseconds)> wait;
};

// Renames `from` to `to`, replacing a file there. A failed attempt is retried
// up to kRenameRetries times, kRenameRetryWait apart, while `from` still
// exists (its status can be read): a source that is gone ends the retries.
// Throws std::filesystem::filesystem_error "rename" with both paths and the
// last attempt's error.
void RenameWithRetry(const std::filesystem::path& from, const std::filesystem::path& to,
                     const RenameCalls& calls = {});

// SafeJoin(fromRoot, relative) to SafeJoin(toRoot, relative), making the
// target's folders first (filesystem_error "create_directories").
void MoveToBackup(const std::filesystem::path& fromRoot, const std::filesystem::path& toRoot,
                  const std::string& relative, const RenameCalls& calls = {});

// Removes the folders above root/relative that are empty, innermost first,
// never root itself; stops at a player's folder (IsPlayerPath of "<d>/"), at
// a symbolic link, at anything that is not an empty folder, and at a removal
// that fails. Never throws.
void RemoveEmptyParentFolders(const std::filesystem::path& root, const std::string& relative);

// One step of the swap, counted in `counter` from 0. With a journal: at its
// crash step throws SimulatedCrash; at its pause step writes "<journal>.paused"
// holding the step in decimal and a line feed, then waits kPauseStepWait.
// Then counts the step and, when the step was `failStep`, throws "Test
// failure during the update.".
void UpdateStepHook(const UpdateJournalOptions* journal, std::int32_t& counter, std::int32_t failStep);

// The swap (see above).
//   newFiles     the release's files as staged in S, moved in this order
//   stagedNames  further names staged in S, moved after them (the new
//                install record "hv-install-manifest.txt")
//   state        the inspection of I, which names the old version's files
//   failStep     the step that throws "Test failure during the update."; -1: none
//   journal      null: no journal is written and the test steps are off
//   keepNames    further names the obsolete-file policy keeps
//   bundles      top-level folders moved whole instead of their files
// Steps: one before each new entry, one before each obsolete entry, one at
// the end. Returns with the journal (state swapping) and B left for the
// caller. On a failure after the journal was written every move is undone;
// when every undo succeeded the journal is removed, otherwise
// outcome.undoIncomplete is set before the failure is thrown on.
void ApplyStagedFiles(ApplyOutcome& outcome, const std::filesystem::path& staging,
                      const std::filesystem::path& installation, const std::vector<InstalledFile>& newFiles,
                      const std::vector<std::string>& stagedNames, const InstallFolderInfo& state,
                      const std::filesystem::path& backup, std::int32_t failStep, const UpdateJournalOptions* journal,
                      const std::vector<std::string>& keepNames, const std::vector<std::string>& bundles,
                      const RenameCalls& calls = {});

}  // namespace hv::setup
