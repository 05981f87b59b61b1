// The lock that keeps two updates of one installation apart: an exclusive
// file lock (ExclusiveFileLock) on data/update.lock. The updater's worker
// holds it from its start to its end, the start confirmation of the new
// version included, and every install transaction takes it before it reads
// the journal, so a second updater or setup of the same installation stops
// before it stages or swaps anything. The kernel frees it however the
// holding process ends. The last hold removes the file before it unlocks
// it, so a finished run leaves nothing in the data folder; a process killed
// while it held the lock leaves an empty, unlocked file that the next run
// takes over.
//
// Within one process the lock is shared: a second Take of the installation
// while a hold lasts joins that hold (the worker's own transaction), and the
// file is unlocked when the last hold ends. A forked child does not share
// its parent's hold: it takes the lock anew and finds it held.
//
// Threads: any; the process's holds are kept under a mutex.
#pragma once

#include <filesystem>
#include <string>

namespace hv::setup {

// The failure of a run that another run of the installation keeps out: by
// this lock, or by a journal whose updater still runs (CheckUpdateJournal).
inline constexpr char kUpdateRunning[] = "Another update of this install is running.";

// The lock file of an installation: data/update.lock.
std::filesystem::path UpdateLockPath(const std::filesystem::path& installation);

class InstallUpdateLock {
 public:
  // Takes the lock of `installation` for this process, or joins the hold
  // this process has. Throws std::runtime_error(kUpdateRunning) when another
  // process holds it. Without a data folder, or where the file cannot be
  // opened or locked, holds nothing (Held() false) and the run goes on: its
  // own write checks decide then.
  static InstallUpdateLock Take(const std::filesystem::path& installation);

  InstallUpdateLock() = default;
  InstallUpdateLock(InstallUpdateLock&& other) noexcept;
  InstallUpdateLock& operator=(InstallUpdateLock&& other) noexcept;
  InstallUpdateLock(const InstallUpdateLock&) = delete;
  InstallUpdateLock& operator=(const InstallUpdateLock&) = delete;
  ~InstallUpdateLock();

  bool Held() const { return !key_.empty(); }
  // Ends this hold now (the lock is freed when it was the last one).
  void Release();

 private:
  std::string key_;  // the lock file's path; empty: nothing held
};

}  // namespace hv::setup
