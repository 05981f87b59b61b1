/*
 * Turns hv.ini text into a flat table of strings and converts single entries to typed values on
 * request. ReadIni gathers its stream into one string and hands it to ReadIniText, which cuts it
 * into lines; StoreLine files each one under the section name that ReadIniText carries from line
 * to line. Nothing is converted at that stage, so a malformed number shows up only when ReadInt or
 * ReadFloat looks its key up. Those pass the text to the matching parser, and an empty optional
 * becomes a warning.
 */
#include "settings/ini.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "core/log.h"

namespace hv {
namespace {

// Narrower than IsCSpace: a vertical tab or form feed stays part of a name or value, though the
// number parsers skip it in front of a number.
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// White space as the C library's isspace sees it in the C locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view SkipCSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  return text.substr(i);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void WarnNotANumber(std::string_view fullKey, std::string_view value) {
  LogWarn("settings: {} = '{}' is not a number", fullKey, value);
}

// `section` is both input and output: a header line replaces it, and it then applies to the key
// lines that follow.
void StoreLine(IniValues& values, std::string& section, std::string_view line) {
  line = TrimSpaceView(line);
  if (line.empty() || line.front() == '#' || line.front() == ';') return;
  if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
    section.assign(TrimSpaceView(line.substr(1, line.size() - 2)));
    return;
  }
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view key = TrimSpaceView(line.substr(0, eq));
  // Only the first "=" splits, so "a = b=c" gives the value "b=c".
  std::string_view value = TrimSpaceView(line.substr(eq + 1));
  // The length test matters for a lone quote, which is both first and last character; it is kept
  // as the value.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  std::string fullKey;
  fullKey.reserve(section.size() + 1 + key.size());
  // Before the first header the section is empty, so "width = 5" is stored as ".width".
  fullKey.append(section).append(1, '.').append(key);
  values.insert_or_assign(std::move(fullKey), std::string(value));
}

}  // namespace

std::string_view TrimSpaceView(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string TrimSpace(std::string text) {
  const std::string_view trimmed = TrimSpaceView(text);
  // Equal length means nothing was cut, so the string is handed back without building a second
  // one.
  if (trimmed.size() == text.size()) return text;
  return std::string(trimmed);
}

void ReadIniText(IniValues& values, std::string_view text) {
  // Editors such as Notepad start a UTF-8 file with a byte-order mark; left
  // in, it would become part of the first section's name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string section;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    StoreLine(values, section, line);
    // The last line may lack an LF. Leaving here is required: npos + 1 wraps to 0, so nothing
    // would be removed and the loop would not end.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

void ReadIni(IniValues& values, std::istream& in) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ReadIniText(values, text);
}

std::optional<std::int32_t> ParseLeadingInt(std::string_view text) {
  text = SkipCSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Requiring a digit here rejects a second sign, as in "+-5", and an empty rest.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  // Digits are gathered as an unsigned magnitude so that -2147483648 fits.
  std::uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude, 10);
  if (ec != std::errc()) return std::nullopt;  // more digits than 64 bits hold
  // The negative side reaches one further: 2147483648 passes with a minus and fails without.
  // Negating in 64 bits keeps that case from overflowing.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return std::nullopt;
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(value);
}

std::optional<float> ParseLeadingFloat(std::string_view text) {
  text = SkipCSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  float value = 0.0f;
  const char* end = text.data() + text.size();
  std::from_chars_result result{};
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Only a hexadecimal digit or point starts the number after the x;
    // from_chars would also take a minus sign, "inf" or "nan" there.
    const char c = text.size() > 2 ? text[2] : '\0';
    const bool hexStart = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.';
    // from_chars takes no "0x" in hex format, so parsing starts behind it: "0x1p3" gives 8.
    if (hexStart) result = std::from_chars(text.data() + 2, end, value, std::chars_format::hex);
    // A point passes hexStart, but "0x." has no digit and ends as invalid_argument, hence the
    // second test. An out-of-range result keeps its error and is refused below.
    if (!hexStart || result.ec == std::errc::invalid_argument) {
      // "0x" without hexadecimal digits reads as the 0 before the x.
      value = 0.0f;
      result.ec = std::errc();
    }
  } else {
    // A second sign ("+-1", "--1") is no number; from_chars would take the inner minus.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    result = std::from_chars(text.data(), end, value, std::chars_format::general);
  }
  if (result.ec != std::errc()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::uint32_t> ParseHex32(std::string_view text) {
  text = SkipCSpace(text);
  // The prefix goes only when a digit follows; otherwise "0xg" parses from its 0, stops at the x
  // and gives 0.
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char c = text[2];
    const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hexDigit) text.remove_prefix(2);
  }
  // 64 bits leave room to notice an excess: "100000000" parses as 2^32 and is then refused, while
  // still longer numbers set ec.
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool ParseIniBool(std::string_view text) {
  // The longest accepted word has four letters, so this test also keeps the copy below within
  // `lower`.
  if (text.size() > 4) return false;
  char lower[4];
  for (std::size_t i = 0; i < text.size(); ++i) lower[i] = LowerAscii(text[i]);
  const std::string_view v(lower, text.size());
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

void ReadInt(const IniValues& values, std::string_view fullKey, std::int32_t& dest) {
  const auto it = values.find(fullKey);
  if (it == values.end()) return;
  if (const auto v = ParseLeadingInt(it->second)) {
    dest = *v;
  } else {
    WarnNotANumber(fullKey, it->second);
  }
}

void ReadFloat(const IniValues& values, std::string_view fullKey, float& dest) {
  const auto it = values.find(fullKey);
  if (it == values.end()) return;
  if (const auto v = ParseLeadingFloat(it->second)) {
    dest = *v;
  } else {
    WarnNotANumber(fullKey, it->second);
  }
}

// Unlike the number readers, a present key always sets `dest`: an empty or unknown word turns it
// off without a warning.
void ReadBool(const IniValues& values, std::string_view fullKey, bool& dest) {
  const auto it = values.find(fullKey);
  if (it != values.end()) dest = ParseIniBool(it->second);
}

// A key present with an empty value clears `dest`.
void ReadString(const IniValues& values, std::string_view fullKey, std::string& dest) {
  const auto it = values.find(fullKey);
  if (it != values.end()) dest = it->second;
}

}  // namespace hv
