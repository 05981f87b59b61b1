#include "vfs/migrate/old_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace hv::platform::move {
namespace {

constexpr std::chrono::milliseconds kRetryEvery{50};
// A holder that deletes the file right after we opened it sends us round
// again; this many rounds in a row without waiting means something keeps
// deleting it, and we stop trying.
constexpr int kMaxFreshFiles = 100;

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

OldFolderLock::OldFolderLock(OldFolderLock&& other) noexcept
    : state_(other.state_),
      fd_(other.fd_),
      file_(std::move(other.file_)),
      error_(std::move(other.error_)),
      folderMissing_(other.folderMissing_) {
  other.fd_ = -1;
  other.state_ = State::Unavailable;
}

OldFolderLock::~OldFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

OldFolderLock OldFolderLock::Take(const std::filesystem::path& folder, std::chrono::milliseconds wait,
                                  const MigrationHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  const auto now = [&hooks] { return hooks.now ? hooks.now() : Clock::now(); };
  const auto sleep = [&hooks](std::chrono::milliseconds ms) {
    if (hooks.sleep) {
      hooks.sleep(ms);
    } else {
      std::this_thread::sleep_for(ms);
    }
  };

  OldFolderLock lock;
  lock.file_ = folder / kLockFileName;
  const Clock::time_point deadline = now() + std::max(wait, std::chrono::milliseconds(0));
  int freshFiles = 0;
  int fd = -1;
  for (;;) {
    if (fd < 0) {
      fd = ::open(lock.file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd < 0) {
        lock.folderMissing_ = errno == ENOENT || errno == ENOTDIR;
        lock.error_ = "cannot open the lock file: " + ErrnoText(errno);
        return lock;
      }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat open {}, named {};
      if (::fstat(fd, &open) == 0 && ::lstat(lock.file_.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
          open.st_ino == named.st_ino) {
        lock.fd_ = fd;
        lock.state_ = State::Held;
        return lock;
      }
      // The previous holder deleted the file: lock a fresh one.
      ::close(fd);
      fd = -1;
      if (++freshFiles > kMaxFreshFiles) {
        lock.error_ = "the lock file keeps being replaced";
        return lock;
      }
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      lock.error_ = "cannot lock the lock file: " + ErrnoText(err);
      return lock;
    }
    const Clock::time_point t = now();
    if (t >= deadline) {
      ::close(fd);
      lock.state_ = State::Busy;
      return lock;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - t);
    sleep(std::min(left, kRetryEvery));
    freshFiles = 0;
  }
}

void OldFolderLock::Release() {
  if (state_ != State::Held) return;
  // Delete the name while still holding the lock, so no one can take the
  // lock of this file and then find its name gone without retrying.
  ::unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
  state_ = State::Unavailable;
}

}  // namespace hv::platform::move
