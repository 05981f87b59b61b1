/*
 * Parses JSON-like text into one flat token array and one pool of decoded string bytes, which
 * light views then read by index. The children of a container lie side by side, and the
 * container's token holds their start and number. A container is stored only after its contents,
 * so the root is the last token. Views answer a wrong kind, key or index with null, 0 or empty
 * text, so lookups can be chained without checks. The helpers at the end turn texts into ids and
 * compare value arrays for the tests.
 */
#include "tools/animtest/ref_document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "tools/animtest/metric_block.h"

namespace hv::animtest {

namespace {

// Nesting deeper than this makes the document invalid: the parser recurses
// once per level, and no reference file comes near it.
constexpr int kMaxDepth = 256;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for anything but a hex digit; callers test for a negative result to stop reading.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#" and hex digits up to the first other character; 0 for no digit or a
// value wider than `bits`.
std::uint64_t HexId(std::string_view digits, int bits) {
  std::uint64_t value = 0;
  bool any = false;
  for (const char c : digits) {
    const int h = HexValue(c);
    if (h < 0) break;
    // Tested before the shift: if the top four bits are already in use, another digit would push
    // them out. For 32 bits "100000000" gives 0, while leading zeros do no harm and "000000001"
    // gives 1.
    if (bits == 64 ? (value >> 60) != 0 : (value >> 28) != 0) return 0;
    value = value << 4 | static_cast<std::uint64_t>(h);
    any = true;
  }
  return any ? value : 0;
}

}  // namespace

bool RefDocument::Load(const std::filesystem::path& path) {
  // Cleared before the file is opened, so a failed load leaves an empty document and not the
  // previous one.
  text_.clear();
  pool_.clear();
  tokens_.clear();
  pos_ = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Read through istream::read, which turns a failing read (such as that of
  // a folder) into the bad bit rather than an exception.
  std::string text;
  char chunk[1 << 16];
  // The last, partial read sets the fail bit but still delivers bytes, hence the gcount test. A
  // file of 70000 bytes arrives as 65536 and then 4464.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (!file) break;
  }
  if (file.bad()) return false;
  return LoadText(std::move(text));
}

bool RefDocument::LoadText(std::string text) {
  text_ = std::move(text);
  pos_ = 0;
  pool_.clear();
  tokens_.clear();
  RefToken root;
  // Parsing stops after the root value; text behind it is not looked at.
  if (!ParseValue(root, 0)) {
    // Containers finished before the error have already left tokens. Were they kept, Root would
    // take the last of them for the root.
    tokens_.clear();
    return false;
  }
  // ParseValue hands its token back without storing it. Appending it last is what lets Root find
  // it at the end.
  tokens_.push_back(root);
  return true;
}

void RefDocument::SkipSpace() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
}

// Fills `out` and leaves the position just past the value. False means the whole document is
// invalid, and each caller passes that up at once.
bool RefDocument::ParseValue(RefToken& out, int depth) {
  SkipSpace();
  if (pos_ >= text_.size()) return false;
  const char c = text_[pos_];
  if (c == '"') {
    // A string cannot fail: one without a closing quote runs to the end of the text.
    ParseString(out);
    return true;
  }
  if (c == '{' || c == '[') {
    // The root has depth 0, so 256 nested containers are accepted and the 257th is refused.
    if (depth >= kMaxDepth) return false;
    const bool object = c == '{';
    const char close = object ? '}' : ']';
    ++pos_;
    SkipSpace();
    // Gathered locally because nested containers append their own children to the shared array
    // meanwhile; writing directly would break up this container's run.
    std::vector<RefToken> children;
    // An empty container is handled apart, as the loop below demands a value on each round. For
    // the same reason a trailing comma as in "[1,]" is an error.
    if (pos_ < text_.size() && text_[pos_] == close) {
      ++pos_;
    } else {
      for (;;) {
        if (object) {
          SkipSpace();
          if (pos_ >= text_.size() || text_[pos_] != '"') return false;
          RefToken key;
          ParseString(key);
          children.push_back(key);
          SkipSpace();
          if (pos_ >= text_.size() || text_[pos_] != ':') return false;
          ++pos_;
        }
        RefToken value;
        if (!ParseValue(value, depth + 1)) return false;
        children.push_back(value);
        SkipSpace();
        if (pos_ >= text_.size()) return false;
        const char next = text_[pos_++];
        if (next == ',') continue;
        if (next == close) break;
        return false;
      }
    }
    out.kind = object ? RefKind::Object : RefKind::Array;
    // Keys count as children of their own, so an object with 3 members has a count of 6.
    out.count = static_cast<std::uint32_t>(children.size());
    // For [1,[2,3]] the inner array puts 2 and 3 at tokens 0 and 1. The outer one then puts 1 and
    // the inner array's token at 2 and 3 with payload 2, and the root lands at 4.
    out.payload = tokens_.size();
    tokens_.insert(tokens_.end(), children.begin(), children.end());
    return true;
  }
  const std::string_view rest = std::string_view(text_).substr(pos_);
  // Only the prefix is matched; whatever follows is left to the enclosing container, which accepts
  // nothing but a comma or its closing bracket. "nan" does not match and reaches ParseNumber.
  if (rest.starts_with("null")) {
    out = RefToken{RefKind::Null, 0, 0};
    pos_ += 4;
    return true;
  }
  if (rest.starts_with("true")) {
    out = RefToken{RefKind::Boolean, 0, 1};
    pos_ += 4;
    return true;
  }
  if (rest.starts_with("false")) {
    out = RefToken{RefKind::Boolean, 0, 0};
    pos_ += 5;
    return true;
  }
  return ParseNumber(out);
}

