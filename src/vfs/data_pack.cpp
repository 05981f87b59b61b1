/*
 * Parses a pack's index into a sorted entry list and serves entry data from the source on demand.
 * Open checks the header, then the index, and hands over the source only when everything passed; a
 * failure returns a pack that has a name but no source and no entries. Read looks the name up with
 * Find, whose binary search rests on the order Open enforced, and then checks range and checksum.
 * OpenFile wraps Open and turns its reason into a log line.
 */
#include "vfs/data_pack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/pathcode/span_read.h"
#include "platform/env.h"
#include "platform/files.h"

namespace hv {

namespace {

constexpr char kMagic[4] = {'H', 'V', 'D', 'P'};

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  // The inner call with a null buffer returns zlib's starting value. The _z variant takes its
  // length as size_t.
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, size));
}

}  // namespace

bool IsValidDataPackName(std::string_view name) {
  // 0xFFFF is the longest name the 16-bit length field of an index record can hold.
  if (name.empty() || name.size() > 0xFFFF) return false;
  std::size_t start = 0;
  while (true) {
    // For the last part find returns npos, which min turns into the end of the name. "a/b" gives
    // "a" and "b"; "/a", "a//b" and "a/" each give an empty part and are refused.
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
      if (c == '\0' || c == '\\' || c == ':') return false;
    }
    if (end == name.size()) return true;
    start = end + 1;
  }
}

DataPack::DataPack() = default;
DataPack::~DataPack() = default;
DataPack::DataPack(DataPack&&) noexcept = default;
DataPack& DataPack::operator=(DataPack&&) noexcept = default;

std::filesystem::path DataPack::DefaultPath() { return ProgramFolder() / "hv-data.hvdp"; }

const DataPack& DataPack::Get() {
  // Initialisation of a local static runs once even when threads arrive together; the others wait
  // for it.
  static const DataPack pack = OpenFile(DefaultPath());
  return pack;
}

DataPack DataPack::OpenFile(const std::filesystem::path& path) {
  std::string why;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    LogInfo("data pack: {} not found; its entries are not available", path);
  } else if (auto source = ArchiveSource::OpenFile(path, &why)) {
    DataPack pack = Open(std::move(source), &why);
    if (pack.IsOpen()) {
      LogInfo("data pack: {} ({} entries)", path, pack.entries_.size());
      return pack;
    }
    // The reasons from Open already contain the pack's name, so the path is not added as it is in
    // the message below.
    LogError("data pack: {}", why);
  } else {
    LogError("data pack: {} cannot be opened: {}", path, why);
  }
  DataPack closed;
  closed.name_ = PathUtf8(path);
  return closed;
}

