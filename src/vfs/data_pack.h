// The program's own data pack: the files that the program brings itself (the
// date's script, texts, music and pictures, UI pictures), stored as named
// entries of one file with magic "HVDP". The game reaches them by entry name,
// or through the file system as "pack:<entry name>".
//
// Layout (little-endian), see also docs/formats.md:
//   header, 32 bytes:
//      0  "HVDP"            magic
//      4  u32 version       1
//      8  u32 count         entries
//     12  u32 index CRC     CRC-32 (zlib) of the index bytes
//     16  u64 index size    bytes of the index, which follows the header
//     24  u64 reserved      0
//   index at 32, `count` records in strictly ascending byte order of name:
//      0  u64 offset        of the entry's data, from the start of the file
//      8  u64 size          bytes of the data
//     16  u32 CRC           CRC-32 (zlib) of the data
//     20  u16 name length   bytes
//     22  name              UTF-8, a relative path with "/" between folders
//   entry data anywhere after the index, stored as it is read.
//
// Opening reads the header and the index and checks them whole (index CRC,
// record bounds, names and their order). An entry name is a relative path that
// stays inside its folder: no empty, "." or ".." part, no leading "/", no "\",
// ":" or NUL; a pack with any other name is refused. Entry data is checked
// when it is read: its range against the file and its CRC, so a pack cut short
// keeps its earlier entries and a damaged entry never reaches a caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vfs/archive_source.h"

namespace hv {

// Whether `name` may name a data pack entry (see the rules above).
bool IsValidDataPackName(std::string_view name);

class DataPack {
 public:
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::uint64_t kHeaderSize = 32;
  static constexpr std::uint64_t kRecordFixedSize = 22;  // a record without its name

  struct Entry {
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };

  // A pack that is not open: no entries, every Read gives no value.
  DataPack();
  ~DataPack();
  DataPack(DataPack&&) noexcept;
  DataPack& operator=(DataPack&&) noexcept;

  // The program's data pack (DefaultPath()), opened on the first call from
  // any thread and kept for the process. When the file is missing or damaged
  // the pack is not open (logged once).
  static const DataPack& Get();
  // Where the program's data pack lives: "hv-data.hvdp" in the program folder.
  static std::filesystem::path DefaultPath();

  // Opens a pack file. Not open, with the reason logged ("data pack: ..."),
  // when the file is missing or is no pack this reader accepts.
  static DataPack OpenFile(const std::filesystem::path& path);
  // Opens a pack from a source. Not open, with the reason in `error`, when it
  // is no pack this reader accepts.
  static DataPack Open(std::unique_ptr<ArchiveSource> source, std::string* error);

  bool IsOpen() const { return source_ != nullptr; }
  // The pack file's path as UTF-8 (or the memory image's name); empty when
  // no source was given.
  const std::string& Name() const { return name_; }

  // Whether the pack has an entry of exactly that name.
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  const Entry* Find(std::string_view name) const;

  // The entry's bytes. No value when the pack is not open or has no such
  // entry (silently), or when the entry cannot be read ("data pack: {} could
  // not be read at {}") or fails its CRC ("data pack: the entry at {} of {}
  // failed its check (damaged file)"). Thread-safe.
  std::optional<std::vector<std::uint8_t>> Read(std::string_view name) const;

  // Entries in index order (ascending name).
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::unique_ptr<ArchiveSource> source_;
  std::string name_;
  std::vector<Entry> entries_;
};

}  // namespace hv
