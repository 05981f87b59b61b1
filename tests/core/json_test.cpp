/*
 * Checks json::Parse and the Value tree it fills: exact error texts and positions, the accepted
 * departures from plain JSON, the nesting limit and the lifetime of parsed data. Parse returns
 * success and writes a message only if given a place for it. Find looks up a member of an object,
 * and Number, String and Bool return the caller's fallback when the key is missing or holds
 * another kind. Copies share storage with the document they came from, so several tests release
 * Values in a chosen order and then read the ones that remain.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace hv::json {
namespace {

struct ErrorCase {
  // Becomes part of the test name, so it must be unique within the list and made of letters,
  // digits and underscores.
  const char* name;
  std::string text;
  std::string error;
};

// Adds nothing to the base; it exists so that each ErrorCase runs and reports as a test of its
// own.
class JsonErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(JsonErrors, ReportsMessageAndBytePosition) {
  const ErrorCase& c = GetParam();
  Value v;
  std::string error;
  EXPECT_FALSE(Parse(c.text, v, &error));
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonErrors,
    ::testing::Values(
        ErrorCase{"lone_comma", "[,]", "unknown value at byte 1"},
        ErrorCase{"top_level_trailing_comma", "true,", "unexpected text after the value at byte 4"},
        ErrorCase{"bare_key", "{a:1}", "key expected at byte 1"},
        ErrorCase{"empty", "", "value expected at byte 0"},
        ErrorCase{"only_space_and_comments", " // x\n /* y */ ", "value expected at byte 15"},
        ErrorCase{"only_mark", "\xEF\xBB\xBF", "value expected at byte 0"},
        ErrorCase{"two_mark_bytes", "\xEF\xBB", "unknown value at byte 0"},
        ErrorCase{"mark_counts_positions_after_it", "\xEF\xBB\xBF[1 2]", "',' or ']' expected at byte 3"},
        ErrorCase{"missing_colon", "{\"a\" 1}", "':' expected at byte 5"},
        ErrorCase{"missing_brace", "{\"a\":1 \"b\":2}", "',' or '}' expected at byte 7"},
        ErrorCase{"unclosed_object", "{\"a\":1,", "key expected at byte 7"},
        ErrorCase{"unclosed_array", "[1", "',' or ']' expected at byte 2"},
        ErrorCase{"huge_exponent", "1e999", "bad number at byte 0"},
        ErrorCase{"huge_negative_exponent", "[-1e-999]", "bad number at byte 1"},
        ErrorCase{"long_exponent_digits", "[1e0000000000000000000000000000000000000000000000999]", "bad number at byte 1"},
        ErrorCase{"sign_only", "-", "bad number at byte 0"},
        ErrorCase{"double_plus", "++1", "bad number at byte 0"},
        ErrorCase{"word", "nil", "unknown value at byte 0"},
        ErrorCase{"short_true", "tru", "unknown value at byte 0"},
        ErrorCase{"literal_then_text", "trueabc", "unexpected text after the value at byte 4"},
        ErrorCase{"unterminated_string", "\"abc", "unterminated string at byte 4"},
        ErrorCase{"backslash_at_end", "\"abc\\", "unterminated string at byte 5"},
        ErrorCase{"bad_escape", "\"a\\x\"", "bad escape at byte 4"},
        ErrorCase{"short_u_escape", "\"\\u12", "short \\u escape at byte 3"},
        ErrorCase{"bad_u_escape", "\"\\u12g4\"", "bad \\u escape at byte 3"},
        ErrorCase{"bad_low_half", "\"\\uD800\\uZZZZ\"", "bad \\u escape at byte 9"},
        ErrorCase{"lone_slash", "1 /", "unexpected text after the value at byte 2"},
        ErrorCase{"slash_then_other", "[1 /x]", "',' or ']' expected at byte 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Json, NullErrorPointerStillFails) {
  Value v;
  EXPECT_FALSE(Parse("[,]", v, nullptr));
  EXPECT_TRUE(Parse("[1]", v, nullptr));
}

