// mod.json: accepted shapes with the record they give, rejected shapes with
// their error text and the caller's record left alone.
#include "mods/modset/mod_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv::mods {
namespace {

// Runs one table of mod.json texts through ParseModJson and checks either the full record or the
// exact error text. Each case starts from a copy of kSentinel, so the table shows both that an
// accepted text resets the fields it does not name and that a rejected one leaves the caller's
// record as it was. Two smaller tests cover a null error pointer with a cut-off view, and the
// lower-casing helper.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// These four values differ from the defaults, so a field that was wrongly kept or wrongly reset
// shows up in the comparison.
const ModInfo kSentinel{.name = "sentinel", .version = "v", .priority = 42, .enabled = false};

struct Case {
  std::string input;
  std::string error;  // empty: accepted
  ModInfo want{};
};

// The reader is looser than standard JSON: it takes comments, one trailing comma, bare words such
// as nan, and whatever follows the closing brace. A lone extra comma, an unquoted key or "True" is
// still an error, and the error quotes the key as the text spells it.
TEST(ParseModJson, Table) {
  // A byte order mark is skipped before the object, but a text holding nothing else is still no
  // object.
  const std::string bom = "\xEF\xBB\xBF";
  // Priorities written as numbers are cut toward zero and limited to one billion either way (7.9
  // gives 7, 5e9 gives 1000000000), while those in quotes are limited only by the int range
  // ("5000000000" gives 2147483647). For "enabled", null changes nothing, so false followed by
  // null stays false, and the string "off" does not disable. A version given as a number keeps its
  // digits as written. The escapes D83D and DE00 join to code point 1F600 and its four UTF-8
  // bytes; a lone D800 is written as three bytes.
  const std::vector<Case> cases = {
      {bom, "mod.json is not a JSON object"},
      {bom + "{}", "", {}},
      {"", "mod.json is not a JSON object"},
      {" \n\t", "mod.json is not a JSON object"},
      {"[1]", "mod.json is not a JSON object"},
      {"/ {}", "mod.json is not a JSON object"},
      {"// a\n/* b */{ /* c */ \"name\" // d\n : \"N\", \"x\": {/* } */ \"y\": 1 // }\n} }", "",
       {.name = "N"}},
      {R"({"a":1,})", "", {}},
      {R"({"a":1,,})", "expected a key in quotes"},
      {R"({name:"x"})", "expected a key in quotes"},
      {R"({"name" "x"})", "expected ':' after \"name\""},
      {R"({"Name":True})", "bad value for \"Name\""},
      {R"({"name":"x" "y"})", "expected ',' or '}' after \"name\""},
      {R"({"name":"x")", "expected ',' or '}' after \"name\""},
      {R"({"name":)", "bad value for \"name\""},
      {R"({"name":"x)", "bad value for \"name\""},
      {R"({"a":[1, [2]})", "bad value for \"a\""},
      {R"({"a":1.2.3})", "bad value for \"a\""},
      {R"({"Priority":"7"})", "", {.priority = 7}},
      {R"({"priority":7.9})", "", {.priority = 7}},
      {R"({"priority":-7.9})", "", {.priority = -7}},
      {R"({"priority":5e9})", "", {.priority = 1000000000}},
      {R"({"priority":-5e9})", "", {.priority = -1000000000}},
      {R"({"priority":nan})", "", {.priority = 0}},
      {R"({"priority":0x10})", "", {.priority = 16}},
      {R"({"priority":"5000000000"})", "", {.priority = 2147483647}},
      {R"({"priority":"-5000000000"})", "", {.priority = -2147483647 - 1}},
      {R"({"priority":"1500000000"})", "", {.priority = 1500000000}},
      {R"({"priority":"  -12abc"})", "", {.priority = -12}},
      {R"({"priority":"abc"})", "", {.priority = 0}},
      {R"({"enabled":"FALSE"})", "", {.enabled = false}},
      {R"({"enabled":"0"})", "", {.enabled = false}},
      {R"({"enabled":"off"})", "", {.enabled = true}},
      {R"({"enabled":""})", "", {.enabled = true}},
      {R"({"enabled":0})", "", {.enabled = false}},
      {R"({"enabled":false})", "", {.enabled = false}},
      {R"({"enabled":false, "enabled":null})", "", {.enabled = false}},
      {R"({"version":1.10})", "", {.version = "1.10"}},
      {R"({"version":true, "author":"A", "DESCRIPTION":"D", "name":3})", "", {.author = "A", .description = "D"}},
      {R"({"name":"a", "name":"b"})", "", {.name = "b"}},
      {R"({"x":{"s":"}"}, "name":"n"})", "", {.name = "n"}},
      {R"({"x":["]", {"]": []}], "name":"n"})", "", {.name = "n"}},
      {R"({"name":"\uD83D\uDE00"})", "", {.name = "\xF0\x9F\x98\x80"}},
      {R"({"name":"\uD800"})", "", {.name = "\xED\xA0\x80"}},
      {R"({"name":"a\u0000b"})", "", {.name = std::string("a\0b", 3)}},
      {R"({"name":"\u00e9\u20AC"})", "", {.name = "\xC3\xA9\xE2\x82\xAC"}},
      {R"({"name":"\uD83D\uZZZZ"})", "bad value for \"name\""},
      {R"({"name":"\u12"})", "bad value for \"name\""},
      {R"({"name":"\"\\\/\q\b\f\n\r\t"})", "", {.name = "\"\\/q\b\f\n\r\t"}},
      {R"({"name":"x"} trailing [ garbage)", "", {.name = "x"}},
      {"{\"name\":\"x\"} /* unclosed", "", {.name = "x"}},
      {"{/*", "expected a key in quotes"},
      {"{\"name\":\"x\\", "bad value for \"name\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ModInfo info = kSentinel;
    std::string error = "untouched";
    const bool ok = ParseModJson(Bytes(c.input), info, &error);
    if (c.error.empty()) {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(info.name, c.want.name);
      EXPECT_EQ(info.version, c.want.version);
      EXPECT_EQ(info.author, c.want.author);
      EXPECT_EQ(info.description, c.want.description);
      EXPECT_EQ(info.priority, c.want.priority);
      EXPECT_EQ(info.enabled, c.want.enabled);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      // Some rejected texts fail only after a name was read, such as {"name":"x" "y"}. The
      // sentinel has to survive those too, so the reader may not fill the caller's record as it
      // goes.
      EXPECT_EQ(info.name, kSentinel.name);
      EXPECT_EQ(info.priority, kSentinel.priority);
      EXPECT_EQ(info.enabled, kSentinel.enabled);
    }
  }
}

TEST(ParseModJson, NullErrorTextIsAllowedAndInputNeedNotEndInZero) {
  // The shortened view lacks only the closing brace, and that brace still lies in memory right
  // behind it. A reader that ran one byte too far would accept the text, so the expected failure
  // shows that the given length is respected.
  const std::string text = R"({"name":"abc"})";
  ModInfo info;
  // A view that stops inside the text: the reader must not look past it.
  EXPECT_FALSE(ParseModJson(Bytes(text).first(text.size() - 1), info, nullptr));
  EXPECT_TRUE(ParseModJson(Bytes(text), info, nullptr));
  EXPECT_EQ(info.name, "abc");
}

TEST(ToLowerAscii, OnlyAsciiLettersChange) {
  // "@" and "[" are the characters directly before "A" and after "Z", so they test both ends of
  // the range. The two bytes of the accented letter must pass through unchanged, or the UTF-8 text
  // would break.
  EXPECT_EQ(ToLowerAscii("AbZ_\xC3\x89[@"), "abz_\xC3\x89[@");
}

}  // namespace
}  // namespace hv::mods
