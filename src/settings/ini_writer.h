// Line builders for the hv.ini text: "key = value\n" with the value formats of
// the file (ints in decimal, bools as 0 or 1, floats as C's %g with six
// significant digits, texts as held) and comment lines.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace hv::ini {

inline void AppendLine(std::string& out, std::string_view text) {
  out.append(text);
  out.push_back('\n');
}

inline void AppendSection(std::string& out, std::string_view name) {
  out.push_back('[');
  out.append(name);
  out.append("]\n");
}

inline void AppendKeyPrefix(std::string& out, std::string_view key) {
  out.append(key);
  out.append(" = ");
}

inline void AppendInt(std::string& out, std::string_view key, std::int64_t value) {
  AppendKeyPrefix(out, key);
  fmt::format_to(std::back_inserter(out), "{}\n", value);
}

inline void AppendBool(std::string& out, std::string_view key, bool value) {
  AppendKeyPrefix(out, key);
  out.append(value ? "1\n" : "0\n");
}

inline void AppendFloat(std::string& out, std::string_view key, float value) {
  AppendKeyPrefix(out, key);
  fmt::format_to(std::back_inserter(out), "{:g}\n", value);
}

// The value must hold no line break; the caller checks outside text first.
inline void AppendText(std::string& out, std::string_view key, std::string_view value) {
  AppendKeyPrefix(out, key);
  out.append(value);
  out.push_back('\n');
}

}  // namespace hv::ini
