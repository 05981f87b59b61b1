#include "core/json.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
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

namespace detail {

// Blocks of freed documents that this thread keeps for its next parse, up
// to kSpareBytes in all. A load of a large document otherwise starts on
// memory the system has just taken back and must map and clear again, page
// by page, which costs more than reading the text.
constexpr std::size_t kSpareBytes = std::size_t{32} << 20;

struct Block {
  std::unique_ptr<std::byte[]> bytes;
  std::size_t size = 0;
};

struct Spares {
  std::vector<Block> blocks;
  std::size_t total = 0;

  // A kept block of at least `size` bytes, the smallest that fits.
  Block Take(std::size_t size) {
    std::size_t best = blocks.size();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].size >= size && (best == blocks.size() || blocks[i].size < blocks[best].size)) best = i;
    }
    if (best == blocks.size()) return {};
    Block b = std::move(blocks[best]);
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(best));
    total -= b.size;
    return b;
  }

  void Keep(Block& b) {
    if (b.size > kSpareBytes) return;
    // Make room by letting the smallest kept blocks go.
    while (total + b.size > kSpareBytes && !blocks.empty()) {
      auto smallest = std::min_element(blocks.begin(), blocks.end(),
                                       [](const Block& x, const Block& y) { return x.size < y.size; });
      if (smallest->size >= b.size) return;
      total -= smallest->size;
      blocks.erase(smallest);
    }
    total += b.size;
    blocks.push_back(std::move(b));
  }
};

// This thread's kept blocks, or null once the thread is ending (a value
// freed by a later destructor then returns its blocks to the system). The
// pointer and flag have no destructors, so they may be read at any time.
thread_local Spares* tSpares = nullptr;
thread_local bool tSparesGone = false;

struct SparesOwner {
  ~SparesOwner() {
    delete tSpares;
    tSpares = nullptr;
    tSparesGone = true;
  }
};

Spares* ThreadSpares() {
  if (tSparesGone) return nullptr;
  if (tSpares == nullptr) {
    thread_local SparesOwner owner;
    (void)owner;
    tSpares = new Spares;
  }
  return tSpares;
}

// Bump allocation from blocks that grow as the document does. Nothing placed
// here is destroyed one by one: values inside only point at their storage,
// and texts are plain bytes.
class Storage {
 public:
  // The first block is sized from the text (a small text, a small block),
  // up to 1 MiB; each next one is twice the last, up to 64 MiB.
  explicit Storage(std::size_t textSize) : nextBlock_(std::clamp<std::size_t>(textSize, 4096, 1 << 20)) {}
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage() {
    if (Spares* spares = ThreadSpares()) {
      for (Block& b : blocks_) spares->Keep(b);
    }
  }

  void* Allocate(std::size_t bytes, std::size_t align) {
    std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || at + bytes > blocks_.back().size) {
      const std::size_t want = std::max(nextBlock_, bytes);
      nextBlock_ = std::min<std::size_t>(2 * nextBlock_, std::size_t{64} << 20);
      Spares* spares = ThreadSpares();
      Block b = spares ? spares->Take(want) : Block{};
      if (!b.bytes) b = Block{std::unique_ptr<std::byte[]>(new std::byte[want]), want};
      blocks_.push_back(std::move(b));
      at = 0;
    }
    used_ = at + bytes;
    return blocks_.back().bytes.get() + at;
  }

  std::atomic<std::size_t> refs{1};

 private:
  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // of the last block
  std::size_t nextBlock_;
};

void Retain(Storage* storage) {
  if (storage) storage->refs.fetch_add(1, std::memory_order_relaxed);
}

void Drop(Storage* storage) {
  if (storage && storage->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete storage;
}

}  // namespace detail

Value::Value(const Value& other) noexcept
    : kind(other.kind),
      boolean(other.boolean),
      holds_(other.storage_ != nullptr),
      number(other.number),
      string(other.string),
      array(other.array),
      object(other.object),
      storage_(other.storage_) {
  detail::Retain(storage_);
}

