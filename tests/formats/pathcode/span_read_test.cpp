/*
 * Checks fixed-width reads from a byte span: values are little-endian at unaligned offsets, and a
 * read that doesn't fit as a whole gives zero, not a partial value.
 */
#include "formats/pathcode/span_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace hv {
namespace {

TEST(SpanRead, LittleEndianUnaligned) {
  const std::vector<std::uint8_t> b = {0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x80, 0x3F};
  const ByteSpan s(b);
  EXPECT_EQ(ReadU8(s, 0), 0xAA);
  EXPECT_EQ(ReadU16(s, 1), 0x0201);
  EXPECT_EQ(ReadU32(s, 1), 0x04030201u);
  EXPECT_EQ(ReadU64(s, 1), 0x0807060504030201ull);
  EXPECT_EQ(ReadF32(s, 9), 1.0f);
}

TEST(SpanRead, PastTheEndGivesZero) {
  // With all bytes 0xFF, a zero result can only mean that the read was refused.
  const std::vector<std::uint8_t> b(8, 0xFF);
  const ByteSpan s(b);
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t offset;
    bool u8, u16, u32, u64;
  };
  // For a four-byte read at huge - 3, offset + 4 wraps round to 0, so a bounds check that adds
  // first would accept it. At offset 6, two bytes still fit but four don't.
  const Case cases[] = {
      {0, true, true, true, true},   {4, true, true, true, false}, {6, true, true, false, false},
      {7, true, false, false, false}, {8, false, false, false, false}, {huge, false, false, false, false},
      {huge - 3, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadU8(s, c.offset) != 0, c.u8) << c.offset;
    EXPECT_EQ(ReadU16(s, c.offset) != 0, c.u16) << c.offset;
    EXPECT_EQ(ReadU32(s, c.offset) != 0, c.u32) << c.offset;
    EXPECT_EQ(ReadU64(s, c.offset) != 0, c.u64) << c.offset;
  }
  EXPECT_EQ(ReadF32(ByteSpan(), 0), 0.0f);
  EXPECT_FALSE(SpanHas(8, 4, huge));
  EXPECT_TRUE(SpanHas(8, 8, 0));
}

}  // namespace
}  // namespace hv
