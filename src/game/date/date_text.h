// The date's text tables: the data pack entries "text/<language code>.txt",
// lines of "key = text" in UTF-8.
//
// A UTF-8 byte-order mark at the very start is skipped. Each line is trimmed
// of blanks, tabs and carriage returns; empty lines, lines starting with "#"
// and lines without "=" are ignored. The line splits at its first "=" into a
// key and a value, both trimmed again; an empty key is ignored, an empty
// value stored, a later key replaces an earlier one. Values are taken as they
// stand: no escapes, further "=" belong to the value. Reading never fails.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace hv::game {

using DateTextTable = std::map<std::string, std::string, std::less<>>;

DateTextTable ParseDateText(std::string_view bytes);

// English and the player's language (empty when that is English).
struct DateText {
  // The key's text in the language table, else in the English one, else the
  // key itself.
  std::string Text(std::string_view key) const;
  // Every text of the English table, then every text of the language
  // table, each in key order, joined: what the date's font must cover.
  std::string AllText() const;

  DateTextTable english;
  DateTextTable language;
};

}  // namespace hv::game
