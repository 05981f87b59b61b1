/*
 * Checks the JSON reader that keeps each scalar as the text it was written with, along with the
 * helpers around it. ParseDocument fills a tree of JsonNode, Find looks up members, and turning a
 * scalar into a number is a separate step that answers nullopt when the text doesn't fit.
 * ParseSignedJsonDocument adds a refusal of repeated keys, and ReadStream collects the text of a
 * stream.
 */
#include "core/json_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/common/scratch.h"

namespace hv {
namespace {

bool ParseText(const std::string& text, JsonNode& node) {
  JsonReader reader(text);
  return reader.ParseDocument(node);
}

// Nested(2, "1") gives "[[1]]", so the inner text sits at a nesting depth equal to the first
// argument.
std::string Nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonReader, ReadsTreeWithScalarsAsText) {
  JsonNode root;
  ASSERT_TRUE(ParseText(R"( {"tag_name": "v1.2.0", "draft": false, "size": 12, "neg": -1.5e3,
      "files": [{"path": "a"}, {"path": "b"}], "odd": truth, "ver": 1.2.3, "s": "" } )",
                        root));
  EXPECT_TRUE(root.is_object);
  const JsonNode* tag = root.Find("tag_name");
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(tag->is_string);
  EXPECT_EQ(tag->text, "v1.2.0");
  EXPECT_TRUE(root.Find("draft")->IsScalar());
  EXPECT_EQ(root.Find("draft")->text, "false");
  EXPECT_EQ(root.Find("neg")->text, "-1.5e3");
  // Unquoted words are not checked against the JSON literals or the number grammar, so "truth" and
  // 1.2.3 come through unchanged.
  EXPECT_EQ(root.Find("odd")->text, "truth");
  EXPECT_EQ(root.Find("ver")->text, "1.2.3");
  const JsonNode* files = root.Find("files");
  ASSERT_NE(files, nullptr);
  EXPECT_TRUE(files->IsArray());
  ASSERT_EQ(files->items.size(), 2u);
  EXPECT_EQ(files->items[1].Find("path")->text, "b");
  // An empty string is a string, not an array.
  EXPECT_TRUE(root.Find("s")->is_string);
  EXPECT_FALSE(root.Find("s")->IsArray());
  EXPECT_EQ(root.Find("missing"), nullptr);
  // Runs after the failed Find to show that looking up a missing key doesn't insert an empty
  // member.
  EXPECT_EQ(root.members.count("missing"), 0u);
}

TEST(JsonReader, MembersComeInKeyOrderAndLaterDuplicateWins) {
  JsonNode root;
  ASSERT_TRUE(ParseText(R"({"b":1,"a":2,"ab":3,"a":4})", root));
  // Four pairs leave three members, since the second "a" replaces the value 2 with 4. A key sorts
  // before longer keys that start with it, hence a, ab, b.
  ASSERT_EQ(root.members.size(), 3u);
  auto it = root.members.begin();
  EXPECT_EQ(it->first, "a");
  EXPECT_EQ(it->second.text, "4");
  EXPECT_EQ((++it)->first, "ab");
  EXPECT_EQ((++it)->first, "b");
}

TEST(JsonReader, SignedDocumentsRefuseDuplicateKeys) {
  JsonNode node;
  // The same key in an outer and an inner object is no duplicate; a key counts only against others
  // in its own object. The last case shows that the refusal reaches nested objects too.
  EXPECT_TRUE(ParseSignedJsonDocument(R"({"a":1,"b":{"a":2}})", node));
  JsonNode dup;
  EXPECT_FALSE(ParseSignedJsonDocument(R"({"files":[],"version":"1","files":[{"path":"evil"}]})", dup));
  JsonNode nested;
  EXPECT_FALSE(ParseSignedJsonDocument(R"({"a":{"x":1,"x":1}})", nested));
}

TEST(JsonReader, Failures) {
  // "[-]extra" fails because of the text after the array, not because of the lone minus, which is
  // a valid scalar here.
  const char* const cases[] = {
      "",        " \t\n ",    "[1,]",      "{\"a\":1,}", "[1 2]",       "{\"a\" 1}", "{a:1}",
      "'a'",     "[1] [2]",   "\"abc",     "\"a\\",      "\"\\uZZZZ\"", "[",         "{\"a\":}",
      "\"\\u12", "{\"a\":1 ", "[-]extra",
  };
  for (const char* text : cases) {
    JsonNode node;
    EXPECT_FALSE(ParseText(text, node)) << "'" << text << "'";
  }
}

