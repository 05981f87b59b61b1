/*
 * Converts in both directions one nibble at a time, through digit values when decoding and a digit
 * table when encoding.
 */
#include "update/crypto/hex.h"

#include <cstdint>

namespace hv::crypto {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The failure value is -1 because 0 is a valid digit value.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> HexDecode(std::string_view text, std::size_t n) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Compared as text.size() / 2 so that a huge n cannot overflow 2n.
  if (text.size() % 2 != 0 || text.size() / 2 != n) return std::nullopt;
  // The length check has passed, so n is at most half the text's size and index 2 * i + 1 stays
  // inside it.
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const int high = DigitValue(text[2 * i]);
    const int low = DigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "a7" gives 10 * 16 + 7 = 167, stored as the char with that bit pattern.
    bytes[i] = static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::string HexEncode(const void* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string text(2 * size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace hv::crypto
