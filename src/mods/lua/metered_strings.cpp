/*
 * Replaces the string library's pattern functions with a matcher that counts its work, and wraps
 * several other string functions and table.concat so that their cost is charged too. Matching
 * steps gather in a MatchState and go to ChargeBudget in batches; the function that owns the state
 * flushes the remainder before it returns its results. A wrapper keeps the library's original as
 * its upvalue 1 and calls it from there. The charge callback belongs to one Lua state:
 * SetBudgetCharge stores it in the registry and ChargeStateBudget reads it back for each charge.
 */
#include "mods/lua/metered_strings.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <limits>

#include "formats/params/lua_api.h"

namespace hv {

namespace {

// Lua 5.1's pattern matcher with a nesting limit and a step count. Patterns
// end at their first zero byte, as in Lua 5.1; subjects are Lua strings, which
// always have a zero byte after their last one.
constexpr int kMaxCaptures = 32;  // LUA_MAXCAPTURES
// Bounds the nesting of Match calls, which use the C stack. Captures and repetitions nest, plain
// items do not: "a*b*" takes three levels, one for each star and one for the pattern's end.
constexpr int kMaxDepth = 200;
// Both markers are negative, so `len < 0` tells a capture without text from a finished one, whose
// length is 0 or more.
constexpr std::ptrdiff_t kCapUnfinished = -1;
constexpr std::ptrdiff_t kCapPosition = -2;
constexpr char kEsc = '%';
// A pattern with none of these is plain text and can take the byte search. ']' is absent because
// it is an ordinary character unless a '[' came before it.
constexpr const char* kSpecials = "^$*+?.([%-";
// Steps are handed to the budget in batches: one call per step would cost
// more than the step.
constexpr std::uint64_t kStepBatch = 1024;

// The <cctype> functions are undefined for negative values other than EOF, and set ranges must
// compare bytes as 0 to 255.
unsigned char UChar(char c) { return static_cast<unsigned char>(c); }

// `b` must not be 0, since it divides. Dividing first finds the overflow without causing it.
std::uint64_t Saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// One state serves a whole library call: `level` is reset for each starting place, while `steps`
// carries over. srcInit is the start of the full subject, not of the search, because position
// captures count from it and %f looks back as far as it.
struct MatchState {
  const char* srcInit;
  const char* srcEnd;
  lua_State* L;
  int level = 0;
  int depth = 0;
  std::uint64_t steps = 0;
  struct {
    const char* init;
    std::ptrdiff_t len;
  } capture[kMaxCaptures];

