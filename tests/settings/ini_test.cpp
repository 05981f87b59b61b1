/*
 * These tests feed ini text through ReadIniText or ReadIni into an IniValues map, where each entry
 * is filed under its section name, a dot and its key. The Parse functions are then checked on bare
 * strings, and most of them read a value from the front of the text and ignore the rest. The last
 * test joins both halves: typed reads look up a key, convert its text and write into a variable
 * the caller has already set.
 */
#include "settings/ini.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>

namespace hv {
namespace {

TEST(Ini, TrimSpaceRemovesOnlySpaceTabCrLf) {
  EXPECT_EQ(TrimSpace(" \t\r\n a b \r\n\t "), "a b");
  EXPECT_EQ(TrimSpace("\v x \f"), "\v x \f");  // other white space stays
  EXPECT_EQ(TrimSpace(" \r\n"), "");
  EXPECT_EQ(TrimSpace(""), "");
}

TEST(Ini, GrammarOfLinesSectionsAndQuotes) {
  IniValues v;
  // Keys before the first header get an empty section name, so orphan becomes ".orphan", and "[]"
  // returns to that section for bare. Section names are case-sensitive, which keeps display.width
  // and Display.width apart. A repeated key takes the later value, 1024 over 800, and a line
  // splits at its first equals sign, so "a = b" survives as a value.
  ReadIniText(v,
              "orphan = before any section\n"
              "# comment = no\n"
              "; comment = no\n"
              "  [ display ]  \n"
              "width = 800\n"
              "width=1024\n"
              "  key with space  =  a = b  \n"
              "no equals sign here\n"
              "quoted = \"inner \"quotes\" stay\"\n"
              "one = \"\n"
              "empty =\n"
              "remark = 30 ; not a comment\n"
              "[Display]\n"
              "width = 5\n"
              "[]\n"
              "bare = 1");
  // Comparing the whole map also proves that comment lines and the line without an equals sign
  // leave no entry. Only one outer pair of quotes is removed, and a lone quote is no pair, so it
  // stays.
  const IniValues expected = {
      {".orphan", "before any section"},           {"display.width", "1024"}, {"display.key with space", "a = b"},
      {"display.quoted", "inner \"quotes\" stay"}, {"display.one", "\""},     {"display.empty", ""},
      {"display.remark", "30 ; not a comment"},    {"Display.width", "5"},    {".bare", "1"},
  };
  EXPECT_EQ(v, expected);
}

TEST(Ini, WindowsLineEndsReadTheSameAsLineFeeds) {
  const std::string lf = "[a]\nx = 1\ny = \"q\"\n\n[b]\nz=2\n";
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  IniValues a, b;
  ReadIniText(a, lf);
  // The CRLF copy goes through the stream reader and the LF copy through the text reader, so
  // equality also ties the two entry points together.
  std::istringstream in(crlf);
  ReadIni(b, in);
  EXPECT_EQ(a, b);
  // The carriage return must be gone before quotes are stripped, or the value would not end in a
  // quote.
  EXPECT_EQ(a.at("a.y"), "q");
}

TEST(Ini, ALeadingByteOrderMarkIsDropped) {
  IniValues v;
  ReadIniText(v, "\xEF\xBB\xBF[a]\nx = 1\n");
  EXPECT_EQ(v, (IniValues{{"a.x", "1"}}));
  // Only at the very start: elsewhere the bytes are text.
  IniValues later;
  // The literal is split before the 1 because a hex escape takes in every hex digit that follows
  // it.
  ReadIniText(later, "[a]\nx = \xEF\xBB\xBF" "1\n");
  EXPECT_EQ(later, (IniValues{{"a.x", "\xEF\xBB\xBF" "1"}}));
}

TEST(Ini, LeadingIntegerParse) {
  // Leading white space here includes the vertical tab, which TrimSpace keeps. Out-of-range
  // numbers give no value instead of being clamped, and "0x10" gives 0 because decimal reading
  // stops at the x.
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"12abc", 12},
      {"1920x1080", 1920},
      {"  -5", -5},
      {"\v+7", 7},
      {"30 ; remark", 30},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"wide", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+-3", std::nullopt},
      {"0x10", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLeadingInt(c.text), c.value) << c.text;
}

TEST(Ini, LeadingFloatParse) {
  // An exponent without digits is left out, so "1.5e" is 1.5. Hex forms scale by powers of two:
  // "0x1p3" is 1 * 8, and "0x.8" is 8/16 = 0.5. 1e50 exceeds the float range and gives no value.
  const struct {
    const char* text;
    std::optional<float> value;
  } cases[] = {
      {"0.5", 0.5f},         {"  -1.25e1x", -12.5f}, {".5", 0.5f},          {"+2", 2.0f},
      {"1.5e", 1.5f},        {"0x1p3", 8.0f},        {"-0X10", -16.0f},     {"0x", 0.0f},
      {"30;", 30.0f},        {"1e50", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
      {"+-1", std::nullopt}, {"--1", std::nullopt},
      // After "0x" only a hexadecimal digit or point starts the number; a
      // sign, "inf" or "nan" there leaves the 0 before the x.
      {"0x.8", 0.5f},        {"0x-1", 0.0f},         {"-0x-1", -0.0f},      {"0x+1", 0.0f},
      {"0xinf", 0.0f},       {"0xnan", 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLeadingFloat(c.text), c.value) << c.text;
  // The sign in front still counts, also for the 0 of a bare "0x".
  const auto negativeZero = ParseLeadingFloat("-0x-1");
  ASSERT_TRUE(negativeZero.has_value());
  // The table cannot check this, since -0.0f == 0.0f holds; only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(*negativeZero));
  const auto positiveZero = ParseLeadingFloat("0x-1");
  ASSERT_TRUE(positiveZero.has_value());
  EXPECT_FALSE(std::signbit(*positiveZero));

  EXPECT_EQ(ParseLeadingFloat("inf"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ParseLeadingFloat("-Infinity"), -std::numeric_limits<float>::infinity());
  const auto nan = ParseLeadingFloat("NaN");
  ASSERT_TRUE(nan.has_value());
  // NaN compares unequal even to itself, so it needs isnan and not a table row.
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Ini, HexParse) {
  // The prefix is optional, and "100000000" needs 33 bits, so it gives no value.
  const struct {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"ff", 255u},
      {"0xFF", 255u},
      {" 1a2B", 0x1a2bu},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"100000000", std::nullopt},
      {"zz", std::nullopt},
      {"", std::nullopt},
      {"0x", 0u},
      {"7g", 7u},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHex32(c.text), c.value) << c.text;
}

TEST(Ini, BoolWords) {
  // The whole text must match a listed word, in either case. There is no trimming and no number
  // parsing, so " 1" and "2" are both false.
  for (const char* yes : {"1", "on", "ON", "Yes", "true", "TRUE"}) EXPECT_TRUE(ParseIniBool(yes)) << yes;
  for (const char* no : {"0", "2", "", "off", "no", "false", "yes!", "truely", " 1"})
    EXPECT_FALSE(ParseIniBool(no)) << no;
}

TEST(Ini, TypedReadsChangeOnlyPresentKeys) {
  IniValues v;
  ReadIniText(v, "[s]\ni = 12abc\nf = 2.5\nb = Yes\nt = some text\nbad = wide\n");
  std::int32_t i = 7;
  float f = 1.0f;
  bool b = false;
  std::string t = "old";
  ReadInt(v, "s.i", i);
  ReadFloat(v, "s.f", f);
  ReadBool(v, "s.b", b);
  ReadString(v, "s.t", t);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(f, 2.5f);
  EXPECT_TRUE(b);
  EXPECT_EQ(t, "some text");

  // A missing key and a present one whose text does not parse, here "wide", both leave the
  // variable alone, so i keeps the 12 read above.
  ReadInt(v, "s.missing", i);
  ReadInt(v, "s.bad", i);
  ReadFloat(v, "s.bad", f);
  ReadBool(v, "s.missing", b);
  ReadString(v, "s.missing", t);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(f, 2.5f);
  EXPECT_TRUE(b);
  EXPECT_EQ(t, "some text");
}

}  // namespace
}  // namespace hv