TEST(JsonReader, DepthLimitIsSixteen) {
  JsonNode node;
  EXPECT_TRUE(ParseText(Nested(16, "1"), node));
  JsonNode deeper;
  EXPECT_FALSE(ParseText(Nested(17, "1"), deeper));
  // Empty containers at depth 16 have no elements at depth 17.
  JsonNode empties;
  EXPECT_TRUE(ParseText(Nested(16, "[]"), empties));
  JsonNode emptyObject;
  EXPECT_TRUE(ParseText(Nested(16, "{}"), emptyObject));
  JsonNode hostile;
  // About a million open brackets have to be refused at the limit, so the input can't decide how
  // deep the parser goes.
  EXPECT_FALSE(ParseText(std::string(1 << 20, '['), hostile));
}

TEST(JsonReader, StringEscapes) {
  struct Case {
    const char* text;
    std::string value;
  };
  for (const Case& c : {
           Case{R"("a\r\nb")", "a\nb"},
           Case{R"("\b\f\t")", "\t"},
           Case{R"("\u00e9")", "\xC3\xA9"},
           Case{R"("\u0041")", "A"},
           Case{R"("\uD834\uDD1E")", "\xED\xA0\xB4\xED\xB4\x9E"},  // halves are not paired
           Case{R"("\q\"\\\/")", "q\"\\/"},
           // Two hex digits: their value, and the four characters consumed
           // include the closing quote and the next character, so the string
           // goes on.
           Case{"\"\\u41\"x\"", "A"},
           Case{"\"raw\ttab\x01\"", "raw\ttab\x01"},
       }) {
    JsonNode node;
    ASSERT_TRUE(ParseText(c.text, node)) << c.text;
    EXPECT_TRUE(node.is_string);
    EXPECT_EQ(node.text, c.value) << c.text;
  }
}

TEST(JsonReader, ScalarsKeepTheirText) {
  for (const char* text : {"1e5", "-0", "+.5", "NaN", "true", "false", "null", "abc"}) {
    JsonNode node;
    ASSERT_TRUE(ParseText(text, node)) << text;
    EXPECT_TRUE(node.IsScalar());
    EXPECT_EQ(node.text, text);
  }
}

TEST(JsonReader, CheckedConversionsNeverThrow) {
  // Uses EXPECT_TRUE because the ASSERT macros return without a value and so can't stand in a
  // lambda that returns a node.
  auto node = [](const char* text) {
    JsonNode n;
    EXPECT_TRUE(ParseText(text, n)) << text;
    return n;
  };
  // The largest unsigned 64-bit value converts and the next one gives nullopt. The whole text has
  // to be a number in range, so "12abc" isn't read as 12 and "-1" doesn't wrap round.
  EXPECT_EQ(JsonToUint64(node("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(JsonToUint64(node("18446744073709551616")), std::nullopt);
  EXPECT_EQ(JsonToUint64(node("123456789012345678901234567890")), std::nullopt);
  EXPECT_EQ(JsonToUint64(node("-1")), std::nullopt);
  EXPECT_EQ(JsonToUint64(node("12abc")), std::nullopt);
  EXPECT_EQ(JsonToInt64(node("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(JsonToInt64(node("9223372036854775808")), std::nullopt);
  EXPECT_EQ(JsonToInt64(node("\"5\"")), std::nullopt);  // strings are not converted
  EXPECT_EQ(JsonToDouble(node("1e5")), 1e5);
  EXPECT_EQ(JsonToDouble(node("+.5")), 0.5);
  EXPECT_EQ(JsonToDouble(node("1e999")), std::nullopt);
  EXPECT_EQ(JsonToDouble(node("NaN")), std::nullopt);
  EXPECT_EQ(JsonToDouble(node("1.2.3")), std::nullopt);
}

TEST(JsonReader, ReadStreamTakesTheRest) {
  // The explicit length of 11 carries the zero byte and what follows it into the string; a plain C
  // string would end after "head". Taking one character first leaves ten.
  std::istringstream in(std::string("head\0tail\r\n", 11));
  char c = 0;
  in.get(c);
  EXPECT_EQ(ReadStream(in), std::string("ead\0tail\r\n", 10));
  EXPECT_EQ(ReadStream(in), "");
}

TEST(JsonReader, ReadStreamOfAFileThatDoesNotReadSetsBadbit) {
  test::ScratchDir dir;
  // A folder opens but its read fails.
  std::filesystem::create_directory(dir / "folder.json");
  std::ifstream in(dir / "folder.json", std::ios::binary);
  ASSERT_TRUE(in.is_open());
  // Starts as "x" so that the empty result is known to come from ReadStream. With empty text for
  // both, the badbit is what tells a failed read from an empty file.
  std::string text = "x";
  EXPECT_NO_THROW(text = ReadStream(in));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(in.bad());
}

}  // namespace
}  // namespace hv
