// The Content-Length value as a number: digits up to the first other
// character, held at the largest 64-bit value past it (never wrapped).
#include "update/net/response_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace hv::net {
namespace {

TEST(ContentLength, DigitsAndSaturation) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::string text;
    std::uint64_t value;
  } cases[] = {
      {"0", 0},
      {"", 0},
      {"  \t1234", 1234},
      {"12x34", 12},
      {"x", 0},
      {"1844674407370955161", 1844674407370955161u},
      {"18446744073709551615", kMax},
      {"18446744073709551614", kMax - 1},
      {"18446744073709551616", kMax},  // 2^64: wrapping would make it 0
      {"18446744073709551620", kMax},
      {"36893488147419103232", kMax},  // 2^65: wrapping would make it 0 as well
      {"99999999999999999999999999999", kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseContentLength(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
}  // namespace hv::net
