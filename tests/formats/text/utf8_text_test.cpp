// The lenient UTF-8 decoding of the game's texts.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/text/utf8_text.h"

namespace hv::ui {
namespace {

// Runs DecodeUtf8 over a table of byte strings and compares whole code sequences, so a dropped or
// extra code fails as well as a wrong one.
struct DecodeCase {
  const char* what;
  std::string text;
  std::vector<std::uint32_t> codes;
};

// For C3 41 the low bits join as (3 << 6) | 1 = 0xC1. In the cut-off E2 80, E2 yields nothing and
// 80 stands alone.
TEST(DecodeUtf8, DecodesLenientlyAndStraightensQuotes) {
  const DecodeCase cases[] = {
      {"empty", "", {}},
      {"ascii and two bytes", "A\xC3\xA9", {'A', 0xE9}},
      {"three bytes cut off at the end", "\xE2\x80", {0x80}},
      {"lone continuation byte", "\xA9", {0xA9}},
      {"F8 starts four bytes", "\xF8\x80\x80\x81", {0x01}},
      {"FF keeps its low 3 bits", "\xFF\x80\x80\x80", {0x7u << 18}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"top bits of followers ignored", "\xC3\x41", {0xC1}},
      {"curly quotes", "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D", {'\'', '\'', '"', '"'}},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(DecodeUtf8(c.text), c.codes) << c.what;
}

}  // namespace
}  // namespace hv::ui
