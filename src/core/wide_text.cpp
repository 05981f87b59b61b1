// Wide (UTF-16 or UTF-32, as wchar_t is) text to UTF-8 and back.
#include "core/wide_text.h"

#include <cstdint>

#include "core/utf8_sequence.h"

namespace hv {
namespace {

// One code point read from `text` at `i` (advanced past it); false for text
// that is no Unicode scalar value.
bool NextCodePoint(const wchar_t* text, std::size_t& i, char32_t& out) {
  const auto unit = static_cast<std::uint32_t>(text[i++]);
  if constexpr (sizeof(wchar_t) == 2) {
    if (unit >= 0xD800 && unit < 0xDC00) {
      const auto low = static_cast<std::uint32_t>(text[i]);
      if (low < 0xDC00 || low >= 0xE000) return false;
      ++i;
      out = static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return true;
    }
  }
  if ((unit >= 0xD800 && unit < 0xE000) || unit > 0x10FFFF) return false;
  out = static_cast<char32_t>(unit);
  return true;
}

// The UTF-8 length of `text` with its terminator, writing into `out` when
// given; 0 when the text cannot be converted.
std::size_t Convert(const wchar_t* text, char* out) {
  std::size_t length = 0;
  for (std::size_t i = 0; text[i] != 0;) {
    char32_t c = 0;
    if (!NextCodePoint(text, i, c)) return 0;
    char bytes[4];
    std::size_t n = 0;
    if (c < 0x80) {
      bytes[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
      bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
      bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
      bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (out != nullptr) {
      for (std::size_t b = 0; b < n; ++b) out[length + b] = bytes[b];
    }
    length += n;
  }
  return length + 1;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!NextUtf8(text, i, c)) {
      c = 0xFFFD;
      ++i;
    }
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0x10000) {
        c -= 0x10000;
        wide.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        continue;
      }
    }
    wide.push_back(static_cast<wchar_t>(c));
  }
  return wide;
}

std::wstring PathToWide(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.native();
#else
  return Utf8ToWide(path.native());
#endif
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const std::size_t length = Convert(text, nullptr);
  if (length <= 1) return {};
  std::string utf8(length - 1, '\0');
  Convert(text, utf8.data());
  return utf8;
}

}  // namespace hv
