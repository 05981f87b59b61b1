// Reader of psarc archives, the general-purpose archive format in which the
// console game ships its main data (chunk1.psarc).
//
// Layout (all numbers big-endian):
//   header, 32 bytes:
//     0  "PSAR"                      magic
//     4  u16 major, u16 minor        format version (1.4 is usual; not checked)
//     8  4 bytes                     compression: "zlib" (the only one read)
//    12  u32 toc length              bytes of header + entry table + block table;
//                                    entry data lies after them
//    16  u32 entry size              bytes per table entry (30)
//    20  u32 entry count             including entry 0, the manifest
//    24  u32 block size              uncompressed bytes per block (usually 65536)
//    28  u32 flags                   0 relative, 1 ignore case, 2 absolute names
//   entry table at 32, `count` entries of `entry size` bytes:
//     0  16 bytes                    MD5 of the entry's name (not used here)
//    16  u32 first block             index into the block table
//    20  u40 length                  uncompressed bytes
//    25  u40 offset                  file offset of the entry's first block
//   block table, up to the toc length: stored size of every block, each
//   ceil(log256(block size)) bytes wide (2 for 64 KiB blocks).
//
// An entry is split into ceil(length / block size) blocks stored one after the
// other from its offset. A block's stored size 0 means a whole block stored
// raw; a stored size equal to the block's uncompressed size means raw bytes;
// any other size holds one zlib stream. Entry 0 is the manifest: the names of
// entries 1.. in order, separated by line feeds. Names are matched in archive
// name form (see archive_name.h), so "as/qorv/x.fpk", "/Assets/qorv/x.fpk" and
// "/as/qorv/x.fpk" find the same entry.
//
// Every table value is checked when the archive is opened: each entry's blocks
// lie inside the block table, its stored bytes inside the file, and its length
// is one its blocks can hold. Reading can then only fail on an I/O error or
// damaged compressed data. A length stays a claim until its blocks inflate:
// the result grows with the bytes that really arrive, so junk behind a large
// length fails a read cheaply. Not supported: lzma compression, encrypted
// archives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vfs/archive_source.h"

namespace hv {

class PsarcArchive {
 public:
  struct Entry {
    std::uint32_t firstBlock = 0;
    std::uint64_t length = 0;  // uncompressed bytes
    std::uint64_t offset = 0;  // file offset of the first block
    std::uint64_t stored = 0;  // stored bytes of all blocks
  };

  // Opens and checks an archive. Null, with the reason in `error` (the text
  // names the entry or table and the byte offset at fault), when it is not a
  // psarc archive this reader can read.
  static std::unique_ptr<PsarcArchive> Open(const std::filesystem::path& path, std::string* error);
  static std::unique_ptr<PsarcArchive> Open(std::unique_ptr<ArchiveSource> source, std::string* error);

  // The whole entry of that name (any game path or archive name); no value
  // when there is none or it cannot be read (the reason is logged).
  // Thread-safe.
  std::optional<std::vector<std::uint8_t>> Read(std::string_view path) const;
  // The whole entry at a table index (0 is the manifest).
  std::optional<std::vector<std::uint8_t>> ReadIndex(std::size_t index) const;

  // Whether the archive holds an entry of that name.
  bool Contains(std::string_view path) const;
  // Table index of the entry of that name, or no value.
  std::optional<std::size_t> Find(std::string_view path) const;

  // Names in table order: element 0 is empty and stands for the manifest,
  // the rest are the manifest's lines as written.
  const std::vector<std::string>& Names() const { return names_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::string& SourceName() const { return source_->Name(); }

 private:
  PsarcArchive() = default;
  std::optional<std::vector<std::uint8_t>> ReadChecked(std::size_t index, std::string* error) const;

  std::unique_ptr<ArchiveSource> source_;
  std::uint32_t blockSize_ = 0;
  std::vector<std::uint32_t> blockSizes_;
  std::vector<Entry> entries_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace hv
