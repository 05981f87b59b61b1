// Reader of the "SAL3" label tables that sound packages carry in their "sab"
// entries: 64-bit keys with a tagged payload and a label text each.
//
//   table:  0 "SAL3" | 4 u32 n | 8 + 16 i: u64 key, u64 record offset r
//   record: r+0 (4, unread) | r+4 tag (4, NUL padded) | r+8 u32 L |
//           r+12 payload (L) | r+12+L (6, unread) | r+18+L text to NUL or end
//
// All numbers little-endian, offsets from the start of the table. A record
// that does not lie inside the table (its 12 header bytes, or a text start at
// or past the end) is skipped without a message; a short or wrongly tagged
// table and an index longer than the table fail the read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hv::audio {

struct Sal3Entry {
  std::uint64_t key = 0;
  std::string tag;  // up to 4 characters, cut at the first NUL
  std::vector<std::uint8_t> payload;
  std::string text;
};

// Replaces `entries` with the table's records in index order. False with
// "not a SAL3 table" or "SAL3 index runs past the table" in `error` (when
// given); `entries` is empty then. Pure; safe from any thread.
bool ReadSal3Table(std::span<const std::uint8_t> bytes, std::vector<Sal3Entry>& entries, std::string* error);

}  // namespace hv::audio