  void Step(std::uint64_t n = 1) {
    steps += n;
    if (steps >= kStepBatch) Flush();
  }
  void Flush() {
    const std::uint64_t n = steps;
    // Cleared before the call, so that the same steps are not handed over again if the charge
    // leaves by an error.
    steps = 0;
    if (n) ChargeBudget(L, n);
  }
};

int CheckCapture(MatchState& ms, int l) {
  // `l` arrives as the digit's character: '1' becomes index 0, and '0' becomes -1 and is refused.
  // A capture still open is refused too, as in "(a%1)".
  l -= '1';
  if (l < 0 || l >= ms.level || ms.capture[l].len == kCapUnfinished) return luaL_error(ms.L, "invalid capture index");
  return l;
}

int CaptureToClose(MatchState& ms) {
  int level = ms.level;
  // Searching down from the newest finds the innermost open capture: in "((a)b)" the first ')'
  // closes index 1 and the second closes index 0.
  for (level--; level >= 0; level--)
    if (ms.capture[level].len == kCapUnfinished) return level;
  return luaL_error(ms.L, "invalid pattern capture");
}

// A [ set's walk is charged its length: a set can be any length.
const char* ClassEnd(MatchState& ms, const char* p) {
  const char* const start = p;
  switch (*p++) {
    case kEsc:
      if (*p == '\0') luaL_error(ms.L, "malformed pattern (ends with '%%')");
      return p + 1;
    case '[':
      if (*p == '^') p++;
      // The first character is consumed before any test for ']', so in "[]]" the first ']' is a
      // member and the second closes the set.
      do {  // look for a ']'
        if (*p == '\0') luaL_error(ms.L, "malformed pattern (missing ']')");
        if (*(p++) == kEsc && *p != '\0') p++;  // skip escapes (e.g. '%]')
      } while (*p != ']');
      ms.Step(static_cast<std::uint64_t>(p - start));
      return p + 1;
    default:
      return p;
  }
}

bool MatchClass(int c, int cl) {
  bool res;
  switch (std::tolower(cl)) {
    case 'a': res = std::isalpha(c); break;
    case 'c': res = std::iscntrl(c); break;
    case 'd': res = std::isdigit(c); break;
    case 'l': res = std::islower(c); break;
    case 'p': res = std::ispunct(c); break;
    case 's': res = std::isspace(c); break;
    case 'u': res = std::isupper(c); break;
    case 'w': res = std::isalnum(c); break;
    case 'x': res = std::isxdigit(c); break;
    case 'z': res = (c == 0); break;
    default: return cl == c;
  }
  // An upper-case letter inverts its class: %D gives false for '5'. Letters that name no class,
  // and punctuation such as "%.", returned above as a literal comparison.
  return std::isupper(cl) ? !res : res;
}

// `p` is at the '[' of a class whose ']' is at `ec`; the walk is charged the
// set's length.
bool MatchBracketClass(MatchState& ms, int c, const char* p, const char* ec) {
  ms.Step(static_cast<std::uint64_t>(ec - p));
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    if (*p == kEsc) {
      p++;
      if (MatchClass(c, UChar(*p))) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      // For "[a-z]" this moves from 'a' to 'z', and the two ends are compared inclusively. In
      // "[a-]" the '-' is followed directly by `ec`, so it counts as a member, not as a range.
      p += 2;
      if (UChar(*(p - 2)) <= c && c <= UChar(*p)) return sig;
    } else if (UChar(*p) == c) {
      return sig;
    }
  }
  return !sig;
}

bool SingleMatch(MatchState& ms, int c, const char* p, const char* ep) {
  switch (*p) {
    case '.': return true;
    case kEsc: return MatchClass(c, UChar(*(p + 1)));
    // ClassEnd returns the place after the ']', while the set walk wants the ']' itself, hence `ep
    // - 1`.
    case '[': return MatchBracketClass(ms, c, p, ep - 1);
    default: return UChar(*p) == c;
  }
}

const char* Match(MatchState& ms, const char* s, const char* p);

// `p` is at the two delimiters after "%b". On "(a(b)c)d" with "()" the count goes 1, 2, 1, 0 and
// the result points at 'd'. The closer is tested before the opener, so when both are the same
// character the next one ends the match.
const char* MatchBalance(MatchState& ms, const char* s, const char* p) {
  if (*p == 0 || *(p + 1) == 0) luaL_error(ms.L, "unbalanced pattern");
  if (s >= ms.srcEnd || *s != *p) return nullptr;
  const char b = *p;
  const char e = *(p + 1);
  int cont = 1;
  while (++s < ms.srcEnd) {
    ms.Step();
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return nullptr;
}

// `ep` is at the repetition sign, so `ep + 1` is the rest of the pattern. For "a*ab" on "aaab" the
// item first takes 3 characters, the rest fails there, and it succeeds after one is given back.
// Zero repetitions are tried last; '+' calls this with one character already taken.
const char* MaxExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
  std::ptrdiff_t i = 0;
  while (s + i < ms.srcEnd && SingleMatch(ms, UChar(*(s + i)), p, ep)) {
    i++;
    ms.Step();
  }
  while (i >= 0) {  // try with the maximum repetitions, then fewer
    if (const char* res = Match(ms, s + i, ep + 1)) return res;
    i--;
  }
  return nullptr;
}

// The rest of the pattern is tried before the item takes another character, which gives the
// shortest match: "<.->" on "<a><b>" stops after "<a>".
const char* MinExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
  for (;;) {
    if (const char* res = Match(ms, s, ep + 1)) return res;
    ms.Step();
    if (s < ms.srcEnd && SingleMatch(ms, UChar(*s), p, ep))
      s++;
    else
      return nullptr;
  }
}

const char* StartCapture(MatchState& ms, const char* s, const char* p, std::ptrdiff_t what) {
  const int level = ms.level;
  if (level >= kMaxCaptures) luaL_error(ms.L, "too many captures");
  ms.capture[level].init = s;
  ms.capture[level].len = what;
  ms.level = level + 1;
  // The whole remaining pattern is matched inside this call, so null means that no way on from
  // here worked and the capture must go before the caller tries another.
  const char* res = Match(ms, s, p);
  if (!res) ms.level--;  // undo the capture
  return res;
}

