/*
 * Parses a language table into a hash map and answers lookups by key. Load checks the header, then
 * walks the entry table once, copying each key and text out of the input, so the map does not rely
 * on those bytes afterwards. Text builds on Find and falls back to the key, which makes an
 * untranslated key visible as itself.
 */
#include "formats/text/lang.h"

#include <cstring>

#include <fmt/format.h>

#include "formats/pathcode/read_budget.h"

namespace hv::ui {
namespace {

constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint16_t kLittleEndianMark = 0x454C;  // "LE"
// Key and text bytes copied per byte of the file, plus a slack: texts may be
// shared between entries, but not thousands of times over.
constexpr std::uint64_t kCopiesPerByte = 32;
constexpr std::uint64_t kCopySlack = std::uint64_t{1} << 20;

// Returns a view into bytes, not a copy; an offset at or past the end gives an empty view.
std::string_view ZeroEnded(ByteSpan bytes, std::uint64_t at) {
  if (at >= bytes.size()) return {};
  const char* start = reinterpret_cast<const char*>(bytes.data() + at);
  const std::size_t room = static_cast<std::size_t>(bytes.size() - at);
  const void* zero = std::memchr(start, 0, room);
  return {start, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : room};
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

bool LangTable::Load(ByteSpan bytes, std::string* error) {
  entries.clear();
  const std::uint64_t size = bytes.size();
  if (size < kHeaderSize || ReadU32(bytes, 0) != kLangMagic) return Fail(error, "not a LANG file");
  if (ReadU16(bytes, 8) != kLittleEndianMark) return Fail(error, "only little endian LANG files are supported");

  const std::uint64_t count = ReadU32(bytes, 12);
  const std::uint64_t table = ReadU32(bytes, 16);
  const std::uint64_t keyBase = ReadU32(bytes, 20);
  const std::uint64_t textBase = ReadU32(bytes, 24);
  ReadBudget budget = ReadBudget::ForBytes(size, kCopiesPerByte, kCopySlack);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Offsets are 64-bit sums of 32-bit fields, so they cannot wrap before the range check.
    if (!SpanHas(size, table + 8 * i, 8)) return Fail(error, fmt::format("LANG entry {} out of range", i));
    const std::uint64_t keyAt = keyBase + ReadU32LE(bytes.data() + table + 8 * i);
    const std::uint64_t textAt = textBase + ReadU32LE(bytes.data() + table + 8 * i + 4);
    // An entry without room for its word is skipped; it does not fail the load.
    if (!SpanHas(size, textAt, 2)) continue;
    const std::uint16_t word = ReadU16LE(bytes.data() + textAt);
    const std::string_view text = ZeroEnded(bytes, textAt + 2);
    const std::string_view key = ZeroEnded(bytes, keyAt);
    // Charged before copying, so an oversized entry is refused before it allocates.
    if (!budget.Take(std::uint64_t{key.size()} + text.size())) {
      return Fail(error, fmt::format("LANG entry {} texts too large for the file", i));
    }
    // A repeated key reuses its entry, so the last one in the file wins.
    LangEntry& entry = entries[std::string(key)];
    entry.text.assign(text);
    entry.word = word;
  }
  return true;
}

// The pointer refers into the map, so a later Load invalidates it.
const std::string* LangTable::Find(std::string_view key) const {
  const auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second.text;
}

std::string LangTable::Text(std::string_view key) const {
  const std::string* text = Find(key);
  return text ? *text : std::string(key);
}

}  // namespace hv::ui