bool RefDocument::ParseNumber(RefToken& out) {
  // from_chars in the general format is the decimal grammar wanted here: an
  // optional minus (no plus), digits with an optional fraction and exponent,
  // inf, infinity and nan(...) in any case, no hexadecimal; it refuses values
  // too large for a double and non-zero values that would read as zero.
  const char* begin = text_.data() + pos_;
  const char* end = text_.data() + text_.size();
  double value = 0.0;
  const auto result = std::from_chars(begin, end, value, std::chars_format::general);
  if (result.ec != std::errc()) return false;
  // Moves just past the characters used, so in "1.5e3," the comma is next.
  pos_ += static_cast<std::uint64_t>(result.ptr - begin);
  // The payload keeps the double's exact bits, which Number turns back without loss.
  out = RefToken{RefKind::Number, 0, std::bit_cast<std::uint64_t>(value)};
  return true;
}

void RefDocument::ParseString(RefToken& out) {
  ++pos_;  // the opening quote
  const std::size_t offset = pool_.size();
  const std::size_t size = text_.size();
  // Escapes are consumed as a unit below, so an escaped quote never reaches this test and does not
  // end the string.
  while (pos_ < size && text_[pos_] != '"') {
    const char c = text_[pos_];
    if (c != '\\') {
      pool_.push_back(c);
      ++pos_;
      continue;
    }
    if (pos_ + 1 >= size) {  // a backslash as the last character stays one
      pool_.push_back('\\');
      ++pos_;
      continue;
    }
    const char e = text_[pos_ + 1];
    switch (e) {
      case 'b': pool_.push_back('\b'); break;
      case 'f': pool_.push_back('\f'); break;
      case 'n': pool_.push_back('\n'); break;
      case 'r': pool_.push_back('\r'); break;
      case 't': pool_.push_back('\t'); break;
      case 'u': {
        unsigned value = 0;
        for (std::size_t i = pos_ + 2; i < size && i < pos_ + 6; ++i) {
          const int h = HexValue(text_[i]);
          if (h < 0) break;
          value = value << 4 | static_cast<unsigned>(h);
        }
        // Only ASCII is kept; anything wider reads as '?'. The position
        // moves past four characters whatever was read (not past the end).
        pool_.push_back(value >= 128 ? '?' : static_cast<char>(value));
        pos_ = std::min<std::uint64_t>(pos_ + 6, size);
        continue;
      }
      // Covers the escaped quote, backslash and slash, which stand for themselves, and keeps the
      // character of an unknown escape.
      default: pool_.push_back(e); break;
    }
    pos_ += 2;
  }
  ++pos_;  // the closing quote, or one past the end of the text
  const std::uint64_t length = pool_.size() - offset;
  // Offset in the high half, length in the low half: 5 bytes at offset 12 give 12 << 32 | 5.
  // Member and Text unpack it the same way.
  out = RefToken{RefKind::String, 0, (static_cast<std::uint64_t>(offset) << 32) | (length & 0xFFFFFFFFu)};
}

// ---------------------------------------------------------------------------

RefView RefView::Root(const RefDocument& document) {
  const auto& tokens = document.Tokens();
  if (tokens.empty()) return {};
  return RefView(&document, static_cast<std::uint32_t>(tokens.size() - 1), true);
}

