/*
 * Checks the JSON reader behind the references: RefDocument parses a text or file into a flat
 * token list, and RefView walks it by key or index. The reader is looser than JSON in some places
 * and stricter in others, and the tables pin down both. Views do not throw on a wrong kind or a
 * missing member but become invalid and give neutral values, so lookups can be chained. The later
 * tests compare the reader with Python's json module and cover the id and value comparison
 * helpers.
 */
#include "tools/animtest/ref_document.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "support/common/scratch.h"
#include "tools/animtest/metric_block.h"

namespace hv::animtest {
namespace {

namespace fs = std::filesystem;

// Keeps a document together with the result of its load. Views from Root refer to the document, so
// this object has to live as long as they are used.
struct Loaded {
  RefDocument document;
  bool valid = false;
  RefView Root() const { return RefView::Root(document); }
};

// Returned on the heap, so the document stays at one address. In a chain such as
// Load(text)->Root().Number() the temporary lives to the end of the full expression.
std::unique_ptr<Loaded> Load(std::string text) {
  auto loaded = std::make_unique<Loaded>();
  loaded->valid = loaded->document.LoadText(std::move(text));
  return loaded;
}

TEST(RefDocumentTest, ValidityOfTexts) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Some rules hold only for a value at the root: "nullxyz" and an unclosed string are accepted
  // there but refused inside an array. Leading zeros, NaN and infinities are accepted; a leading
  // plus, hex numbers, comments, trailing commas and a byte order mark are not. Numbers out of a
  // double's range, such as 1e999 and 1e-400, refuse the whole text.
  const Case cases[] = {
      {"[]", true},          {"{}", true},         {" [ ] ", true},      {"[1,]", false},     {"{\"a\":1,}", false},
      {"\xEF\xBB\xBF[]", false}, {"// c\n[]", false}, {"[1 /* c */]", false}, {"", false},      {"   ", false},
      {"-inf", true},        {"NaN", true},        {"nan(abc)", true},   {"1e5", true},       {"007", true},
      {"+1", false},         {".", false},         {"1e999", false},     {"1e-400", false},   {"[0x10]", false},
      {"nullxyz", true},     {"[nullx]", false},   {"truex", true},      {"[1", false},       {"[1 2]", false},
      {"{\"a\" 1}", false},  {"{1:2}", false},     {"\"abc", true},      {"[\"abc", false},   {"{\"a\":}", false},
  };
  for (const Case& c : cases) {
    RefDocument document;
    EXPECT_EQ(document.LoadText(c.text), c.valid) << c.text;
    // A text that fails partway leaves no tokens behind, so a half-read document cannot be used.
    if (!c.valid) { EXPECT_TRUE(document.Tokens().empty()) << c.text; }
  }
}

TEST(RefDocumentTest, NumbersAndWordsReadBack) {
  struct Case {
    const char* text;
    RefKind kind;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 1e-310 is below the smallest normal double but can still be held as a subnormal, so it is
  // read, unlike 1e-400.
  const Case cases[] = {
      {"-inf", RefKind::Number, -inf}, {"Infinity", RefKind::Number, inf}, {"1e5", RefKind::Number, 1e5},
      {"007", RefKind::Number, 7.0},   {"-0.5e-3", RefKind::Number, -0.5e-3}, {"1e-310", RefKind::Number, 1e-310},
      {"nullxyz", RefKind::Null, 0.0}, {"true", RefKind::Boolean, 0.0},    {"false", RefKind::Boolean, 0.0},
  };
  for (const Case& c : cases) {
    const auto d = Load(c.text);
    ASSERT_TRUE(d->valid) << c.text;
    EXPECT_EQ(d->Root().Kind(), c.kind) << c.text;
    if (c.kind == RefKind::Number) { EXPECT_EQ(d->Root().Number(), c.value) << c.text; }
  }
  EXPECT_TRUE(std::isnan(Load("NaN")->Root().Number()));
  EXPECT_TRUE(std::isnan(Load("nan(abc)")->Root().Number()));
  EXPECT_TRUE(Load("true")->Root().Boolean());
  EXPECT_FALSE(Load("false")->Root().Boolean());
  EXPECT_TRUE(Load("nullxyz")->Root().IsNull());
}

TEST(RefDocumentTest, StringEscapes) {
  struct Case {
    std::string text;
    std::string value;
  };
  const Case cases[] = {
      {R"("\u00e9")", "?"},
      {R"("\u0041")", "A"},
      {R"("\u0041BC")", "ABC"},
      {R"("\u")", std::string(1, '\0')},
      {R"("\uxyzwQ")", std::string(1, '\0') + "Q"},  // four places on whatever was read
      {R"("\b\f\n\r\t\"\\\/\q")", "\b\f\n\r\t\"\\/q"},
      {"\"ab\\", "ab\\"},   // a backslash as the last character
      {"\"runs on", "runs on"},
      {"\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const auto d = Load(c.text);
    ASSERT_TRUE(d->valid) << c.text;
    EXPECT_EQ(d->Root().Kind(), RefKind::String) << c.text;
    EXPECT_EQ(d->Root().Text(), c.value) << c.text;
  }
}

TEST(RefDocumentTest, RootIsLastAndChildrenFollowTheirDescendants) {
  const auto d = Load(R"({"a": [1, [2, 3]], "b": {"c": 4}})");
  ASSERT_TRUE(d->valid);
  const auto& tokens = d->document.Tokens();
  const RefView root = d->Root();
  EXPECT_EQ(root.Kind(), RefKind::Object);
  ASSERT_EQ(tokens.back().kind, RefKind::Object);
  // Every container's children are contiguous and lie before the container.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const RefToken& t = tokens[i];
    if (t.kind == RefKind::Array || t.kind == RefKind::Object) {
      // payload is the index of the first child and count the number of child tokens. Their end
      // may not pass the container's own index i, so following children always leads backwards and
      // cannot loop.
      EXPECT_LE(t.payload + t.count, i) << i;
    }
  }
  EXPECT_EQ(root.Member("a").Element(1).Element(1).Number(), 3.0);
  EXPECT_EQ(root.Member("b").Member("c").Number(), 4.0);
  // Tokens count keys and values separately, so two members make 4. RefView::Count gives members
  // instead, as the next test shows.
  EXPECT_EQ(tokens.back().count, 4u);
}

TEST(RefViewTest, LookupsAndInvalidViews) {
  const auto d = Load(R"({"k": 1, "k": 2, "": "empty", "arr": [10, 20], "o": {"x": 1, "y": 2}})");
  ASSERT_TRUE(d->valid);
  const RefView root = d->Root();
  EXPECT_EQ(root.Member("k").Number(), 1.0);  // the first of two equal keys
  EXPECT_EQ(root.Member("").Text(), "empty");
  EXPECT_EQ(root.Count(), 5u);
  EXPECT_EQ(root.Member("o").Count(), 2u);
  const RefView arr = root.Member("arr");
  EXPECT_EQ(arr.Count(), 2u);
  EXPECT_EQ(arr.Element(1).Number(), 20.0);
  // Wrong kinds and misses.
  const RefView invalid[] = {arr.Member("0"), root.Member("missing"), root.Element(0), arr.Element(2),
                             root.Member("k").Member("x"), RefView()};
  // Each of these views, whether from a wrong kind, a missing key, an index past the end or
  // default construction, has to behave like null with neutral values, and a further lookup stays
  // invalid.
  for (const RefView& v : invalid) {
    EXPECT_FALSE(v.Valid());
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.Number(), 0.0);
    EXPECT_EQ(v.Text(), "");
    EXPECT_FALSE(v.Boolean());
    EXPECT_EQ(v.Count(), 0u);
    EXPECT_FALSE(v.Member("a").Valid());
  }
  EXPECT_EQ(root.Member("k").Text(), "");  // a number read as text
  EXPECT_EQ(root.Member("").Number(), 0.0);
}

