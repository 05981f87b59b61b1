/*
 * XORs plain bytes with a running mask to make two scrambled forms: ScrambleEntry goes byte by
 * byte from a mask of the path, ScrambleFile word by word from a mask of the seed.
 */
#include "support/vfs/scrambler.h"

#include <array>

#include "vfs/scrambled_files.h"

namespace hv::test {

std::vector<std::uint8_t> ScrambleEntry(std::string_view text, std::string_view path) {
  std::array<std::uint8_t, 8> mask = EntryMask(path);
  std::vector<std::uint8_t> plain(text.begin(), text.end());
  plain.push_back(0);
  std::vector<std::uint8_t> out{0x1B};
  for (std::size_t i = 0; i < plain.size(); ++i) {
    out.push_back(static_cast<std::uint8_t>(mask[i % 8] ^ plain[i]));
    // From byte 8 on, the key is the plain byte 8 places back: byte 9 is XORed with plain byte 1.
    mask[i % 8] = plain[i];
  }
  return out;
}

std::vector<std::uint8_t> ScrambleFile(const std::vector<std::uint8_t>& payload, std::uint32_t s, bool longHeader) {
  const std::uint32_t marker = longHeader ? kScrambledFileMarkerLong : kScrambledFileMarkerShort;
  std::vector<std::uint8_t> out(longHeader ? 16 : 8, 0);
  for (int b = 0; b < 4; ++b) {
    out[b] = static_cast<std::uint8_t>(marker >> (8 * b));
    out[4 + b] = static_cast<std::uint8_t>(s >> (8 * b));
  }
  const std::size_t header = out.size();
  out.insert(out.end(), payload.begin(), payload.end());
  std::uint32_t mask = FirstFileMask(s);
  // The header stays plain and only whole little-endian words are masked: of a 10-byte payload the
  // first 8 bytes are masked and the last 2 copied.
  for (std::size_t at = header; at + 4 <= out.size(); at += 4) {
    for (int b = 0; b < 4; ++b) out[at + b] ^= static_cast<std::uint8_t>(mask >> (8 * b));
    mask = NextFileMask(mask, s);
  }
  return out;
}

}  // namespace hv::test