RefView RefView::Member(std::string_view key) const {
  const RefToken* token = Token();
  if (!token || token->kind != RefKind::Object) return {};
  const auto& tokens = document_->Tokens();
  const std::string_view pool = document_->Pool();
  // Keys sit at even places with their values right behind. The search is linear, and the first of
  // several equal keys wins.
  for (std::uint64_t i = 0; i + 1 < token->count; i += 2) {
    const RefToken& name = tokens[token->payload + i];
    const std::uint64_t length = name.payload & 0xFFFFFFFFu;
    const std::uint64_t offset = name.payload >> 32;
    if (name.kind == RefKind::String && length == key.size() && pool.substr(offset, length) == key) {
      return RefView(document_, static_cast<std::uint32_t>(token->payload + i + 1), true);
    }
  }
  return {};
}

// The index counts members, not tokens: member 2 has its key at payload + 4 and its value at
// payload + 5.
std::string_view RefView::MemberKey(std::uint32_t index) const {
  const RefToken* token = Token();
  if (!token || token->kind != RefKind::Object || index >= token->count / 2) return {};
  return RefView(document_, static_cast<std::uint32_t>(token->payload + 2 * std::uint64_t{index}), true).Text();
}

RefView RefView::MemberValue(std::uint32_t index) const {
  const RefToken* token = Token();
  if (!token || token->kind != RefKind::Object || index >= token->count / 2) return {};
  return RefView(document_, static_cast<std::uint32_t>(token->payload + 2 * std::uint64_t{index} + 1), true);
}

RefView RefView::Element(std::uint32_t index) const {
  const RefToken* token = Token();
  if (!token || token->kind != RefKind::Array || index >= token->count) return {};
  return RefView(document_, static_cast<std::uint32_t>(token->payload + index), true);
}

std::uint32_t RefView::Count() const {
  const RefToken* token = Token();
  if (!token) return 0;
  if (token->kind == RefKind::Array) return token->count;
  if (token->kind == RefKind::Object) return token->count / 2;
  return 0;
}

// Answers 0 for a missing or non-number value as well; a caller that must tell these from a real 0
// has to ask Kind.
double RefView::Number() const {
  const RefToken* token = Token();
  return token && token->kind == RefKind::Number ? std::bit_cast<double>(token->payload) : 0.0;
}

// The text points into the document's pool, so it must not be used after the document is loaded
// again or destroyed.
std::string_view RefView::Text() const {
  const RefToken* token = Token();
  if (!token || token->kind != RefKind::String) return {};
  return document_->Pool().substr(token->payload >> 32, token->payload & 0xFFFFFFFFu);
}

bool RefView::Boolean() const {
  const RefToken* token = Token();
  return token && token->kind == RefKind::Boolean && token->payload != 0;
}

// True for a written null and for a missing value alike; the two cannot be told apart here.
bool RefView::IsNull() const {
  const RefToken* token = Token();
  return !token || token->kind == RefKind::Null;
}

RefKind RefView::Kind() const {
  const RefToken* token = Token();
  return token ? token->kind : RefKind::Null;
}

// ---------------------------------------------------------------------------

std::uint64_t IdFromText64(std::string_view text) {
  if (text.starts_with('#')) return HexId(text.substr(1), 64);
  return HashName48(text);
}

std::uint32_t IdFromText32(std::string_view text) {
  // More than 32 bits of hex give 0, whereas a hashed name below is cut to its low 32 bits.
  if (text.starts_with('#')) return static_cast<std::uint32_t>(HexId(text.substr(1), 32));
  return static_cast<std::uint32_t>(HashName48(text));
}

// Presence is compared before values: both absent is one passed check, one side absent is one
// failure, and only when both are present are components compared.
void CompareValues(MetricBlock& block, const float* mine, bool minePresent, RefView ref, int components,
                   double tolerance, std::string_view label) {
  if (!ref.IsNull()) {
    if (!minePresent) {
      block.CheckWith(false, [&] { return fmt::format("{} missing sample", label); });
      return;
    }
    // `mine` is read for at most four floats, and never past what the reference lists: 3
    // components against 4 reference values compare 3.
    const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::clamp(components, 0, 4)), ref.Count());
    for (std::uint32_t i = 0; i < n; ++i) {
      block.NearWith(mine[i], ref.Element(i).Number(), tolerance, [&] { return fmt::format("{}[{}]", label, i); });
    }
    return;
  }
  if (minePresent) {
    block.CheckWith(false, [&] { return fmt::format("{} expected null", label); });
  } else {
    block.Check(true, label);
  }
}

}  // namespace hv::animtest
