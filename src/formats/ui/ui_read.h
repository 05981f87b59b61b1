// Reading helpers shared by the UI format readers (internal).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "formats/pathcode/span_read.h"

namespace hv::ui::detail {

// The text at `offset` up to its first zero byte, at most `maxLength` bytes
// and never past the end of the span.
inline std::string ReadText(ByteSpan bytes, std::uint64_t offset, std::uint64_t maxLength) {
  if (offset >= bytes.size()) return {};
  const std::uint64_t room = bytes.size() - offset;
  const std::size_t limit = static_cast<std::size_t>(maxLength < room ? maxLength : room);
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  const void* zero = std::memchr(start, 0, limit);
  const std::size_t length = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : limit;
  return std::string(start, length);
}

// The 48-bit code of name `index` of a table of `count` u64 entries at
// `table`, or 0 when the index is not below the count.
inline std::uint64_t ReadNameCode(ByteSpan bytes, std::uint64_t table, std::uint64_t count, std::uint64_t index) {
  if (index >= count) return 0;
  return ReadU64(bytes, table + index * 8) & 0xFFFFFFFFFFFFULL;
}

}  // namespace hv::ui::detail
