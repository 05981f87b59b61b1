/*
 * Wraps POSIX and C file calls so that their failures come back as return values: an empty path, a
 * null stream, no value, an error code or a reason in text. Both whole-file readers share one
 * template that opens through OpenCFile. MakePrivateFolder accepts or refuses a folder by what
 * NotPrivateReason finds there. ExclusiveFileLock owns one descriptor and its lock lasts as long
 * as that stays open, so moves hand the descriptor on and destruction closes it.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace hv {

std::string PathUtf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

std::FILE* OpenCFile(const std::filesystem::path& path, const char* mode) {
  if (mode == nullptr) return nullptr;
  // "e" makes the descriptor close-on-exec.
  std::string withCloexec(mode);
  // A mode that already carries the letter is left as it is; "rb" becomes "rbe".
  if (withCloexec.find('e') == std::string::npos) withCloexec += 'e';
  return std::fopen(path.c_str(), withCloexec.c_str());
}

int SeekCFile(std::FILE* file, std::int64_t offset, SeekOrigin origin) {
  if (file == nullptr) return -1;
  const int whence = origin == SeekOrigin::Start ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  return ::fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

namespace {

// Reads the whole file into `Bytes` (a string or a byte vector) in chunks
// from a C stream, whose failed read sets its error flag rather than throwing.
template <typename Bytes>
std::optional<Bytes> ReadWhole(const std::filesystem::path& path, FileReadError* error) {
  if (error != nullptr) *error = FileReadError::None;
  std::FILE* file = OpenCFile(path, "rb");
  if (file == nullptr) {
    if (error != nullptr) *error = FileReadError::Open;
    return std::nullopt;
  }
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  Bytes bytes;
  std::size_t used = 0;
  for (;;) {
    // Each pass makes room for a full chunk past the bytes in hand. A file of 100,000 bytes gives
    // 65,536, then a short 34,464 that ends the loop; one of exactly 65,536 needs a second pass
    // that reads 0. The resize after the loop cuts off the unused room.
    bytes.resize(used + kChunk);
    const std::size_t n = std::fread(bytes.data() + used, 1, kChunk, file);
    used += n;
    if (n < kChunk) break;  // the end of the file, or a failed read
  }
  bytes.resize(used);
  // The flag is asked before fclose, after which the stream may no longer be touched.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    if (error != nullptr) *error = FileReadError::Read;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::string> ReadWholeFileText(const std::filesystem::path& path, FileReadError* error) {
  return ReadWhole<std::string>(path, error);
}

std::optional<std::vector<std::uint8_t>> ReadWholeFileBytes(const std::filesystem::path& path, FileReadError* error) {
  return ReadWhole<std::vector<std::uint8_t>>(path, error);
}

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

bool IsLinkOrJunction(const std::filesystem::path& path) {
  std::string text = path.native();
  // A trailing separator would make the lookup follow the link; drop it, but
  // never from the root itself.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty() || text == "/") return false;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(text, ec);
  return !ec && std::filesystem::is_symlink(status);
}

std::filesystem::path UserTemporaryFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime);
  }
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path() : folder;
}

namespace {

// Why the folder at `path` is not this user's alone; empty when it is.
std::string NotPrivateReason(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and judge its target, and the link
  // test below could never succeed.
  if (::lstat(path.c_str(), &st) != 0) {
    return "it cannot be made: " + std::error_code(errno, std::generic_category()).message();
  }
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::geteuid()) return "it belongs to user " + std::to_string(st.st_uid);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    // The mask keeps the permission and special bits and drops the file type, so a folder open to
    // its group reads "0775"; four digits and the terminator fit the buffer.
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("others may write to it, mode ") + mode;
  }
  return {};
}

}  // namespace

PrivateFolder MakePrivateFolder(const std::filesystem::path& base, const std::string& name) {
  PrivateFolder folder;
  const std::filesystem::path named = base / name;
  std::error_code ec;
  if (!base.empty()) std::filesystem::create_directories(base, ec);
  ::mkdir(named.c_str(), 0700);
  // A folder just made and one that stood there before go through the same check, so the result of
  // mkdir is not looked at.
  folder.refused = NotPrivateReason(named);
  if (folder.refused.empty()) {
    folder.path = named;
    return folder;
  }
  // mkdtemp writes the chosen characters over the six X's in place, so the string must be writable
  // and holds the real name afterwards.
  std::string pattern = (base / (name + "-XXXXXX")).native();
  if (::mkdtemp(pattern.data()) != nullptr) {
    folder.path = pattern;
    return folder;
  }
  folder.refused += "; no other folder can be made: " + std::error_code(errno, std::generic_category()).message();
  // Where nothing stands at the name nobody controls it: it is given as before.
  struct stat st {};
  if (::lstat(named.c_str(), &st) != 0) folder.path = named;
  return folder;
}

bool MayExecute(const std::filesystem::path& path, std::error_code& error) {
  error.clear();
  if (::access(path.c_str(), X_OK) == 0) return true;
  error = std::error_code(errno, std::generic_category());
  return false;
}

std::filesystem::path LongPath(const std::filesystem::path& path) { return path; }

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

bool RunsElevated() { return ::geteuid() == 0; }

ExclusiveFileLock ExclusiveFileLock::TryTake(const std::filesystem::path& path) {
  ExclusiveFileLock lock;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    lock.error_ = "cannot open it: " + std::error_code(errno, std::generic_category()).message();
    return lock;
  }
  int taken = -1;
  do {
    // LOCK_NB turns a lock held elsewhere into an immediate EWOULDBLOCK; only an interrupted call
    // is tried again.
    taken = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken == 0) {
    lock.fd_ = fd;
    lock.state_ = State::Held;
    return lock;
  }
  // Kept before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) {
    lock.state_ = State::HeldByOther;
  } else {
    lock.error_ = "cannot lock it: " + std::error_code(err, std::generic_category()).message();
  }
  return lock;
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : state_(other.state_), fd_(other.fd_), error_(std::move(other.error_)) {
  // The source must forget the descriptor: its destructor would otherwise close it and free the
  // lock the new object now holds.
  other.fd_ = -1;
  other.state_ = State::Unavailable;
}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  if (this != &other) {
    // A lock this object already held is freed before the other is taken over. Without the
    // self-assignment test above, the descriptor to be kept would be closed here.
    if (fd_ >= 0) ::close(fd_);
    state_ = other.state_;
    fd_ = other.fd_;
    error_ = std::move(other.error_);
    other.fd_ = -1;
    other.state_ = State::Unavailable;
  }
  return *this;
}

bool ExclusiveFileLock::IsFileAt(const std::filesystem::path& path) const {
  if (fd_ < 0) return false;
  struct stat held{};
  struct stat named{};
  if (::fstat(fd_, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // An inode number is unique only within its device, so both must match. The open descriptor
  // keeps the old inode from being reused, so a file made anew under the same name gives false.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace hv
