// The small, lenient JSON reader of the update side: release answers, the
// signed update manifest and the installation's file list.
//
// Accepted text: one value, then only whitespace (isspace in the C locale).
//   - strings in double quotes; escapes \n and \t give LF and tab, \b \f \r
//     are dropped, \uXXXX takes the value of the run of hex digits at the
//     start of its four characters (surrogate halves are written one by one
//     as three-byte sequences), any other escaped character stands for itself;
//     raw control characters are kept;
//   - arrays and objects; no trailing comma; a repeated key keeps the later
//     value (ParseSignedJsonDocument refuses it instead);
//   - every other value is a scalar: the longest run of letters, digits, "+",
//     "-" and "." kept as written (12, -1.5e3, true, abc); the caller converts.
// Limit: values nest at most 16 deep (a container at depth 16 must be empty).
// Failure is a plain false without position; no exception for bad input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// One value of the tree; owns its children. The kind follows from the fields:
// object when is_object, string when is_string, array when neither is set and
// text is empty, scalar otherwise.
struct JsonNode {
  std::string text;                        // string content, or the scalar as written
  std::map<std::string, JsonNode> members;  // object members by byte-wise key order
  std::vector<JsonNode> items;              // array elements in document order
  bool is_object = false;
  bool is_string = false;

  bool IsArray() const { return !is_object && !is_string && text.empty(); }
  bool IsScalar() const { return !is_object && !is_string && !text.empty(); }
  // The member with this key, or null (no default is inserted).
  const JsonNode* Find(std::string_view key) const;
};

class JsonReader {
 public:
  // The text is not owned and need not be zero-terminated.
  JsonReader(const char* text, std::size_t size) : text_(text), size_(size) {}
  explicit JsonReader(std::string_view text) : JsonReader(text.data(), text.size()) {}

  // One value at depth 0, then only whitespace to the end.
  bool ParseDocument(JsonNode& out);
  bool ParseValue(JsonNode& out, int depth);
  // Appends one quoted string at the position to `out`.
  bool ParseString(std::string& out);

  // When set, a key that occurs twice in one object fails the parse.
  void RejectDuplicateKeys(bool reject) { rejectDuplicates_ = reject; }

  static constexpr int kMaxDepth = 16;

 private:
  void SkipSpace();

  const char* text_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool rejectDuplicates_ = false;
};

// Parses a document whose bytes a signature vouches for. A repeated key fails
// here, because the lenient rule (the later value wins) would let a signed
// text mean something other than what a stricter reader of the same text sees.
bool ParseSignedJsonDocument(std::string_view text, JsonNode& out);

// Checked conversions of a scalar's text: the whole text must be a number of
// that type in range (decimal; an optional leading "-" for the signed forms);
// otherwise empty. Never throw, unlike std::stoll and friends.
std::optional<std::uint64_t> JsonToUint64(const JsonNode& node);
std::optional<std::int64_t> JsonToInt64(const JsonNode& node);
// A finite double in JSON number form or the forms strtod reads from the
// text ("1e5", "-0", ".5"); out-of-range values such as 1e999 give empty.
std::optional<double> JsonToDouble(const JsonNode& node);

// Every character the stream still yields, up to its end. When a read
// fails the stream's badbit is set and the text is empty.
std::string ReadStream(std::istream& in);

}  // namespace hv
