/*
 * Works on real folders and files, so the tests see what the move does on disk; only the clock is
 * faked. File times are written and read relative to one shared base, while the fake clock and the
 * lock holder stand in for waiting and for a rival copy.
 */
#include "move_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "vfs/migrate/old_folder_lock.h"

namespace hv::platform::testing {

namespace fs = std::filesystem;

// Keeps test times small: 42 is stored as 1'600'000'042 and read back as 42.
constexpr std::int64_t kBaseSeconds = 1'600'000'000;

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path rel = it->path().lexically_relative(root);
    // Must come before the regular-file check, which follows links and would list a linked file's
    // bytes as its own.
    if (it->is_symlink()) {
      out[rel.generic_string()] = "->" + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      out[rel.generic_string()] = test::ReadFileText(it->path());
    }
  }
  return out;
}

void WriteFiles(const fs::path& root, const std::vector<FileSpec>& files) {
  for (const FileSpec& f : files) {
    const fs::path p = root / f.rel;
    fs::create_directories(p.parent_path());
    test::WriteFileText(p, f.bytes);
    // Comes after the write, which sets the time to now.
    SetMtime(p, f.mtime);
  }
}

void SetMtime(const fs::path& file, int seconds) {
  const timespec times[2] = {{kBaseSeconds + seconds, 0}, {kBaseSeconds + seconds, 0}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed for " + file.string());
  }
}

std::int64_t MtimeSeconds(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) - kBaseSeconds;
}

void FakeClock::Install(MigrationHooks& hooks) {
  hooks.now = [this] { return now; };
  hooks.sleep = [this](std::chrono::milliseconds d) {
    // Recorded before onSleep runs, so callbacks can count the current sleep.
    sleeps.push_back(d);
    now += d;
    if (onSleep) onSleep();
  };
}

std::chrono::milliseconds FakeClock::Slept() const {
  std::chrono::milliseconds total{0};
  for (auto d : sleeps) total += d;
  return total;
}

LockHolder::LockHolder(const fs::path& oldFolder) : file_(oldFolder / move::kLockFileName) {
  fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Non-blocking, so a lock already taken throws instead of hanging the test.
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot hold the test lock");
}

LockHolder::~LockHolder() { Release(); }

void LockHolder::Release(bool unlinkFirst) {
  if (fd_ < 0) return;
  // Done while the lock is still held, as a finished move does it.
  if (unlinkFirst) ::unlink(file_.c_str());
  ::close(fd_);
  // Makes a second Release, such as the destructor's, do nothing.
  fd_ = -1;
}

}  // namespace hv::platform::testing
