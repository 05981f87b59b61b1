#include "updater/update/update_finish.h"

#include <system_error>
#include <thread>

#include "update/journal/rollback.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// True when none of the update's folders is left.
bool RemoveTemporaryFolders(const update::Journal& journal, const RemovalWait& wait) {
  return wait ? update::RemoveTemporaries(journal, wait) : update::RemoveTemporaries(journal);
}

void RemoveJournalFile(const fs::path& journal) {
  std::error_code ec;
  fs::remove(journal, ec);
}

}  // namespace

UpdateJournal ScanUpdateLeftovers(const fs::path& journal) {
  const fs::path absolute = fs::absolute(journal);
  UpdateJournal out;
  if (std::optional<update::Journal> read = update::ReadJournal(absolute)) {
    static_cast<update::Journal&>(out) = std::move(*read);
    out.valid = true;
  }
  return out;
}

int WaitForStartConfirmation(const fs::path& journal, const ExitProbe& exitCode, int seconds, int* exitOut,
                             const StartWaitClock& clock) {
  const auto now = [&] { return clock.now ? clock.now() : std::chrono::steady_clock::now(); };
  const auto start = now();
  const auto limit = std::chrono::seconds(seconds);
  for (;;) {
    const UpdateJournal first = ScanUpdateLeftovers(journal);
    if (first.valid && first.state == update::JournalState::Started) return 0;
    const std::optional<int> code = exitCode ? exitCode() : std::nullopt;
    if (!code) {
      if (now() - start >= limit) return exitCode ? 0 : 2;
      if (clock.sleep) {
        clock.sleep(kStartPollInterval);
      } else {
        std::this_thread::sleep_for(kStartPollInterval);
      }
      continue;
    }
    if (exitOut != nullptr) *exitOut = *code;
    // The game may have marked its start just before it ended.
    const UpdateJournal last = ScanUpdateLeftovers(journal);
    if (last.valid) return *code != 0 && last.state != update::JournalState::Started ? 1 : 0;
    return *code != 0 ? 1 : 0;
  }
}

bool FinishUpdate(const fs::path& journal, const RemovalWait& wait) {
  const UpdateJournal read = ScanUpdateLeftovers(journal);
  if (read.valid) {
    // The journal is the only record of the update's folders: while one of
    // them stays, it is kept for the next try.
    const bool removed = RemoveTemporaryFolders(read, wait);
    std::error_code ec;
    if (!removed ||
        (!read.backup.empty() && fs::symlink_status(read.backup, ec).type() != fs::file_type::not_found && !ec)) {
      UpdateJournal again = ScanUpdateLeftovers(journal);
      if (!again.valid) again = read;
      again.state = update::JournalState::Started;
      update::WriteJournal(fs::absolute(journal), again);
      return false;
    }
  }
  RemoveJournalFile(journal);
  return true;
}

bool RollBackUpdate(const fs::path& journal, std::string* error, const RemovalWait& wait) {
  const UpdateJournal read = ScanUpdateLeftovers(journal);
  if (!read.valid) {
    if (error != nullptr) *error = "the update journal is missing";
    return false;
  }
  // The undo mixes old and new files until it ends. The journal says so
  // first: a journal left at "swapped" would have the game's next start take
  // the half-undone folder for the new version and drop the backup. At
  // "swapping", with this updater's pid, a start while it lives leaves the
  // folder alone, and a start after it died finishes the undo.
  if (read.state != update::JournalState::Swapping) {
    update::Journal undoing = read;
    undoing.state = update::JournalState::Swapping;
    if (!update::WriteJournal(fs::absolute(journal), undoing)) {
      if (error != nullptr) *error = "the update journal could not be marked for the undo; nothing was undone";
      return false;
    }
  }
  std::string message;
  if (!update::RollBack(read, &message)) {
    if (error != nullptr) *error = message;
    return false;
  }
  // Undone; the journal stays while one of the update's folders does, and
  // the game's next start removes them.
  if (RemoveTemporaryFolders(read, wait)) RemoveJournalFile(journal);
  return true;
}

}  // namespace hv::setup
