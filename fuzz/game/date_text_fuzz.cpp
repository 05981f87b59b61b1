// Fuzz target: a date text table as the date reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/date/date_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const hv::game::DateTextTable table =
      hv::game::ParseDateText(std::string_view(reinterpret_cast<const char*>(data), size));
  // Keys and texts are whole trimmed pieces of one line.
  const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  for (const auto& [key, value] : table) {
    if (key.empty() || key.front() == '#' || trimmed(key.front()) || trimmed(key.back())) __builtin_trap();
    if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) __builtin_trap();
    if (!value.empty() && (trimmed(value.front()) || trimmed(value.back()))) __builtin_trap();
  }
  return 0;
}
