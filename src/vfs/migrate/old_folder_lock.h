// The lock that keeps two copies of the game from moving one old profile
// folder at the same time: an advisory flock(2) on a small file inside that
// folder. The kernel drops it when the holder dies, so a crashed copy never
// blocks a later start.
//
// The holder deletes the lock file before it lets go (the old folder is to
// disappear, or to look untouched when the player keeps it). A copy that was
// waiting then holds a lock on a file that no longer has a name; it notices
// by comparing the open file with the name and starts over on a fresh file,
// so two copies never believe they both hold the lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "vfs/migrate/user_data_migration.h"

namespace hv::platform::move {

inline constexpr char kLockFileName[] = ".hv-move.lock";

class OldFolderLock {
 public:
  enum class State {
    Held,         // this process holds the folder
    Busy,         // another process held it for the whole wait
    Unavailable,  // no lock could be made (folder missing or read-only, no flock support)
  };

  // Tries to take the lock of `folder`, trying again every 50 ms for up to
  // `wait` (one attempt when `wait` is zero), with the hooks' clock and wait.
  static OldFolderLock Take(const std::filesystem::path& folder, std::chrono::milliseconds wait,
                            const MigrationHooks& hooks);

  OldFolderLock(OldFolderLock&& other) noexcept;
  OldFolderLock& operator=(OldFolderLock&&) = delete;
  OldFolderLock(const OldFolderLock&) = delete;
  // Only closes the descriptor, as a dying process would: the lock file stays.
  ~OldFolderLock();

  State state() const { return state_; }
  // Why the lock is unavailable.
  const std::string& error() const { return error_; }
  // Unavailable because the folder does not exist.
  bool folderMissing() const { return folderMissing_; }

  // When held: deletes the lock file and lets go. Does nothing otherwise.
  void Release();

 private:
  OldFolderLock() = default;

  State state_ = State::Unavailable;
  int fd_ = -1;
  std::filesystem::path file_;
  std::string error_;
  bool folderMissing_ = false;
};

}  // namespace hv::platform::move
