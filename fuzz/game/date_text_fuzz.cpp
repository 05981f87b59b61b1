// Fuzz target: a date text table as the date reads it, and its texts as
// the date counts and glitches them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/date/date_text.h"
#include "game/date/date_typing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const hv::game::DateTextTable table =
      hv::game::ParseDateText(std::string_view(reinterpret_cast<const char*>(data), size));
  // Keys and texts are whole trimmed pieces of one line.
  const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  for (const auto& [key, value] : table) {
    if (key.empty() || key.front() == '#' || trimmed(key.front()) || trimmed(key.back())) __builtin_trap();
    if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) __builtin_trap();
    if (!value.empty() && (trimmed(value.front()) || trimmed(value.back()))) __builtin_trap();
    // Every character is counted once and glitched into one symbol or its
    // own bytes, so a fully glitched text has as many bytes as characters.
    const std::uint64_t count = hv::game::CountUtf8Chars(value);
    if (count > value.size()) __builtin_trap();
    const std::string glitched = hv::game::GlitchTextAt(value, 6.25f, static_cast<float>(size) * 0.1f);
    if (glitched.size() != count) __builtin_trap();
    if (hv::game::GlitchTextAt(value, 0.0f, 1.0f) != value) __builtin_trap();
  }
  return 0;
}
