#include "vfs/zlib_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

#include "support/vfs/archive_writers.h"

namespace hv {
namespace {

using test::Bytes;

struct InflateCase {
  const char* name;
  std::size_t dataSize;
  int sizeDelta;      // the size asked for, against the data's
  long damage;      // 0: none; else the byte of the stream to flip, from the end when negative
  bool expected;
  std::size_t cut = 0;  // bytes cut off the end of the stream
};

class InflateCases : public testing::TestWithParam<InflateCase> {};

// Both ways of inflating agree: into an exact span, and appended to a buffer
// that already holds bytes (which stay as they were).
TEST_P(InflateCases, SpanAndAppend) {
  const InflateCase& c = GetParam();
  const Bytes data = test::PatternBytes(c.dataSize, 5);
  Bytes stream = test::ZlibCompress(data);
  if (c.damage != 0) stream[c.damage > 0 ? c.damage : static_cast<long>(stream.size()) + c.damage] ^= 0xFF;
  stream.resize(stream.size() - c.cut);
  const std::size_t size = c.dataSize + c.sizeDelta;

  Bytes exact(size, 0xEE);
  EXPECT_EQ(ThreadInflater().Inflate(stream, exact), c.expected);
  if (c.expected) {
    EXPECT_EQ(exact, data);
  }

  const Bytes prefix = test::ToBytes("kept");
  Bytes out = prefix;
  EXPECT_EQ(ThreadInflater().InflateAppend(stream, out, size, prefix.size() + size), c.expected);
  ASSERT_GE(out.size(), prefix.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), out.begin()));
  if (c.expected) {
    EXPECT_EQ(Bytes(out.begin() + prefix.size(), out.end()), data);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InflateCases,
    testing::Values(InflateCase{"Exact", 100000, 0, 0, true}, InflateCase{"ExactOverManySteps", 3 << 20, 0, 0, true},
                    InflateCase{"Empty", 0, 0, 0, true}, InflateCase{"StreamShorter", 100000, 1, 0, false},
                    InflateCase{"StreamLonger", 100000, -1, 0, false}, InflateCase{"EmptyButSizeAsked", 0, 5, 0, false},
                    InflateCase{"Damaged", 100000, 0, 40, false}, InflateCase{"DamagedChecksum", 1000, 0, -1, false},
                    InflateCase{"DamagedHeader", 1000, 0, 1, false},
                    InflateCase{"TrailerCutShort", 1000, 0, 0, false, 2}),
    [](const auto& info) { return info.param.name; });

TEST(Adler32, MatchesZlib) {
  // Lengths around the 16-byte steps and the reduction runs, from several
  // running values, against zlib's own adler32.
  std::mt19937 rng(7);
  Bytes bytes(200000);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  std::fill(bytes.begin() + 100000, bytes.end(), 0xFF);  // the largest sums
  for (std::size_t length : {0, 1, 15, 16, 17, 5551, 5552, 5553, 5568, 11104, 65536, 100001, 200000}) {
    for (std::size_t start : {std::size_t{0}, bytes.size() - length}) {
      for (std::uint32_t running : {1u, 0xFFF0FFF0u, static_cast<std::uint32_t>(rng()) % 65521 * 65537}) {
        const std::span<const std::uint8_t> part(bytes.data() + start, length);
        const auto expected = static_cast<std::uint32_t>(adler32(running, part.data(), static_cast<uInt>(length)));
        ASSERT_EQ(Adler32(running, part), expected) << length << " from " << start << " after " << running;
      }
    }
  }
}

TEST(GrowInflateOutput, StaysWithinAStepOfTheNeedAndEndsAtTheTotal) {
  // Appending a 10 MB output 1000 bytes at a time: the capacity is never
  // below the need nor kInflateGrowth times above it, ends exactly at the
  // total, and the bytes moved by reallocations stay near a seventh of it.
  constexpr std::uint64_t kTotal = 10'000'000;
  Bytes out;
  std::uint64_t moved = 0;
  for (std::uint64_t size = 1000; size <= kTotal; size += 1000) {
    const std::uint8_t* before = out.data();
    GrowInflateOutput(out, size, kTotal);
    if (out.data() != before) moved += out.size();
    ASSERT_GE(out.capacity(), size);
    ASSERT_LT(out.capacity(), kInflateGrowth * size);
    out.resize(size);
  }
  EXPECT_EQ(out.capacity(), kTotal);
  EXPECT_LT(moved, kTotal / 6);
}

}  // namespace
}  // namespace hv
