/*
 * Parse checks an fpk image and builds a table of entries plus an index from archive name to table
 * position. Entries hold offsets into the image, not pointers, so the image can be moved into the
 * package once the table is built. ReadEntry first asks the overrides, then falls back to
 * ReadStored, which copies or inflates the entry's bytes, and finally unscrambles Lua text.
 * Nothing is written to the package after Parse, so reads take no lock.
 */
#include "vfs/zelk_package.h"

#include <cstring>
#include <new>
#include <span>

#include <fmt/format.h>

#include "core/data_trace.h"
#include "core/log.h"
#include "vfs/scrambled_files.h"
#include "core/memory_watch.h"
#include "formats/pathcode/span_read.h"
#include "vfs/archive_name.h"
#include "vfs/zlib_inflate.h"

namespace hv {

namespace {

bool IsTagLetter(std::uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::shared_ptr<ZelkPackage> ZelkPackage::Parse(std::string name, std::vector<std::uint8_t> image, std::string* error,
                                                std::shared_ptr<const AssetOverrides> overrides,
                                                std::int32_t sourceStrength) {
  auto fail = [&](std::string text) -> std::shared_ptr<ZelkPackage> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  const std::uint64_t size = image.size();
  // The size test comes first so that memcmp never reads past a shorter image.
  if (size < 4 || std::memcmp(image.data(), "ZPKG", 4) != 0) return fail("has no \"ZPKG\" magic, so it is no package");
  if (size < kHeaderSize) return fail(fmt::format("ends inside its {}-byte header ({} bytes)", kHeaderSize, size));
  if (!IsTagLetter(image[4]) || !IsTagLetter(image[5]) || !IsTagLetter(image[6])) {
    return fail(
        fmt::format("has no three-letter tag at byte 4 (found {:02x} {:02x} {:02x})", image[4], image[5], image[6]));
  }
  if (image[7] != kVersion) return fail(fmt::format("has version {} (byte 7); only {} is read", image[7], kVersion));
  // Held in 64 bits so that the product with the record size cannot wrap: even the largest u32
  // count times 20 fits easily.
  const std::uint64_t count = ReadU32LE(image.data() + 8);
  // Must precede the reserves below, so that a false count cannot ask for a huge table. With a
  // 100-byte image, 4 records end at byte 92 and pass, while 5 would end at 112 and are refused.
  if (!SpanHas(size, kHeaderSize, count * kRecordSize)) {
    return fail(fmt::format("has {} entry records (byte 8) that run past its end ({} bytes)", count, size));
  }

  std::shared_ptr<ZelkPackage> package(new ZelkPackage());
  package->entries_.reserve(count);
  package->index_.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = kHeaderSize + i * kRecordSize;
    const std::uint8_t* p = image.data() + at;
    const std::uint32_t nameOffset = ReadU32LE(p);
    const std::uint32_t nameLength = ReadU32LE(p + 4);
    ZelkEntry e;
    e.offset = ReadU32LE(p + 8);
    e.stored = ReadU32LE(p + 12);
    e.size = ReadU32LE(p + 16);
    if (!SpanHas(size, nameOffset, nameLength)) {
      return fail(fmt::format("entry {} (record at byte {}) has a {}-byte name at byte {}, past its end ({} bytes)", i,
                              at, nameLength, nameOffset, size));
    }
    if (!SpanHas(size, e.offset, e.stored)) {
      return fail(fmt::format("entry {} (record at byte {}) has {} stored bytes at byte {}, past its end ({} bytes)", i,
                              at, e.stored, e.offset, size));
    }
    // Equal sizes mean plain data and need no ratio test. An entry with 0 stored bytes that claims
    // any size is refused here, as the product is 0.
    if (e.stored != e.size && std::uint64_t{e.size} > std::uint64_t{e.stored} * kMaxInflateRatio) {
      return fail(fmt::format("entry {} (record at byte {}) claims {} bytes, more than its {} stored bytes can hold", i,
                              at, e.size, e.stored));
    }
    // If two entries have the same archive name, the index keeps the first. The later one stays in
    // the entry list but cannot be found by name.
    e.name.assign(reinterpret_cast<const char*>(image.data() + nameOffset), nameLength);
    package->index_.emplace(ArchiveName(e.name), package->entries_.size());
    package->entries_.push_back(std::move(e));
  }
  package->name_ = std::move(name);
  package->tag_.assign(reinterpret_cast<const char*>(image.data() + 4), 3);
  package->image_ = std::move(image);
  package->sourceStrength_ = sourceStrength;
  package->overrides_ = std::move(overrides);
  return package;
}

const ZelkEntry* ZelkPackage::Find(std::string_view path) const { return FindArchiveName(ArchiveName(path)); }

const ZelkEntry* ZelkPackage::FindArchiveName(const std::string& archiveName) const {
  // The index holds positions rather than pointers, so they stayed valid while the entry table was
  // being filled.
  const auto it = index_.find(archiveName);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

std::optional<std::vector<std::uint8_t>> ZelkPackage::ReadStored(const ZelkEntry& entry) const {
  DataTraceFile(entry.name);
  // Makes no bounds check of its own: Parse has proved this range for its own entries, and an
  // entry of another package would point at the wrong bytes or outside the image.
  const std::span<const std::uint8_t> src(image_.data() + entry.offset, entry.stored);
  std::vector<std::uint8_t> bytes;
  bool inflated = false;
  try {
    // Equal sizes are the only mark of uncompressed data; there is no flag in the record.
    if (entry.stored == entry.size) {
      bytes.assign(src.begin(), src.end());
      return bytes;
    }
    // The buffer grows as the stream inflates, so a claimed size that the
    // stream does not fill costs little.
    inflated = ThreadInflater().InflateAppend(src, bytes, entry.size, entry.size);
  } catch (const std::bad_alloc&) {
    char report[256];  // no heap use right after a failed allocation
    *fmt::format_to_n(report, sizeof report - 1, "fpk: no memory for {} of {}", entry.name, name_).out = '\0';
    LogMemoryReport(report, entry.size);
    return std::nullopt;
  }
  if (!inflated) {
    LogError("fpk: {}: entry {} ({} stored bytes at byte {}) does not inflate to {} bytes", name_, entry.name,
             entry.stored, entry.offset, entry.size);
    // Bytes inflated before the fault are dropped, so a caller never sees part of a file.
    return std::nullopt;
  }
  return bytes;
}

bool ZelkPackage::EntryMayBeReplaced(std::string_view path) const {
  return overrides_ && overrides_->ReplacesFileOf(path, sourceStrength_);
}

std::vector<std::uint8_t> ZelkPackage::ReadEntry(const ZelkEntry& entry) const {
  std::int32_t sourceStrength = kNoOverrideStrength;
  return ReadEntry(entry, sourceStrength);
}

std::vector<std::uint8_t> ZelkPackage::ReadEntry(const ZelkEntry& entry, std::int32_t& sourceStrength) const {
  if (EntryMayBeReplaced(entry.name)) {
    if (auto replaced = overrides_->FindOverride(entry.name)) {
      // The strength goes out with the bytes so that a caller can weigh them against other
      // replacements.
      sourceStrength = overrides_->OverrideStrength(entry.name);
      return std::move(*replaced);
    }
  }
  // A replacement that could not be read gives the package's own data.
  sourceStrength = sourceStrength_;
  auto bytes = ReadStored(entry);
  // The failure becomes an empty vector here, so callers of ReadEntry cannot tell it from a file
  // of zero bytes; ReadStored keeps the two apart.
  if (!bytes) return {};
  // The game's own Lua entries may be stored scrambled; a mod's replacement
  // above is taken as it is.
  std::vector<std::uint8_t> text;
  // The entry name is passed because the mask is derived from its file name. The suffix test is
  // case-sensitive, and a script that is not scrambled comes back as stored.
  if (entry.name.ends_with(".lua") && DescrambleEntry(*bytes, entry.name, text)) return text;
  return std::move(*bytes);
}

std::vector<std::uint8_t> ZelkPackage::ReadEntry(std::string_view entryName) const {
  const ZelkEntry* entry = Find(entryName);
  return entry ? ReadEntry(*entry) : std::vector<std::uint8_t>{};
}

}  // namespace hv