const char* EndCapture(MatchState& ms, const char* s, const char* p) {
  const int l = CaptureToClose(ms);
  ms.capture[l].len = s - ms.capture[l].init;
  const char* res = Match(ms, s, p);
  // Reopened so that a shorter attempt can close it again. For "(a*)ab" on "aab" the capture is
  // first closed with length 2, the rest fails, and it is then closed with length 1.
  if (!res) ms.capture[l].len = kCapUnfinished;
  return res;
}

const char* MatchCapture(MatchState& ms, const char* s, int l) {
  l = CheckCapture(ms, l);
  // A position capture holds no text: a back-reference to it never matches.
  if (ms.capture[l].len < 0) {
    ms.Step();
    return nullptr;
  }
  const std::size_t len = static_cast<std::size_t>(ms.capture[l].len);
  ms.Step(len);
  // The remaining length is tested first, which keeps memcmp inside the subject.
  if (static_cast<std::size_t>(ms.srcEnd - s) >= len && std::memcmp(ms.capture[l].init, s, len) == 0) return s + len;
  return nullptr;
}

// Keeps the nesting count right on every way out of Match, errors included.
struct DepthGuard {
  MatchState& ms;
  explicit DepthGuard(MatchState& m) : ms(m) {
    if (++ms.depth > kMaxDepth) luaL_error(ms.L, "pattern too complex");
  }
  ~DepthGuard() { --ms.depth; }
};

// Returns the end of the match that starts at `s`, or null. Only the choices that may have to be
// undone recurse; everything else moves `s` and `p` and loops, so a long literal pattern adds no
// depth.
const char* Match(MatchState& ms, const char* s, const char* p) {
  DepthGuard guard(ms);
  for (;;) {  // loops where the pattern goes on without recursion
    ms.Step();
    switch (*p) {
      case '(':
        if (*(p + 1) == ')') return StartCapture(ms, s, p + 2, kCapPosition);
        return StartCapture(ms, s, p + 1, kCapUnfinished);
      case ')':
        return EndCapture(ms, s, p + 1);
      case '\0':
        return s;
      case '$':
        // '$' is an anchor only as the pattern's last character; elsewhere it goes on below as a
        // literal.
        if (*(p + 1) == '\0') return s == ms.srcEnd ? s : nullptr;
        break;
      case kEsc:
        if (*(p + 1) == 'b') {
          s = MatchBalance(ms, s, p + 2);
          if (!s) return nullptr;
          p += 4;
          continue;
        }
        if (*(p + 1) == 'f') {
          p += 2;
          if (*p != '[') luaL_error(ms.L, "missing '[' after '%%f' in pattern");
          const char* ep = ClassEnd(ms, p);
          // The subject counts as having a zero byte on both sides: this one is made up, the one
          // at srcEnd is the Lua string's own. So "%f[%w]" matches at the start of "the cat",
          // where '\0' is outside the set and 't' is inside.
          const char previous = (s == ms.srcInit) ? '\0' : *(s - 1);
          if (MatchBracketClass(ms, UChar(previous), p, ep - 1) || !MatchBracketClass(ms, UChar(*s), p, ep - 1))
            return nullptr;
          p = ep;
          continue;
        }
        if (std::isdigit(UChar(*(p + 1)))) {
          s = MatchCapture(ms, s, UChar(*(p + 1)));
          if (!s) return nullptr;
          p += 2;
          continue;
        }
        break;
      default:
        break;
    }
    // A single-character item, perhaps followed by a repetition.
    const char* ep = ClassEnd(ms, p);
    const bool m = s < ms.srcEnd && SingleMatch(ms, UChar(*s), p, ep);
    switch (*ep) {
      case '?':
        if (m) {
          // Taking the item is tried first, in a nested call; if the rest then fails, the loop
          // goes on from the same `s` without it.
          if (const char* res = Match(ms, s + 1, ep + 1)) return res;
        }
        p = ep + 1;
        continue;
      case '*':
        return MaxExpand(ms, s, p, ep);
      case '+':
        return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
      case '-':
        return MinExpand(ms, s, p, ep);
      default:
        if (!m) return nullptr;
        s++;
        p = ep;
        continue;
    }
  }
}