// The depth limit lies somewhere from 200 up to below 100000 levels. Without one, a parser that
// recurses for each bracket could run out of stack.
TEST(RefDocumentTest, DeepNestingIsRefusedNotOverflowed) {
  EXPECT_FALSE(Load(std::string(100000, '['))->valid);
  EXPECT_TRUE(Load(std::string(200, '[') + std::string(200, ']'))->valid);
}

TEST(RefDocumentTest, LoadReadsFilesAndRefusesMissingOnes) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "a.json", R"({"v": [1.5]})");
  RefDocument document;
  ASSERT_TRUE(document.Load(dir / "a.json"));
  EXPECT_EQ(RefView::Root(document).Member("v").Element(0).Number(), 1.5);
  EXPECT_FALSE(document.Load(dir / "missing.json"));
  // The document had loaded a.json before, so this shows that a failed load also drops the earlier
  // content.
  EXPECT_FALSE(RefView::Root(document).Valid());
  // A folder with a reference's name is refused like a file that does not read.
  fs::create_directories(dir / "gc_x.json");
  EXPECT_FALSE(document.Load(dir / "gc_x.json"));
  // A file longer than one read.
  std::string big = "[";
  // The text comes to 80001 bytes: two brackets, 40000 digits and 39999 commas.
  for (int i = 0; i < 40000; ++i) big += (i ? ",1" : "1");
  test::WriteFileText(dir / "big.json", big + "]");
  ASSERT_TRUE(document.Load(dir / "big.json"));
  EXPECT_EQ(RefView::Root(document).Count(), 40000u);
}

