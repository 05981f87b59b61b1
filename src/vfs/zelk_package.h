// Reader of fpk and fpkd packages: bundles of game files (stage data, scripts,
// models, UI) that the game loads whole and keeps in memory.
//
// Layout (little-endian), see also docs/formats.md:
//   header, 12 bytes:
//      0  "ZPKG"           magic
//      4  3 ASCII letters  tag ("fpk" for .fpk, "fpd" for .fpkd packages)
//      7  u8 version       1
//      8  u32 count        entries
//   entry records at 12, `count` records of 20 bytes, in package order:
//      0  u32 name offset  from the start of the package
//      4  u32 name length  bytes (UTF-8, a game path such as "/Assets/qorv/...")
//      8  u32 data offset  from the start of the package
//     12  u32 stored size  bytes at the data offset
//     16  u32 size         bytes of the file; equal to the stored size when the
//                          data is stored as it is, else the data is one zlib
//                          stream that inflates to exactly this size
//   names and data anywhere after the records.
//
// Parse checks every record against the package image (names and data inside
// it, sizes the stored data can hold) before anything is kept, so reading an
// entry can only fail on damaged compressed data or lack of memory. A package
// never changes after parsing: any thread may read its entries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vfs/asset_overrides.h"

namespace hv {

struct ZelkEntry {
  std::string name;          // the file's path as stored
  std::uint32_t offset = 0;  // of the stored data in the package image
  std::uint32_t stored = 0;  // stored bytes
  std::uint32_t size = 0;    // bytes of the file
};

class ZelkPackage {
 public:
  static constexpr std::size_t kHeaderSize = 12;
  static constexpr std::size_t kRecordSize = 20;
  static constexpr std::uint8_t kVersion = 1;

  // Parses a package image. `name` is the path it was loaded from; `overrides`
  // (may be null) is asked by ReadEntry. `sourceStrength` is the strength of
  // the replacement the image came from (AssetOverrides::OverrideStrength),
  // kNoOverrideStrength for the game's own package. Null, with the reason in
  // `error`, when the image is no package this reader can read.
  static std::shared_ptr<ZelkPackage> Parse(std::string name, std::vector<std::uint8_t> image, std::string* error,
                                            std::shared_ptr<const AssetOverrides> overrides = nullptr,
                                            std::int32_t sourceStrength = kNoOverrideStrength);

  const std::string& Name() const { return name_; }
  // The three letters of the header's tag, e.g. "fpk".
  std::string_view Tag() const { return tag_; }
  const std::vector<ZelkEntry>& Entries() const { return entries_; }
  // The strength of the replacement the package came from; kNoOverrideStrength
  // for the game's own.
  std::int32_t SourceStrength() const { return sourceStrength_; }
  // Whether a replacement of the entry at `path` is read in place of the
  // package's own data: when there are overrides and, for a package a
  // replacement gave, the entry's replacement is at least as strong as the
  // package's (the same mod's loose file wins over its own package; a weaker
  // mod's does not). Reads no file.
  bool EntryMayBeReplaced(std::string_view path) const;

  // The entry of that path (any game path or archive name; see
  // archive_name.h), or null.
  const ZelkEntry* Find(std::string_view path) const;
  // The same, for a name already in archive name form.
  const ZelkEntry* FindArchiveName(const std::string& archiveName) const;

  // The bytes of one file: a mod's replacement of the entry's path when there
  // is one that EntryMayBeReplaced allows, else the stored data inflated or copied, with a scrambled ".lua"
  // entry unscrambled. Empty when the entry is absent, damaged or its buffer
  // cannot be allocated (logged).
  std::vector<std::uint8_t> ReadEntry(std::string_view entryName) const;
  std::vector<std::uint8_t> ReadEntry(const ZelkEntry& entry) const;
  // The same, with the strength of the source the bytes came from in
  // `sourceStrength`: the replacement's (AssetOverrides::OverrideStrength)
  // when one was read, else the package's own (SourceStrength).
  std::vector<std::uint8_t> ReadEntry(const ZelkEntry& entry, std::int32_t& sourceStrength) const;

  // The package's own data of an entry, without asking for replacements; no
  // value when it cannot be read (logged). `entry` must be one of Entries().
  // The result grows as the data inflates, so a size the data does not fill
  // fails having taken little memory.
  std::optional<std::vector<std::uint8_t>> ReadStored(const ZelkEntry& entry) const;

  // Bytes of the package image held in memory.
  std::size_t ImageSize() const { return image_.size(); }

 private:
  ZelkPackage() = default;

  std::string name_;
  std::string tag_;
  std::vector<std::uint8_t> image_;
  std::vector<ZelkEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
  std::shared_ptr<const AssetOverrides> overrides_;
  std::int32_t sourceStrength_ = kNoOverrideStrength;
};

}  // namespace hv
