// Fuzzes the data-file JSON reader. Besides not crashing, every accepted
// document must survive a round trip: written back as plain JSON and parsed
// again it gives the same tree; every refusal names a position inside the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

using hv::json::Kind;
using hv::json::Value;

// Appends the value to out as JSON text, calling itself for array elements and object members, so
// nesting in the tree becomes recursion depth here. Nothing is cleared first; the caller passes an
// empty string.
void Write(const Value& v, std::string& out) {
  switch (v.kind) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.boolean ? "true" : "false"; break;
    case Kind::Number: {
      char buf[32];
      // Seventeen significant digits are enough to read any finite double back bit for bit: 0.1 is
      // written as 0.10000000000000001. The longest such text, as in -2.2250738585072014e-308, has
      // 24 characters and fits the buffer.
      std::snprintf(buf, sizeof buf, "%.17g", v.number);
      out += buf;
      break;
    }
    case Kind::String:
      out += '"';
      for (const char c : v.string) {
        // Left bare, a quote would end the string early and a backslash would start an escape.
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else {
          out += c;  // raw bytes and control characters are read back as they are
        }
      }
      out += '"';
      break;
    case Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < v.array.size(); ++i) {
        if (i) out += ',';
        Write(v.array[i], out);
      }
      out += ']';
      break;
    case Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < v.object.size(); ++i) {
        if (i) out += ',';
        // The key is written as a string value so that it gets the same escaping.
        Value key;
        key.kind = Kind::String;
        key.string = v.object[i].first;
        Write(key, out);
        out += ':';
        Write(v.object[i].second, out);
      }
      out += '}';
      break;
  }
}

bool Same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Null: return true;
    case Kind::Bool: return a.boolean == b.boolean;
    // Comparing bits tells -0.0 from 0.0, which == would not, so a lost sign counts as a
    // difference.
    case Kind::Number: return std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
    case Kind::String: return a.string == b.string;
    case Kind::Array:
      if (a.array.size() != b.array.size()) return false;
      for (std::size_t i = 0; i < a.array.size(); ++i) {
        if (!Same(a.array[i], b.array[i])) return false;
      }
      return true;
    case Kind::Object:
      if (a.object.size() != b.object.size()) return false;
      for (std::size_t i = 0; i < a.object.size(); ++i) {
        // Members are compared by position, so a changed order fails even when the keys and values
        // agree.
        if (a.object[i].first != b.object[i].first || !Same(a.object[i].second, b.object[i].second)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Value value;
  std::string error;
  if (!hv::json::Parse(text, value, &error)) {
    // Searching from the end finds the position even if the message repeats the phrase earlier.
    const std::size_t at = error.rfind(" at byte ");
    if (at == std::string::npos) std::abort();
    // Nine is the length of " at byte ", so parsing starts at the first digit.
    const unsigned long long position = std::strtoull(error.c_str() + at + 9, nullptr, 10);
    // A position equal to size is allowed: it is the end of the text, where a cut-off document
    // fails.
    if (position > size) std::abort();
    return 0;
  }
  std::string written;
  Write(value, written);
  Value again;
  if (!hv::json::Parse(written, again, nullptr) || !Same(value, again)) std::abort();
  return 0;
}
