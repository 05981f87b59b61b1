// The user-data move: at start, the profile folder of earlier versions is
// moved or merged into the data folder next to the program, with the
// player's consent, without ever losing a file.
//
// What the move does, in order:
//   1. Makes sure the data folder exists, is a real directory (not a link)
//      and takes a new file; otherwise the outcome is not usable and the
//      reasons say why. Nothing under the old folder is looked at or changed
//      then.
//   2. Without the look-for-old-profile flag or without an old folder: done.
//   3. Takes the old folder's lock (an flock'ed file inside it), waiting up to
//      the hooks' lock wait (5000 ms when unset). When another copy of the
//      game keeps holding it, the folder is left alone this start. The hold
//      hook runs right after the attempt (also when the lock could not be
//      made at all and the move goes on without it).
//   4. Compares every file of the old folder with its counterpart in the data
//      folder and asks the player: question Move for a first move, question
//      UseNewer when an earlier version already copied the folder but the old
//      folder holds files that are newer or missing in the data folder. With
//      nothing new to take, an earlier copy is cleaned up without asking.
//   5. Copies, verifies and only then deletes (see user_data_migration.cpp
//      for why a crash at any point loses nothing).
//
// Threading: call from one thread; the callbacks run on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hv::platform {

// The question the move asks. Callers treat any value other than Move as
// UseNewer.
enum class LegacyQuestion : int {
  Move = 0,      // move the old profile folder into the data folder
  UseNewer = 1,  // an earlier version copied it; take the newer files from it
};

// The result record; every field starts false, zero or empty.
struct MigrationOutcome {
  bool usable = false;           // the data folder exists and is writable
  bool savesMoveFailed = false;  // moving the old files failed (not put off)
  bool moved = false;            // the old profile folder was moved
  bool cleanedUp = false;        // an earlier version had copied it; the old folder was cleaned up
  bool oldFolderGone = false;
  bool playerChoseNo = false;
  bool waitsForAsk = false;      // the old profile waits for a start that can ask
  bool savesNotMoved = false;    // some old files stay in the old folder this start
  bool otherCopyBusy = false;    // another copy of the game held the old folder (also told by a note)
  std::uint64_t filesCopied = 0;      // files copied and verified
  std::uint64_t bakKept = 0;          // older copies kept with a ".bak" ending
  std::uint64_t oldFilesDeleted = 0;  // files deleted from the old folder
  std::vector<std::string> reasons;   // why the data folder is not usable
  std::vector<std::string> oldSaves;  // old files (full paths, UTF-8) that were not moved
  std::vector<std::string> warnings;
  std::vector<std::string> notes;
};

// Asks the player one question about the old folder (given as the second
// argument). true: Yes; false: No; empty: no answer could be had.
using LegacyMoveQuestion = std::function<std::optional<bool>(LegacyQuestion, const std::filesystem::path&)>;

struct MigrationHooks {
  // Called once right after the attempt to take the old folder's lock, unless
  // another copy of the game holds it.
  std::function<void()> hold;
  // How long to wait for the old folder's lock; 5000 ms when unset.
  std::optional<std::int64_t> lockWaitMs;

  // Members the move uses internally; callers other than tests leave them
  // empty.
  // The clock and the wait between two attempts to take the lock.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Returning true makes the copy of that old file fail after its temporary
  // copy was written, as an I/O error would.
  std::function<bool(const std::filesystem::path& source)> failCopy;
  // Called after every file operation that changes either folder, with its
  // number counted from 1. Returning true stops the move dead right there,
  // with no clean-up of any kind: what a crash at that point leaves behind.
  std::function<bool(std::uint64_t operation)> crashAfterFileOp;
};

inline constexpr std::int64_t kDefaultLegacyLockWaitMs = 5000;

// Fills `outcome` (reset first). `dataFolder` is the data folder next to the
// program, `oldFolder` the old profile folder (may be empty: nothing to look
// at). With `lookForOldProfile` false the move returns as soon as the data
// folder is known to be usable. `ask` may be empty, which counts as no answer.
void MigrateLegacyUserData(MigrationOutcome& outcome, const std::filesystem::path& dataFolder,
                           const std::filesystem::path& oldFolder, bool lookForOldProfile,
                           const LegacyMoveQuestion& ask, const MigrationHooks& hooks);

}  // namespace hv::platform