DataPack DataPack::Open(std::unique_ptr<ArchiveSource> source, std::string* error) {
  // Refers to the string inside the source, so the source must stay alive while fail or a message
  // can still use it.
  const std::string& name = source->Name();
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    DataPack closed;
    closed.name_ = name;
    return closed;
  };
  const std::uint64_t fileSize = source->Size();
  std::uint8_t header[kHeaderSize];
  if (!source->ReadAt(0, header, kHeaderSize)) return fail(fmt::format("{} could not be read at {}", name, 0));
  if (std::memcmp(header, kMagic, 4) != 0) {
    return fail(fmt::format("{} is not a data pack (no \"HVDP\" at byte 0)", name));
  }
  const std::uint32_t version = ReadU32LE(header + 4);
  if (version != kVersion) {
    return fail(fmt::format("{} has data pack version {} (byte 4); only {} is read", name, version, kVersion));
  }
  const std::uint64_t count = ReadU32LE(header + 8);
  const std::uint32_t indexCrc = ReadU32LE(header + 12);
  const std::uint64_t indexSize = ReadU64LE(header + 16);
  // Bounds the index by the real file size before memory is allocated for it, so a damaged size
  // field is refused here.
  if (!SpanHas(fileSize, kHeaderSize, indexSize)) {
    return fail(fmt::format("{} could not be read at {}", name, kHeaderSize));
  }
  // Dividing avoids overflow and also caps the reserve below: an index of 100 bytes holds at most
  // 100 / 22 = 4 records, so a count of 5 is refused.
  if (count > indexSize / kRecordFixedSize) {
    return fail(fmt::format("{} is damaged: {} entries cannot fit in an index of {} bytes (byte 8)", name, count,
                            indexSize));
  }
  std::vector<std::uint8_t> index(indexSize);
  if (!source->ReadAt(kHeaderSize, index.data(), indexSize)) {
    return fail(fmt::format("{} could not be read at {}", name, kHeaderSize));
  }
  // Checked before parsing. The record checks below are still needed, since a matching checksum
  // says nothing about whether the contents make sense.
  if (Crc32(index.data(), index.size()) != indexCrc) {
    return fail(fmt::format("the index at {} of {} failed its check (damaged file)", kHeaderSize, name));
  }

  std::vector<Entry> entries;
  entries.reserve(count);
  const ByteSpan bytes(index);
  std::uint64_t at = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // The record's position in the file, kept for messages because at moves on before the later
    // checks.
    const std::uint64_t recordAt = kHeaderSize + at;
    if (!SpanHas(bytes.size(), at, kRecordFixedSize)) {
      return fail(fmt::format("{} is damaged: entry {} runs past the index (byte {})", name, i, recordAt));
    }
    Entry e;
    e.offset = ReadU64LE(bytes.data() + at);
    e.size = ReadU64LE(bytes.data() + at + 8);
    e.crc = ReadU32LE(bytes.data() + at + 16);
    const std::uint64_t nameSize = ReadU16LE(bytes.data() + at + 20);
    at += kRecordFixedSize;
    if (!SpanHas(bytes.size(), at, nameSize)) {
      return fail(fmt::format("{} is damaged: the name of entry {} runs past the index (byte {})", name, i, recordAt));
    }
    e.name.assign(reinterpret_cast<const char*>(bytes.data() + at), nameSize);
    at += nameSize;
    if (!IsValidDataPackName(e.name)) {
      return fail(fmt::format("{} is damaged: entry {} has the name \"{}\", which leaves its folder (byte {})", name, i,
                              EscapeLogText(e.name), recordAt));
    }
    // Strictly ascending order is what Find's binary search needs, and it rules out duplicates at
    // the same time: "a", "b" passes, while "b", "a" and "a", "a" fail.
    if (!entries.empty() && !(entries.back().name < e.name)) {
      return fail(fmt::format("{} is damaged: entry {} (\"{}\") is out of order or repeated (byte {})", name, i,
                              EscapeLogText(e.name), recordAt));
    }
    // Only wraparound is refused here. The comparison with the file size waits for Read, so that a
    // truncated pack can still open.
    if (!SpanHas(UINT64_MAX, e.offset, e.size)) {
      return fail(fmt::format("{} is damaged: entry {} has a size that wraps around (byte {})", name, i, recordAt));
    }
    entries.push_back(std::move(e));
  }
  // The records must use up the index exactly; leftover bytes mean that count and index size
  // disagree.
  if (at != bytes.size()) {
    return fail(fmt::format("{} is damaged: {} bytes after the last index record (byte {})", name,
                            bytes.size() - at, kHeaderSize + at));
  }
  DataPack pack;
  pack.name_ = name;
  pack.entries_ = std::move(entries);
  pack.source_ = std::move(source);
  return pack;
}

const DataPack::Entry* DataPack::Find(std::string_view name) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const Entry& e, std::string_view n) { return std::string_view(e.name) < n; });
  // lower_bound gives the first name not below the wanted one, which may be a different name or
  // the end, hence both tests.
  return it != entries_.end() && it->name == name ? &*it : nullptr;
}

std::optional<std::vector<std::uint8_t>> DataPack::Read(std::string_view name) const {
  const Entry* e = Find(name);
  // A pack that is not open has no entries and returns here, before source_, which is null then,
  // is used.
  if (!e) return std::nullopt;
  // Comes before the allocation, so a damaged size cannot ask for more memory than the file has
  // bytes.
  if (!SpanHas(source_->Size(), e->offset, e->size)) {
    LogError("data pack: {} could not be read at {}", name_, e->offset);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(e->size);
  } catch (const std::bad_alloc&) {
    LogError("data pack: no memory for the {} bytes at {} of {}", e->size, e->offset, name_);
    return std::nullopt;
  }
  if (!source_->ReadAt(e->offset, bytes.data(), e->size)) {
    LogError("data pack: {} could not be read at {}", name_, e->offset);
    return std::nullopt;
  }
  if (Crc32(bytes.data(), bytes.size()) != e->crc) {
    LogError("data pack: the entry at {} of {} failed its check (damaged file)", e->offset, name_);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace hv
