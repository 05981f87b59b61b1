// The check of shown texts: valid UTF-8 unchanged, every ill-formed part one
// U+FFFD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/entry/text.h"

namespace hv::setup {
namespace {

#define R "\xEF\xBF\xBD"

TEST(Utf8ToWide, IllFormedPartsBecomeOneReplacementEach) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Halvane PC Zeda", "Halvane PC Zeda"},
      {"\xC3\xA9t\xC3\xA9 \xD8\xA7\xD9\x84 \xE6\x9B\xB4\xE6\x96\xB0 \xF0\x9F\x8E\xAE",
       "\xC3\xA9t\xC3\xA9 \xD8\xA7\xD9\x84 \xE6\x9B\xB4\xE6\x96\xB0 \xF0\x9F\x8E\xAE"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xEF\xBF\xBD", R},                         // a replacement character stays one
      {"\x80", R},                                 // lone continuation byte
      {"\xBF\x80", R R},                           // two of them
      {"\xC3", R},                                 // truncated at the end
      {"\xC3" "a", R "a"},                         // truncated before an ASCII byte
      {"\xE6\x9B", R},                             // truncated three-byte form: one part
      {"\xF0\x9F\x8E", R},                         // truncated four-byte form: one part
      {"\xF0\x9F\x8E" "x", R "x"},
      {"\xC0\xAF", R R},                           // overlong two-byte lead is never valid
      {"\xC1\xBF", R R},
      {"\xE0\x80\xAF", R R R},                     // overlong three-byte form
      {"\xF0\x80\x80\xAF", R R R R},               // overlong four-byte form
      {"\xED\xA0\x80", R R R},                     // surrogate
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},            // the last character before them
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},    // U+10FFFF
      {"\xF4\x90\x80\x80", R R R R},               // above U+10FFFF
      {"\xF5\x80", R R},
      {"\xFF\xFE", R R},
      {"\xE6\x9B\xE6\x9B\xB4", R "\xE6\x9B\xB4"},  // a broken form right before a whole one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.in), c.out) << testing::PrintToString(c.in);
  }
}

#undef R

}  // namespace
}  // namespace hv::setup
