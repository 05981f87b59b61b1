#include "platform/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hv {

int FileCalls::Open(const std::filesystem::path& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags, mode);
}
ssize_t FileCalls::Write(int fd, const std::uint8_t* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int FileCalls::Fsync(int fd) { return ::fsync(fd); }
int FileCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileCalls::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int FileCalls::Close(int fd) { return ::close(fd); }
int FileCalls::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str());
}
int FileCalls::Unlink(const std::filesystem::path& path) { return ::unlink(path.c_str()); }
int FileCalls::SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int result = ::fsync(fd);
  ::close(fd);
  return result;
}

FileCalls& SystemFileCalls() {
  // Never destroyed: exit handlers write files through it after the
  // process's statics are gone.
  static FileCalls* const calls = new FileCalls;
  return *calls;
}

DurableWriteResult WriteFileDurably(const std::filesystem::path& target, const std::filesystem::path& temp,
                                    std::span<const std::uint8_t> bytes, const DurableWriteOptions& options,
                                    FileCalls& calls) {
  const auto fail = [&](std::string_view step, int error, int fd) {
    if (fd >= 0) calls.Close(fd);
    calls.Unlink(temp);
    return DurableWriteResult{false, error, step};
  };

  // The temporary is made afresh and exclusively: a stale one (a crash's
  // leftover, or a link planted at its name) is removed first, and the open
  // neither follows a link nor reuses a file that appears in between, so the
  // bytes can only land in a new file of our own beside the target.
  // (Whatever stands there and cannot be removed makes the open fail.)
  calls.Unlink(temp);
  const int fd = calls.Open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
  if (fd < 0) return fail("open", errno, -1);
  if (options.exactMode && calls.Fchmod(fd, options.mode) != 0) return fail("open", errno, fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = calls.Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno, fd);
    }
    if (n == 0) return fail("write", EIO, fd);
    done += static_cast<std::size_t>(n);
  }
  if (calls.Fsync(fd) != 0) return fail("flush", errno, fd);
  if (calls.Close(fd) != 0) return fail("close", errno, -1);
  if (calls.Rename(temp, target) != 0) return fail("rename", errno, -1);
  calls.SyncFolder(target.parent_path());
  return {true, 0, {}};
}

}  // namespace hv
