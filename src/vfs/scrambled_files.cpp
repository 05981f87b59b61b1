#include "vfs/scrambled_files.h"

#include <cstring>
#include <string>

#include "core/name_hash.h"
#include "formats/pathcode/span_read.h"

namespace hv {

namespace {
// The scrambling constants. They are our own choice: the console game's files
// were scrambled with values of their own, and a descrambler for those files
// needs those values here instead.
//   file masks: m(0) = (s << 16) ^ kFileMaskSeed ^ s;
//               m(i+1) = m(i) * kFileMaskMultiplier + kFileMaskFactor * s
//   entry mask: the eight bytes, lowest first, of
//               (HashName48(name) ^ kEntryMaskSalt) * kEntryMaskMultiplier
constexpr std::uint32_t kFileMaskSeed = 0x6C1B0000u;  // low half zero
constexpr std::uint32_t kFileMaskMultiplier = 0x41C64E6Du;  // odd
constexpr std::uint32_t kFileMaskFactor = 3u;
constexpr std::uint64_t kEntryMaskMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kEntryMaskSalt = 0xA5C3D2E1F0B49687ull;
}  // namespace

std::uint32_t FirstFileMask(std::uint32_t s) { return (s << 16) ^ kFileMaskSeed ^ s; }

std::uint32_t NextFileMask(std::uint32_t mask, std::uint32_t s) {
  return mask * kFileMaskMultiplier + kFileMaskFactor * s;
}

bool IsScrambledFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return false;
  const std::uint32_t marker = ReadU32LE(bytes.data());
  return marker == kScrambledFileMarkerShort || marker == kScrambledFileMarkerLong;
}

std::optional<std::vector<std::uint8_t>> DescrambleFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const std::size_t header = ReadU32LE(bytes.data()) == kScrambledFileMarkerShort ? 8 : 16;
  if (bytes.size() < header) return std::nullopt;
  const std::uint32_t s = ReadU32LE(bytes.data() + 4);
  std::vector<std::uint8_t> out(bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.end());
  std::uint32_t mask = FirstFileMask(s);
  for (std::size_t at = 0; at + 4 <= out.size(); at += 4) {
    const std::uint32_t word = ReadU32LE(out.data() + at) ^ mask;
    for (int b = 0; b < 4; ++b) out[at + b] = static_cast<std::uint8_t>(word >> (8 * b));
    mask = NextFileMask(mask, s);
  }
  return out;
}

bool IsScrambledEntry(std::span<const std::uint8_t> bytes) {
  return !bytes.empty() && (bytes[0] == 0x1B || bytes[0] == 0x1C);
}

std::array<std::uint8_t, 8> EntryMask(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::uint64_t mixed = (HashName48(name) ^ kEntryMaskSalt) * kEntryMaskMultiplier;
  std::array<std::uint8_t, 8> mask{};
  for (int i = 0; i < 8; ++i) mask[i] = static_cast<std::uint8_t>(mixed >> (8 * i));
  return mask;
}

bool DescrambleEntry(std::span<const std::uint8_t> bytes, std::string_view path, std::vector<std::uint8_t>& out) {
  if (!IsScrambledEntry(bytes)) return false;
  const std::array<std::uint8_t, 8> mask = EntryMask(path);
  const std::size_t size = bytes.size() - 1;
  out.resize(size);
  const std::uint8_t* in = bytes.data() + 1;
  // Each unscrambled byte is the mask byte for the byte eight places later,
  // so out[i] = in[i] ^ out[i - 8]: eight bytes at a time, one word after the
  // other.
  std::uint64_t previous;
  std::memcpy(&previous, mask.data(), 8);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    previous ^= word;
    std::memcpy(out.data() + i, &previous, 8);
  }
  std::uint8_t last[8];
  std::memcpy(last, &previous, 8);
  for (std::size_t k = 0; i < size; ++i, ++k) out[i] = static_cast<std::uint8_t>(in[i] ^ last[k]);
  if (out.empty() || out.back() != 0) return false;
  out.pop_back();
  return true;
}

}  // namespace hv
