// After an in-game update: the updater keeps the update journal
// (update/journal/journal.h) at "swapped", starts the new version and waits
// for it to mark the journal "started" at its first frame; only then is the
// old version's backup given up. Otherwise the update is undone.
//
//   ScanUpdateLeftovers        the journal read and checked (ReadJournal)
//   WaitForStartConfirmation   0: no failure seen (the journal says
//                              "started", or the game still runs when the
//                              time is up); 1: the new version stopped at
//                              its start; 2: the start could not be watched
//                              and was not confirmed in time
//   FinishUpdate               the temporary folders and the journal removed
//   RollBackUpdate             the swap undone, then the same clean-up
//
// Errors while removing temporary folders or the journal are not reported.
// Runs on the updater's worker thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/journal/journal.h"

namespace hv::setup {

// The journal as the updater reads it: the record, and whether the file was
// read and passed every check (the record is empty otherwise).
struct UpdateJournal : update::Journal {
  bool valid = false;
};

// Reads the journal at `journal`, made absolute first (which throws
// std::filesystem::filesystem_error when it cannot be). A missing or
// malformed file gives a record that is not valid.
UpdateJournal ScanUpdateLeftovers(const std::filesystem::path& journal);

inline constexpr std::chrono::milliseconds kStartPollInterval{250};

// The clock and the pause of the wait; empty members use the steady clock
// and a real sleep (tests pass their own).
struct StartWaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The game's exit code once it has ended, nothing while it runs.
using ExitProbe = std::function<std::optional<int>()>;

// Reads the journal every kStartPollInterval until it says "started", the
// game ends (its code stored through `exitOut` when given) or `seconds`
// pass. `exitCode` may be empty when the game was started without a process
// to watch. See the file comment for the result.
int WaitForStartConfirmation(const std::filesystem::path& journal, const ExitProbe& exitCode, int seconds,
                             int* exitOut, const StartWaitClock& clock = {});

// The pause between attempts to remove a temporary folder (RemoveTemporaries);
// empty: a real sleep.
using RemovalWait = std::function<void(std::chrono::milliseconds)>;

// With a valid journal, removes the temporary folders it names; when the
// backup folder is still there afterwards, the journal is rewritten with the
// state "started" (so a later start finishes the clean-up) and the result is
// false. Otherwise the journal file is removed: true.
bool FinishUpdate(const std::filesystem::path& journal, const RemovalWait& wait = {});

// Undoes the update the journal describes (update::RollBack); on success
// removes its temporary folders and the journal: true. Before the first file
// moves, the journal is set back to "swapping" (its pid kept), so that an
// undo cut off or stopped is finished by the next game start or setup run.
// False with `error` (when given) "the update journal is missing" for a
// journal that is not valid, the failed rewrite of the journal (nothing
// undone), or the undo's message; the journal then stays.
bool RollBackUpdate(const std::filesystem::path& journal, std::string* error, const RemovalWait& wait = {});

}  // namespace hv::setup