TEST(Json, ReadsEveryKindWithAccessors) {
  Value v;
  std::string error;
  ASSERT_TRUE(Parse(R"({"n": -1.5e3, "s": "x\ty", "b": true, "z": null, "a": [1, "2", [], {}], "o": {"k": false}})",
                    v, &error))
      << error;
  ASSERT_EQ(v.kind, Kind::Object);
  EXPECT_EQ(v.Number("n", 0), -1500.0);
  EXPECT_EQ(v.String("s", ""), "x\ty");
  EXPECT_TRUE(v.Bool("b", false));
  // A member holding null is found and has Kind::Null, unlike a missing key, for which Find
  // returns nullptr.
  ASSERT_NE(v.Find("z"), nullptr);
  EXPECT_EQ(v.Find("z")->kind, Kind::Null);
  const Value* a = v.Find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->array.size(), 4u);
  EXPECT_EQ(a->array[1].kind, Kind::String);
  EXPECT_EQ(a->array[2].kind, Kind::Array);
  EXPECT_EQ(a->array[3].kind, Kind::Object);
  // The fallback is the opposite of the stored value, so a false here can only come from the
  // document.
  EXPECT_FALSE(v.Find("o")->Bool("k", true));
  // Wrong kinds and missing keys take the fallback; a non-object finds nothing.
  EXPECT_EQ(v.Number("s", 7.0), 7.0);
  EXPECT_EQ(v.String("n", "fb"), "fb");
  EXPECT_TRUE(v.Bool("missing", true));
  EXPECT_EQ(a->Find("n"), nullptr);
  // Members keep document order.
  ASSERT_EQ(v.object.size(), 6u);
  EXPECT_EQ(v.object[0].first, "n");
  EXPECT_EQ(v.object[5].first, "o");
}

TEST(Json, AcceptsMarkCommentsAndTrailingCommas) {
  Value v;
  std::string error;
  const std::string text =
      "\xEF\xBB\xBF// leading\n{ /* a */ \"a\" /* b */ : /* c */ [1, 2, /* d */ ], // e\n \"b\": {\"c\": 1,},\n} "
      "/* unterminated";
  ASSERT_TRUE(Parse(text, v, &error)) << error;
  // The comma before the closing bracket adds no empty element, even with a comment between them.
  EXPECT_EQ(v.Find("a")->array.size(), 2u);
  EXPECT_EQ(v.Find("b")->Number("c", 0), 1.0);
  EXPECT_TRUE(Parse("[1,2,]", v, &error));
  EXPECT_TRUE(Parse("{\"a\":1,}", v, &error));
  EXPECT_TRUE(Parse("1 //", v, &error));
  // The end of the text closes an open block comment, so this is no error.
  EXPECT_TRUE(Parse("1 /*", v, &error));
  EXPECT_TRUE(Parse("1 /*/", v, &error));
}

TEST(Json, DuplicateKeysKeepBothAndFindTakesTheFirst) {
  Value v;
  ASSERT_TRUE(Parse(R"({"a":1,"a":2})", v, nullptr));
  EXPECT_EQ(v.object.size(), 2u);
  // The first of two equal keys wins here, whereas JsonReader keeps the last one. A text with
  // repeated keys therefore reads differently through the two.
  EXPECT_EQ(v.Number("a", 0), 1.0);
}

TEST(Json, NumberForms) {
  struct Case {
    const char* text;
    double value;
  };
  // The whole run of number characters is consumed but only the part that converts counts, so
  // "1.2.3" gives 1.2 with no complaint about leftover text, and "1e" gives 1. Integers past 64
  // bits become the nearest double.
  for (const Case& c : {Case{"-0", -0.0}, Case{"+5", 5.0}, Case{".5", 0.5}, Case{"5.", 5.0}, Case{"1.2.3", 1.2},
                        Case{"1e", 1.0}, Case{"123e-2", 1.23}, Case{"100000000000000000000", 1e20},
                        Case{"-9223372036854775809", -9223372036854775809.0}}) {
    Value v;
    std::string error;
    ASSERT_TRUE(Parse(c.text, v, &error)) << c.text << ": " << error;
    EXPECT_EQ(v.kind, Kind::Number) << c.text;
    EXPECT_EQ(v.number, c.value) << c.text;
  }
  Value negZero;
  ASSERT_TRUE(Parse("-0", negZero, nullptr));
  // -0.0 compares equal to 0.0, so the loop above can't see a lost sign; signbit can.
  EXPECT_TRUE(std::signbit(negZero.number));
}

