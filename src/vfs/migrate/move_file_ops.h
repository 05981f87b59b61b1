// File operations of the user-data move: each one either completes durably
// (data and directory entries flushed with fsync) or reports why not. Every
// operation that changes a folder is counted, so tests can stop the move dead
// after any one of them (MigrationHooks::crashAfterFileOp).
//
// POSIX only. Errors come back as a short text built from errno.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "vfs/migrate/user_data_migration.h"

namespace hv::platform::move {

// Thrown when the crash hook asks to stop; caught only by MigrateLegacyUserData.
struct MoveInterrupted {};

// `path` with `suffix` appended to its last component.
std::filesystem::path WithSuffix(const std::filesystem::path& path, std::string_view suffix);

// What lstat says about a path (symbolic links are not followed).
struct Entry {
  enum class Kind { Missing, File, Directory, Other, Error };
  Kind kind = Kind::Missing;
  std::uint64_t size = 0;
  timespec mtime{};
  std::string error;  // for Kind::Error
};
Entry Look(const std::filesystem::path& path);

// True when `a` was modified later than `b`.
bool NewerThan(const timespec& a, const timespec& b);

// Compares two regular files byte by byte. 1: same bytes; 0: they differ;
// -1: one could not be read (reason in `error`).
int SameContent(const std::filesystem::path& a, const std::filesystem::path& b, std::string& error);

// Flushes a file's bytes to disk.
bool SyncFile(const std::filesystem::path& file, std::string& error);

// Flushes a folder's entries (new, renamed or removed names) to disk.
bool SyncFolder(const std::filesystem::path& folder, std::string& error);

class FileOps {
 public:
  explicit FileOps(const MigrationHooks& hooks) : hooks_(hooks) {}

  // Copies the regular file `source` to `target` (created or truncated, never
  // through a symbolic link), keeping its permission bits and modification
  // time, flushes the copy and reads it back to check that it holds the
  // source's bytes. The target's folder is not flushed.
  bool CopyVerified(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error);

  // rename(2): atomically replaces `to` when it exists.
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);
  bool Remove(const std::filesystem::path& file, std::string& error);
  bool RemoveFolder(const std::filesystem::path& folder, std::string& error);
  // Creates `folder` and any missing parents, flushing each new name's parent.
  bool MakeFolders(const std::filesystem::path& folder, std::string& error);
  // Writes a small file through a temporary name: all of it or nothing.
  bool WriteSmallFile(const std::filesystem::path& file, std::string_view bytes, std::string& error);

 private:
  void Done();

  const MigrationHooks& hooks_;
  std::uint64_t count_ = 0;
};

}  // namespace hv::platform::move
