/*
 * Reads version texts in two ways: ParseVersion takes any text and CompareVersions builds on it,
 * while IsPlainVersion is a strict yes-or-no test that does not parse. They share only the digit
 * test and the skipping of a leading v.
 */
#include "update/release/version.h"

#include <algorithm>
#include <limits>

namespace hv::update {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipLeadingV(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return text;
}

std::int32_t PieceNumber(std::string_view piece) {
  std::int64_t value = 0;
  for (const char c : piece) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the piece is;
    // "2147483648" gives 0.
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

ParsedVersion ParseVersion(std::string_view text) {
  text = SkipLeadingV(text);
  ParsedVersion version;
  std::string_view main = text;
  // The split comes before the dots are read, so "1.2.0-beta.1" gives 1, 2, 0 and the suffix
  // "beta.1".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    version.suffix = std::string(text.substr(dash + 1));
    main = text.substr(0, dash);
  }
  while (!main.empty()) {
    const std::size_t dot = main.find('.');
    version.numbers.push_back(PieceNumber(main.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    main.remove_prefix(dot + 1);  // a dot at the very end leaves nothing: no piece
  }
  return version;
}

int CompareVersions(std::string_view a, std::string_view b) {
  const ParsedVersion va = ParseVersion(a);
  const ParsedVersion vb = ParseVersion(b);
  const std::size_t count = std::max(va.numbers.size(), vb.numbers.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t x = i < va.numbers.size() ? va.numbers[i] : 0;
    const std::int32_t y = i < vb.numbers.size() ? vb.numbers[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  // Reached only with equal numbers. "1.2.0-" has an empty suffix and so equals "1.2.0".
  if (va.suffix.empty() || vb.suffix.empty()) {
    if (va.suffix.empty() && vb.suffix.empty()) return 0;
    return va.suffix.empty() ? 1 : -1;
  }
  // Byte-wise, unsigned; a prefix is older.
  const int order = std::string_view(va.suffix).compare(vb.suffix);
  return order == 0 ? 0 : (order > 0 ? 1 : -1);
}

bool IsPlainVersion(std::string_view text) {
  // The limit of 64 counts the leading v.
  if (text.empty() || text.size() > 64) return false;
  text = SkipLeadingV(text);
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      // Testing for index 0 first keeps the look back inside the text.
      if (i == 0 || !IsDigit(text[i - 1])) return false;
    } else if (!IsDigit(c)) {
      return false;
    }
  }
  return IsDigit(text.back());
}

}  // namespace hv::update
