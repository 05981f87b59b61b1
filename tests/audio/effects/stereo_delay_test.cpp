// The stereo delay: line lengths, echo positions, feedback, crossfeed and the
// loop filter, its tail and its input modes.
#include "audio/effects/stereo_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/effects/param_block.h"
#include "audio/media/level_math.h"

namespace {

using hv::audio::StereoDelay;
using hv::test::ParamBlock;

// Both sides on their own input, dry muted by -200 dB, wet at 0 dB,
// placement -100 (wet scale 1).
ParamBlock Block(float leftSeconds, float rightSeconds) {
  ParamBlock b;
  b.U32(0, 0).F32(4, leftSeconds).U32(16, 0).F32(20, rightSeconds);
  b.F32(48, -200.0f).F32(52, 0.0f).F32(56, -100.0f).U8(60, 0).U8(61, 0);
  return b;
}

struct Output {
  std::vector<float> left, right;
};

Output Delayed(StereoDelay& d, std::vector<float> left, std::vector<float> right) {
  for (std::size_t at = 0; at < left.size(); at += 256) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, left.size() - at));
    d.Process(left.data() + at, right.data() + at, n);
  }
  return {left, right};
}

std::vector<float> Impulse(std::size_t n) {
  std::vector<float> v(n, 0.0f);
  v[0] = 1.0f;
  return v;
}

TEST(StereoDelay, LineLengths) {
  struct Case {
    float seconds;
    std::uint32_t frames;
  };
  const Case cases[] = {{0.0f, 1024},        {1024.0f / 48000.0f, 1024}, {-3.0f, 1024},   {0.3333f, 16000},
                        {0.5f, 24000},       {0.50005f, 24004},          {1e9f, 480000},  {NAN, 1024}};
  for (const Case& c : cases) {
    auto d = StereoDelay::Create(Block(c.seconds, 0.0f).Bytes());
    EXPECT_EQ(d->LeftLength(), c.frames) << c.seconds;
    EXPECT_EQ(d->RightLength(), 1024u) << c.seconds;
  }
}

TEST(StereoDelay, FirstEchoAtTheLineLength) {
  auto d = StereoDelay::Create(Block(0.3333f, 0.1f).Bytes());
  ASSERT_EQ(d->RightLength(), 4800u);
  const Output out = Delayed(*d, Impulse(40000), std::vector<float>(40000, 0.0f));
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    // The dry level of -200 dB is 0; the echo at the line's length
    // only, since feedback is off.
    const float expected = i == 16000 ? 1.0f : 0.0f;
    ASSERT_EQ(out.left[i], expected) << i;
    ASSERT_EQ(out.right[i], 0.0f) << i;
  }
}

TEST(StereoDelay, FeedbackAndCrossfeedRepeatAtTheirDelays) {
  // Left feedback -6 dB; left-to-right crossfeed 0 dB, right-to-left -200 dB.
  ParamBlock b = Block(0.1f, 0.05f);
  b.F32(8, -6.0206f).F32(24, -200.0f).F32(12, 0.0f).F32(28, -200.0f).U8(60, 1).U8(61, 1).F32(48, -300.0f);
  auto d = StereoDelay::Create(b.Bytes());
  const Output out = Delayed(*d, Impulse(20000), std::vector<float>(20000, 0.0f));
  EXPECT_NEAR(out.left[4800], 1.0f, 1e-6f);
  EXPECT_NEAR(out.left[9600], 0.5f, 1e-5f);
  EXPECT_NEAR(out.left[14400], 0.25f, 1e-5f);
  // Each left echo enters the right line and comes out 2400 frames later.
  EXPECT_NEAR(out.right[7200], 1.0f, 1e-6f);
  EXPECT_NEAR(out.right[12000], 0.5f, 1e-5f);
  double elsewhere = 0.0;
  for (std::size_t i = 0; i < 20000; ++i) {
    if (i % 4800 != 0) elsewhere += std::fabs(out.left[i]);
    if (i % 4800 != 2400) elsewhere += std::fabs(out.right[i]);
  }
  EXPECT_LT(elsewhere, 1e-6);
}