Value::Value(Value&& other) noexcept : Value(static_cast<const Value&>(other)) { other.Release(); }

namespace {

// The plain fields a value shares with a parsed node; the storage reference
// is each caller's own business.
template <class From>
void CopyFields(Value& to, const From& from) {
  to.kind = from.kind;
  to.boolean = from.boolean;
  to.number = from.number;
  to.string = from.string;
  to.array = from.array;
  to.object = from.object;
}

}  // namespace

Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    detail::Storage* const old = holds_ ? storage_ : nullptr;
    CopyFields(*this, other);
    storage_ = other.storage_;
    holds_ = storage_ != nullptr;
    detail::Retain(storage_);
    detail::Drop(old);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    *this = static_cast<const Value&>(other);
    other.Release();
  }
  return *this;
}

Value::~Value() {
  if (holds_) detail::Drop(storage_);
}

// Makes this a default value, letting go of its storage (a moved-from value).
void Value::Release() {
  detail::Storage* const old = holds_ ? storage_ : nullptr;
  kind = Kind::Null;
  boolean = false;
  number = 0.0;
  string = {};
  array = {};
  object = {};
  storage_ = nullptr;
  holds_ = false;
  detail::Drop(old);
}

// Gives this value the fields of `node`, whose texts and children live in
// `storage`. Takes no reference: values placed inside the storage hold none.
void Value::Assign(const detail::Node& node, detail::Storage* storage) {
  CopyFields(*this, node);
  storage_ = storage;
}

const Value* Value::Find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto& [k, v] : object) {
    if (k == key) return &v;
  }
  return nullptr;
}

double Value::Number(std::string_view key, double fallback) const {
  const Value* v = Find(key);
  return v && v->kind == Kind::Number ? v->number : fallback;
}

std::string Value::String(std::string_view key, std::string_view fallback) const {
  const Value* v = Find(key);
  return std::string(v && v->kind == Kind::String ? v->string : fallback);
}

bool Value::Bool(std::string_view key, bool fallback) const {
  const Value* v = Find(key);
  return v && v->kind == Kind::Bool ? v->boolean : fallback;
}

Parser::Parser(const char* text, std::size_t size)
    : text_(text), size_(size), storage_(new detail::Storage(size)) {}

Parser::~Parser() { detail::Drop(storage_); }

std::string_view Parser::Keep(const char* text, std::size_t size) {
  if (size == 0) return {};
  char* kept = static_cast<char*>(storage_->Allocate(size, 1));
  std::memcpy(kept, text, size);
  return std::string_view(kept, size);
}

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

bool Parser::ParseLiteral(std::string_view word) {
  if (size_ - pos_ < word.size() || std::memcmp(text_ + pos_, word.data(), word.size()) != 0) {
    return Fail("unknown value");
  }
  pos_ += word.size();
  return true;
}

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

bool Parser::ParseString(std::string_view& out) {
  ++pos_;  // the opening quote
  // Most strings have no escape: keep their bytes as they stand.
  std::size_t run = pos_;
  while (run < size_ && text_[run] != '"' && text_[run] != '\\') ++run;
  if (run < size_ && text_[run] == '"') {
    out = Keep(text_ + pos_, run - pos_);
    pos_ = run + 1;
    return true;
  }
  return ParseEscaped(out);
}