// Access by position reaches each member, including the second "a", which Member("a") cannot
// return because it stops at the first. Past the end the key is empty and the value invalid.
TEST(RefViewTest, MembersByPosition) {
  const auto d = Load(R"({"a": 1, "b": [2], "a": 3})");
  const RefView root = d->Root();
  ASSERT_EQ(root.Count(), 3u);
  EXPECT_EQ(root.MemberKey(0), "a");
  EXPECT_EQ(root.MemberKey(1), "b");
  EXPECT_EQ(root.MemberValue(1).Element(0).Number(), 2.0);
  EXPECT_EQ(root.MemberValue(2).Number(), 3.0);
  EXPECT_EQ(root.MemberKey(3), "");
  EXPECT_FALSE(root.MemberValue(3).Valid());
  EXPECT_FALSE(root.Member("b").MemberValue(0).Valid());
}

// Python's json module as an independent reader of the same documents.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(RefDocumentTest, ReadsWhatPythonsJsonModuleReads) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing";
  test::ScratchDir dir;
  test::RunOptions options;
  options.program = "/usr/bin/python3";
  options.workDir = dir.path();
  // The 500 has to match the loop below, which opens the files 0 to 499.
  const test::RunResult r = test::RunProgram(
      {(fs::path(HV_SOURCE_DIR) / "tests/tools/animtest/ref_json_cases.py").string(), dir.path().string(), "500", "7"},
      options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int leaves = 0;
  for (int n = 0; n < 500; ++n) {
    RefDocument document;
    ASSERT_TRUE(document.Load(dir / (std::to_string(n) + ".json"))) << n;
    std::istringstream expect(test::ReadFileText(dir / (std::to_string(n) + ".expect")));
    std::string line;
    // Each line is a path, a kind and a value with tabs between them, and describes one leaf of
    // the document.
    while (std::getline(expect, line)) {
      if (line.empty()) continue;
      const auto tab1 = line.find('\t');
      const auto tab2 = line.find('\t', tab1 + 1);
      const std::string path = line.substr(0, tab1);
      const std::string kind = line.substr(tab1 + 1, tab2 - tab1 - 1);
      const std::string value = line.substr(tab2 + 1);
      RefView view = RefView::Root(document);
      // Each "/" starts one step; an empty step is the empty key.
      for (std::size_t at = path.find('/'); at != std::string::npos;) {
        // Steps through a path like "/61/0": on an object "61" is the key "a" in hex, and on an
        // array "0" is a decimal index. A path without "/" is the root itself and skips the loop.
        const std::size_t next = path.find('/', at + 1);
        const std::string part = path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        view = view.Kind() == RefKind::Array ? view.Element(static_cast<std::uint32_t>(std::stoul(part)))
                                             : view.Member(Unhex(part));
        at = next;
      }
      ASSERT_TRUE(view.Valid()) << n << " " << path;
      if (kind == "null") {
        EXPECT_EQ(view.Kind(), RefKind::Null) << n << " " << path;
      } else if (kind == "bool") {
        EXPECT_EQ(view.Boolean(), value == "1") << n << " " << path;
      } else if (kind == "num") {
        // Compared exactly, without a tolerance, since both sides convert a decimal text to the
        // nearest double.
        EXPECT_EQ(view.Number(), std::strtod(value.c_str(), nullptr)) << n << " " << path;
      } else {
        EXPECT_EQ(view.Text(), Unhex(value)) << n << " " << path;
      }
      ++leaves;
    }
  }
  // Makes sure that enough values were really compared; with empty expectation files the loop
  // would pass without checking anything.
  EXPECT_GT(leaves, 1000);
}

