// File, path and process-identity helpers of the OS layer. None logs or
// throws; every failure is a return value. Files are opened close-on-exec so
// child programs inherit nothing but their standard streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// A path's bytes as UTF-8 text, for messages and stored records.
std::string PathUtf8(const std::filesystem::path& path);

// Opens a C stream by path with an fopen mode such as "rb" or "w"; null on
// failure.
std::FILE* OpenCFile(const std::filesystem::path& path, const char* mode);

enum class SeekOrigin { Start, Current, End };
// 64-bit seek; 0 on success.
int SeekCFile(std::FILE* file, std::int64_t offset, SeekOrigin origin);

// Why a whole-file read below gave no value.
enum class FileReadError {
  None,
  Open,  // the path does not open for reading: missing, or no permission
  Read,  // it opened but a read failed: a folder (EISDIR), or EIO from a failing disk or share
};

// The whole file at `path`, or no value when it cannot be opened or a read
// fails; `error`, when given, says which. A file of zero bytes gives an
// engaged empty value. Unlike reading an std::ifstream through
// istreambuf_iterator, which throws from the file buffer when a read fails,
// these never throw for the file's sake. Any thread.
std::optional<std::string> ReadWholeFileText(const std::filesystem::path& path, FileReadError* error = nullptr);
std::optional<std::vector<std::uint8_t>> ReadWholeFileBytes(const std::filesystem::path& path,
                                                            FileReadError* error = nullptr);

// The full path of the running executable; empty when it cannot be read.
std::filesystem::path ExecutablePath();

// Whether the path itself (trailing separators aside, never the root) is a
// symbolic link. Used to refuse a game or data folder that is not a real
// directory.
bool IsLinkOrJunction(const std::filesystem::path& path);

// The user's own temporary folder: $XDG_RUNTIME_DIR when it is an absolute
// path (a folder of this user alone), else the system's temporary folder as
// the standard library reports it; empty when neither can be told.
std::filesystem::path UserTemporaryFolder();

// A folder `name` in `base` that this user alone can write. `base` is made
// with its parents when missing and the name with mode 0700. What stands at
// the name is taken only when it is a real folder (no link) of this user
// that neither its group nor others may write; otherwise a fresh folder
// "<name>-XXXXXX" is made there (mkdtemp, mode 0700) and taken, and
// `refused` says why the name was not. When no folder can be made, `path`
// is the name if nothing stands there, else empty: a folder someone else
// controls is never given.
struct PrivateFolder {
  std::filesystem::path path;
  std::string refused;  // empty when the name itself was taken
};
PrivateFolder MakePrivateFolder(const std::filesystem::path& base, const std::string& name);

// Whether this process may run the file at `path` (access X_OK); false with
// the reason in `error` otherwise. A folder also passes: callers check for a
// regular file first.
bool MayExecute(const std::filesystem::path& path, std::error_code& error);

// The form of a path to hand to system calls that must work for long paths.
// Linux has no length limit below PATH_MAX to work around: the path itself.
std::filesystem::path LongPath(const std::filesystem::path& path);

std::uint32_t CurrentProcessId();

// Whether the process runs with administrator rights: its effective user id
// is 0. Test switches and other settings meant for an ordinary user's run
// are never taken by such a process.
bool RunsElevated();

// An exclusive advisory lock on one file, taken without waiting: flock(2)
// on a descriptor that is opened (created when missing) for writing and
// never truncated. The lock is the open file's, so the kernel frees it when
// the descriptor closes, which the destructor does, or when the process
// ends, however it ends. A process that means to hold the lock for its life
// keeps the object alive until then. The descriptor is close-on-exec: a
// started program never inherits the lock. (On Windows the same is a share
// mode that refuses other writers, or LockFileEx on the whole file.)
class ExclusiveFileLock {
 public:
  enum class State {
    Held,         // this object holds the lock
    HeldByOther,  // another open file holds it, most often another process
    Unavailable,  // no lock: the file cannot be opened, or the file system has no locks
  };

  // Opens `path` and takes the lock; never blocks.
  static ExclusiveFileLock TryTake(const std::filesystem::path& path);

  ExclusiveFileLock() = default;
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  ~ExclusiveFileLock();

  State state() const { return state_; }
  bool Held() const { return state_ == State::Held; }
  // Why the lock is Unavailable, as text; empty otherwise.
  const std::string& error() const { return error_; }
  // Whether the locked file is the one `path` names now. A holder that
  // removes its lock file does so before it lets the lock go; a taker that
  // opened the file just before that removal holds a lock nobody else can
  // see, and tells so here.
  bool IsFileAt(const std::filesystem::path& path) const;

 private:
  State state_ = State::Unavailable;
  int fd_ = -1;
  std::string error_;
};

}  // namespace hv
