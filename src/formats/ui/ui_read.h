// Reading helpers shared by the UI format readers (internal).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "formats/pathcode/read_budget.h"
#include "formats/pathcode/span_read.h"

namespace hv::ui::detail {

// The text at `offset` up to its first zero byte, at most `maxLength` bytes
// and never past the end of the span, into `out`, its length charged to
// `budget` first. False (`out` untouched) when it does not fit the budget.
inline bool ReadText(ByteSpan bytes, std::uint64_t offset, std::uint64_t maxLength, ReadBudget& budget,
                     std::string& out) {
  if (offset >= bytes.size()) {
    out.clear();
    return true;
  }
  const std::uint64_t room = bytes.size() - offset;
  const std::size_t limit = static_cast<std::size_t>(maxLength < room ? maxLength : room);
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  const void* zero = std::memchr(start, 0, limit);
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : limit;
  if (!budget.Take(length)) return false;
  out.assign(start, length);
  return true;
}

// The allowance of text bytes one read of a `fileSize`-byte file may copy out
// of its string table. Table entries are offsets with a length each, so many
// entries could name one long run of bytes and each copy it again; a
// well-formed file keeps its strings in bytes of their own and names a
// string from a few places at most.
inline ReadBudget TextBudget(std::uint64_t fileSize) {
  constexpr std::uint64_t kCopiesPerByte = 32;
  constexpr std::uint64_t kSlack = std::uint64_t{1} << 20;
  return ReadBudget::ForBytes(fileSize, kCopiesPerByte, kSlack);
}

// The 48-bit code of name `index` of a table of `count` u64 entries at
// `table`, or 0 when the index is not below the count.
inline std::uint64_t ReadNameCode(ByteSpan bytes, std::uint64_t table, std::uint64_t count, std::uint64_t index) {
  if (index >= count) return 0;
  return ReadU64(bytes, table + index * 8) & 0xFFFFFFFFFFFFULL;
}

}  // namespace hv::ui::detail
