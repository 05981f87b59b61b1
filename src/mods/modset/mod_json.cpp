/*
 * Reads a mod.json in one forward pass, without building a tree. ParseModJson drives a Reader over
 * the bytes, member by member: a quoted key, a colon, then a value that ReadValue sorts into text,
 * number, truth or other. Apply then stores the value if the key is known and the kind suits it.
 * The results gather in a local ModInfo that replaces the caller's only once the closing brace is
 * reached, so a failure halfway changes nothing. ToLowerAscii also serves the name comparisons of
 * the other mod code.
 */
#include "mods/modset/mod_json.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <utility>

namespace hv::mods {
namespace {

// strtod in the classic locale, whatever locale the program runs in.
double StrtodClassic(const char* text, char** end) {
#ifdef _WIN32
  // Made once, on the first call, and kept for the life of the program. In a locale with a decimal
  // comma, plain strtod would stop at the point of "1.5" and ReadValue would then refuse the
  // number.
  static const _locale_t classic = _create_locale(LC_ALL, "C");
  return _strtod_l(text, end, classic);
#else
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(text, end, classic);
#endif
}

// Writes one code as one to four bytes, six bits in each byte after the first: 0x20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code <= 0xFFFF) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decides where an unquoted value ends. A comma, brace, blank or "/" is not in the set, so a
// comment may follow a number directly.
bool IsTokenByte(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// One member value as the reader classifies it.
struct MemberValue {
  // Other covers null, arrays and objects; Apply stores nothing for it, so the field keeps what it
  // had.
  enum class Kind { Text, Number, Truth, Other } kind = Kind::Other;
  std::string text;  // the text, or a number's token
  double number = 0;
  bool truth = false;
};

// A cursor over bytes it does not own, which must outlive it. Peek and Advance check nothing, so
// AtEnd has to be asked first. After a false result the position may lie in the middle of a value,
// and reading cannot resume.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool AtEnd() const { return p_ >= end_; }
  std::uint8_t Peek() const { return *p_; }
  void Advance() { ++p_; }
  std::size_t Left() const { return static_cast<std::size_t>(end_ - p_); }

  void SkipBom() {
    if (Left() > 2 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
  }

  void SkipBlanks() {
    // Loops because blanks and comments may alternate; it returns only when neither is next.
    for (;;) {
      while (!AtEnd() && (*p_ == '\t' || *p_ == '\n' || *p_ == '\r' || *p_ == ' ')) ++p_;
      if (Left() >= 2 && p_[0] == '/' && p_[1] == '/') {
        while (!AtEnd() && *p_ != '\n') ++p_;
        continue;
      }
      if (Left() >= 2 && p_[0] == '/' && p_[1] == '*') {
        const std::uint8_t* q = p_ + 2;
        while (q + 1 < end_ && !(q[0] == '*' && q[1] == '/')) ++q;
        p_ = (Left() < 4 || q + 1 >= end_) ? end_ : q + 2;
        continue;
      }
      return;
    }
  }

  bool ReadHex4(std::uint32_t& code) {
    if (Left() < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = HexDigit(p_[i]);
      if (d < 0) return false;
      code = code * 16 + static_cast<std::uint32_t>(d);
    }
    // The position moves only when all four digits were good.
    p_ += 4;
    return true;
  }

  // A quoted text at the position; false when it is none or is not closed.
  bool ReadQuoted(std::string& out) {
    out.clear();
    if (AtEnd() || *p_ != '"') return false;
    ++p_;
    while (!AtEnd()) {
      const std::uint8_t c = *p_++;
      if (c == '"') return true;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (AtEnd()) return false;
      const std::uint8_t e = *p_++;
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = 0;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF && Left() >= 2 && p_[0] == '\\' && p_[1] == 'u') {
            p_ += 2;
            std::uint32_t low = 0;
            if (!ReadHex4(low)) return false;
            // The second code is not checked to be a low surrogate.
            code = (code - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
            // Keeps the code within the 21 bits that the four-byte form can hold.
            code &= 0x1FFFFF;
          }
          AppendUtf8(out, code);
          break;
        }
        // Covers the escaped quote, backslash and slash; an unknown escape such as \q also yields
        // the bare character.
        default: out += static_cast<char>(e); break;
      }
    }
    return false;
  }

  // A nested array or object at the position, skipped; false when unclosed.
  bool SkipNested() {
    // The caller has already seen the opening bracket here. Only brackets of this same kind are
    // counted.
    const std::uint8_t open = *p_;
    const std::uint8_t close = open == '[' ? ']' : '}';
    // The loop consumes the opening bracket itself, so for [[1],2] the depth runs 1, 2, 1 and the
    // last bracket returns.
    int depth = 0;
    std::string scratch;
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return false;
      if (*p_ == '"') {
        // Texts are read whole, so a bracket inside quotes does not change the depth.
        if (!ReadQuoted(scratch)) return false;
        continue;
      }
      const std::uint8_t c = *p_++;
      if (c == open) {
        ++depth;
      } else if (c == close) {
        if (depth == 1) return true;
        --depth;
      }
    }
  }

