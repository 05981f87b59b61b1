/*
 * Checks that HexDecode turns text into exactly the requested number of bytes or refuses with
 * nullopt, and that HexEncode writes the inverse. A table covers blanks, digits and counts; two
 * further tests cover zero bytes and huge counts. The last test feeds encoded bytes back into the
 * decoder.
 */
#include "update/crypto/hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hv::crypto {
namespace {

struct DecodeCase {
  const char* text;
  std::size_t n;
  // nullopt means refused; an empty string is a successful decode of zero bytes.
  std::optional<std::string> bytes;
};

TEST(HexDecode, Cases) {
  const DecodeCase cases[] = {
      {"  0aFf \n", 2, std::string("\x0a\xff", 2)},
      {"  0aFf \n", 3, std::nullopt},
      {"  0aFf \n", 1, std::nullopt},
      {"\t\v\f\r0aFf\r\n", 2, std::string("\x0a\xff", 2)},
      {"0a Ff", 2, std::nullopt},  // blank inside
      {"0a F", 2, std::nullopt},
      {"0g", 1, std::nullopt},  // a letter beyond f
      {"0G", 1, std::nullopt},
      {"0aF", 2, std::nullopt},  // odd count
      {"+1", 1, std::nullopt},
      {"", 0, std::string()},
      {" \t\n ", 0, std::string()},
      {"00", 0, std::nullopt},
      {"0123456789abcdefABCDEF", 11, std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\xab\xcd\xef", 11)},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" n=" << c.n);
    EXPECT_EQ(HexDecode(c.text, c.n), c.bytes);
  }
}

TEST(HexDecode, ZeroByteInsideIsNotBlank) {
  // The explicit length 5 keeps the zero byte, at which a plain literal would end.
  EXPECT_EQ(HexDecode(std::string("0a\0ff", 5), 2), std::nullopt);
  EXPECT_EQ(HexDecode(std::string("0aff\0", 5), 2), std::nullopt);
}

TEST(HexDecode, HugeCountDoesNotWrap) {
  // Twice 2^63 wraps to 0 in 64 bits, the length of ""; in the next line twice 2^63 + 1 wraps to
  // 2, the length of "00".
  EXPECT_EQ(HexDecode("", static_cast<std::size_t>(-1) / 2 + 1), std::nullopt);
  EXPECT_EQ(HexDecode("00", static_cast<std::size_t>(-1) / 2 + 2), std::nullopt);
}

TEST(HexEncode, LowerCaseAndRoundTrip) {
  const unsigned char bytes[] = {0x0a, 0xff};
  EXPECT_EQ(HexEncode(bytes, 2), "0aff");
  EXPECT_EQ(HexDecode(HexEncode(bytes, 2), 2), std::string("\x0a\xff", 2));
  EXPECT_EQ(HexEncode(nullptr, 0), "");

  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string text = HexEncode(all.data(), all.size());
  EXPECT_EQ(text.substr(0, 6), "000102");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(HexDecode(text, 256), all);
}

}  // namespace
}  // namespace hv::crypto
