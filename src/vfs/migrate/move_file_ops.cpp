/*
 * Carries out the single file steps of a move with POSIX calls: look, compare, flush, copy,
 * rename, delete and create. Failures come back as a return value with a text in `error`. The
 * FileOps methods also report each completed change to Done, which can throw MoveInterrupted to
 * stop the work at that exact point. New content is flushed before a rename puts it in place, and
 * the folder is flushed afterwards where the new name must last.
 */
#include "vfs/migrate/move_file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace hv::platform::move {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// An owned file descriptor. Closing on unwind mirrors what the kernel does for
// a process that dies, so a simulated crash leaves the same files behind.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now and reports the close's own error (a late write error).
  int Close() {
    const int r = ::close(fd_);
    // Cleared whatever close returned, so the destructor cannot close the number again after it
    // may have been given to another file.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// Reads up to `size` bytes, fewer only at the end of the file. -1 on error.
ssize_t ReadFull(int fd, unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // A read may return less than asked before the end of the file, so the loop goes on until the
    // buffer is full. SameContent needs this to compare blocks from equal offsets.
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFull(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // A write may take only part of the data. If 4096 of 65536 bytes are taken, the next call
    // starts at byte 4096 with 61440 left.
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  // Appends to the last name without a separator: "a/save.dat" with ".bak" becomes
  // "a/save.dat.bak", not a file inside a folder.
  out += std::string(suffix);
  return out;
}

Entry Look(const std::filesystem::path& path) {
  Entry e;
  struct stat st {};
  // lstat does not follow a link in the last part of the path, so a symbolic link is reported as
  // Other, whatever it points to.
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist there. Other
    // failures, such as denied access, stay errors so that a file which cannot be seen is not
    // taken for an absent one.
    if (errno == ENOENT || errno == ENOTDIR) {
      e.kind = Entry::Kind::Missing;
    } else {
      e.kind = Entry::Kind::Error;
      e.error = ErrnoText(errno);
    }
    return e;
  }
  if (S_ISREG(st.st_mode)) {
    e.kind = Entry::Kind::File;
  } else if (S_ISDIR(st.st_mode)) {
    e.kind = Entry::Kind::Directory;
  } else {
    e.kind = Entry::Kind::Other;
  }
  e.size = static_cast<std::uint64_t>(st.st_size);
  e.mtime = st.st_mtim;
  return e;
}

// Strictly newer: equal times give false. Nanoseconds count only within the same second.
bool NewerThan(const timespec& a, const timespec& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec > b.tv_sec;
  return a.tv_nsec > b.tv_nsec;
}

// Returns 1 for equal content, 0 for different content and -1 with `error` set when either file
// cannot be examined. Callers must test for -1 separately, since it is also nonzero.
int SameContent(const std::filesystem::path& a, const std::filesystem::path& b, std::string& error) {
  Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fa.ok()) {
    error = "cannot open '" + PathUtf8(a) + "': " + ErrnoText(errno);
    return -1;
  }
  Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fb.ok()) {
    error = "cannot open '" + PathUtf8(b) + "': " + ErrnoText(errno);
    return -1;
  }
  struct stat sa {}, sb {};
  if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) {
    error = "cannot read the size of '" + PathUtf8(a) + "' or '" + PathUtf8(b) + "': " + ErrnoText(errno);
    return -1;
  }
  if (sa.st_size != sb.st_size) return 0;
  std::vector<unsigned char> ba(kChunk), bb(kChunk);
  for (;;) {
    const ssize_t na = ReadFull(fa.get(), ba.data(), ba.size());
    if (na < 0) {
      error = "cannot read '" + PathUtf8(a) + "': " + ErrnoText(errno);
      return -1;
    }
    const ssize_t nb = ReadFull(fb.get(), bb.data(), bb.size());
    if (nb < 0) {
      error = "cannot read '" + PathUtf8(b) + "': " + ErrnoText(errno);
      return -1;
    }
    if (na != nb) return 0;  // one of them changed size while being read
    // Both files ended together with no difference found. Two files of 100000 bytes take rounds of
    // 65536, 34464 and 0; two empty files match in the first round.
    if (na == 0) return 1;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return 0;
  }
}

bool SyncFile(const std::filesystem::path& file, std::string& error) {
  // A read-only descriptor is enough for fsync, so flushing needs no write access to the file.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.ok() || ::fsync(fd.get()) != 0) {
    error = "cannot flush '" + PathUtf8(file) + "': " + ErrnoText(errno);
    return false;
  }
  return true;
}

bool SyncFolder(const std::filesystem::path& folder, std::string& error) {
  // A file's own fsync does not cover its name in the folder; created and renamed entries need the
  // folder flushed as well.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok() || ::fsync(fd.get()) != 0) {
    error = "cannot flush the folder '" + PathUtf8(folder) + "': " + ErrnoText(errno);
    return false;
  }
  return true;
}

// Called after a change has taken effect, with the count already including it. The throw bypasses
// the callers' error branches, so their clean-up does not run and the disk stays as the step left
// it.
void FileOps::Done() {
  ++count_;
  if (hooks_.crashAfterFileOp && hooks_.crashAfterFileOp(count_)) throw MoveInterrupted{};
}

