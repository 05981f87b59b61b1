/*
 * Checks the DualSense haptics report on two levels. BuildDualSenseHapticsReport is compared byte
 * by byte, checksum included, and HapticsDownsampler is fed stereo float frames to see when it
 * pushes a report and what it contains. The downsampler keeps sums, filled pairs and a counter
 * between Write calls, so several tests look at that state after a full, partial or refused write.
 */
#include "audio/controller_reports/haptics_report.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace hv {
namespace {

TEST(HapticsReportTest, BytesAndChecksum) {
  std::vector<std::uint8_t> samples(70);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i + 1);
  // Longer than the 142 byte report and filled with 0xEE, so both a missing zero and a write past
  // the end would show.
  std::vector<std::uint8_t> report(150, 0xEE);
  ASSERT_TRUE(BuildDualSenseHapticsReport(0x5A, samples, report));
  const std::uint8_t head[13] = {0x32, 0x00, 0x91, 0x07, 0xFE, 0, 0, 0, 0, 0xFF, 0x5A, 0x92, 0x40};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(report[i], head[i]) << i;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(report[13 + i], i + 1) << i;  // at most 64 sample bytes
  for (int i = 77; i < 138; ++i) EXPECT_EQ(report[i], 0) << i;
  const std::uint8_t seed = 0xA2;
  // The checksum runs over the seed byte, which is not part of the report, and then over bytes 0
  // to 137. It is stored least significant byte first at 138 to 141.
  const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, &seed, 1), report.data(), 138));
  for (int b = 0; b < 4; ++b) EXPECT_EQ(report[138 + b], static_cast<std::uint8_t>(crc >> (8 * b))) << b;
  EXPECT_EQ(report[142], 0xEE);  // nothing beyond the report

  // One byte too short: the builder must refuse before it writes anything.
  std::vector<std::uint8_t> small(141, 0xEE);
  EXPECT_FALSE(BuildDualSenseHapticsReport(1, samples, small));
  EXPECT_EQ(small, std::vector<std::uint8_t>(141, 0xEE));
}

struct Sent {
  std::vector<std::vector<std::uint8_t>> reports;
  // The returned function holds this object's address, so the Sent must outlive it. It copies the
  // bytes of each report.
  HapticsReportPush Push() {
    return [this](std::span<const std::uint8_t> r) {
      reports.emplace_back(r.begin(), r.end());
      return true;
    };
  }
};

std::vector<float> Constant(std::size_t frames, float left, float right) {
  std::vector<float> v(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    v[2 * i] = left;
    v[2 * i + 1] = right;
  }
  return v;
}

TEST(HapticsDownsamplerTest, OneReportPer512Frames) {
  HapticsDownsampler d;
  Sent sent;
  const auto frames = Constant(512, 0.25f, -0.25f);
  ASSERT_TRUE(d.Write(frames.data(), 511, sent.Push()));
  EXPECT_TRUE(sent.reports.empty());
  // Frame 511 starts at float 1022, as the samples are interleaved. This last frame completes the
  // report begun by the call before.
  ASSERT_TRUE(d.Write(frames.data() + 2 * 511, 1, sent.Push()));
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(sent.reports[0].size(), kHapticsReportSize);
  EXPECT_EQ(sent.reports[0][10], 0);
  EXPECT_EQ(d.summedFrames, 0u);
  EXPECT_EQ(d.filledPairs, 0u);
  EXPECT_EQ(d.counter, 1);
}

TEST(HapticsDownsamplerTest, AveragesBecomeSignedBytes) {
  struct Case {
    float value;
    std::int8_t byte;
  };
  // Values are clamped to -1..1 and scaled by 127: 0.5 gives 63.5 and becomes 64, -0.5 becomes
  // -64, and -128 does not occur.
  const Case cases[] = {{1.0f, 127}, {-1.0f, -127}, {0.5f, 64}, {-0.5f, -64}, {3.0f, 127}, {-3.0f, -127}, {0.0f, 0}};
  for (const auto& c : cases) {
    HapticsDownsampler d;
    Sent sent;
    const auto frames = Constant(512, c.value, -c.value);
    ASSERT_TRUE(d.Write(frames.data(), 512, sent.Push()));
    ASSERT_EQ(sent.reports.size(), 1u);
    // 512 frames fill 32 left/right pairs, so each pair averages 16 frames.
    for (int pair = 0; pair < 32; ++pair) {
      EXPECT_EQ(static_cast<std::int8_t>(sent.reports[0][13 + 2 * pair]), c.byte) << c.value;
      EXPECT_EQ(static_cast<std::int8_t>(sent.reports[0][14 + 2 * pair]), c.value > 1 ? -127 : -c.byte) << c.value;
    }
  }
}

TEST(HapticsDownsamplerTest, CounterWrapsAndCloseKeepsIt) {
  HapticsDownsampler d;
  Sent sent;
  const auto frames = Constant(512 * 257, 0.1f, 0.1f);
  ASSERT_TRUE(d.Write(frames.data(), 512 * 257, sent.Push()));
  ASSERT_EQ(sent.reports.size(), 257u);
  EXPECT_EQ(sent.reports[255][10], 255);
  EXPECT_EQ(sent.reports[256][10], 0);
  // 100 frames make 6 pairs with 4 frames left over. Close throws both away but leaves the counter
  // at 1, the number due after 257 reports.
  ASSERT_TRUE(d.Write(frames.data(), 100, sent.Push()));
  d.Close();
  EXPECT_EQ(d.summedFrames, 0u);
  EXPECT_EQ(d.filledPairs, 0u);
  EXPECT_EQ(d.sumLeft, 0.0f);
  EXPECT_EQ(d.counter, 1);
}

TEST(HapticsDownsamplerTest, RefusalsAndFailedPush) {
  HapticsDownsampler d;
  Sent sent;
  EXPECT_FALSE(d.Write(nullptr, 0, sent.Push()));
  const auto frames = Constant(1024, 0.1f, 0.1f);
  EXPECT_FALSE(d.Write(frames.data(), 10, nullptr));
  EXPECT_TRUE(d.Write(frames.data(), 0, sent.Push()));
  // 1024 frames would make two reports, so a count of 1 shows that Write stops at the first
  // refused push. The state is empty afterwards, so the refused report is not kept for another
  // try.
  int pushes = 0;
  EXPECT_FALSE(d.Write(frames.data(), 1024, [&](std::span<const std::uint8_t>) {
    ++pushes;
    return false;
  }));
  EXPECT_EQ(pushes, 1);  // the second half was not processed
  EXPECT_EQ(d.summedFrames, 0u);
  EXPECT_EQ(d.filledPairs, 0u);
}

}  // namespace
}  // namespace hv
