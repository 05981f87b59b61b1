// The hv.ini key-value table and its typed readers.
//
// File grammar (one line at a time, each trimmed of spaces, tabs, CR and LF):
//   empty line                  skipped
//   "#..." or ";..."            comment, skipped
//   "[name]"                    opens section `name` (trimmed); the first
//                               section is the empty one
//   "key = value"               split at the first "="; key and value trimmed;
//                               a value of two or more characters that begins
//                               and ends with a double quote loses those two
//                               quotes (nothing inside is unescaped)
//   anything else               skipped
// Entries are stored under "section.key"; a later line with the same full key
// replaces an earlier one. Names are case-sensitive, and text after a value is
// part of the value (there are no end-of-line comments).
//
// The typed readers change their destination only when the key is present.
// Numbers are parsed without exceptions and without the C locale: a malformed
// or out-of-range number logs "settings: {} = '{}' is not a number" and leaves
// the destination as it was.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

// Full key ("display.width") -> value text of one read of hv.ini.
using IniValues = std::map<std::string, std::string, std::less<>>;

// `text` without leading and trailing spaces, tabs, CRs and LFs.
std::string TrimSpace(std::string text);
std::string_view TrimSpaceView(std::string_view text);

// Fills `values` from the lines of `text` (see the grammar above).
void ReadIniText(IniValues& values, std::string_view text);
// The same for a whole input stream.
void ReadIni(IniValues& values, std::istream& in);

// The integer at the start of `text`: optional leading white space, an
// optional sign and decimal digits, ending at the first other character
// ("12abc" gives 12). Empty when no digit starts the text or the number does
// not fit in 32 bits.
std::optional<std::int32_t> ParseLeadingInt(std::string_view text);

// The float at the start of `text`: optional leading white space and sign,
// then a decimal number with optional exponent, a hexadecimal number with
// "0x" ("0x1p3"; "0x" before anything but a hexadecimal digit or point reads
// as 0), "inf", "infinity" or "nan" (any case). Empty when no number starts
// the text or its value is out of the float range.
std::optional<float> ParseLeadingFloat(std::string_view text);

// An unsigned hexadecimal number with an optional "0x" prefix, read like the
// integer above (leading white space allowed, stops at the first non-digit).
// Empty when no digit starts the text or the value exceeds 0xFFFFFFFF.
std::optional<std::uint32_t> ParseHex32(std::string_view text);

// True for "1", "on", "yes" and "true" in any ASCII case; false for anything else.
bool ParseIniBool(std::string_view text);

// Typed reads of one full key. Each changes `dest` only when the key is present.
void ReadInt(const IniValues& values, std::string_view fullKey, std::int32_t& dest);
void ReadFloat(const IniValues& values, std::string_view fullKey, float& dest);
void ReadBool(const IniValues& values, std::string_view fullKey, bool& dest);
void ReadString(const IniValues& values, std::string_view fullKey, std::string& dest);

}  // namespace hv
