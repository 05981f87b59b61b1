/*
 * Settles the journal that an update left behind, according to its state. A swap that was cut
 * short is rolled back and the game restarted; a completed swap keeps its backup until
 * MarkFirstFrame rewrites the journal as Started, and a later start then removes the backup and
 * the journal. CheckJournalAtStart must run before MarkFirstFrame, because it sets the flag they
 * share. It can return true only from the restart at its end.
 */
#include "update/check/journal_at_start.h"

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include "core/log.h"
#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/files.h"
#include "update/check/install_files.h"
#include "update/journal/journal.h"
#include "update/journal/rollback.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;

// Main thread only (see the header).
bool firstFramePending = false;

// Deletes the journal of a finished or undone update; the reason when it
// stays.
std::string DeleteJournal(const fs::path& file) {
  std::error_code ec;
  // Removing a file that is already gone is no error, so that also gives an empty reason.
  fs::remove(file, ec);
  return ec ? ec.message() : std::string();
}

// Removes the update's folders, pausing between tries as the options say.
bool RemoveFolders(const Journal& journal, const RestartOptions& options) {
  return options.removalPause ? RemoveTemporaries(journal, options.removalPause) : RemoveTemporaries(journal);
}

}  // namespace

fs::path JournalPath() { return CurrentDataDir() / "update-journal.txt"; }

bool CheckJournalAtStart(const RestartOptions& options) {
  const fs::path file = JournalPath();
  std::error_code ec;
  if (!fs::exists(fs::status(file, ec)) || ec) return false;

  const std::optional<Journal> journal = ReadJournal(file);
  if (!journal) {
    LogWarn("update: the journal {} is not valid; left as it is", PathUtf8(file));
    return false;
  }

  switch (journal->state) {
    case JournalState::Started: {
      // The journal is the only record of the update's folders: it stays
      // until they are gone, and the next start tries again.
      if (!RemoveFolders(*journal, options)) {
        LogWarn("update: the backup of version {} could not be removed yet; the journal is kept to try again",
                journal->new_version);
        return false;
      }
      // A failed deletion is harmless here: the next start finds Started again and repeats the
      // cleanup.
      DeleteJournal(file);
      LogInfo("update: version {} started before; its backup was removed", journal->new_version);
      return false;
    }
    case JournalState::Swapped:
      // If the game ends before its first frame, the journal still says Swapped and the next start
      // comes through here again.
      firstFramePending = true;
      LogInfo(
          "update: first start of version {} (from {}); the backup is kept until this start reaches its first frame",
          journal->new_version, journal->old_version);
      return false;
    case JournalState::Swapping:
      break;
  }

  const auto running = [](std::uint64_t pid) {
    // The range test comes before the cast, which would otherwise wrap: 4294967297 would be looked
    // up as process 1.
    return pid <= UINT32_MAX && IsProcessRunning(static_cast<std::uint32_t>(pid));
  };
  // Must precede the rollback, which would otherwise move files while the writer is still swapping
  // them.
  if (JournalWriterRunning(*journal, running)) {
    LogWarn("update: an update of this install is running (process {}); the game starts as it is", journal->pid);
    return false;
  }
  std::string error;
  // On failure both the folders and the journal stay, so a later start can try the rollback again.
  if (!RollBack(*journal, &error)) {
    LogError("update: the interrupted update to {} could not be undone: {}", journal->new_version, error);
    return false;
  }
  // The backup may go only after the rollback has succeeded, and the journal only after the
  // folders.
  const bool removed = RemoveFolders(*journal, options);
  const std::string kept = removed ? DeleteJournal(file) : "kept while the update's folders stay";
  LogWarn("update: the update to {} was interrupted; version {} was restored and starts again", journal->new_version,
          journal->old_version);
  if (!kept.empty()) {
    // A restarted process would find this journal again and restart again.
    LogWarn("update: the journal {} could not be removed ({}); this start goes on instead of restarting",
            PathUtf8(file), kept);
    return false;
  }
  // A headless run has its files restored too, but carries on in this process.
  if (options.headless) return false;
  return StartDetachedProcess(WorkingDirExePath(), options.restartArgs, InstallFolder());
}

bool FirstFramePending() { return firstFramePending; }

void MarkFirstFrame() {
  if (!firstFramePending) return;
  // Cleared before the write, so a failure is not retried every frame; the journal then stays
  // Swapped and the next start sets the flag again.
  firstFramePending = false;
  const fs::path file = JournalPath();
  const char* outcome = "could not be marked";
  if (std::optional<Journal> journal = ReadJournal(file)) {
    journal->state = JournalState::Started;
    if (WriteJournal(file, *journal)) outcome = "marked";
  }
  LogInfo("update: first frame of the new version {}", outcome);
}

}  // namespace hv::update