TEST(IdFromTextTest, BothRules) {
  struct Case {
    std::string text;
    std::uint32_t id32;
    std::uint64_t id64;
  };
  // After "#" the hex digits are read up to the first other character, so "#12zz" is 0x12. A
  // number too large for the result gives 0 and is not cut: "#100000000" is 0 in 32 bits but
  // 4294967296 in 64, and 17 digits are 0 in both.
  const Case cases[] = {
      {"#1f", 31, 31},
      {"#1F", 31, 31},
      {"#", 0, 0},
      {"#zz", 0, 0},
      {"#12zz", 0x12, 0x12},
      {"#100000000", 0, 4294967296ull},
      {"#ffffffff", 0xFFFFFFFFu, 0xFFFFFFFFull},
      {"#ffffffffffffffff", 0, 0xFFFFFFFFFFFFFFFFull},
      {"#" + std::string(17, '1'), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdFromText32(c.text), c.id32) << c.text;
    EXPECT_EQ(IdFromText64(c.text), c.id64) << c.text;
  }
  // A text without "#" is hashed as a name; the 32-bit id is the low half of the value that the
  // 64-bit one returns whole.
  EXPECT_EQ(IdFromText32("ExecCommand"), 0x2379C011u);
  EXPECT_EQ(IdFromText32("ExecCommand"), static_cast<std::uint32_t>(HashName48("ExecCommand")));
  EXPECT_EQ(IdFromText64("ExecCommand"), HashName48("ExecCommand"));
}

TEST(CompareValuesTest, ComponentsNullsAndMissingSamples) {
  const auto d = Load(R"({"two": [1, 2], "null": null, "nanNum": [NaN]})");
  ASSERT_TRUE(d->valid);
  const RefView root = d->Root();
  const float mine[4] = {1.0f, 2.5f, 3.0f, 4.0f};
  {
    MetricBlock block;
    // Up to four components are allowed, but the reference holds two, so two are compared. The
    // second differs by 0.5, far over 1e-3.
    CompareValues(block, mine, true, root.Member("two"), 4, 1e-3, "v");
    EXPECT_EQ(block.count, 2u);
    EXPECT_EQ(block.failed, 1u);
    EXPECT_EQ(block.firstFailure, "v[1] mine 2.500000 ref 2.000000");
  }
  {
    MetricBlock block;
    CompareValues(block, mine, true, root.Member("null"), 4, 0, "v");
    EXPECT_EQ(block.count, 1u);
    EXPECT_EQ(block.failed, 1u);
    EXPECT_EQ(block.firstFailure, "v expected null");
  }
  // A null and a missing key count as the same thing: with no sample on the program's side, both
  // are one passed check.
  for (const char* absent : {"null", "none"}) {
    MetricBlock block;
    CompareValues(block, nullptr, false, root.Member(absent), 4, 0, "v");
    EXPECT_EQ(block.count, 1u) << absent;
    EXPECT_EQ(block.failed, 0u) << absent;
  }
  {
    MetricBlock block;
    // A missing sample is one failure for the whole value, not one for each component, and the
    // null pointer is not read.
    CompareValues(block, nullptr, false, root.Member("two"), 4, 0, "v");
    EXPECT_EQ(block.count, 1u);
    EXPECT_EQ(block.failed, 1u);
    EXPECT_EQ(block.firstFailure, "v missing sample");
  }
  {
    MetricBlock block;
    CompareValues(block, mine, true, root.Member("nanNum"), 1, 0, "v");
    EXPECT_EQ(block.count, 1u);
    EXPECT_EQ(block.failed, 0u);  // a NaN reference never fails
  }
}

}  // namespace
}  // namespace hv::animtest
