/*
 * Reads JSON text into a tree of Value nodes by recursive descent, and looks up typed values in
 * that tree. Parse drops a byte order mark, runs one Parser over the text and accepts it only when
 * nothing but space and comments follows the value. ParseValue picks a branch from the first
 * character; ParseArray and ParseObject call back into it one level deeper. The parsing methods
 * share the cursor pos_ and the scratch stacks items_ and members_. A false return passes straight
 * up, and Parse adds the byte position to the message.
 */
#include "app/core/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace hv::json {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks the shortest form that holds the code point: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// A linear scan in the order of the text, so the first of several equal keys wins. The pointer
// leads into this object's own storage and lasts only while that is unchanged.
const Value* Value::Find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto& [k, v] : object) {
    if (k == key) return &v;
  }
  return nullptr;
}

// A value of another kind yields the fallback just as a missing key does: the string "5" is not
// converted. String and Bool follow the same rule.
double Value::Number(std::string_view key, double fallback) const {
  const Value* v = Find(key);
  return v && v->kind == Kind::Number ? v->number : fallback;
}

std::string Value::String(std::string_view key, std::string_view fallback) const {
  const Value* v = Find(key);
  return v && v->kind == Kind::String ? v->string : std::string(fallback);
}

bool Value::Bool(std::string_view key, bool fallback) const {
  const Value* v = Find(key);
  return v && v->kind == Kind::Bool ? v->boolean : fallback;
}

// Comments count as space, which plain JSON does not allow. A '/' that opens no comment is left in
// place for the caller to reject.
void Parser::SkipSpace() {
  while (pos_ < size_) {
    const char c = text_[pos_];
    if (IsSpace(c)) {
      ++pos_;
      continue;
    }
    if (c != '/' || pos_ + 1 >= size_) return;
    const char next = text_[pos_ + 1];
    if (next == '/') {
      const void* lf = std::memchr(text_ + pos_ + 2, '\n', size_ - pos_ - 2);
      // Stops on the line feed itself; the next round skips it as space.
      pos_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_) : size_;
    } else if (next == '*') {
      // Search for "*/" after the "/*"; none ends the comment at the end of
      // the text.
      std::size_t i = pos_ + 2;
      pos_ = size_;
      for (; i + 1 < size_; ++i) {
        if (text_[i] == '*' && text_[i + 1] == '/') {
          pos_ = i + 2;
          break;
        }
      }
    } else {
      return;
    }
  }
}

// What follows the word is not checked here. In "[truex]" the literal passes and ParseArray then
// fails on the 'x'.
bool Parser::ParseLiteral(std::string_view word) {
  if (size_ - pos_ < word.size() || std::memcmp(text_ + pos_, word.data(), word.size()) != 0) {
    return Fail("unknown value");
  }
  pos_ += word.size();
  return true;
}

// The cursor and `unit` change only once all four digits are good. "00e9" gives 233.
bool Parser::ParseHex4(std::uint32_t& unit) {
  if (size_ - pos_ < 4) return Fail("short \\u escape");
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = HexValue(text_[pos_ + i]);
    if (h < 0) return Fail("bad \\u escape");
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  pos_ += 4;
  unit = v;
  return true;
}

// Expects the cursor on the opening quote. Decoded text is appended to `out`, so on failure `out`
// keeps what was read so far.
bool Parser::ParseString(std::string& out) {
  ++pos_;  // the opening quote
  while (pos_ < size_) {
    // Copy the run of plain characters in one step.
    std::size_t run = pos_;
    while (run < size_ && text_[run] != '"' && text_[run] != '\\') ++run;
    out.append(text_ + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= size_) break;
    if (text_[pos_] == '"') {
      ++pos_;
      return true;
    }
    // A backslash.
    ++pos_;
    if (pos_ >= size_) return Fail("unterminated string");
    const char e = text_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '/': out.push_back('/'); break;
      case '\\': out.push_back('\\'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t unit = 0;
        if (!ParseHex4(unit)) return false;
        // A high surrogate followed by "\u" and a low surrogate makes one
        // code point. A high half followed by any other escaped unit is
        // written on its own and the next unit is read afresh, so a bad pair
        // never turns into an out-of-range code point.
        while (unit >= 0xD800 && unit <= 0xDBFF && size_ - pos_ >= 2 && text_[pos_] == '\\' &&
               text_[pos_ + 1] == 'u') {
          pos_ += 2;
          std::uint32_t low = 0;
          if (!ParseHex4(low)) return false;
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            break;
          }
          AppendUtf8(out, unit);
          // The loop tests this unit again, so a second high half can still pair with the escape
          // after it.
          unit = low;
        }
        AppendUtf8(out, unit);
        break;
      }
      default:
        return Fail("bad escape");
    }
  }
  return Fail("unterminated string");
}

