// The parameter ramp: rest, shapes and their mirroring, restarts, decibel
// mode, and bank times that are NaN or out of range.
#include "audio/media/ramp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "audio/media/curves.h"
#include "audio/media/level_math.h"

namespace {

using hv::audio::ApplyCurveShape;
using hv::audio::Ramp;

// A ramp at rest on `value`.
Ramp RestingAt(float value) {
  Ramp r;
  r.Start(value, 0, 0.0f, 4, false, false);
  return r;
}

TEST(Ramp, ZeroTimeOrSameValueRestsOnTheTargetAtOnce) {
  Ramp r = RestingAt(2.0f);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.ValueAt(0), 2.0f);

  r.Start(5.0f, 100, 0.5f, 4, false, false);  // less than 1 ms
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.ValueAt(100), 5.0f);

  r.Start(5.0f, 200, 500.0f, 4, false, false);  // already there
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.steps, 0u);
  EXPECT_EQ(r.ValueAt(200), 5.0f);
}

TEST(Ramp, FollowsItsShapeStepByStepAndEndsOnTheTarget) {
  Ramp r = RestingAt(0.0f);
  r.Start(10.0f, 1000, 100.0f, 0, false, false);  // 5 steps, 6144 frames
  EXPECT_EQ(r.steps, 5u);
  EXPECT_EQ(r.length, 6144u);
  EXPECT_EQ(r.ValueAt(1000), 0.0f);
  EXPECT_EQ(r.ValueAt(1000 + 512), 0.0f);  // holds near the start for one step
  for (std::uint32_t k = 0; k < 5; ++k) {
    const float expected = ApplyCurveShape(0, static_cast<float>(k) / 5.0f) * 10.0f;
    EXPECT_NEAR(r.ValueAt(1000 + 1024 * (k + 1)), expected, 1e-5f) << k;
  }
  // Half-way between two steps: the straight line between them.
  const float mid = (r.StepValue(1) + r.StepValue(2)) / 2.0f;
  EXPECT_NEAR(r.ValueAt(1000 + 1024 * 2 + 512), mid, 1e-5f);
  EXPECT_EQ(r.ValueAt(1000 + 6144), 10.0f);
  EXPECT_EQ(r.ValueAt(1u << 30), 10.0f);
}

TEST(Ramp, MirrorAppliesToFallingRampsOfAsymmetricShapes) {
  struct Case {
    const char* what;
    float from;
    float to;
    std::int32_t shape;
    bool mirror;
    std::int32_t runs;
  };
  const Case cases[] = {
      {"falling CubicOut runs as CubicIn", 1.0f, 0.0f, 0, true, 8},
      {"falling SineOut runs as SineIn", 1.0f, 0.0f, 1, true, 7},
      {"falling QuadOut runs as QuadIn", 1.0f, 0.0f, 2, true, 6},
      {"falling CubicIn runs as CubicOut", 1.0f, 0.0f, 8, true, 0},
      {"falling Linear stays linear", 1.0f, 0.0f, 4, true, 4},
      {"InverseS never mirrors", 1.0f, 0.0f, 3, true, 3},
      {"SCurve never mirrors", 1.0f, 0.0f, 5, true, 5},
      {"a rising ramp does not mirror", 0.0f, 1.0f, 0, true, 0},
      {"no mirror asked", 1.0f, 0.0f, 0, false, 0},
      {"Hold runs as linear", 0.0f, 1.0f, 9, false, 4},
      {"falling Hold runs as linear", 1.0f, 0.0f, 9, true, 4},
  };
  for (const Case& c : cases) {
    Ramp r = RestingAt(c.from);
    r.Start(c.to, 0, 50.0f, c.shape, false, c.mirror);
    EXPECT_EQ(r.shape, c.runs) << c.what;
  }
}

TEST(Ramp, ARestartStartsFromThePresentValue) {
  Ramp r = RestingAt(0.0f);
  r.Start(10.0f, 0, 1000.0f, 4, false, false);
  const float present = r.ValueAt(20000);
  ASSERT_GT(present, 0.0f);
  ASSERT_LT(present, 10.0f);
  r.Start(-4.0f, 20000, 100.0f, 4, false, false);
  EXPECT_EQ(r.from, present);
  EXPECT_EQ(r.startFrame, 20000u);
  EXPECT_EQ(r.ValueAt(20000), present);
  EXPECT_EQ(r.ValueAt(20000 + r.length), -4.0f);
}

TEST(Ramp, DecibelModeShapesTheGainsAndEndsOnTheRoundedTarget) {
  Ramp r = RestingAt(-96.0f);
  r.Start(0.0f, 0, 100.0f, 4, true, false);
  const float expectedFinal = hv::audio::FastGainToDb(hv::audio::FastPow10(0.0f));
  EXPECT_EQ(r.final, expectedFinal);
  // Half-way in gain is about -6 dB, far above the half-way of the decibels.
  const float g0 = hv::audio::FastPow10(-96.0f * 0.05f);
  const float g1 = hv::audio::FastPow10(0.0f);
  r.steps = 2;
  EXPECT_NEAR(r.StepValue(1), hv::audio::FastGainToDb((g1 - g0) * 0.5f + g0), 1e-4f);
  EXPECT_GT(r.StepValue(1), -7.0f);

  // At rest the target stays exact.
  r.Start(-12.0f, 0, 0.0f, 4, true, false);
  EXPECT_EQ(r.final, -12.0f);
}

// Bank times of NaN or past the integer range: NaN is no time at all, a huge
// time is the longest ramp.
TEST(Ramp, NanAndHugeTimesStayDefined) {
  Ramp r = RestingAt(0.0f);
  r.Start(3.0f, 10, std::numeric_limits<float>::quiet_NaN(), 4, false, false);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.ValueAt(10), 3.0f);

  for (const float huge : {3e9f, 1e30f, std::numeric_limits<float>::infinity()}) {
    Ramp h = RestingAt(0.0f);
    h.Start(1.0f, 0, huge, 4, false, false);
    EXPECT_EQ(h.steps, (2147483647u + 20u) / 21u) << huge;
    EXPECT_EQ(h.length, hv::audio::RampFrames(huge)) << huge;
    EXPECT_EQ(h.ValueAt(h.length), 1.0f) << huge;
  }
}

}  // namespace