  bool ReadValue(MemberValue& v) {
    if (AtEnd()) return false;
    if (*p_ == '"') {
      v.kind = MemberValue::Kind::Text;
      return ReadQuoted(v.text);
    }
    if (*p_ == '[' || *p_ == '{') {
      v.kind = MemberValue::Kind::Other;
      return SkipNested();
    }
    const std::uint8_t* start = p_;
    while (!AtEnd() && IsTokenByte(*p_)) ++p_;
    std::string token(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    if (token.empty()) return false;
    if (token == "true" || token == "false") {
      v.kind = MemberValue::Kind::Truth;
      v.truth = token == "true";
      return true;
    }
    if (token == "null") {
      v.kind = MemberValue::Kind::Other;
      return true;
    }
    char* stop = nullptr;
    const double number = StrtodClassic(token.c_str(), &stop);
    // The number must use up the whole token: "1.2.3" stops after "1.2" and is refused. `stop`
    // points into the token, so this comparison has to come before the move below.
    if (stop != token.c_str() + token.size()) return false;
    v.kind = MemberValue::Kind::Number;
    v.number = number;
    // Keeps the spelling, so a version written as 1.10 does not turn into 1.1.
    v.text = std::move(token);
    return true;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// The text form of priority: strtol, then held to the 32-bit range (glibc's
// atoi wraps numbers beyond it instead).
std::int32_t PriorityFromText(const std::string& text) {
  // Text without leading digits gives 0, and "12abc" gives 12.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::int32_t PriorityFromNumber(double number) {
  // NaN would pass both comparisons below, and converting it to an integer is undefined. The
  // limits keep the cast in range; fractions are cut towards zero, so 2.9 becomes 2.
  if (std::isnan(number)) return 0;
  if (number > 1e9) number = 1e9;
  if (number < -1e9) number = -1e9;
  return static_cast<std::int32_t>(number);
}

void Apply(const std::string& key, const MemberValue& v, ModInfo& info) {
  using K = MemberValue::Kind;
  const std::string k = ToLowerAscii(key);
  if (k == "name" || k == "author" || k == "description") {
    // A value of another kind is ignored, not an error.
    if (v.kind != K::Text) return;
    (k == "name" ? info.name : k == "author" ? info.author : info.description) = v.text;
  } else if (k == "version") {
    if (v.kind == K::Text || v.kind == K::Number) info.version = v.text;
  } else if (k == "priority") {
    if (v.kind == K::Text) info.priority = PriorityFromText(v.text);
    if (v.kind == K::Number) info.priority = PriorityFromNumber(v.number);
  } else if (k == "enabled") {
    // Any text but "false" in any case or "0" switches the mod on, even an empty one.
    if (v.kind == K::Text) info.enabled = !(ToLowerAscii(v.text) == "false" || v.text == "0");
    if (v.kind == K::Number) info.enabled = v.number != 0;
    if (v.kind == K::Truth) info.enabled = v.truth;
  }
}

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  // Works on the plain byte ranges, so the locale has no say and the bytes of longer UTF-8
  // characters stay intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ParseModJson(std::span<const std::uint8_t> bytes, ModInfo& info, std::string* error) {
  Reader r(bytes);
  r.SkipBom();
  r.SkipBlanks();
  if (r.AtEnd() || r.Peek() != '{') return Fail(error, "mod.json is not a JSON object");
  r.Advance();
  // Starts from the defaults, so on success no field of the caller's old `info` survives, even for
  // keys the file lacks.
  ModInfo filled;
  std::string key;
  for (;;) {
    r.SkipBlanks();
    // Tested before a key is demanded, which lets both {} and a comma before the brace through.
    if (!r.AtEnd() && r.Peek() == '}') break;
    if (!r.ReadQuoted(key)) return Fail(error, "expected a key in quotes");
    r.SkipBlanks();
    if (r.AtEnd() || r.Peek() != ':') return Fail(error, "expected ':' after \"" + key + "\"");
    r.Advance();
    r.SkipBlanks();
    MemberValue value;
    if (!r.ReadValue(value)) return Fail(error, "bad value for \"" + key + "\"");
    // Runs for each member in turn, so of a repeated key the last usable value wins.
    Apply(key, value, filled);
    r.SkipBlanks();
    if (!r.AtEnd() && r.Peek() == ',') {
      r.Advance();
      continue;
    }
    if (!r.AtEnd() && r.Peek() == '}') break;
    return Fail(error, "expected ',' or '}' after \"" + key + "\"");
  }
  info = std::move(filled);
  return true;
}

}  // namespace hv::mods