void PushOneCapture(MatchState& ms, int i, const char* s, const char* e) {
  // With no captures, index 0 stands for the whole match, so "%1" in a gsub replacement works like
  // "%0". Any other index past the level is an error.
  if (i >= ms.level) {
    if (i == 0)  // ms.level == 0: the whole match
      lua_pushlstring(ms.L, s, static_cast<std::size_t>(e - s));
    else
      luaL_error(ms.L, "invalid capture index");
    return;
  }
  const std::ptrdiff_t l = ms.capture[i].len;
  if (l == kCapUnfinished) luaL_error(ms.L, "unfinished capture");
  if (l == kCapPosition)
    lua_pushinteger(ms.L, ms.capture[i].init - ms.srcInit + 1);
  else
    lua_pushlstring(ms.L, ms.capture[i].init, static_cast<std::size_t>(l));
}

int PushCaptures(MatchState& ms, const char* s, const char* e) {
  // string.find passes a null `s`: it has already pushed the two positions and wants the explicit
  // captures only.
  const int levels = (ms.level == 0 && s) ? 1 : ms.level;
  luaL_checkstack(ms.L, levels, "too many captures");
  for (int i = 0; i < levels; i++) PushOneCapture(ms, i, s, e);
  return levels;
}

std::ptrdiff_t RelativePosition(std::ptrdiff_t pos, std::size_t len) {
  // With length 5, -1 becomes 5 and -9 becomes 0. FindOrMatch subtracts 1 and raises the resulting
  // -1 to offset 0.
  if (pos < 0) pos += static_cast<std::ptrdiff_t>(len) + 1;
  return pos >= 0 ? pos : 0;
}

// The first place of `needle` in `hay`, comparing byte by byte so that the
// comparisons can be charged.
const char* FindPlain(lua_State* L, const char* hay, std::size_t hayLen, const char* needle, std::size_t needleLen) {
  if (needleLen == 0) return hay;
  if (needleLen > hayLen) return nullptr;
  std::uint64_t steps = 0;
  const char* found = nullptr;
  for (std::size_t at = 0; at + needleLen <= hayLen && !found; ++at) {
    std::size_t k = 0;
    while (k < needleLen && hay[at + k] == needle[k]) ++k;
    // Counts the equal bytes plus one, so a place that fails on its first byte still costs a step.
    steps += k + 1;
    if (k == needleLen) found = hay + at;
    if (steps >= kStepBatch) {
      ChargeBudget(L, steps);
      steps = 0;
    }
  }
  ChargeBudget(L, steps);
  return found;
}

int FindOrMatch(lua_State* L, bool find) {
  std::size_t l1 = 0;
  std::size_t l2 = 0;
  const char* s = luaL_checklstring(L, 1, &l1);
  const char* p = luaL_checklstring(L, 2, &l2);
  std::ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), l1) - 1;
  if (init < 0)
    init = 0;
  else if (static_cast<std::size_t>(init) > l1)
    init = static_cast<std::ptrdiff_t>(l1);
  if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
    const char* s2 = FindPlain(L, s + init, l1 - static_cast<std::size_t>(init), p, l2);
    if (s2) {
      lua_pushinteger(L, s2 - s + 1);
      lua_pushinteger(L, static_cast<lua_Integer>(s2 - s + static_cast<std::ptrdiff_t>(l2)));
      return 2;
    }
  } else {
    MatchState ms{s, s + l1, L};
    const bool anchor = (*p == '^');
    if (anchor) p++;
    const char* s1 = s + init;
    // The test comes after the attempt and lets `s1` reach srcEnd, so "$" or an empty pattern can
    // match at the very end. An anchored pattern gets one attempt.
    do {
      ms.level = 0;
      if (const char* res = Match(ms, s1, p)) {
        ms.Flush();
        if (find) {
          lua_pushinteger(L, s1 - s + 1);
          // The end is exclusive and counted from 0, which is the same number as Lua's inclusive
          // position counted from 1.
          lua_pushinteger(L, res - s);
          return PushCaptures(ms, nullptr, nullptr) + 2;
        }
        return PushCaptures(ms, s1, res);
      }
    } while (s1++ < ms.srcEnd && !anchor);
    ms.Flush();
  }
  lua_pushnil(L);
  return 1;
}

int StrFind(lua_State* L) { return FindOrMatch(L, true); }
int StrMatch(lua_State* L) { return FindOrMatch(L, false); }

