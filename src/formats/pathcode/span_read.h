// Little-endian reads of the console game's binary formats.
//
// The bounded reads take a byte span and an offset and give 0 when the value
// would run past the end of the span: a reader can walk a file's tables
// without ever touching memory outside the image, and decides itself where a
// truncated table matters. Offsets are 64-bit, so an offset plus a size never
// wraps before the check. The unchecked *LE loads are for loops whose bounds
// were tested once up front.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace hv {

using ByteSpan = std::span<const std::uint8_t>;

// True when `size` bytes at `offset` lie inside a span of `total` bytes.
inline bool SpanHas(std::uint64_t total, std::uint64_t offset, std::uint64_t size) {
  return offset <= total && size <= total - offset;
}

// A four-letter chunk tag as the little-endian u32 that holds its letters.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
}

inline std::uint16_t ReadU16LE(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadU32LE(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t ReadU64LE(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(ReadU32LE(p)) | (static_cast<std::uint64_t>(ReadU32LE(p + 4)) << 32);
}
inline float ReadF32LE(const std::uint8_t* p) {
  const std::uint32_t bits = ReadU32LE(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
inline double ReadF64LE(const std::uint8_t* p) {
  const std::uint64_t bits = ReadU64LE(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
inline std::array<float, 4> ReadVec4LE(const std::uint8_t* p) {
  return {ReadF32LE(p), ReadF32LE(p + 4), ReadF32LE(p + 8), ReadF32LE(p + 12)};
}

inline std::uint8_t ReadU8(ByteSpan s, std::uint64_t offset) {
  return SpanHas(s.size(), offset, 1) ? s[offset] : 0;
}
inline std::uint16_t ReadU16(ByteSpan s, std::uint64_t offset) {
  return SpanHas(s.size(), offset, 2) ? ReadU16LE(s.data() + offset) : 0;
}
inline std::uint32_t ReadU32(ByteSpan s, std::uint64_t offset) {
  return SpanHas(s.size(), offset, 4) ? ReadU32LE(s.data() + offset) : 0;
}
inline std::uint64_t ReadU64(ByteSpan s, std::uint64_t offset) {
  return SpanHas(s.size(), offset, 8) ? ReadU64LE(s.data() + offset) : 0;
}
inline float ReadF32(ByteSpan s, std::uint64_t offset) {
  return SpanHas(s.size(), offset, 4) ? ReadF32LE(s.data() + offset) : 0.0f;
}
inline double ReadF64(ByteSpan s, std::uint64_t offset) {
  return SpanHas(s.size(), offset, 8) ? ReadF64LE(s.data() + offset) : 0.0;
}

// Names inside the binary formats are at most this long.
inline constexpr std::size_t kMaxCStringLength = 128;

// The bytes from `offset` up to the first zero byte, the end of the span or
// kMaxCStringLength characters, whichever comes first; "" for an offset at
// or past the end.
inline std::string ReadCString(ByteSpan s, std::uint64_t offset) {
  std::string out;
  for (std::uint64_t at = offset; at < s.size() && out.size() < kMaxCStringLength; ++at) {
    const std::uint8_t c = s[at];
    if (c == 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace hv
