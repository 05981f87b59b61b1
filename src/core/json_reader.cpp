/*
 * Turns a text into a JsonNode tree by recursive descent, then converts scalars on request.
 * ParseDocument starts ParseValue at depth 0, which calls itself for children and ParseString for
 * keys and quoted text; they all advance the shared pos_, and a false from one ends the whole
 * parse. Scalars stay as written in the tree, so a malformed number shows up only when
 * JsonToUint64, JsonToInt64 or JsonToDouble is called on its node.
 */
#include "core/json_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>
#include <utility>

namespace hv {
namespace {

// The cast matters: isspace is undefined for a negative char, which UTF-8 bytes can be where char
// is signed.
bool IsSpaceC(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsScalarChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits reach at most 0xFFFF, so three bytes are enough. For example, 0xE9 becomes C3 A9
// and 0x20AC becomes E2 82 AC.
void AppendUtf8Unit(std::string& out, std::uint32_t unit) {
  if (unit < 0x80) {
    out.push_back(static_cast<char>(unit));
  } else if (unit < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
  }
}

template <class T>
std::optional<T> ParseWholeInteger(const JsonNode& node) {
  if (!node.IsScalar()) return std::nullopt;
  const std::string& s = node.text;
  T value{};
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  // from_chars stops at the first character it can't use, so the end pointer must be checked too:
  // "12abc" would otherwise read as 12. It takes no leading "+", and no "-" for unsigned types.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

const JsonNode* JsonNode::Find(std::string_view key) const {
  const auto it = members.find(std::string(key));
  return it == members.end() ? nullptr : &it->second;
}

void JsonReader::SkipSpace() {
  while (pos_ < size_ && IsSpaceC(text_[pos_])) ++pos_;
}

// After a failure `out` may hold a partly built tree.
bool JsonReader::ParseDocument(JsonNode& out) {
  if (!ParseValue(out, 0)) return false;
  SkipSpace();
  return pos_ == size_;
}

bool JsonReader::ParseString(std::string& out) {
  if (pos_ >= size_ || text_[pos_] != '"') return false;
  ++pos_;
  while (pos_ < size_) {
    const char c = text_[pos_++];
    if (c == '"') return true;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (pos_ >= size_) return false;
    const char e = text_[pos_++];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'b':
      case 'f':
      case 'r':
        break;
      case 'u': {
        // pos_ never exceeds size_, so this subtraction can't wrap.
        if (size_ - pos_ < 4) return false;
        if (HexValue(text_[pos_]) < 0) return false;
        std::uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int h = HexValue(text_[pos_ + i]);
          if (h < 0) break;
          unit = unit * 16 + static_cast<std::uint32_t>(h);
        }
        pos_ += 4;
        AppendUtf8Unit(out, unit);
        break;
      }
      default:
        out.push_back(e);
        break;
    }
  }
  return false;
}

bool JsonReader::ParseValue(JsonNode& out, int depth) {
  // Bounds the recursion, and with it the stack that nested input can use.
  if (depth > kMaxDepth) return false;
  SkipSpace();
  if (pos_ >= size_) return false;
  const char c = text_[pos_];
  if (c == '"') {
    out.is_string = true;
    // ParseString appends, so the node's text must be empty on entry; elements below are fresh
    // nodes.
    return ParseString(out.text);
  }
  if (c == '[' || c == '{') {
    const bool object = c == '{';
    const char close = object ? '}' : ']';
    // An array sets neither flag and leaves text empty, which is how IsArray recognises it.
    out.is_object = object;
    ++pos_;
    SkipSpace();
    if (pos_ < size_ && text_[pos_] == close) {
      ++pos_;
      return true;
    }
    const int inner = depth + 1;
    for (;;) {
      SkipSpace();
      std::string key;
      if (object) {
        if (!ParseString(key)) return false;
        SkipSpace();
        if (pos_ >= size_ || text_[pos_] != ':') return false;
        ++pos_;
      }
      JsonNode element;
      if (!ParseValue(element, inner)) return false;
      if (object) {
        auto [it, inserted] = out.members.try_emplace(std::move(key));
        if (!inserted && rejectDuplicates_) return false;
        // try_emplace leaves an existing member alone, so this assignment is what makes the later
        // value win.
        it->second = std::move(element);
      } else {
        out.items.push_back(std::move(element));
      }
      SkipSpace();
      if (pos_ < size_ && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < size_ && text_[pos_] == close) {
        ++pos_;
        return true;
      }
      return false;
    }
  }
  const std::size_t start = pos_;
  while (pos_ < size_ && IsScalarChar(text_[pos_])) ++pos_;
  out.text.assign(text_ + start, pos_ - start);
  // An empty run means no value starts here; this is how "[1,]" fails, at the "]".
  return pos_ > start;
}

bool ParseSignedJsonDocument(std::string_view text, JsonNode& out) {
  JsonReader reader(text);
  reader.RejectDuplicateKeys(true);
  return reader.ParseDocument(out);
}

std::optional<std::uint64_t> JsonToUint64(const JsonNode& node) { return ParseWholeInteger<std::uint64_t>(node); }

std::optional<std::int64_t> JsonToInt64(const JsonNode& node) { return ParseWholeInteger<std::int64_t>(node); }

std::optional<double> JsonToDouble(const JsonNode& node) {
  if (!node.IsScalar()) return std::nullopt;
  const char* first = node.text.data();
  const char* last = first + node.text.size();
  // IsScalar guarantees at least one character to read here. from_chars accepts no leading "+", so
  // it is skipped.
  if (*first == '+') ++first;
  double value = 0.0;
  const auto r = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars also reads "inf" and "nan", which pass as scalar runs of letters; isfinite turns
  // them away.
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string ReadStream(std::istream& in) {
  // A file buffer whose read fails (a folder, EIO) throws rather than
  // setting the stream's flags.
  try {
    // Stream buffer iterators skip no whitespace, so the bytes arrive unchanged.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // Lets the caller tell a failed read from an empty stream, as both return an empty text.
    in.setstate(std::ios_base::badbit);
    return {};
  }
}

}  // namespace hv