TEST(Json, IntegerOfRefusesWhatDoesNotFit) {
  auto integer = [](const char* text) {
    Value v;
    EXPECT_TRUE(Parse(text, v, nullptr)) << text;
    return IntegerOf(v);
  };
  EXPECT_EQ(integer("42"), 42);
  EXPECT_EQ(integer("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(integer("1.5"), std::nullopt);
  // This is 2^63, one more than the largest signed 64-bit value. That largest value rounds to the
  // same double, so a range check on doubles has to leave this bound out. The lower limit, -2^63,
  // is exact and allowed.
  EXPECT_EQ(integer("9223372036854775808"), std::nullopt);
  EXPECT_EQ(integer("1e300"), std::nullopt);
  EXPECT_EQ(integer("\"5\""), std::nullopt);
}

// An empty inner text leaves the deepest array without elements: Nested(3, "") gives "[[[]]]".
std::string Nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(Json, NestingLimitSitsAt256) {
  Value v;
  std::string error;
  // The number sits inside 256 arrays, the deepest place a value may have. One more array puts it
  // at byte 257, where it is refused.
  EXPECT_TRUE(Parse(Nested(256, "1"), v, &error)) << error;
  EXPECT_FALSE(Parse(Nested(257, "1"), v, &error));
  EXPECT_EQ(error, "nested too deep at byte 257");
  // The innermost of 257 empty arrays is itself only 256 deep and has no element below it, so it
  // passes. With 258 the innermost array is the value that lies too deep.
  EXPECT_TRUE(Parse(Nested(257, ""), v, &error)) << error;
  EXPECT_FALSE(Parse(Nested(258, ""), v, &error));
  EXPECT_EQ(error, "nested too deep at byte 257");
  // Hostile depth fails fast instead of exhausting the stack.
  EXPECT_FALSE(Parse(std::string(1 << 20, '['), v, &error));
  // The same position as above shows that parsing stops at the limit, long before the missing
  // closing brackets could matter.
  EXPECT_EQ(error, "nested too deep at byte 257");
}

TEST(Json, StringEscapes) {
  struct Case {
    const char* text;
    std::string value;
  };
  // A high half followed by a low half forms one code point: D834 and DD1E give 0x10000 + (0x34 <<
  // 10) + 0x11E = 0x1D11E, four bytes in UTF-8. In the case with D800 before that pair, the second
  // high half must still be able to start a pair after the first one fails to.
  for (const Case& c : {
           Case{R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
           Case{R"("\u00e9")", "\xC3\xA9"},
           Case{R"("\u0041\u20AC")", "A\xE2\x82\xAC"},
           Case{R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},      // a pair: one four-byte sequence
           Case{R"("\uD834")", "\xED\xA0\xB4"},                // a lone high half: three bytes
           Case{R"("\uDD1E\uD834")", "\xED\xB4\x9E\xED\xA0\xB4"},  // halves in the wrong order
           // A high half followed by an escaped unit that is no low half: both
           // are kept as they are, never merged into a bogus code point.
           Case{R"("\uD888\u1234")", "\xED\xA2\x88\xE1\x88\xB4"},
           Case{R"("\uD800\uD834\uDD1E")", "\xED\xA0\x80\xF0\x9D\x84\x9E"},
           Case{"\"raw\nline\x01\"", "raw\nline\x01"},
       }) {
    Value v;
    std::string error;
    ASSERT_TRUE(Parse(c.text, v, &error)) << c.text << ": " << error;
    EXPECT_EQ(v.kind, Kind::String);
    EXPECT_EQ(v.string, c.value) << c.text;
  }
}

// Texts and children live in storage shared by the parsed value and every
// copy of it or of a part of it; the last one frees it.
TEST(Json, CopiesOfPartsOutliveTheParsedValue) {
  Value root;
  ASSERT_TRUE(Parse(R"({"name": "a long name past any small-string room", "list": [1, {"k": "v"}]})", root, nullptr));
  // Both copies are taken while root still holds the document; from here on they have to keep
  // their parts of it alive by themselves.
  Value list = *root.Find("list");
  Value name = *root.Find("name");
  Value moved = std::move(root);
  EXPECT_EQ(root.kind, Kind::Null);
  EXPECT_TRUE(root.object.empty());
  // Drops the last Value that stood for the whole document, leaving only the copies of its parts.
  moved = Value();
  ASSERT_EQ(list.array.size(), 2u);
  EXPECT_EQ(list.array[0].number, 1.0);
  EXPECT_EQ(list.array[1].String("k", ""), "v");
  EXPECT_EQ(name.string, "a long name past any small-string room");
  Value again = list.array[1];
  // Overwrites the array that "again" was copied from, so the element has to live on without its
  // parent.
  list = name;
  EXPECT_EQ(again.String("k", ""), "v");
  EXPECT_EQ(list.string, name.string);
}

// Builds an array whose contents follow from the entry count and the seed. Document(2, 1) has the
// ids 100000 and 100001 and the names "entry é 1/0" and "entry é 1/1". With fewer than 100000
// entries, ids from different seeds never overlap, so data from another document shows up. The é
// is written as an escape, so reading it also tests decoding.
std::string Document(int entries, int seed) {
  std::string text = "[";
  for (int i = 0; i < entries; ++i) {
    if (i) text += ",";
    text += "{\"id\": " + std::to_string(seed * 100000 + i) + ", \"name\": \"entry \\u00e9 " + std::to_string(seed) +
            "/" + std::to_string(i) + "\", \"v\": [" + std::to_string(i) + ", true, null]}";
  }
  return text + "]";
}

// Works out the expected contents by the same formulas as Document, so the two must change
// together. Kind and size are checked before any element is read, and the inner list is tested for
// null before its use.
bool Matches(const Value& v, int entries, int seed) {
  if (v.kind != Kind::Array || v.array.size() != static_cast<std::size_t>(entries)) return false;
  for (int i = 0; i < entries; ++i) {
    const Value& e = v.array[static_cast<std::size_t>(i)];
    const Value* list = e.Find("v");
    if (e.Number("id", -1) != seed * 100000 + i ||
        e.String("name", "") != "entry \xC3\xA9 " + std::to_string(seed) + "/" + std::to_string(i) || !list ||
        list->array.size() != 3 || list->array[0].number != i || !list->array[1].boolean) {
      return false;
    }
  }
  return true;
}

// Storage of freed documents is used again by later parses: documents alive
// at the time keep their contents, and the new one reads right.
TEST(Json, LaterParsesLeaveLiveDocumentsIntact) {
  Value a, b, c;
  ASSERT_TRUE(Parse(Document(3000, 1), a, nullptr));
  ASSERT_TRUE(Parse(Document(3000, 2), b, nullptr));
  // Releases the first document while b stays alive. The next parse needs more room than a gave
  // back, and the one after it very little, so both large and small requests follow the release.
  a = Value();
  ASSERT_TRUE(Parse(Document(5000, 3), c, nullptr));
  ASSERT_TRUE(Parse(Document(10, 4), a, nullptr));
  EXPECT_TRUE(Matches(b, 3000, 2));
  EXPECT_TRUE(Matches(c, 5000, 3));
  EXPECT_TRUE(Matches(a, 10, 4));
}

// Copies may go to other threads and be the last to let go of a document.
TEST(Json, CopiesReadAndFreedOnOtherThreads) {
  Value root;
  ASSERT_TRUE(Parse(Document(200, 5), root, nullptr));
  std::vector<std::thread> threads;
  // One int per thread, written only by that thread. A vector<bool> would pack the flags into
  // shared words, and writing them from several threads would be a data race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each lambda gets its own copy, made on the main thread before the new thread starts; mutable
    // allows the body to overwrite it.
    threads.emplace_back([copy = root, &ok, t]() mutable {
      ok[static_cast<std::size_t>(t)] = Matches(copy, 200, 5) ? 1 : 0;
      Value part = copy.array[static_cast<std::size_t>(t)];
      // With the copy gone, part is what this thread still holds of the document. Its id is 5 *
      // 100000 + t, as Document wrote it for seed 5.
      copy = Value();
      if (part.Number("id", -1) != 500000 + t) ok[static_cast<std::size_t>(t)] = 0;
      // A parse on this thread after the thread let go of its copy.
      Value own;
      if (!Parse(Document(50, t), own, nullptr) || !Matches(own, 50, t)) ok[static_cast<std::size_t>(t)] = 0;
    });
  }
  // Lets go of root while the threads may still be running, so the last release can fall on any of
  // them.
  root = Value();
  for (std::thread& t : threads) t.join();
  // Read only after all joins, which make the threads' writes visible here.
  EXPECT_EQ(ok, std::vector<int>(4, 1));
}

TEST(Json, FailedParseLeavesNoExceptionAndResetsTarget) {
  Value v;
  ASSERT_TRUE(Parse("[1,2,3]", v, nullptr));
  EXPECT_FALSE(Parse("{", v, nullptr));
  // A failed parse doesn't keep the old value: the array is gone and the kind is that of the
  // object just begun. Only the return value tells whether the contents can be used.
  EXPECT_EQ(v.kind, Kind::Object);
  EXPECT_TRUE(v.array.empty());
}

}  // namespace
}  // namespace hv::json