TEST(StereoDelay, LowPassInTheLoopKeepsTheEchosSum) {
  ParamBlock b = Block(0.1f, 0.1f);
  b.U32(32, 4).F32(40, 1000.0f).F32(44, 0.7f);  // low-pass, kind 3
  auto d = StereoDelay::Create(b.Bytes());
  const Output out = Delayed(*d, Impulse(9600), Impulse(9600));
  double sum = 0.0;
  for (std::size_t i = 4800; i < 9600; ++i) sum += out.left[i];
  EXPECT_NEAR(sum, 1.0, 1e-3);              // unit gain at DC
  EXPECT_LT(out.left[4800], 0.1f);          // spread over many frames
  for (std::size_t i = 1; i < 4800; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
}

TEST(StereoDelay, TailTimes) {
  struct Case {
    const char* name;
    ParamBlock block;
    float tail;
  };
  ParamBlock loud = Block(0.2f, 0.3f);
  loud.U8(60, 1).F32(8, 0.0f).F32(24, 0.0f);
  ParamBlock quiet = Block(0.2f, 0.3f);
  quiet.U8(60, 1).F32(8, -6.0f).F32(24, -12.0f);
  ParamBlock cross = Block(0.2f, 0.3f);
  cross.U8(61, 1).F32(12, -10.0f).F32(28, -20.0f);
  const Case cases[] = {
      {"feedback and crossfeed off", Block(0.2f, 0.3f), 0.3f},
      {"feedback on at 0 dB", loud, 60.0f},
      {"feedback -6 and -12 dB", quiet, std::max(0.2f * 10.0f, 0.3f * 5.0f)},
      {"crossfeed only", cross, 0.3f + 0.5f * 2.0f},
      {"short block", ParamBlock(8).F32(4, 0.25f), 0.25f},
  };
  for (const Case& c : cases) {
    auto d = StereoDelay::Create(c.block.Bytes());
    EXPECT_NEAR(d->TailSeconds(), c.tail, 1e-4f) << c.name;
  }
}

TEST(StereoDelay, InputModes) {
  struct Case {
    std::uint32_t left, right;
    bool stereoSend;
  };
  const Case cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {2, 0, false},
                        {0, 3, false}, {3, 3, false}, {7, 0, false}};
  for (const Case& c : cases) {
    ParamBlock b = Block(0.03f, 0.03f);
    b.U32(0, c.left).U32(16, c.right);
    EXPECT_EQ(StereoDelay::Create(b.Bytes())->WantsStereoSend(), c.stereoSend) << c.left << " " << c.right;
  }

  // Silence on both sides: only the dry signal comes out.
  ParamBlock silent = Block(0.03f, 0.03f);
  silent.U32(0, 3).U32(16, 3).F32(48, 0.0f);
  std::vector<float> in(3000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * static_cast<float>(i));
  Output out = Delayed(*StereoDelay::Create(silent.Bytes()), in, in);
  EXPECT_EQ(out.left, in);
  EXPECT_EQ(out.right, in);

  // The mono mix: left-only input reaches the right line at half level.
  ParamBlock mono = Block(0.03f, 0.03f);
  mono.U32(16, 1);
  out = Delayed(*StereoDelay::Create(mono.Bytes()), Impulse(2000), std::vector<float>(2000, 0.0f));
  EXPECT_NEAR(out.left[1440], 1.0f, 1e-6f);
  EXPECT_NEAR(out.right[1440], 0.5f, 1e-6f);
}

// Feedback and crossfeed that are each below 0 dB can still make the loop
// grow; such a loop is held just below unity, and one that already decays
// keeps its gains.
TEST(StereoDelay, LoopNeverGrows) {
  struct Case {
    const char* name;
    ParamBlock block;
    std::optional<float> secondEcho;  // the impulse's echo after two passes
  };
  // 0.05 s lines (2400 frames), feedback and crossfeed on.
  auto loop = [](float feedbackDb, float crossfeedDb) {
    ParamBlock b = Block(0.05f, 0.05f);
    b.F32(8, feedbackDb).F32(24, feedbackDb).F32(12, crossfeedDb).F32(28, crossfeedDb).U8(60, 1).U8(61, 1);
    return b;
  };
  ParamBlock boosted = loop(-6.0f, -200.0f);
  boosted.U32(32, 2).F32(36, 12.0f).F32(40, 1000.0f).F32(44, 1.0f);  // peaking +12 dB at 1 kHz
  const Case cases[] = {
      {"feedback and crossfeed -3 dB", loop(-3.0f, -3.0f), std::nullopt},
      {"feedback -6 dB through a +12 dB peak", boosted, std::nullopt},
      {"feedback -6 dB, crossfeed -200 dB", loop(-6.0f, -200.0f), hv::audio::DbToGain(-6.0f)},
  };
  for (const Case& c : cases) {
    auto d = StereoDelay::Create(c.block.Bytes());
    // A 1 kHz sine repeats exactly every 2400 frames, so every pass adds to
    // the last: 20 s of it at 0.1 stay below 0.1 x 4 / (1 - 0.999) = 400 in
    // a loop that loses 0.1 % per pass even at the filter's peak, while a
    // loop that grows overflows long before.
    std::vector<float> left(20 * 48000), right(left.size(), 0.0f);
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = 0.1f * std::sin(2.0f * 3.14159265f * static_cast<float>(i % 48) / 48.0f);
    }
    const Output out = Delayed(*d, left, right);
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << c.name << " at " << i;
      peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    }
    EXPECT_LT(peak, 1000.0f) << c.name;
    EXPECT_GT(peak, 0.1f) << c.name;  // the echoes are still there

    if (c.secondEcho) {
      d->Reset();
      const Output echo = Delayed(*d, Impulse(6000), std::vector<float>(6000, 0.0f));
      EXPECT_EQ(echo.left[2400], 1.0f) << c.name;
      EXPECT_EQ(echo.left[4800], *c.secondEcho) << c.name;
    }
  }
}

TEST(StereoDelay, ResetAndMuteDry) {
  ParamBlock b = Block(0.03f, 0.03f);
  b.F32(48, 0.0f).U8(60, 1).F32(8, -3.0f);
  auto d = StereoDelay::Create(b.Bytes());
  Delayed(*d, Impulse(1000), Impulse(1000));
  d->Reset();
  d->MuteDry();
  const Output out = Delayed(*d, Impulse(1000), Impulse(1000));
  EXPECT_EQ(out.left[0], 0.0f);
  for (std::size_t i = 1; i < 1000; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;  // nothing left from before
}

}  // namespace