// The rest of a string that has escapes (or no end), decoded into escaped_
// and then kept.
bool Parser::ParseEscaped(std::string_view& kept) {
  std::string& out = escaped_;
  out.clear();
  while (pos_ < size_) {
    // Copy the run of plain characters in one step.
    std::size_t run = pos_;
    while (run < size_ && text_[run] != '"' && text_[run] != '\\') ++run;
    out.append(text_ + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= size_) break;
    if (text_[pos_] == '"') {
      ++pos_;
      kept = Keep(out.data(), out.size());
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
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            break;
          }
          AppendUtf8(out, unit);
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

bool Parser::ParseNumber(detail::Node& out) {
  std::size_t end = pos_;
  while (end < size_ && IsNumberChar(text_[end])) ++end;
  if (end == pos_) return Fail("unknown value");
  const char* first = text_ + pos_;
  if (*first == '+') ++first;
  double value = 0.0;
  const auto result = std::from_chars(first, text_ + end, value, std::chars_format::general);
  if (result.ec != std::errc()) return Fail("bad number");
  out.kind = Kind::Number;
  out.number = value;
  pos_ = end;
  return true;
}

bool Parser::ParseArray(detail::Node& out, int depth) {
  out.kind = Kind::Array;
  ++pos_;
  const std::size_t base = items_.size();
  // Places the collected elements in one block, also on failure (the caller
  // may look at what was read).
  auto finish = [&](bool ok) {
    const std::size_t n = items_.size() - base;
    if (n > 0) {
      Value* block = static_cast<Value*>(storage_->Allocate(n * sizeof(Value), alignof(Value)));
      for (std::size_t i = 0; i < n; ++i) {
        Value* v = new (block + i) Value();
        v->Assign(items_[base + i], storage_);
      }
      out.array = std::span<const Value>(block, n);
    }
    items_.resize(base);
    return ok;
  };
  for (;;) {
    SkipSpace();
    if (pos_ < size_ && text_[pos_] == ']') {
      ++pos_;
      return finish(true);
    }
    detail::Node item;
    const bool ok = ParseNode(item, depth + 1);
    items_.push_back(item);
    if (!ok) return finish(false);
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

bool Parser::ParseObject(detail::Node& out, int depth) {
  out.kind = Kind::Object;
  ++pos_;
  const std::size_t base = members_.size();
  auto finish = [&](bool ok) {
    const std::size_t n = members_.size() - base;
    if (n > 0) {
      Member* block = static_cast<Member*>(storage_->Allocate(n * sizeof(Member), alignof(Member)));
      for (std::size_t i = 0; i < n; ++i) {
        Member* m = new (block + i) Member(members_[base + i].first, Value());
        m->second.Assign(members_[base + i].second, storage_);
      }
      out.object = std::span<const Member>(block, n);
    }
    members_.resize(base);
    return ok;
  };
  for (;;) {
    SkipSpace();
    if (pos_ < size_ && text_[pos_] == '}') {
      ++pos_;
      return finish(true);
    }
    if (pos_ >= size_ || text_[pos_] != '"') return finish(Fail("key expected"));
    std::pair<std::string_view, detail::Node> member;
    if (!ParseString(member.first)) {
      members_.push_back(member);
      return finish(false);
    }
    SkipSpace();
    if (pos_ >= size_ || text_[pos_] != ':') {
      members_.push_back(member);
      return finish(Fail("':' expected"));
    }
    ++pos_;
    const bool ok = ParseNode(member.second, depth + 1);
    members_.push_back(member);
    if (!ok) return finish(false);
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
  detail::Node node;
  const bool ok = ParseNode(node, depth);
  out.Release();
  out.Assign(node, storage_);
  out.holds_ = true;
  detail::Retain(storage_);
  return ok;
}

bool Parser::ParseNode(detail::Node& out, int depth) {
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
    text.remove_prefix(3);
  }
  Parser parser(text.data(), text.size());
  if (!parser.ParseValue(out, 0)) {
    if (error) *error = fmt::format("{} at byte {}", parser.error(), parser.position());
    return false;
  }
  parser.SkipSpace();
  if (!parser.AtEnd()) {
    if (error) *error = fmt::format("unexpected text after the value at byte {}", parser.position());
    return false;
  }
  return true;
}

std::optional<std::int64_t> IntegerOf(const Value& value) {
  if (value.kind != Kind::Number) return std::nullopt;
  const double d = value.number;
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // -2^63 is exact as a double; 2^63 is the first value past the range.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

}  // namespace hv::json
