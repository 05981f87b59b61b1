#include "platform/durable_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/child_process.h"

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

namespace {

// Every durable write of the process takes the next number.
std::atomic<std::uint64_t> gTemporaryCount{0};

// A name taken by a file of our own number (a leftover of an ended process
// that had this process's id) is passed over: at most this many in a row.
constexpr int kTemporaryTries = 100;

// "<temp>-<pid>-<n>": the caller's name for the temporary, which starts with
// the target's, then the process and the write.
std::filesystem::path TemporaryPath(const std::filesystem::path& temp, long pid, std::uint64_t n) {
  std::filesystem::path path = temp;
  path += "-" + std::to_string(pid) + "-" + std::to_string(n);
  return path;
}

// The process id of a temporary whose name after "<temp>-" is `rest`, when
// `rest` is "<pid>-<n>" with both numbers in decimal; 0 for any other name.
std::uint32_t TemporaryProcess(std::string_view rest) {
  std::uint32_t pid = 0;
  std::uint64_t n = 0;
  const char* last = rest.data() + rest.size();
  const auto [dash, pidError] = std::from_chars(rest.data(), last, pid);
  if (pidError != std::errc() || dash == rest.data() || dash == last || *dash != '-') return 0;
  const auto [end, countError] = std::from_chars(dash + 1, last, n);
  if (countError != std::errc() || end == dash + 1 || end != last) return 0;
  return pid;
}

bool FileOrLink(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_type type = std::filesystem::symlink_status(path, ec).type();
  return !ec && (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::symlink);
}

// Removes the temporaries of `temp` that writes cut short left behind: the
// one at `temp` itself (the fixed name earlier versions wrote to) and those
// "<temp>-<pid>-<n>" whose process has ended. Temporaries of running processes, this one's among them, may be
// in use and stay; so do folders and every other name. Failures are
// ignored: a leftover costs space, nothing else.
void RemoveLeftoverTemporaries(const std::filesystem::path& temp, FileCalls& calls) {
  if (FileOrLink(temp)) calls.Unlink(temp);
  const std::filesystem::path folder = temp.has_parent_path() ? temp.parent_path() : std::filesystem::path(".");
  const std::string prefix = temp.filename().string() + "-";
  const auto own = static_cast<std::uint32_t>(::getpid());
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::uint32_t pid = TemporaryProcess(std::string_view(name).substr(prefix.size()));
    if (pid == 0 || pid == own || IsProcessRunning(pid)) continue;
    if (FileOrLink(it->path())) calls.Unlink(it->path());
  }
}

}  // namespace

bool IsReadOnlyFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

DurableWriteResult WriteFileDurably(const std::filesystem::path& target, const std::filesystem::path& temp,
                                    std::span<const std::uint8_t> bytes, const DurableWriteOptions& options,
                                    FileCalls& calls) {
  // A file marked read-only keeps its bytes; no temporary is made for it.
  if (IsReadOnlyFile(target)) return {false, EACCES, "rename"};
  // The temporary is this write's own: named after the process and the
  // write, so another copy of the game saving the same file at the same
  // time never removes it or renames it into place, nor this write theirs.
  // It is created exclusively and without following a link: a name already
  // taken (a leftover of an ended process that had this id, a link planted
  // there) is passed over, never written through or removed.
  std::filesystem::path own;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < kTemporaryTries; ++tries) {
    own = TemporaryPath(temp, static_cast<long>(::getpid()), gTemporaryCount.fetch_add(1));
    fd = calls.Open(own, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return {false, errno, "open"};

  const auto fail = [&](std::string_view step, int error, int descriptor) {
    if (descriptor >= 0) calls.Close(descriptor);
    calls.Unlink(own);
    return DurableWriteResult{false, error, step};
  };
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
  if (calls.Rename(own, target) != 0) return fail("rename", errno, -1);
  calls.SyncFolder(target.parent_path());
  RemoveLeftoverTemporaries(temp, calls);
  return {true, 0, {}};
}

}  // namespace hv
