// The bytes behind an archive reader: a file opened read-only, or an image in
// memory (tests, fuzzing, packages held whole). Reads are positioned 64-bit
// reads taken under the source's own lock, so any number of threads may read
// one archive at the same time; they queue on the lock, as they would on one
// disk head. Reading past the end is refused, never short-filled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hv {

class ArchiveSource {
 public:
  // Opens a file for reading. Null, with the reason in `error` ("missing or
  // unreadable" style text without the path), when it cannot be opened.
  static std::unique_ptr<ArchiveSource> OpenFile(const std::filesystem::path& path, std::string* error);
  // Takes over a memory image; `name` appears in messages.
  static std::unique_ptr<ArchiveSource> FromMemory(std::vector<std::uint8_t> bytes, std::string name);

  ~ArchiveSource();
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  std::uint64_t Size() const { return size_; }
  // The file's path as UTF-8, or the memory image's name.
  const std::string& Name() const { return name_; }

  // Reads `size` bytes at `offset` into `dst` (which has room for them).
  // False when the range is not inside the source or the read fails.
  bool ReadAt(std::uint64_t offset, void* dst, std::uint64_t size) const;

  // ReadAt for the data of one archive entry: injects the configured read
  // latency once the lock is held, and reports the read (bytes, reading and
  // lock-waiting time) to the main-thread I/O accounting.
  bool ReadEntryAt(std::uint64_t offset, void* dst, std::uint64_t size) const;

 private:
  ArchiveSource() = default;
  bool ReadLocked(std::uint64_t offset, void* dst, std::uint64_t size) const;
  bool Read(std::uint64_t offset, void* dst, std::uint64_t size, bool entry) const;

  int fd_ = -1;
  std::vector<std::uint8_t> memory_;
  std::uint64_t size_ = 0;
  std::string name_;
  mutable std::mutex mutex_;
};

// Opens the file at `path` and hands it to `Archive::Open(source, error)`.
// Null, with "cannot be opened: <reason>" in `error`, when the file cannot be
// opened.
template <class Archive>
std::unique_ptr<Archive> OpenArchiveFile(const std::filesystem::path& path, std::string* error) {
  std::string why;
  auto source = ArchiveSource::OpenFile(path, &why);
  if (!source) {
    if (error) *error = "cannot be opened: " + why;
    return nullptr;
  }
  return Archive::Open(std::move(source), error);
}

}  // namespace hv
