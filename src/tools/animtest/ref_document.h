// The animation self-test's reader of its reference files: a small JSON
// reader of its own, kept apart from the program's JSON readers so that the
// references are read by one fixed set of rules whatever those readers do.
//
// A document is one text, one string pool and one flat token list. The
// children of a container are contiguous and come after the tokens of their
// own descendants; the root is the last token. Views walk the list without
// copying. The reader takes no comments and no byte-order mark, and does not
// look at text after the root value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace hv::animtest {

enum class RefKind : std::uint8_t { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct RefToken {
  RefKind kind = RefKind::Null;
  // Array: element count; object: twice the member count (key, value, ...).
  std::uint32_t count = 0;
  // Boolean 0/1; number the double's bits; string length (low 32 bits) and
  // pool offset (high 32 bits); array and object the first child's index.
  std::uint64_t payload = 0;
};

class RefDocument {
 public:
  // Reads the whole file and parses one value. False when the file cannot be
  // opened or read, or the value is not valid.
  bool Load(const std::filesystem::path& path);
  // The same over a text in memory (the file's bytes).
  bool LoadText(std::string text);

  const std::vector<RefToken>& Tokens() const { return tokens_; }
  std::string_view Pool() const { return pool_; }

 private:
  bool ParseValue(RefToken& out, int depth);
  void ParseString(RefToken& out);
  bool ParseNumber(RefToken& out);
  void SkipSpace();

  std::string text_;
  std::uint64_t pos_ = 0;
  std::string pool_;
  std::vector<RefToken> tokens_;
};

class RefView {
 public:
  RefView() = default;
  RefView(const RefDocument* document, std::uint32_t index, bool valid)
      : document_(document), index_(index), valid_(valid && document && index < document->Tokens().size()) {}

  // The root of a loaded document (its last token); invalid for an empty one.
  static RefView Root(const RefDocument& document);

  bool Valid() const { return valid_; }
  // The value of the first member with exactly this key; invalid on anything
  // that is not an object, or when no member has the key.
  RefView Member(std::string_view key) const;
  // The key and the value of member `index` of an object, in document
  // order; empty and invalid on anything else or past the end.
  std::string_view MemberKey(std::uint32_t index) const;
  RefView MemberValue(std::uint32_t index) const;
  // Element `index` of an array; invalid on anything else or past the end.
  RefView Element(std::uint32_t index) const;
  // Array elements or object members; 0 otherwise.
  std::uint32_t Count() const;
  // A number's value, else 0.
  double Number() const;
  // A string's text (a view into the document), else empty.
  std::string_view Text() const;
  // A boolean's value, else false.
  bool Boolean() const;
  // True for an invalid view and for a null value.
  bool IsNull() const;
  RefKind Kind() const;

 private:
  const RefToken* Token() const { return valid_ ? &document_->Tokens()[index_] : nullptr; }

  const RefDocument* document_ = nullptr;
  std::uint32_t index_ = 0;
  bool valid_ = false;
};

// Reference ids: "#" followed by hex digits (up to the first other character)
// is that number, 0 for no digit or a value wider than the id; any other text
// is the name hash of the text (its low 32 bits for the 32-bit rule).
std::uint64_t IdFromText64(std::string_view text);
std::uint32_t IdFromText32(std::string_view text);

struct MetricBlock;

// Compares up to `components` (at most 4) of `mine` with the numbers of the
// reference array `ref`, as tolerance checks labelled "label[i]". A reference
// that is present and not null with no value of mine counts one failure
// ("label missing sample"); a null or absent reference counts one check that
// fails when a value of mine is present ("label expected null").
void CompareValues(MetricBlock& block, const float* mine, bool minePresent, RefView ref, int components,
                   double tolerance, std::string_view label);

}  // namespace hv::animtest
