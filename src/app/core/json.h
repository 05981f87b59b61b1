// The reader for the program's own data files and for JSON that outside tools
// write: survival data beside the game, Vulkan layer manifests, shader
// reflection files, mods' stage edits and glTF documents.
//
// Accepted text: one JSON value (RFC 8259) with these additions:
//   - a UTF-8 byte-order mark (EF BB BF) before the value is skipped; byte
//     positions in messages count from the byte after it;
//   - "//" line comments and "/* */" block comments wherever whitespace may
//     stand (an unterminated block comment runs to the end of the text);
//   - a trailing comma before "]" or "}";
//   - numbers are any run of digits, "+", "-", ".", "e", "E" that the standard
//     character-to-double conversion accepts from its start (one leading "+"
//     is dropped): ".5", "5." and "+5" read, "1.2.3" reads as 1.2.
// Limits: nesting of 256 levels; a number outside the double's range fails
// with "bad number". Object members keep document order, and a repeated key
// gives two members (Find returns the first).
//
// Errors name the problem and its byte position: "<message> at byte <n>", or
// "unexpected text after the value at byte <n>" when the value is followed by
// more than whitespace and comments. The reader never throws for bad input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::json {

enum class Kind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

// One value; owns its children. Every field exists, only the one `kind`
// names is meaningful.
struct Value {
  // A user-provided default constructor: the implicit one would make the
  // pair<string, Value> of `object` ask whether Value is default
  // constructible while that is being decided.
  Value() noexcept {}

  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string string;
  std::vector<Value> array;
  std::vector<std::pair<std::string, Value>> object;

  // The first member with this key, or null when this is no object or has no
  // such member.
  const Value* Find(std::string_view key) const;
  // The member's number / string / boolean when it exists with that kind,
  // otherwise the fallback.
  double Number(std::string_view key, double fallback) const;
  std::string String(std::string_view key, std::string_view fallback) const;
  bool Bool(std::string_view key, bool fallback) const;
};

// Parse state over a text that the caller keeps alive. One parser serves one
// parse; use Parse below unless you need the position after a failure.
class Parser {
 public:
  Parser(const char* text, std::size_t size) : text_(text), size_(size) {}

  // Parses one value at `depth` into `out` (which should be a default value).
  bool ParseValue(Value& out, int depth);
  // Skips whitespace (tab, LF, CR, space) and comments.
  void SkipSpace();

  std::size_t position() const { return pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  // The message of the first failure, "" before any.
  const char* error() const { return error_; }

  static constexpr int kMaxDepth = 256;

 private:
  bool Fail(const char* message) {
    error_ = message;
    return false;
  }
  bool ParseString(std::string& out);
  bool ParseHex4(std::uint32_t& unit);
  bool ParseNumber(Value& out);
  bool ParseArray(Value& out, int depth);
  bool ParseObject(Value& out, int depth);
  bool ParseLiteral(std::string_view word);

  const char* text_;
  std::size_t size_;
  std::size_t pos_ = 0;
  const char* error_ = "";
  // Elements and members of the containers being read, innermost last. Each
  // container collects here and then moves its own into a vector of exactly
  // the right size: one allocation per container, and no regrowth of large
  // arrays while they are read. Deques keep references stable while nested
  // containers add to them, so values are parsed in place.
  std::deque<Value> items_;
  std::deque<std::pair<std::string, Value>> members_;
};

// Parses the whole text into `out`. On failure returns false and, when
// `error` is given, sets it to the reason with its byte position; `out` then
// holds what was read before the failure and is not to be used.
bool Parse(std::string_view text, Value& out, std::string* error);

// A number value as a 64-bit integer: only when it is finite, has no
// fractional part and lies inside the int64 range. Callers use this instead
// of casting the double, which is undefined for values out of range.
std::optional<std::int64_t> IntegerOf(const Value& value);

}  // namespace hv::json
