// Exposure: the estimates of a luminance readback, the curve, the settled
// solve and the adaptation steps with their clock.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/scene/exposure.h"
#include "render/scene/scene_lighting.h"

namespace hv {
namespace {

ExposureSettings Wide() {
  ExposureSettings s;
  s.minimumEv = -20.0f;
  s.maximumEv = 20.0f;
  s.keyValue = 0.18f;
  s.offsetTargets = {0.0f, 1.0f, 2.0f};
  return s;
}

TEST(Exposure, SettledEv) {
  ExposureSettings s = Wide();
  // Enhanced: the direct ratio of key and luminance.
  EXPECT_FLOAT_EQ(SolveSettledEv(0.72f, 0.0f, s, true), -2.0f);
  // The 64-step solve converges on the same point (up to the 0.001 terms).
  EXPECT_NEAR(SolveSettledEv(0.72f, 0.0f, s, false), -2.0f, 0.01f);
  // Held at the nearer bound.
  s.minimumEv = -1.0f;
  EXPECT_EQ(SolveSettledEv(0.72f, 0.0f, s, true), -1.0f);
  EXPECT_EQ(SolveSettledEv(0.72f, 0.0f, s, false), -1.0f);
  s.maximumEv = 0.5f;
  EXPECT_EQ(SolveSettledEv(1e-6f, 0.0f, s, true), 0.5f);
  // Fixed exposure in the enhanced pipeline wins over the measurement.
  s.fixedExposure = 1;
  s.fixedEv = 3.25f;
  EXPECT_EQ(SolveSettledEv(0.72f, 0.0f, s, true), 3.25f);
}

TEST(Exposure, CurveAndScale) {
  ExposureSettings s = Wide();
  s.offsetTargets = {2.0f, -2.0f, 0.0f};  // sorted by target before use
  s.offsetValues = {1.0f, -1.0f, 0.0f};
  struct Case {
    float ev, curve;
  };
  const Case cases[] = {{-5.0f, -1.0f}, {-2.0f, -1.0f}, {-1.0f, -0.5f}, {0.0f, 0.0f}, {1.0f, 0.5f}, {9.0f, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ExposureCurve(c.ev, s), c.curve) << c.ev;
  s.compensation = 0.5f;
  EXPECT_FLOAT_EQ(ExposureScale(1.0f, s), std::exp2(0.5f + 1.0f + 0.5f));
  // Equal targets: no division by zero.
  s.offsetTargets = {1.0f, 1.0f, 1.0f};
  EXPECT_TRUE(std::isfinite(ExposureCurve(1.0f, s)));
}

TEST(Exposure, LogAverageMetering) {
  const std::vector<LuminancePair> low = {{5.0f, 0.5f}, {7.0f, 0.25f}};
  EXPECT_EQ(MeterLogAverage(low), -1.0f);
  EXPECT_EQ(MeterLogAverage({}), -1.0f);
  const std::vector<LuminancePair> two = {{2.0f, 1.0f}, {14.0f, 1.0f}, {1000.0f, 0.1f}};
  EXPECT_NEAR(MeterLogAverage(two), std::exp((std::log(4.0) + std::log(16.0)) / 2.0) - 2.0, 1e-5);
  const std::vector<LuminancePair> broken = {{NAN, 1.0f}};
  EXPECT_EQ(MeterLogAverage(broken), 0.0f);  // ln 2 gives e^ln2 - 2 = 0
}

TEST(Exposure, TrimmedMeans) {
  // One bright outlier in 100 equal pairs is trimmed away.
  std::vector<LuminancePair> pairs(100, {1.0f, 1.0f});
  pairs[37] = {1000.0f, 1.0f};
  EXPECT_NEAR(EnhancedLuminance(pairs), 1.0f, 1e-5f);
  EXPECT_NEAR(MeterTrimmedMean(pairs), 1.0f, 1e-5f);
  pairs.push_back({NAN, 1.0f});
  pairs.push_back({1.0f, -1.0f});
  EXPECT_NEAR(EnhancedLuminance(pairs), 1.0f, 1e-5f);
  const std::vector<LuminancePair> none = {{-1.0f, 1.0f}, {1.0f, 0.0f}};
  EXPECT_EQ(EnhancedLuminance(none), -1.0f);
  EXPECT_EQ(MeterTrimmedMean({}), -1.0f);
  // Only the first 1024 usable pairs count.
  std::vector<LuminancePair> many(1024, {2.0f, 1.0f});
  many.resize(1500, {50.0f, 1.0f});
  EXPECT_NEAR(EnhancedLuminance(many), 2.0f, 1e-5f);
}

TEST(Exposure, AdaptationSteps) {
  EXPECT_NEAR(AdaptExposure(0.0f, 4.0f, 0.1f, 1.6f), 0.15f, 1e-6f);  // still linear after one call
  EXPECT_EQ(AdaptExposure(0.0f, 4.0f, 0.1f, 0.0f), 0.0f);
  EXPECT_EQ(AdaptExposureEnhanced(0.0f, 4.0f, 0.1f, 0.0f), 0.0f);
  EXPECT_EQ(AdaptExposure(1.0f, 4.0f, 0.0f, 1.6f), 1.0f);
  EXPECT_EQ(AdaptExposureEnhanced(1.0f, NAN, 0.1f, 1.6f), 1.0f);
  // Inside the 1.5 band the approach is exponential and never overshoots.
  const float next = AdaptExposure(3.0f, 4.0f, 0.1f, 1.6f);
  EXPECT_GT(next, 3.0f);
  EXPECT_LT(next, 4.0f);
  EXPECT_NEAR(next, 4.0f - std::exp(-0.1f), 1e-6f);
  // Downward is twice as fast.
  EXPECT_FLOAT_EQ(AdaptExposure(4.0f, 0.0f, 0.1f, 1.6f), 4.0f - 0.3f);
  // Enhanced caps the speed at 12.8 (rate 8 x 1.5).
  EXPECT_FLOAT_EQ(AdaptExposureEnhanced(0.0f, 10.0f, 0.1f, 100.0f), AdaptExposureEnhanced(0.0f, 10.0f, 0.1f, 12.8f));
  EXPECT_FLOAT_EQ(AdaptExposureEnhanced(0.0f, 10.0f, 0.1f, 12.8f), 1.2f);
  EXPECT_FLOAT_EQ(AdaptExposureEnhanced(0.0f, 4.0f, 0.1f, 1.6f), 0.15f);
  EXPECT_EQ(TargetEv(0.72f, 0.18f, -10.0f, 10.0f), -2.0f);
  EXPECT_EQ(TargetEv(0.0f, 0.18f, -10.0f, 10.0f), 10.0f);
}

TEST(Exposure, ClockStepsEverySecondFrameAt60) {
  AdaptationClock clock;
  std::vector<int> stepped;
  for (int f = 0; f < 12; ++f) stepped.push_back(clock.Advance(1.0f / 60.0f) ? 1 : 0);
  EXPECT_EQ(stepped, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
  // The horizon is the clock five steps back.
  EXPECT_NEAR(clock.horizon, 2.0 / 60.0, 1e-6);

  AdaptationClock slow;
  for (int f = 0; f < 5; ++f) EXPECT_TRUE(slow.Advance(1.0f / 20.0f));
  EXPECT_NEAR(slow.stepBase, 7.0 / 30.0, 1e-6);  // whole 1/30 multiples, one or two at a time
  EXPECT_FALSE(slow.Advance(0.0f));
  EXPECT_FALSE(slow.Advance(NAN));
  EXPECT_NEAR(slow.clock, 0.25, 1e-6);
}

// Calming after a stage change: a smoothed interval above 1/15 s drops to
// 1/30 s, one at or below it stays; the last interval is 1/30 s and primed
// either way, so the next step smooths in 1/30 s and not the slow frame.
TEST(Exposure, ClockCalmsAfterAStageChange) {
  AdaptationClock slow;
  for (int f = 0; f < 80; ++f) slow.Advance(0.1f);
  ASSERT_GT(slow.smoothedInterval, 1.0 / 15.0);
  EXPECT_FLOAT_EQ(slow.lastInterval, 0.1f);
  const struct {
    const char* what;
    double smoothed;
    double after;
  } cases[] = {
      {"slow frames", slow.smoothedInterval, 1.0 / 30.0},
      {"just above 1/15 s", 1.0 / 15.0 + 1e-9, 1.0 / 30.0},
      {"exactly 1/15 s", 1.0 / 15.0, 1.0 / 15.0},
      {"0.05 s", 0.05, 0.05},
      {"the first 1/60 s", 1.0 / 60.0, 1.0 / 60.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdaptationClock clock = slow;
    clock.smoothedInterval = c.smoothed;
    clock.Calm();
    EXPECT_EQ(clock.smoothedInterval, c.after);
    EXPECT_EQ(clock.lastInterval, 1.0f / 30.0f);
    EXPECT_TRUE(clock.lastIntervalSet);
    EXPECT_EQ(clock.clock, slow.clock) << "the clock itself does not move";
    EXPECT_EQ(clock.stepBase, slow.stepBase);
  }
  AdaptationClock fresh;
  fresh.Calm();
  EXPECT_EQ(fresh.lastInterval, 1.0f / 30.0f);
  EXPECT_TRUE(fresh.lastIntervalSet);
  // The next step takes in the calmed interval, not the load's hitch.
  slow.Calm();
  ASSERT_TRUE(slow.Advance(0.1f));
  EXPECT_DOUBLE_EQ(slow.smoothedInterval,
                   1.0 / 30.0 * 0.9833333333333333 + static_cast<double>(1.0f / 30.0f) * 0.016666668);
  EXPECT_FLOAT_EQ(slow.lastInterval, 0.1f);
}

TEST(Exposure, SettingsFromTheLighting) {
  SceneLighting l;
  l.keyValue = 0.3f;
  l.tonemapSpeed = 2.0f;
  l.fixedExposure = 1;
  l.fixedEv = -4.0f;
  const ExposureSettings s = ExposureSettingsOf(l);
  EXPECT_EQ(s.keyValue, 0.3f);
  EXPECT_EQ(s.adaptationSpeed, 2.0f);
  EXPECT_EQ(s.offsetValues, l.addExpComp);
  EXPECT_EQ(s.offsetTargets, l.addExpCompEv);
  EXPECT_EQ(s.fixedExposure, 1);
  EXPECT_EQ(s.fixedEv, -4.0f);
}

}  // namespace
}  // namespace hv
