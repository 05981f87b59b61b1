// UTF-8 to wide text and back, whatever the C library's locale.
#include "core/wide_text.h"

#include <string>

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(Utf8ToWide, WellFormedTextComesBackUnchanged) {
  // ASCII, two-, three- and four-byte sequences, and the ends of each range.
  const char* const texts[] = {"",
                               "hv-port-ngx",
                               "/home/J\xc3\xbcrgen/Laufzeit-\xc3\xa9",
                               "\xe2\x82\xac \xef\xbf\xbf \xed\x9f\xbf \xee\x80\x80",
                               "G\xf0\x9d\x84\x9e \xf4\x8f\xbf\xbf \xc2\x80 \xdf\xbf"};
  for (const char* text : texts) {
    const std::wstring wide = Utf8ToWide(text);
    EXPECT_EQ(WideToUtf8(wide.c_str()), text) << text;
  }
  const std::wstring clef = Utf8ToWide("\xf0\x9d\x84\x9e");
  if constexpr (sizeof(wchar_t) == 2) {
    EXPECT_EQ(clef, (std::wstring{static_cast<wchar_t>(0xD834), static_cast<wchar_t>(0xDD1E)}));
  } else {
    EXPECT_EQ(clef, std::wstring(1, static_cast<wchar_t>(0x1D11E)));
  }
  EXPECT_EQ(Utf8ToWide("J\xc3\xbc"), (std::wstring{L'J', static_cast<wchar_t>(0xFC)}));
}

TEST(Utf8ToWide, EachMalformedByteBecomesOneReplacement) {
  struct Case {
    std::string utf8;
    std::string back;  // WideToUtf8 of the result
  };
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const Case cases[] = {
      {"J\xe4rgen", "J" + r + "rgen"},                  // a Latin-1 byte
      {"a\x80" "b", "a" + r + "b"},                     // a stray continuation byte
      {"\xc3", r},                                      // cut at the end
      {"\xe2\x82z", r + r + "z"},                       // cut before an ASCII byte
      {"\xc0\xaf", r + r},                              // overlong '/'
      {"\xe0\x80\xaf", r + r + r},                      // overlong, three bytes
      {"\xed\xa0\x80", r + r + r},                      // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},              // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", r + r + r + r + r},      // no such lead byte
      {std::string("a\0b", 3), std::string("a")},       // NUL is kept (ends the C string)
  };
  for (const Case& c : cases) {
    const std::wstring wide = Utf8ToWide(c.utf8);
    EXPECT_EQ(WideToUtf8(wide.c_str()), c.back) << c.utf8;
  }
  EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)).size(), 3u);
}

#ifndef _WIN32
// A POSIX path is bytes; Windows paths are wide already.
TEST(PathToWide, TakesAnyBytesOfAPath) {
  EXPECT_EQ(WideToUtf8(PathToWide("/opt/Laufzeit-\xc3\xa9/hv").c_str()), "/opt/Laufzeit-\xc3\xa9/hv");
  EXPECT_EQ(WideToUtf8(PathToWide("/opt/J\xe4rgen").c_str()), "/opt/J\xef\xbf\xbdrgen");
}
#endif

}  // namespace
}  // namespace hv
