/*
 * Turns the bytes of a label table into entries that own their data. A bad header or index fails
 * the whole read; after that each index slot leads to one record, which is copied out or skipped
 * without affecting the others.
 */
#include "audio/banks/sal3_table.h"

#include <cstring>

#include "formats/pathcode/span_read.h"

namespace hv::audio {

namespace {

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool ReadSal3Table(std::span<const std::uint8_t> bytes, std::vector<Sal3Entry>& entries, std::string* error) {
  entries.clear();
  const std::uint64_t size = bytes.size();
  if (size < 8 || std::memcmp(bytes.data(), "SAL3", 4) != 0) return Fail(error, "not a SAL3 table");
  const std::uint64_t count = ReadU32LE(bytes.data() + 4);
  // Three records need 16 * 3 + 8 = 56 bytes. The sum is 64-bit, so no u32 count can wrap it, and
  // passing the check also keeps the reserve in proportion to the table's real size.
  if (16 * count + 8 > size) return Fail(error, "SAL3 index runs past the table");
  entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* slot = bytes.data() + 8 + 16 * i;
    const std::uint64_t key = ReadU64LE(slot);
    const std::uint64_t r = ReadU64LE(slot + 8);
    if (!SpanHas(size, r, 12)) continue;
    const std::uint64_t length = ReadU32LE(bytes.data() + r + 8);
    // r <= size - 12 here, so r + 18 + L stays far below 2^64.
    const std::uint64_t textStart = r + 18 + length;
    // The payload ends 6 bytes before the text start, so this one check also keeps the payload
    // copy below inside the table.
    if (textStart >= size) continue;
    Sal3Entry entry;
    entry.key = key;
    const char* tag = reinterpret_cast<const char*>(bytes.data() + r + 4);
    entry.tag.assign(tag, strnlen(tag, 4));
    entry.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r + 12),
                         bytes.begin() + static_cast<std::ptrdiff_t>(r + 12 + length));
    const char* text = reinterpret_cast<const char*>(bytes.data() + textStart);
    entry.text.assign(text, strnlen(text, size - textStart));
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace hv::audio