int GmatchNext(lua_State* L) {
  std::size_t ls = 0;
  const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char* p = lua_tostring(L, lua_upvalueindex(2));
  MatchState ms{s, s + ls, L};
  // Upvalue 3 is the offset where the last call stopped. A leading '^' gets no special treatment
  // here and matches a literal '^'.
  for (const char* src = s + static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
    ms.level = 0;
    if (const char* e = Match(ms, src, p)) {
      ms.Flush();
      lua_Integer next = e - s;
      if (e == src) next++;  // empty match: go on at least one place
      lua_pushinteger(L, next);
      lua_replace(L, lua_upvalueindex(3));
      return PushCaptures(ms, src, e);
    }
  }
  ms.Flush();
  return 0;
}

int StrGmatch(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_settop(L, 2);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, GmatchNext, 3);
  return 1;
}

void AddReplacementString(MatchState& ms, luaL_Buffer* b, const char* s, const char* e) {
  std::size_t l = 0;
  const char* news = lua_tolstring(ms.L, 3, &l);
  ms.Step(l);
  for (std::size_t i = 0; i < l; i++) {
    if (news[i] != kEsc) {
      luaL_addchar(b, news[i]);
      continue;
    }
    i++;  // skip the escape; a final '%' reads the string's closing zero, as in Lua 5.1
    if (!std::isdigit(UChar(news[i]))) {
      luaL_addchar(b, news[i]);
    } else if (news[i] == '0') {
      ms.Step(static_cast<std::uint64_t>(e - s));
      luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
    } else {
      // Digits 1 to 9 become capture indexes 0 to 8. The value's length is read before
      // luaL_addvalue, which pops it.
      PushOneCapture(ms, news[i] - '1', s, e);
      ms.Step(lua_objlen(ms.L, -1));
      luaL_addvalue(b);
    }
  }
}

void AddReplacement(MatchState& ms, luaL_Buffer* b, const char* s, const char* e) {
  lua_State* L = ms.L;
  switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
      AddReplacementString(ms, b, s, e);
      return;
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      const int n = PushCaptures(ms, s, e);
      ms.Flush();  // the function's own instructions are counted by the hook
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      // The table is looked up by the first capture, or by the whole match when the pattern has
      // none.
      PushOneCapture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
  }
  if (!lua_toboolean(L, -1)) {  // nil or false: keep the original text
    lua_pop(L, 1);
    lua_pushlstring(L, s, static_cast<std::size_t>(e - s));
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  ms.Step(lua_objlen(L, -1));
  luaL_addvalue(b);
}

int StrGsub(lua_State* L) {
  std::size_t srcl = 0;
  const char* src = luaL_checklstring(L, 1, &srcl);
  const char* p = luaL_checkstring(L, 2);
  const int tr = lua_type(L, 3);
  // The default allows a match at each byte and one at the end: an empty pattern on "abc" with "-"
  // gives "-a-b-c-" and 4.
  const int maxReplacements = luaL_optint(L, 4, static_cast<int>(srcl + 1));
  const bool anchor = (*p == '^');
  if (anchor) p++;
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  MatchState ms{src, src + srcl, L};
  int n = 0;
  while (n < maxReplacements) {
    ms.level = 0;
    const char* e = Match(ms, src, p);
    if (e) {
      n++;
      AddReplacement(ms, &b, src, e);
    }
    // An empty match does not move `src`, so one character is copied to get ahead; without that
    // the loop would match at the same place again. "%w*" on "abc" matches the word and then the
    // empty end, giving 2.
    if (e && e > src)
      src = e;
    else if (src < ms.srcEnd)
      luaL_addchar(&b, *src++);
    else
      break;
    if (anchor) break;
  }
  ms.Step(static_cast<std::uint64_t>(ms.srcEnd - src));
  ms.Flush();
  luaL_addlstring(&b, src, static_cast<std::size_t>(ms.srcEnd - src));
  luaL_pushresult(&b);
  lua_pushinteger(L, n);
  return 2;
}

// Runs the library's own function in this frame (so its argument errors name
// the function and the script position as before), then charges what it
// returned: the bytes of strings, one for anything else.
int ChargeResults(lua_State* L) {
  const lua_CFunction original = lua_tocfunction(L, lua_upvalueindex(1));
  const int n = original(L);
  std::uint64_t bytes = 0;
  // The original's `n` results are the top `n` stack slots, whatever lies below them.
  for (int i = lua_gettop(L) - n + 1; i <= lua_gettop(L); ++i)
    bytes += lua_type(L, i) == LUA_TSTRING ? lua_objlen(L, i) + 1 : 1;
  ChargeBudget(L, bytes);
  return n;
}

