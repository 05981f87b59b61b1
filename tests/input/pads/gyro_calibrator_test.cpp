// The gyro calibrator fed with synthetic rates at fixed steps: the resting
// offset learned while still, tightening of slow turns, the light's aim and
// its return to the middle, and the three-second calibration.
#include "input/pads/gyro_calibrator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

// One sample is ten milliseconds, so a hundred calls to Feed make one second of simulated time.
constexpr float kDt = 1.0f / 100.0f;

// The number of samples is rounded, not truncated: the float quotient can land just under a whole
// number, and a cast alone would then lose a sample. 0.5 s gives 50 samples and 3.01 s gives 301.
void FeedFor(GyroCalibrator& g, const std::array<float, 3>& rate, float seconds, float sensitivity = 1.0f) {
  const int n = static_cast<int>(std::lround(seconds / kDt));
  for (int i = 0; i < n; ++i) g.Feed(rate, kDt, sensitivity);
}

TEST(GyroCalibratorTest, RestingOffsetIsLearnedWithoutTurningTheView) {
  GyroCalibrator g;
  for (int i = 0; i < 100; ++i) {
    // The rate is constant, so it has to be taken for an offset, not a turn. The delta is taken
    // after each sample and compared with exact zero, so a single sample leaking into the view
    // fails at its own index.
    g.Feed({0.0f, 0.02f, 0.0f}, kDt, 1.0f);
    const auto look = g.TakeLookDelta();
    ASSERT_EQ(look[0], 0.0f) << "sample " << i;
    ASSERT_EQ(look[1], 0.0f) << "sample " << i;
  }
  EXPECT_TRUE(g.biasValid());
  EXPECT_NEAR(g.bias()[1], 0.02f, 1e-4f);
  EXPECT_TRUE(g.still());
  EXPECT_GE(g.restTime(), 0.3f);
}

TEST(GyroCalibratorTest, SlowTurnsNeedABiasAndAreTightened) {
  GyroCalibrator g;
  g.Feed({0.0f, 0.03f, 0.0f}, kDt, 1.0f);  // no valid bias: a slow turn is ignored
  EXPECT_EQ(g.TakeLookDelta()[0], 0.0f);

  g.SetBias({0.0f, 0.0f, 0.0f});
  // Four degrees per second is about 0.0698 rad/s. The next rate, 0.0349, is half of that and is
  // scaled by 0.0349 / 0.0698 = 0.5, while 0.1 lies above the threshold and passes unscaled.
  g.SetTighteningThreshold(4.0f * 3.14159265f / 180.0f);
  g.Feed({0.0f, 0.0349f, 0.0f}, kDt, 1.0f);
  EXPECT_NEAR(g.TakeLookDelta()[0], 0.0349f * kDt * 0.5f, 1e-6f) << "half its rate";
  g.Feed({0.0f, 0.1f, 0.0f}, kDt, 1.0f);
  EXPECT_NEAR(g.TakeLookDelta()[0], 0.1f * kDt, 1e-7f) << "unchanged above the threshold";
  g.Feed({0.1f, 0.0f, 0.0f}, kDt, 1.0f);
  EXPECT_NEAR(g.TakeLookDelta()[1], 0.1f * kDt, 1e-7f) << "pitch from the x axis";

  g.SetBias({NAN, 0.0f, 0.0f});  // ignored
  EXPECT_TRUE(g.biasValid());
  g.Feed({INFINITY, 0.0f, 0.0f}, kDt, 1.0f);  // dropped
  g.Feed({0.0f, 1.0f, 0.0f}, 0.0f, 1.0f);     // dropped
  EXPECT_EQ(g.TakeLookDelta()[0], 0.0f);
}

