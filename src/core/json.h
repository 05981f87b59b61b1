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
//
// Storage: a parsed document's texts, arrays and objects live in a few large
// blocks shared by the value it was parsed into. Every copy of that value,
// or of any value inside it, shares and keeps those blocks alive (copies are
// cheap and may go to other threads); the blocks are freed with the last one.
// The thread that frees them keeps up to 32 MiB of such blocks for its next
// parse, so repeated loads reuse memory that is already mapped. Parsed trees
// are read-only: strings are views, children are spans of const.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hv::json {

enum class Kind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

namespace detail {
class Storage;
struct Node;
}  // namespace detail

struct Value;
// An object member: its key and its value.
using Member = std::pair<std::string_view, Value>;

// One value. Every field exists, only the one `kind` names is meaningful.
struct Value {
  Value() noexcept {}
  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind = Kind::Null;
  bool boolean = false;

 private:
  // Whether this value holds a reference to storage_ (below); here to fill
  // the gap before `number`.
  bool holds_ = false;

 public:
  double number = 0.0;
  std::string_view string;
  std::span<const Value> array;
  std::span<const Member> object;

  // The first member with this key, or null when this is no object or has no
  // such member.
  const Value* Find(std::string_view key) const;
  // The member's number / string / boolean when it exists with that kind,
  // otherwise the fallback.
  double Number(std::string_view key, double fallback) const;
  std::string String(std::string_view key, std::string_view fallback) const;
  bool Bool(std::string_view key, bool fallback) const;

 private:
  friend class Parser;
  void Assign(const detail::Node& node, detail::Storage* storage);
  void Release();

  // The blocks this value's texts and children live in. A value inside them
  // (a child) only points at them; a value outside (the parsed value and any
  // copy) also holds one reference.
  detail::Storage* storage_ = nullptr;
};

namespace detail {
// A value while its container is still being read: the fields of Value
// without the storage link.
struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string_view string;
  std::span<const Value> array;
  std::span<const Member> object;
};
}  // namespace detail

// Parse state over a text that the caller keeps alive during the parse. One
// parser serves one parse; use Parse below unless you need the position after
// a failure.
class Parser {
 public:
  Parser(const char* text, std::size_t size);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses one value at `depth` into `out`.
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
  bool ParseNode(detail::Node& out, int depth);
  bool ParseString(std::string_view& out);
  bool ParseEscaped(std::string_view& out);
  bool ParseHex4(std::uint32_t& unit);
  bool ParseNumber(detail::Node& out);
  bool ParseArray(detail::Node& out, int depth);
  bool ParseObject(detail::Node& out, int depth);
  bool ParseLiteral(std::string_view word);
  std::string_view Keep(const char* text, std::size_t size);

  const char* text_;
  std::size_t size_;
  std::size_t pos_ = 0;
  const char* error_ = "";
  detail::Storage* storage_;
  // Elements and members of the containers being read, innermost last. A
  // container collects here, then its run is placed in the storage in one
  // block of exactly its size; these stacks keep their room from container
  // to container, so reading allocates almost nothing else.
  std::vector<detail::Node> items_;
  std::vector<std::pair<std::string_view, detail::Node>> members_;
  std::string escaped_;  // a string with escapes while it is decoded
};

// Parses the whole text into `out`. On failure returns false and, when
// `error` is given, sets it to the reason with its byte position; `out` then
// holds what was read before the failure and is not to be used. The text need
// not outlive the call.
bool Parse(std::string_view text, Value& out, std::string* error);

// A number value as a 64-bit integer: only when it is finite, has no
// fractional part and lies inside the int64 range. Callers use this instead
// of casting the double, which is undefined for values out of range.
std::optional<std::int64_t> IntegerOf(const Value& value);

}  // namespace hv::json
