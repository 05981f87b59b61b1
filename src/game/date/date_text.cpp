/*
 * Turns the bytes of a text file into a sorted key table, and looks keys up through the language
 * table, then the English one.
 */
#include "game/date/date_text.h"

namespace hv::game {

namespace {

std::string_view Trim(std::string_view s) {
  const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

DateTextTable ParseDateText(std::string_view bytes) {
  DateTextTable table;
  // Left in place, the mark would become part of the first key, which lookups would then miss.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t start = 0;
  // With <=, input ending in a line feed gets one last empty line, which is skipped; start then
  // passes size() and the loop ends.
  while (start <= bytes.size()) {
    std::size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) feed = bytes.size();
    const std::string_view line = Trim(bytes.substr(start, feed - start));
    start = feed + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    // Both views point into `bytes`, so the table stores copies. "a = b = c" gives key "a" and
    // text "b = c".
    table.insert_or_assign(std::string(key), std::string(Trim(line.substr(equals + 1))));
  }
  return table;
}

std::string DateText::Text(std::string_view key) const {
  // An empty text counts as found and hides the English one.
  if (const auto it = language.find(key); it != language.end()) return it->second;
  if (const auto it = english.find(key); it != english.end()) return it->second;
  return std::string(key);
}

std::string DateText::AllText() const {
  std::string all;
  for (const DateTextTable* table : {&english, &language}) {
    for (const auto& [key, text] : *table) all += text;
  }
  return all;
}

}  // namespace hv::game