bool Parser::ParseNumber(Value& out) {
  std::size_t end = pos_;
  while (end < size_ && IsNumberChar(text_[end])) ++end;
  // ParseValue sends any character it does not recognise here, hence the general message.
  if (end == pos_) return Fail("unknown value");
  const char* first = text_ + pos_;
  // std::from_chars does not accept a leading plus sign, so it is stepped over.
  if (*first == '+') ++first;
  double value = 0.0;
  const auto result = std::from_chars(first, text_ + end, value, std::chars_format::general);
  // A number outside the range of a double, such as 1e999, fails here too.
  if (result.ec != std::errc()) return Fail("bad number");
  out.kind = Kind::Number;
  out.number = value;
  pos_ = end;
  return true;
}

// Nested arrays share items_ as a stack: `base` marks where this one's elements start, and an
// inner array removes its own before returning. The elements are thus in one unbroken run when
// finish moves them out.
bool Parser::ParseArray(Value& out, int depth) {
  out.kind = Kind::Array;
  ++pos_;
  const std::size_t base = items_.size();
  // Hands the collected elements to `out`, also on failure (the caller may
  // look at what was read).
  auto finish = [&](bool ok) {
    const auto first = items_.begin() + static_cast<std::ptrdiff_t>(base);
    out.array.assign(std::make_move_iterator(first), std::make_move_iterator(items_.end()));
    items_.erase(first, items_.end());
    return ok;
  };
  for (;;) {
    SkipSpace();
    // Testing at the top of the loop accepts an empty array and also a comma before the bracket:
    // "[1,]" has one element.
    if (pos_ < size_ && text_[pos_] == ']') {
      ++pos_;
      return finish(true);
    }
    // ParseValue holds this reference while inner arrays append to items_, so the container must
    // keep references valid when it grows at the end; a std::vector would not.
    if (!ParseValue(items_.emplace_back(), depth + 1)) return finish(false);
    SkipSpace();
    if (pos_ < size_ && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (pos_ < size_ && text_[pos_] == ']') {
      ++pos_;
      return finish(true);
    }
    return finish(Fail("',' or ']' expected"));
  }
}

// Works on members_ as ParseArray does on items_, including the closing comma. Equal keys are all
// kept, in order.
bool Parser::ParseObject(Value& out, int depth) {
  out.kind = Kind::Object;
  ++pos_;
  const std::size_t base = members_.size();
  auto finish = [&](bool ok) {
    const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
    out.object.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
    members_.erase(first, members_.end());
    return ok;
  };
  for (;;) {
    SkipSpace();
    if (pos_ < size_ && text_[pos_] == '}') {
      ++pos_;
      return finish(true);
    }
    if (pos_ >= size_ || text_[pos_] != '"') return finish(Fail("key expected"));
    auto& member = members_.emplace_back();
    if (!ParseString(member.first)) return finish(false);
    SkipSpace();
    if (pos_ >= size_ || text_[pos_] != ':') return finish(Fail("':' expected"));
    ++pos_;
    if (!ParseValue(member.second, depth + 1)) return finish(false);
    SkipSpace();
    if (pos_ < size_ && text_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (pos_ < size_ && text_[pos_] == '}') {
      ++pos_;
      return finish(true);
    }
    return finish(Fail("',' or '}' expected"));
  }
}

bool Parser::ParseValue(Value& out, int depth) {
  // The root has depth 0 and each array or object adds one. The limit bounds the recursion, and
  // with it the stack that hostile or broken text can use.
  if (depth > kMaxDepth) return Fail("nested too deep");
  SkipSpace();
  if (pos_ >= size_) return Fail("value expected");
  switch (text_[pos_]) {
    case '"':
      out.kind = Kind::String;
      return ParseString(out.string);
    case '[':
      return ParseArray(out, depth);
    case '{':
      return ParseObject(out, depth);
    case 't':
      out.kind = Kind::Bool;
      out.boolean = true;
      return ParseLiteral("true");
    case 'f':
      out.kind = Kind::Bool;
      out.boolean = false;
      return ParseLiteral("false");
    // Null assigns nothing to `out`, so callers must pass a freshly constructed Value.
    case 'n':
      return ParseLiteral("null");
    default:
      return ParseNumber(out);
  }
}

bool Parse(std::string_view text, Value& out, std::string* error) {
  out = Value();
  if (text.size() > 2 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    // Removed before the parser sees the text, so reported byte positions count from after the
    // mark.
    text.remove_prefix(3);
  }
  Parser parser(text.data(), text.size());
  if (!parser.ParseValue(out, 0)) {
    if (error) *error = fmt::format("{} at byte {}", parser.error(), parser.position());
    return false;
  }
  parser.SkipSpace();
  // "1 2" fails here at byte 2, although `out` already holds the 1.
  if (!parser.AtEnd()) {
    if (error) *error = fmt::format("unexpected text after the value at byte {}", parser.position());
    return false;
  }
  return true;
}

// Judges the value, not its spelling: 3.0 and 1e3 pass, 2.5 does not. The number has already been
// through a double, so beyond 2^53 it may be rounded: 9007199254740993 arrives as
// 9007199254740992.
std::optional<std::int64_t> IntegerOf(const Value& value) {
  if (value.kind != Kind::Number) return std::nullopt;
  const double d = value.number;
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // -2^63 is exact as a double; 2^63 is the first value past the range.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace hv::json
