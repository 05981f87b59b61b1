// The matrix reverb: set-up from its block, pass-through when the line count
// is not accepted, and its decay measured on impulse responses.
#include "audio/effects/matrix_reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/effects/param_block.h"

namespace {

using hv::audio::MatrixReverb;
using hv::test::ParamBlock;

ParamBlock Block(float seconds, float ratio, std::uint32_t lines) {
  ParamBlock b;
  b.F32(0, seconds).F32(4, ratio).U32(8, lines).F32(12, 0.0f).F32(16, 0.0f).F32(20, 0.0f);
  return b;
}

std::vector<float> Noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-31f;
  }
  return v;
}

// The wet left channel of an impulse into both inputs.
std::vector<float> ImpulseResponse(MatrixReverb& r, std::size_t frames) {
  r.MuteDry();
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  left[0] = right[0] = 1.0f;
  for (std::size_t at = 0; at < frames; at += 256) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, frames - at));
    r.Process(left.data() + at, right.data() + at, n);
  }
  return left;
}

TEST(MatrixReverb, UnacceptedLineCountPassesThrough) {
  struct Case {
    const char* name;
    ParamBlock block;
  };
  const Case cases[] = {{"six lines", Block(1.0f, 0.5f, 6)},
                        {"eleven-byte block", ParamBlock(11).F32(0, 1.0f).F32(4, 0.5f)},
                        {"empty block", ParamBlock()}};
  for (const Case& c : cases) {
    auto r = MatrixReverb::Create(c.block.Bytes());
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->LineCount(), 0u) << c.name;
    EXPECT_EQ(r->TailSeconds(), 0.0f) << c.name;
    EXPECT_TRUE(r->IsMatrixReverb());
    const std::vector<float> in = Noise(300, 1);
    std::vector<float> left = in, right = in;
    r->Process(left.data(), right.data(), 300);
    EXPECT_EQ(left, in) << c.name;
    EXPECT_EQ(right, in) << c.name;
  }
}

TEST(MatrixReverb, BuiltInTimesGivePrimeLineLengths) {
  const std::uint32_t expected[16] = {653,  751,  853,  919,  1009, 1087, 1163, 1193,
                                      1229, 1259, 1277, 1291, 1361, 1399, 1439, 1481};
  auto r = MatrixReverb::Create(Block(1.0f, 0.5f, 16).Bytes());
  ASSERT_EQ(r->LineCount(), 16u);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(r->LineLength(i), expected[i]) << i;
  for (std::uint32_t n : {4u, 8u, 12u}) {
    auto s = MatrixReverb::Create(Block(1.0f, 0.5f, n).Bytes());
    ASSERT_EQ(s->LineCount(), n);
    for (std::uint32_t i = 0; i < n; ++i) EXPECT_EQ(s->LineLength(i), expected[i]) << n << " " << i;
  }
}

TEST(MatrixReverb, OwnDelayTimesAreSortedAndBounded) {
  ParamBlock b = Block(1.0f, 0.5f, 4);
  b.U32(25, 1).F32(29, 20.0f).F32(33, 0.01f).F32(37, -5.0f).F32(41, 1e12f);
  auto r = MatrixReverb::Create(b.Bytes());
  ASSERT_EQ(r->LineCount(), 4u);
  EXPECT_EQ(r->LineLength(0), 1u);  // below one frame
  EXPECT_EQ(r->LineLength(1), 1u);  // negative counts as 0
  EXPECT_EQ(r->LineLength(2), 967u);  // 961 = 31 x 31, 963, 965 rejected
  // Held to 10 s: 480001, then the next odd number without small factors.
  EXPECT_GE(r->LineLength(3), 480001u);
  EXPECT_LT(r->LineLength(3), 480100u);
}

TEST(MatrixReverb, RatioOfOneLeavesPlainGains) {
  auto r = MatrixReverb::Create(Block(2.0f, 1.0f, 8).Bytes());
  EXPECT_EQ(r->ToneBeta(), 0.0f);
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(r->Feedback(i), 0.0f) << i;
    EXPECT_NEAR(r->InputGain(i), std::pow(0.001, r->LineLength(i) / 48000.0 / 2.0), 1e-6) << i;
  }
}

TEST(MatrixReverb, LevelsHaveNoLowerLimit) {
  auto r = MatrixReverb::Create(Block(1.0f, 1.0f, 4).F32(12, -200.0f).Bytes());
  EXPECT_GT(r->DryGain(), 0.0f);
  EXPECT_NEAR(r->DryGain(), 1e-10f, 1e-15f);
  r->MuteDry();
  EXPECT_EQ(r->DryGain(), 0.0f);
}

TEST(MatrixReverb, FirstEchoAfterPreDelayAndShortestLine) {
  auto r = MatrixReverb::Create(Block(1.0f, 1.0f, 4).F32(20, 0.01f).Bytes());
  EXPECT_EQ(r->PreDelayFrames(), 480u);
  EXPECT_FLOAT_EQ(r->TailSeconds(), 1.01f);
  const std::vector<float> ir = ImpulseResponse(*r, 2000);
  for (std::size_t i = 0; i < 480 + 653; ++i) ASSERT_EQ(ir[i], 0.0f) << i;
  EXPECT_NE(ir[480 + 653], 0.0f);
}

// The energy decay against the reverb time: 60 dB within T +- 15 %.
TEST(MatrixReverb, DecaysSixtyDecibelsInTheReverbTime) {
  for (const float t : {0.5f, 1.0f, 2.0f}) {
    for (const std::uint32_t n : {4u, 16u}) {
      auto r = MatrixReverb::Create(Block(t, 1.0f, n).Bytes());
      const std::vector<float> ir = ImpulseResponse(*r, static_cast<std::size_t>(48000 * (t * 1.6f + 0.2f)));
      const std::vector<double> response(ir.begin(), ir.end());
      const double measured = hv::test::SchroederT60(response);
      EXPECT_NEAR(measured, t, 0.15 * t) << "T " << t << " lines " << n;
    }
  }
}

// A missing time, ratio or both, short times with a ratio far below 1 (which
// asks the low-pass for more than unit gain at high frequencies) and a huge
// ratio, and a line far longer than the reverb time, give finite output that
// dies away.
TEST(MatrixReverb, DegenerateTimesStayFiniteAndDecay) {
  const ParamBlock blocks[] = {Block(0.0f, 0.0f, 8),   Block(0.0f, 0.5f, 16), Block(1.0f, 0.0f, 4),
                               Block(0.01f, 0.1f, 16), Block(0.02f, 1e30f, 8), Block(1e-30f, 0.01f, 12),
                               // A line whose gain per pass underflows to 0.
                               Block(0.01f, 1.5f, 4).U32(25, 1).F32(29, 1792.0f).F32(33, 31.0f).F32(37, 44.0f)};
  for (const ParamBlock& b : blocks) {
    auto r = MatrixReverb::Create(b.Bytes());
    std::vector<float> left = Noise(4800, 2), right = Noise(4800, 3);
    left.resize(96000, 0.0f);
    right.resize(96000, 0.0f);
    r->Process(left.data(), right.data(), 96000);
    double early = 0.0, late = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
      const double e = double{left[i]} * left[i] + double{right[i]} * right[i];
      if (i >= 4800 && i < 9600) early += e;
      if (i >= 91200) late += e;
    }
    EXPECT_LT(late, early * 1e-3);
  }
}

}  // namespace
