// Undoing an interrupted swap and removing an update's temporary folders.
// Both take a record that ReadJournal returned, so its folders are checked
// and canonical. Both run on the calling thread and assume that no other
// process changes the installation meanwhile (the caller makes sure the
// updater named in the journal is gone).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "update/journal/journal.h"

namespace hv::update {

// The two program bundles: folders that a swap moves as a whole. A step whose
// path is exactly one of these may act on a folder; every other step acts on
// a regular file only.
inline constexpr const char* kBundleNames[] = {"Halvane.app", "Halvane PC Zeda.app"};

// For tests: `stopAfterRename` is called after each change of a name (a
// rename, a link made or removed) with its count from 1; returning true ends
// the rollback right there, as a crash would.
struct RollbackHooks {
  std::function<bool(std::uint64_t rename)> stopAfterRename;
};

// Puts the installation back as it was before the swap, however far the swap
// had come: steps from last to first, each new file moved back into staging
// and each old file back from backup. True when every step was undone. With
// `error`, the first failure stops the undo and is described there ("could
// not move P back: ...", "could not restore P: ..."); without, the remaining
// steps are still undone and the result is false. Running it again after an
// interruption of its own finishes the job.
bool RollBack(const Journal& journal, std::string* error = nullptr);
bool RollBack(const Journal& journal, std::string* error, const RollbackHooks& hooks);

// Deletes the staging, backup and download folders with their contents; a
// folder that is not next to the installation under its own prefix, or is a
// symbolic link, is left alone. A folder that will not go is tried 30 times,
// 100 ms apart, then left. True when none of the folders it may remove is
// left; the journal is their only record, so it is kept while one stays.
// `wait` stands in for the pause (tests pass one that does not sleep).
[[nodiscard]] bool RemoveTemporaries(const Journal& journal);
[[nodiscard]] bool RemoveTemporaries(const Journal& journal,
                                     const std::function<void(std::chrono::milliseconds)>& wait);

}  // namespace hv::update
