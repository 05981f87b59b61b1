/*
 * Pins the name hashes to known values and to their definition. CityHash64 is checked first, since
 * HashName48 is then rebuilt from it and HashLen16 and compared over many name lengths. HashName32
 * is checked by fixed values alone.
 */
#include "core/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace hv {
namespace {

struct CityCase {
  const char* text;
  std::uint64_t expected;
};

// Published CityHash 1.0 values.
TEST(CityHash64, PublishedValues) {
  const CityCase cases[] = {
      {"", 0x9AE16A3B2F90404FULL},
      {"abc", 4220206313085259313ULL},
      {"12345678", 7177601938557627951ULL},
      {"1234567890abcdef", 10283158570132023530ULL},
      {"1234567890abcdefghijklmnopqrstuvwxyz", 6062807976406716385ULL},
  };
  for (const auto& c : cases) {
    const std::string s(c.text);
    EXPECT_EQ(CityHash64(s.data(), s.size()), c.expected) << "'" << c.text << "'";
  }
}

TEST(HashName48, ValuesQuotedByTheDataFormats) {
  EXPECT_EQ(HashName48(""), 0xB8A0BF169F98ULL);
  EXPECT_EQ(HashName32("ExecCommand"), 0x2379C011u);
  EXPECT_EQ(HashName32("DemoEnd"), 0xD2A6999Au);
  EXPECT_EQ(HashName32("CreateCamera"), 0x7F4D8E71u);
}

TEST(HashName48, CaseMattersAndTopBitsAreClear) {
  EXPECT_NE(HashName48("Layer_Texture"), HashName48("layer_texture"));
  for (const char* name : {"a", "Layer_Texture", "Mask_Texture", "Screen_Texture"}) {
    // The hash fills 48 bits, so the upper 16 of the 64 must be zero.
    EXPECT_EQ(HashName48(name) >> 48, 0u) << name;
  }
}

// The name's terminating zero is hashed too, and seed1 uses the first byte as
// unsigned: compare against the definition spelt out with the primitives.
TEST(HashName48, MatchesDefinitionAcrossLengthClasses) {
  // The hashed data is one byte longer than the name, so lengths such as 16, 32 and 64 fall just
  // past CityHash64's length classes.
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 200u, 300u}) {
    std::string name(n, 'x');
    // 0xC3 is negative as a signed char; sign extension would change the seed.
    name[0] = static_cast<char>(0xC3);
    for (std::size_t i = 1; i < n; ++i) name[i] = static_cast<char>('a' + (i * 7) % 26);
    const std::string data = name + std::string(1, '\0');
    // The seed is the first byte shifted left by 16 plus the length without the zero: 0xC30005 for
    // n = 5.
    const std::uint64_t seed1 = n + 0xC30000ULL;
    const std::uint64_t expected =
        HashLen16(CityHash64(data.data(), data.size()) - 0x9AE16A3B2F90404FULL, seed1) & 0xFFFFFFFFFFFFULL;
    EXPECT_EQ(HashName48(name), expected) << n;
  }
}

}  // namespace
}  // namespace hv
