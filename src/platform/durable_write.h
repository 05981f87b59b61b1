// Durable replacement of a small file: the bytes go into a temporary file
// beside the target, the count written is checked, the temporary is flushed
// to disk, renamed over the target, and the folder is flushed so the rename
// itself survives a power loss.
//
// The temporary is the caller's name for it (the target's name and a suffix,
// "hv.ini.tmp") followed by "-<pid>-<n>": this process and a number no other
// write of it takes. Another copy of the game saving the same file at the
// same moment thus has a temporary of its own, and neither removes the
// other's or renames it into place. It is always a new file, created with
// O_EXCL | O_NOFOLLOW: a name already taken (a leftover, a link planted
// there) is passed over for the next number, so a write never lands outside
// the target's folder and the target always ends up a regular file.
//
// Once a write is done, the temporaries of the same name that writes cut
// short left behind are removed: the one at the caller's name itself (the
// fixed name earlier versions wrote to) and those of processes that have
// ended. Those of running processes stay, as they may be writing now.
//
// A target marked read-only (see `IsReadOnlyFile`) is not replaced: the
// write fails at the step "rename" with EACCES before any temporary is
// made. The rename itself would go through, as it asks only for the
// folder's write permission, and throw away what the mark protects.
//
// Invariant: at every moment, including a crash between any two calls, the
// target holds either its old bytes or the complete new ones, never a mix.
// A rename inside one folder is atomic; the data is on disk before it.
//
// The system calls go through `FileCalls`, which tests replace to stop the
// sequence after any byte or step. Threads: any; the default calls keep no state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace hv {

// The calls a durable write makes; each returns what its POSIX call returns
// and leaves errno set on failure.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int Open(const std::filesystem::path& path, int flags, mode_t mode);
  virtual ssize_t Write(int fd, const std::uint8_t* bytes, std::size_t size);
  virtual int Fsync(int fd);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Ftruncate(int fd, off_t length);
  virtual int Close(int fd);
  virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int Unlink(const std::filesystem::path& path);
  // Flushes the folder's entries; a folder that cannot be opened is not an error.
  virtual int SyncFolder(const std::filesystem::path& folder);
};

// The real system calls; usable until the process ends, exit handlers
// included.
FileCalls& SystemFileCalls();

struct DurableWriteResult {
  bool ok = false;
  int error = 0;              // errno of the failing call
  std::string_view step;      // "open", "write", "flush", "close" or "rename"; empty on success
};

// True when `path` (a link followed) is an existing regular file marked
// read-only: none of its write permission bits is set. Writing or replacing
// such a file fails, as it does where the mark is a file attribute. The bits
// are read rather than asked of access(), which lets root write anything, so
// that the rule is the same for every user.
bool IsReadOnlyFile(const std::filesystem::path& path);

struct DurableWriteOptions {
  mode_t mode = 0644;
  bool exactMode = false;  // the temporary gets `mode` exactly, whatever the umask
};

// Writes `bytes` to a temporary named after `temp` and renames it over
// `target` (see the file comment). On failure the temporary is removed and
// the target is untouched.
DurableWriteResult WriteFileDurably(const std::filesystem::path& target, const std::filesystem::path& temp,
                                    std::span<const std::uint8_t> bytes, const DurableWriteOptions& options = {},
                                    FileCalls& calls = SystemFileCalls());

}  // namespace hv
