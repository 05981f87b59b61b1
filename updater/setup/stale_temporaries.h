// Temporary folders of killed runs beside installations. A run that is
// killed (power cut, OOM kill, logout) leaves its staging folder in the
// installation's parent folder, with a copy of the game that may be
// gigabytes big; the next run there removes it.
//
// Ownership: each run holds an exclusive advisory lock (flock) on its
// staging, second-fetch and package download folders for as long as it uses
// them. The kernel
// drops the lock when the process ends, however it ends, so a folder whose
// lock can be taken belongs to no live run, and an id given again to
// another process never counts as the owner.
//
// Removed, from one parent folder: real folders (not links) whose names
// begin ".hv-install-", ".hv-update-" (a staging folder), ".hv-update-fix-"
// or ".hv-update-dl-" (a package download made before the run's journal)
// whose lock is free, that do not end in the caller's own token, and that no
// update journal of an installation in that parent names (an interrupted
// update's undo needs its folders; the journal's clean-up takes them). Never
// removed: backups (".hv-update-old-"), which may hold the only copy of an
// old file.
//
// Threads: the caller's. Never throws; what cannot be removed stays.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hv::setup {

// An exclusive lock on a folder, held until the object goes.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Takes the lock on `folder` (released first when one was held); false
  // when the folder cannot be opened or another process holds its lock.
  bool Lock(const std::filesystem::path& folder);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Removes the stale temporary folders in `parent` (rules above) and returns
// the paths removed.
std::vector<std::filesystem::path> RemoveStaleTemporaries(const std::filesystem::path& parent,
                                                          const std::string& ownToken);

}  // namespace hv::setup
