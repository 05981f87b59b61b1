// Scratch folders for the user-data move tests: an old profile folder and a
// data folder, files with chosen bytes and modification times, snapshots of
// whole trees, and a clock that only moves when the move waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "vfs/migrate/user_data_migration.h"

namespace hv::platform::testing {

// A file to create: path relative to its folder, bytes, and modification time
// in seconds after a fixed base.
struct FileSpec {
  std::string rel;
  std::string bytes;
  int mtime = 0;
};

// Relative path -> bytes of every regular file under `root` (symbolic links
// are listed with the bytes "->" followed by their target).
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

void WriteFiles(const std::filesystem::path& root, const std::vector<FileSpec>& files);
void SetMtime(const std::filesystem::path& file, int seconds);
std::int64_t MtimeSeconds(const std::filesystem::path& file);

// A clock for MigrationHooks that stands still until the move sleeps.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void()> onSleep;  // runs after each sleep

  void Install(MigrationHooks& hooks);
  std::chrono::milliseconds Slept() const;
};

// Holds the old folder's lock from this process through a separate open file,
// as another copy of the game would.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& oldFolder);
  ~LockHolder();
  // Deletes the lock file's name first when `unlinkFirst`, then lets go.
  void Release(bool unlinkFirst = false);

 private:
  std::filesystem::path file_;
  int fd_ = -1;
};

// An old profile folder (appdata/hv-port/hv) and a data folder (install/data)
// under one scratch folder.
struct MoveFolders {
  test::ScratchDir scratch;
  std::filesystem::path old = scratch / "appdata/hv-port/hv";
  std::filesystem::path data = scratch / "install/data";
};

}  // namespace hv::platform::testing
