// Reader of QAR archives, the console game's texture archive (texture.qar),
// whose entries are addressed by 64-bit path code (formats/pathcode) instead
// of by name.
//
// Layout (little-endian), see also docs/formats.md:
//   entry data                 anywhere before the footer
//   index at `index offset`:   `count` records of `record size` bytes:
//       0  u64 path code
//       8  u64 data offset      from the start of the file
//      16  u64 data size        bytes, stored as they are read
//   footer, the file's last 36 bytes:
//       0  u64 index offset
//       8  u32 entry count
//      12  u32 record size      24 (larger records: the extra bytes are skipped)
//      16  u32 version          1
//      20  u16 flags            0
//      22  'a' 'q'              footer mark
//      24  12 bytes             reserved, zero
//
// Everything is checked on open: the index and every entry lie inside the
// file before the footer. When two records carry one path code the first one
// counts. Entries are stored uncompressed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vfs/archive_source.h"

namespace hv {

class QarArchive {
 public:
  static constexpr std::uint64_t kFooterSize = 36;
  static constexpr std::uint64_t kRecordSize = 24;
  static constexpr std::uint32_t kVersion = 1;

  struct Entry {
    std::uint64_t code = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };

  // Opens and checks an archive. Null, with the reason in `error`, when it is
  // not a QAR archive this reader can read.
  static std::unique_ptr<QarArchive> Open(const std::filesystem::path& path, std::string* error);
  static std::unique_ptr<QarArchive> Open(std::unique_ptr<ArchiveSource> source, std::string* error);

  // The entry whose path code equals `code`, read whole; no value when there
  // is none or the read fails (logged). Thread-safe: reads are made under the
  // archive's lock.
  std::optional<std::vector<std::uint8_t>> Read(std::uint64_t code) const;

  // The entry of that code, or null. Lock-free (the index never changes).
  const Entry* Find(std::uint64_t code) const;
  bool Contains(std::uint64_t code) const { return Find(code) != nullptr; }

  // Entries in index order.
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::string& SourceName() const { return source_->Name(); }

 private:
  QarArchive() = default;

  std::unique_ptr<ArchiveSource> source_;
  std::vector<Entry> entries_;
  std::unordered_map<std::uint64_t, std::uint32_t> index_;
};

}  // namespace hv
