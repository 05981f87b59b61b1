// The peak limiter: look-ahead delay, the detector's hold, attack and
// release, the first call's pre-loaded peak, the external detector and the
// ten-channel form.
#include "audio/effects/peak_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/effects/param_block.h"
#include "audio/media/level_math.h"

namespace {

using hv::audio::FastPow10;
using hv::audio::PeakLimiter;
using hv::test::ParamBlock;

ParamBlock Block(float thresholdDb, float ratio, float lookAhead, float release, float outputDb) {
  ParamBlock b;
  b.F32(0, thresholdDb).F32(4, ratio).F32(8, lookAhead).F32(12, release).F32(16, outputDb);
  return b;
}

std::vector<float> Sine(std::size_t n, float amplitude) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = amplitude * std::sin(0.05f * static_cast<float>(i));
  return v;
}

TEST(PeakLimiter, DelaysByTheLookAheadBelowTheThreshold) {
  auto l = PeakLimiter::Create(Block(0.0f, 4.0f, 0.005f, 0.1f, 0.0f).Bytes());
  EXPECT_EQ(l->LookAheadFrames(), 240u);
  EXPECT_FLOAT_EQ(l->TailSeconds(), 0.03f);
  const std::vector<float> in = Sine(1000, 0.5f);
  std::vector<float> left = in, right = in;
  l->Process(left.data(), right.data(), 1000);
  // Below the threshold the reduction stays 0 dB, whose gain is FastPow10(0).
  const float g = FastPow10(0.0f);
  for (std::size_t i = 0; i < 1000; ++i) {
    const float expected = i < 240 ? 0.0f : in[i - 240] * g;
    ASSERT_EQ(left[i], expected) << i;
    ASSERT_EQ(right[i], expected) << i;
  }
}

TEST(PeakLimiter, LookAheadAndReleaseLimits) {
  struct Case {
    float lookAhead, release;
    std::uint32_t frames;
    float releaseCoefficient;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 1, std::exp(-2.2f / 4.8f)},           // release below 0.1 ms counts as 0.1 ms
      {1.0f / 48000.0f, -1.0f, 1, std::exp(-2.2f / 4.8f)},  // a look-ahead below 2 frames gives 1
      {0.01f, 1.0f, 480, std::exp(-2.2f / 48000.0f)},
      {1e10f, 1.0f, 480000, std::exp(-2.2f / 48000.0f)},  // held to 10 s
  };
  for (const Case& c : cases) {
    auto l = PeakLimiter::Create(Block(0.0f, 1.0f, c.lookAhead, c.release, 0.0f).Bytes());
    EXPECT_EQ(l->LookAheadFrames(), c.frames) << c.lookAhead;
    EXPECT_FLOAT_EQ(l->ReleaseCoefficient(), c.releaseCoefficient) << c.release;
    EXPECT_FLOAT_EQ(l->AttackCoefficient(), std::exp(-2.2f / (static_cast<float>(c.frames) * 0.5f)));
  }
}

// One full-scale frame after silence, threshold -6 dB, ratio 1000: the target
// jumps to 6 dB on the frame the detector sees, the envelope follows with the
// attack coefficient, the peak holds for K frames, then the release starts;
// the frame leaves the line K frames later at about the threshold.
TEST(PeakLimiter, HoldsAPeakThenReleases) {
  constexpr std::uint32_t k = 240;
  auto l = PeakLimiter::Create(Block(-6.0f, 1000.0f, 0.005f, 0.05f, 0.0f).Bytes());
  const double a = l->AttackCoefficient();
  const double r = l->ReleaseCoefficient();
  std::vector<float> left(3 * k, 0.0f), right(3 * k, 0.0f);
  constexpr std::uint32_t at = 300;
  left[at] = 1.0f;
  right[at] = -1.0f;
  double envelope = 0.0;
  for (std::uint32_t i = 0; i < 3 * k; ++i) {
    l->Process(&left[i], &right[i], 1);
    const bool held = i >= at && i <= at + k;
    ASSERT_EQ(l->Target(), held ? 6.0f : 0.0f) << i;
    ASSERT_EQ(l->HeldPeak(), held ? 1.0f : 0.0f) << i;
    if (i >= at) {
      envelope = held ? (envelope - 6.0) * a + 6.0 : envelope * r;
    }
    ASSERT_NEAR(l->Envelope(), envelope, 1e-4) << i;
  }
  const float ceiling = std::pow(10.0f, -6.0f / 20.0f);
  EXPECT_NEAR(left[at + k], ceiling, 0.02f);
  EXPECT_NEAR(right[at + k], -ceiling, 0.02f);
  for (std::uint32_t i = 0; i < 3 * k; ++i) {
    if (i != at + k) {
      ASSERT_EQ(left[i], 0.0f) << i;
    }
  }
}

