// What tells one write of a file from another, for a reader that must notice
// another process's write since it last read or wrote the file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace hv {

// A file's identity (device and inode), size and modification time. A write
// that puts a new file in place (platform/durable_write.h) changes the
// identity, so two such writes differ even within one tick of the file
// system's clock.
struct FileStamp {
  bool present = false;  // false: nothing could be looked at there
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of what stands at `path`, links followed. Anything that cannot
// be looked at counts as no file: its appearing later is a change.
FileStamp StampFile(const std::filesystem::path& path);

// The stamp of the file open at descriptor `fd`; not present when fstat fails.
FileStamp StampOpenFile(int fd);

}  // namespace hv
