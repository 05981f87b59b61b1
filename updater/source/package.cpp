/*
 * Reads single pictures out of a package or a dump folder with small bounded reads. ReadPkgPng
 * goes from the header to the entry table, from there to the name table, and then to the data of
 * the entry with the wanted name; each step checks the sizes that the next one relies on.
 * ReadSysPng does the same job for a plain file below sce_sys. Both fetch bytes through
 * ReadFileRange and accept them by IsPng, so the signature decides and not the file name.
 */
#include "updater/source/package.h"

#include <system_error>
#include <vector>

#include "vfs/game_source.h"

namespace hv::setup {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint64_t kEntrySize = 32;
constexpr std::uint64_t kMinPicture = 8;

// Each byte goes through uint8_t first: a plain char may be signed, and 0xFF would otherwise
// spread ones over the higher bytes. The bytes 00 00 10 00 give 0x1000. Callers make sure that at
// + 3 lies inside the view.
std::uint32_t Be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3]));
}

bool HasMagic(std::string_view bytes) {
  if (bytes.size() < kPackageMagic.size()) return false;
  for (std::size_t i = 0; i < kPackageMagic.size(); ++i) {
    if (static_cast<std::uint8_t>(bytes[i]) != kPackageMagic[i]) return false;
  }
  return true;
}

struct PkgEntry {
  std::uint32_t id;
  std::uint32_t nameOffset;
  std::uint32_t flags;
  std::uint32_t dataOffset;
  std::uint32_t dataSize;
};

}  // namespace

std::string ReadFileRange(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t size) {
  // The limit is tested before the cast, so the size fits a size_t of 32 bits as well.
  if (size == 0 || size > kMaxRangeRead) return {};
  const auto bytes = ReadBytesAt(file, static_cast<std::size_t>(size), offset, false);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

bool IsPng(std::string_view bytes) { return bytes.size() >= kPngSignature.size() && bytes.starts_with(kPngSignature); }

std::optional<std::string> ReadPkgPng(const std::filesystem::path& package, std::string_view name) {
  const std::string header = ReadFileRange(package, 0, kHeaderSize);
  if (header.size() != kHeaderSize || !HasMagic(header)) return std::nullopt;
  const std::uint32_t count = Be32(header, 0x10);
  if (count < 1 || count > kPkgMaxEntries) return std::nullopt;
  // The count is at most 256 here, which keeps the table within 256 * 32 = 8192 bytes.
  const std::string table = ReadFileRange(package, Be32(header, 0x18), std::uint64_t{count} * kEntrySize);
  if (table.size() != std::uint64_t{count} * kEntrySize) return std::nullopt;

  std::vector<PkgEntry> entries;
  const PkgEntry* names = nullptr;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = i * kEntrySize;
    entries.push_back(
        {Be32(table, at), Be32(table, at + 4), Be32(table, at + 8), Be32(table, at + 16), Be32(table, at + 20)});
  }
  // The pointer is taken after the vector is filled, so no push_back can move the entry it refers
  // to. Letting the loop run on makes the last name table win.
  for (const PkgEntry& entry : entries) {
    if (entry.id == kPkgNameTableId) names = &entry;
  }
  if (!names || names->dataSize < 1 || names->dataSize > kPkgMaxNameTable) return std::nullopt;
  const std::string nameTable = ReadFileRange(package, names->dataOffset, names->dataSize);
  if (nameTable.size() != names->dataSize) return std::nullopt;

  for (const PkgEntry& entry : entries) {
    if (entry.id < kPkgFirstFileId || (entry.flags & 0x80000000u) != 0) continue;
    if (entry.dataSize < kMinPicture || entry.dataSize > kMaxRangeRead) continue;
    // substr throws for a start beyond the end, so such an entry is skipped first. A name without
    // a closing NUL runs to the end of the table.
    if (entry.nameOffset >= nameTable.size()) continue;
    std::string_view entryName = std::string_view(nameTable).substr(entry.nameOffset);
    entryName = entryName.substr(0, entryName.find('\0'));
    if (entryName != name) continue;
    std::string data = ReadFileRange(package, entry.dataOffset, entry.dataSize);
    // A later entry of the same name may still hold the picture.
    if (IsPng(data)) return data;
  }
  return std::nullopt;
}

std::optional<std::string> ReadSysPng(const std::filesystem::path& folder, const std::filesystem::path& name) {
  const std::filesystem::path file = folder / "sce_sys" / name;
  if (!IsRealFile(file)) return std::nullopt;
  std::error_code ec;
  // file_size follows links, which is why IsRealFile has to come before it.
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size < kMinPicture || size > kMaxRangeRead) return std::nullopt;
  std::string bytes = ReadFileRange(file, 0, size);
  if (!IsPng(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace hv::setup