TEST(GyroCalibratorTest, LightAimStopsAtItsLimitAndReturnsWhileStill) {
  GyroCalibrator g;
  // One long sample asks for 10 * 0.1 = 1 rad of yaw, and the angle ends at the limit. The aim is
  // that angle in units of the limit with the sign turned round, hence -1.
  g.Feed({0.0f, 10.0f, 0.0f}, 0.1f, 1.0f);
  EXPECT_FLOAT_EQ(g.lightAngles()[0], GyroCalibrator::kLightYawLimit);
  EXPECT_NEAR(g.FlashlightAim()[0], -1.0f, 1e-5f);
  FeedFor(g, {0.0f, 0.0f, 0.0f}, 0.5f);  // becomes still
  ASSERT_TRUE(g.still());
  // The reference angle is read once stillness holds, so the whole following second counts as
  // return. The ratio then depends only on the time constant of 0.35 s: exp(-1 / 0.35) is about
  // 0.057, whatever the starting angle.
  const float before = g.lightAngles()[0];
  ASSERT_GT(before, 0.0f);
  FeedFor(g, {0.0f, 0.0f, 0.0f}, 1.0f);
  EXPECT_NEAR(g.lightAngles()[0] / before, std::exp(-1.0f / 0.35f), 1e-3f) << "about 6 percent per second";
  g.CenterLight();
  EXPECT_EQ(g.FlashlightAim()[0], 0.0f);
}

TEST(GyroCalibratorTest, CalibrationFailsOnANudgeAndFinishesAfterThreeStillSeconds) {
  GyroCalibrator g;
  g.StartCalibration();
  FeedFor(g, {0.01f, 0.0f, 0.0f}, 1.0f);
  EXPECT_EQ(g.state(), GyroCalibrator::kCalibrating);
  EXPECT_NEAR(g.Progress(), 1.0f / 3.0f, 1e-3f);
  g.Feed({0.12f, 0.0f, 0.0f}, kDt, 1.0f);
  EXPECT_EQ(g.state(), GyroCalibrator::kFailed);
  EXPECT_EQ(g.Progress(), 0.0f);

  g.StartCalibration();
  FeedFor(g, {0.01f, -0.02f, 0.005f}, 3.01f);  // 3 s of float steps sum to just under 3
  EXPECT_EQ(g.state(), GyroCalibrator::kCalibrated);
  EXPECT_EQ(g.Progress(), 1.0f);
  std::array<float, 3> result{};
  // The result can be fetched once, but the state and the learned offset don't depend on fetching
  // it: the bias is still valid after the second call has returned false.
  ASSERT_TRUE(g.TakeResult(result));
  EXPECT_NEAR(result[0], 0.01f, 1e-5f);
  EXPECT_NEAR(result[1], -0.02f, 1e-5f);
  EXPECT_FALSE(g.TakeResult(result)) << "once per calibration";
  EXPECT_TRUE(g.biasValid());

  g.StartCalibration();
  g.Reset();
  EXPECT_EQ(g.state(), GyroCalibrator::kIdle) << "a reset abandons a running calibration";
}

TEST(GyroCalibratorTest, SetIdleForgetsAFinishedCalibrationButNotARunningOne) {
  GyroCalibrator g;
  g.StartCalibration();
  FeedFor(g, {0.01f, 0.0f, 0.0f}, 1.0f);
  g.SetIdle();
  EXPECT_EQ(g.state(), GyroCalibrator::kCalibrating);
  // 1.0 + 2.05 s exceeds the three seconds needed, while 2.05 s alone would not. Reaching
  // kCalibrated therefore also shows that the SetIdle call in between did not restart the count.
  FeedFor(g, {0.01f, 0.0f, 0.0f}, 2.05f);
  ASSERT_EQ(g.state(), GyroCalibrator::kCalibrated);
  g.SetIdle();
  EXPECT_EQ(g.state(), GyroCalibrator::kIdle);
  EXPECT_TRUE(g.biasValid()) << "the learned offset stays";

  g.StartCalibration();
  FeedFor(g, {0.01f, 0.0f, 0.0f}, 1.0f);
  g.Feed({0.12f, 0.0f, 0.0f}, kDt, 1.0f);
  ASSERT_EQ(g.state(), GyroCalibrator::kFailed);
  g.SetIdle();
  EXPECT_EQ(g.state(), GyroCalibrator::kIdle);
}

}  // namespace
}  // namespace hv