// The first call after creation or Reset takes the peak of its first window
// before any frame: the hold starts there and the release comes earlier than
// when a silent call went first.
TEST(PeakLimiter, FirstCallPreloadsItsWindow) {
  const ParamBlock block = Block(-6.0f, 1000.0f, 0.005f, 0.05f, 0.0f);
  auto fresh = PeakLimiter::Create(block.Bytes());
  auto warm = PeakLimiter::Create(block.Bytes());
  float silence[1] = {0.0f};
  float silence2[1] = {0.0f};
  warm->Process(silence, silence2, 1);
  const double a = fresh->AttackCoefficient();
  const double r = fresh->ReleaseCoefficient();

  for (int round = 0; round < 2; ++round) {
    std::vector<float> left(240, 0.0f), right(240, 0.0f);
    left[100] = 1.0f;
    std::vector<float> left2 = left, right2 = right;
    fresh->Process(left.data(), right.data(), 240);
    warm->Process(left2.data(), right2.data(), 240);
    // Pre-loaded: held from frame 0 for the 140 frames left in the window.
    EXPECT_EQ(fresh->Target(), 0.0f);
    EXPECT_NEAR(fresh->Envelope(), 6.0 * (1.0 - std::pow(a, 140)) * std::pow(r, 100), 1e-3);
    // Without: held from frame 100, still on.
    EXPECT_EQ(warm->Target(), 6.0f);
    EXPECT_NEAR(warm->Envelope(), 6.0 * (1.0 - std::pow(a, 140)), 1e-3);
    fresh->Reset();
    warm->Reset();
    warm->Process(silence, silence2, 1);
  }
}

TEST(PeakLimiter, OutputLevelScalesEveryChannel) {
  auto unity = PeakLimiter::Create(Block(-10.0f, 4.0f, 0.001f, 0.1f, 0.0f).Bytes());
  auto quiet = PeakLimiter::Create(Block(-10.0f, 4.0f, 0.001f, 0.1f, -6.0f).Bytes());
  const float o = std::pow(10.0f, -6.0f * 0.05f);
  std::vector<float> a = Sine(600, 0.9f), b = Sine(600, 0.7f);
  std::vector<float> c = a, d = b;
  unity->Process(a.data(), b.data(), 600);
  quiet->Process(c.data(), d.data(), 600);
  for (std::size_t i = 0; i < 600; ++i) {
    ASSERT_EQ(c[i], a[i] * o) << i;
    ASSERT_EQ(d[i], b[i] * o) << i;
  }
}

// A detector array serves exactly one call; the next call without one goes
// back to max(|left|, |right|).
TEST(PeakLimiter, PeakInputServesOneCall) {
  auto l = PeakLimiter::Create(Block(-6.0f, 1000.0f, 0.0f, 0.001f, 0.0f).Bytes());
  ASSERT_EQ(l->LookAheadFrames(), 1u);
  std::vector<float> left(64, 0.0f), right(64, 0.0f);
  const std::vector<float> loud(64, 1.0f);
  l->SetPeakInput(loud.data());
  l->Process(left.data(), right.data(), 64);
  EXPECT_EQ(l->Target(), 6.0f);
  EXPECT_EQ(l->HeldPeak(), 1.0f);
  l->Process(left.data(), right.data(), 64);
  EXPECT_EQ(l->Target(), 0.0f);
  EXPECT_EQ(l->HeldPeak(), 0.0f);
}

TEST(PeakLimiter, RatioBelowOneOnlyAppliesUnitGain) {
  for (const float ratio : {0.0f, 0.5f, 1.0f, -3.0f}) {
    auto l = PeakLimiter::Create(Block(-20.0f, ratio, 0.001f, 0.1f, 0.0f).Bytes());
    const std::vector<float> in = Sine(300, 1.0f);
    std::vector<float> left = in, right = in;
    l->Process(left.data(), right.data(), 300);
    for (std::size_t i = 48; i < 300; ++i) ASSERT_EQ(left[i], in[i - 48] * FastPow10(0.0f)) << ratio << " " << i;
  }
}

// Ten channels share one gain and one delay; the eight further channels do
// not drive the detector.
TEST(PeakLimiter, TenChannels) {
  auto l = PeakLimiter::Create(Block(-6.0f, 1000.0f, 0.001f, 0.0001f, 0.0f).Bytes());
  const std::uint32_t n = 500;
  std::vector<std::vector<float>> buffers(10, std::vector<float>(n, 0.0f));
  for (std::uint32_t i = 0; i < n; ++i) {
    buffers[0][i] = i == 200 ? 1.0f : 0.0f;
    for (int c = 2; c < 10; ++c) buffers[c][i] = (i == 200 || i == 400) ? 1.0f : 0.0f;
  }
  float* channels[8];
  for (int c = 0; c < 8; ++c) channels[c] = buffers[2 + c].data();
  l->ProcessMultichannel(buffers[0].data(), buffers[1].data(), channels, n);
  for (int c = 2; c < 10; ++c) {
    EXPECT_EQ(buffers[c][248], buffers[0][248]) << c;     // reduced like left
    EXPECT_LT(buffers[c][248], 0.6f) << c;
    EXPECT_EQ(buffers[c][448], FastPow10(0.0f)) << c;     // loud, but not detected
    EXPECT_EQ(buffers[c][200], 0.0f) << c;
  }
}

}  // namespace