// Counts two steps: the target created, and the target complete and flushed. True is returned only
// after both files have been read back and compared. On failure the target is not deleted here.
bool FileOps::CopyVerified(const std::filesystem::path& source, const std::filesystem::path& target,
                           std::string& error) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in.ok()) {
    error = "cannot open: " + ErrnoText(errno);
    return false;
  }
  // The status comes from the open descriptor, so type, mode and times belong to the very file
  // being read.
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) {
    error = "cannot read its size: " + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  // The copy stays readable by its owner alone until the source's mode is applied below. Content
  // from an earlier attempt is cut off.
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.ok()) {
    error = "cannot create '" + PathUtf8(target) + "': " + ErrnoText(errno);
    return false;
  }
  Done();
  std::vector<unsigned char> buffer(kChunk);
  for (;;) {
    const ssize_t n = ReadFull(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      error = "cannot read: " + ErrnoText(errno);
      return false;
    }
    if (n == 0) break;
    if (!WriteFull(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
      error = "cannot write '" + PathUtf8(target) + "': " + ErrnoText(errno);
      return false;
    }
  }
  if (hooks_.failCopy && hooks_.failCopy(source)) {
    error = "write error (injected by a test)";
    return false;
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // Times are set after the last write, which would otherwise change the modification time again.
  // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. A read-only
  // mode does no harm to the descriptor already open.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0) {
    error = "cannot set the mode and time of '" + PathUtf8(target) + "': " + ErrnoText(errno);
    return false;
  }
  // Flushed and closed before the comparison, so a late write error is reported as such.
  if (::fsync(out.get()) != 0 || out.Close() != 0) {
    error = "cannot flush '" + PathUtf8(target) + "': " + ErrnoText(errno);
    return false;
  }
  Done();
  std::string why;
  const int same = SameContent(source, target, why);
  if (same < 0) {
    error = "cannot verify the copy: " + why;
    return false;
  }
  if (same == 0) {
    error = "the copy '" + PathUtf8(target) + "' does not match the original";
    return false;
  }
  return true;
}

bool FileOps::Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
  // An existing file at `to` is replaced in one step. Both paths must be on the same file system,
  // and the change is not flushed to disk here.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    error = "cannot rename '" + PathUtf8(from) + "' to '" + PathUtf8(to) + "': " + ErrnoText(errno);
    return false;
  }
  Done();
  return true;
}

bool FileOps::Remove(const std::filesystem::path& file, std::string& error) {
  if (::unlink(file.c_str()) != 0) {
    error = "cannot delete '" + PathUtf8(file) + "': " + ErrnoText(errno);
    return false;
  }
  Done();
  return true;
}

bool FileOps::RemoveFolder(const std::filesystem::path& folder, std::string& error) {
  // rmdir removes only an empty folder, so one that still holds anything stays and gives an error.
  if (::rmdir(folder.c_str()) != 0) {
    error = "cannot remove the folder '" + PathUtf8(folder) + "': " + ErrnoText(errno);
    return false;
  }
  Done();
  return true;
}

bool FileOps::MakeFolders(const std::filesystem::path& folder, std::string& error) {
  std::filesystem::path at;
  // Walks down from the top: "/home/u" is handled as "/", "/home", then "/home/u". Folders created
  // before a failure remain.
  for (const auto& part : folder) {
    const std::filesystem::path parent = at;
    at /= part;
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {  // follows links: a linked folder is used as it is
      if (S_ISDIR(st.st_mode)) continue;
      error = "'" + PathUtf8(at) + "' is in the way of a folder";
      return false;
    }
    if (errno != ENOENT) {
      error = "cannot look at '" + PathUtf8(at) + "': " + ErrnoText(errno);
      return false;
    }
    // EEXIST is accepted because something else may have created the folder since the stat above.
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "cannot create the folder '" + PathUtf8(at) + "': " + ErrnoText(errno);
      return false;
    }
    Done();
    // The new entry is recorded in its parent, so that is the folder to flush. The first part of a
    // relative path has no parent path, and "." stands for it.
    if (!SyncFolder(parent.empty() ? std::filesystem::path(".") : parent, error)) return false;
  }
  return true;
}

bool FileOps::WriteSmallFile(const std::filesystem::path& file, std::string_view bytes, std::string& error) {
  // The temporary file lies beside the target, so the rename stays on one file system and a reader
  // sees either the old content or the new, not a part.
  const std::filesystem::path temp = WithSuffix(file, ".hv-move-tmp");
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.ok()) {
    error = "cannot create '" + PathUtf8(temp) + "': " + ErrnoText(errno);
    return false;
  }
  Done();
  // The order matters: the bytes must be on disk before the rename gives them the final name. If
  // an earlier call fails, Close is skipped and the destructor closes the file.
  if (!WriteFull(out.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ||
      ::fsync(out.get()) != 0 || out.Close() != 0) {
    error = "cannot write '" + PathUtf8(temp) + "': " + ErrnoText(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (!Rename(temp, file, error)) {
    ::unlink(temp.c_str());
    return false;
  }
  // A failure here comes after the rename: the new content is already in place, but its name may
  // not yet be on disk.
  return SyncFolder(file.parent_path(), error);
}

}  // namespace hv::platform::move
