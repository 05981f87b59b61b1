// One well-formed UTF-8 sequence read from text: shared by the log's escape
// (which must stay free of the heap and the locale) and the wide-text
// conversion.
#pragma once

#include <cstddef>
#include <string_view>

namespace hv {

// The code point of the well-formed UTF-8 sequence at `i` (advanced past it);
// false, with `i` untouched, when none starts there: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate or a value above
// U+10FFFF. `i` must be below text.size().
inline bool NextUtf8(std::string_view text, std::size_t& i, char32_t& out) noexcept {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    out = lead;
    ++i;
    return true;
  }
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    c = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    c = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    c = lead & 0x07;
    least = 0x10000;
  } else {
    return false;
  }
  if (text.size() - i < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
  out = c;
  i += length;
  return true;
}

}  // namespace hv
