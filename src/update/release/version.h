// Version texts: how the program reads "1.2.0", "v1.10" or "1.2.0-beta.1"
// and which of two releases is newer. Any text is accepted; nonsense reads
// as zeros. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hv::update {

struct ParsedVersion {
  std::vector<std::int32_t> numbers;  // one per dot-separated piece of the main part
  std::string suffix;                 // the text after the first "-"; empty for none
};

// Skips one leading "v" or "V"; the suffix is what follows the first "-".
// The main part before it splits at every "."; each piece gives the decimal
// digits at its start as a signed 32-bit number, 0 when it starts with no
// digit, is empty or overflows. A dot at the very end adds no piece and an
// empty main part gives no numbers: "1..2" reads 1, 0, 2 and "3a.4" 3, 4.
ParsedVersion ParseVersion(std::string_view text);

// -1, 0 or +1 as a is older than, equal to or newer than b. The numbers
// decide first (a missing one counts as 0, so 1.1 equals 1.1.0); then a
// suffix makes a pre-release older than the plain release, and two suffixes
// compare byte-wise, a prefix being older.
int CompareVersions(std::string_view a, std::string_view b);

// A release tag of digits and dots only: 1 to 64 bytes, an optional leading
// "v" or "V", then digits and dots where every dot follows a digit and a
// digit comes last. "1.2.0" and "V10" are plain; "1.2.0-rc1", "1..2", ".1",
// "1." and "v" are not.
bool IsPlainVersion(std::string_view text);

}  // namespace hv::update
