/*
 * Looks up one text value in a param.sfo. ReadSfoValue builds the path, ReadWholeFile loads the
 * file within a size limit, and ParseSfoValue walks the index entries over those bytes. Failures
 * along the way come back as "", so callers cannot tell a missing file from a missing key.
 */
#include "updater/source/sfo.h"

#include <algorithm>
#include <system_error>

#include "vfs/game_source.h"

namespace hv::setup {
namespace {

// The explicit length is needed because the magic starts with a NUL, where a plain literal would
// end.
constexpr std::string_view kSfoMagic("\0PSF", 4);
constexpr std::uint64_t kHeaderSize = 20;
constexpr std::uint64_t kEntrySize = 16;

// Little-endian fields; the callers have checked that they lie in the bytes.
std::uint32_t Le16(std::string_view b, std::uint64_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t Le32(std::string_view b, std::uint64_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize) {
  if (!IsRealFile(path)) return {};
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > maxSize) return {};
  const auto bytes = ReadBytesAt(path, static_cast<std::size_t>(size), 0, false);
  if (!bytes) return {};
  return std::string(bytes->begin(), bytes->end());
}

std::string ParseSfoValue(std::string_view sfo, std::string_view key) {
  if (sfo.size() < kHeaderSize || sfo.substr(0, 4) != kSfoMagic) return {};
  const std::uint64_t size = sfo.size();
  const std::uint64_t keys = Le32(sfo, 8);
  const std::uint64_t data = Le32(sfo, 12);
  const std::uint32_t count = std::min(Le32(sfo, 16), kSfoMaxEntries);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t e = kHeaderSize + kEntrySize * i;
    // Entry 2 starts at 20 + 16 * 2 = 52 and needs 68 bytes. Later entries lie further on, so the
    // search ends instead of skipping.
    if (size < e + kEntrySize) return {};
    const std::uint64_t k = keys + Le16(sfo, e);
    const std::uint64_t d = data + Le32(sfo, e + 12);
    const std::uint64_t n = Le32(sfo, e + 4);
    // Testing d > size first keeps size - d from wrapping. With size 100 and d 90, a length of 20
    // exceeds the 10 bytes left and the entry is skipped.
    if (k >= size || d > size || n > size - d) continue;
    std::string_view name = sfo.substr(k);
    name = name.substr(0, name.find('\0'));
    if (name != key) continue;
    std::string_view value = sfo.substr(d, n);
    return std::string(value.substr(0, value.find('\0')));
  }
  return {};
}

std::string ReadSfoValue(const std::filesystem::path& folder, std::string_view key) {
  return ParseSfoValue(ReadWholeFile(folder / "sce_sys" / "param.sfo", kSfoMaxSize), key);
}

}  // namespace hv::setup