// string.rep's loop runs `count` times even for an empty string: the count
// times the length (at least 1) is charged before it starts. Lua 5.1 takes the
// count as a C int, so -2^32 + k repeats k times; it is read the same way.
int ChargeRepeat(lua_State* L) {
  std::size_t len = 0;
  luaL_checklstring(L, 1, &len);
  const int count = static_cast<int>(luaL_checkinteger(L, 2));
  if (count > 0) ChargeBudget(L, Saturating(static_cast<std::uint64_t>(count), std::max<std::size_t>(len, 1)));
  return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

}  // namespace

// `table` must be an absolute stack index, since the pushes here would shift a relative one. A
// missing field or a Lua function stays as it is. The wrapper calls the original by its bare C
// pointer, so that function must not depend on upvalues.
void WrapCFunction(lua_State* L, int table, const char* name, int (*wrapper)(lua_State*)) {
  lua_getfield(L, table, name);
  if (!lua_iscfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcclosure(L, wrapper, 1);
  lua_setfield(L, table, name);
}

namespace {
constexpr const char* kBudgetChargeKey = "hv.metered.budget_charge";
constexpr const char* kBudgetNeededKey = "hv.metered.budget_needed";
}  // namespace

void SetBudgetCharge(lua_State* L, BudgetCharge charge, BudgetNeeded needed) {
  lua_pushlightuserdata(L, reinterpret_cast<void*>(charge));
  lua_setfield(L, LUA_REGISTRYINDEX, kBudgetChargeKey);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(needed));
  lua_setfield(L, LUA_REGISTRYINDEX, kBudgetNeededKey);
}

// A mod state needs charging without a look at the registry. Otherwise a charge callback must be
// set, and `needed` may then decline; a null `needed` means yes.
bool BudgetChargeNeeded(lua_State* L) {
  if (IsModLuaState(L)) return true;
  lua_getfield(L, LUA_REGISTRYINDEX, kBudgetChargeKey);
  const bool hasCharge = lua_touserdata(L, -1) != nullptr;
  lua_getfield(L, LUA_REGISTRYINDEX, kBudgetNeededKey);
  const auto needed = reinterpret_cast<BudgetNeeded>(lua_touserdata(L, -1));
  lua_pop(L, 2);
  if (!hasCharge) return false;
  return needed ? needed(L) : true;
}

void ChargeStateBudget(lua_State* L, std::uint64_t units) {
  lua_getfield(L, LUA_REGISTRYINDEX, kBudgetChargeKey);
  const auto charge = reinterpret_cast<BudgetCharge>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  // A state without a callback reads null here, and the units are dropped.
  if (charge) charge(L, units);
}

void InstallMeteredStrings(lua_State* L) {
  lua_getglobal(L, LUA_STRLIBNAME);
  if (lua_istable(L, -1)) {
    const int strings = lua_gettop(L);
    // These replace the library's functions outright, because their cost arises inside the
    // matching, where a wrapper around the original could not count it.
    const struct {
      const char* name;
      lua_CFunction function;
    } matchers[] = {{"find", StrFind}, {"match", StrMatch}, {"gmatch", StrGmatch}, {"gsub", StrGsub}};
    for (const auto& m : matchers) {
      lua_pushcfunction(L, m.function);
      lua_setfield(L, strings, m.name);
    }
    // The older name is replaced only where the library has it, so scripts see no function that
    // was absent before.
    lua_getfield(L, strings, "gfind");
    const bool hasGfind = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (hasGfind) {
      lua_pushcfunction(L, StrGmatch);
      lua_setfield(L, strings, "gfind");
    }
    for (const char* name : {"byte", "char", "dump", "format", "lower", "reverse", "sub", "upper"})
      WrapCFunction(L, strings, name, ChargeResults);
    WrapCFunction(L, strings, "rep", ChargeRepeat);
  }
  lua_pop(L, 1);
  lua_getglobal(L, LUA_TABLIBNAME);
  if (lua_istable(L, -1)) WrapCFunction(L, lua_gettop(L), "concat", ChargeResults);
  lua_pop(L, 1);
}

}  // namespace hv
