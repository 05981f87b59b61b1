// Motion blur's camera cut, its pass constants and the trace cadence.
#include <gtest/gtest.h>

#include <cmath>

#include "render/scene/motion_blur.h"

namespace hv {
namespace {

TEST(MotionBlur, CutsAreLongJumpsAndWideTurns) {
  struct Case {
    float dx;
    float yawDegrees;
    bool cut;
  };
  const Case cases[] = {{3.0f, 0, false}, {3.01f, 0, true}, {0, 44, false}, {0, 46, true}, {0, 0, false}};
  for (const Case& c : cases) {
    Camera previous;
    previous.position = {1, 2, 3};
    Camera current = previous;
    current.position.x += c.dx;
    current.yaw = c.yawDegrees * 3.14159265f / 180.0f;
    EXPECT_EQ(IsCameraCut(current, previous), c.cut) << c.dx << " " << c.yawDegrees;
  }
}

TEST(MotionBlur, ObjectsFactorFollowsTheFrameRate) {
  MotionBlurInputs in;
  in.shutter = 1.0f / 120.0f;
  in.frameSeconds = 1.0f / 120.0f;
  MotionBlurPlan plan = PlanMotionBlur(in);
  ASSERT_TRUE(plan.run);
  EXPECT_EQ(plan.mode, MotionBlurMode::Original);
  EXPECT_NEAR(plan.objects, 4.0f, 0.01f);
  EXPECT_NEAR(plan.limit, 1.0f, 1e-3f);
  EXPECT_NEAR(plan.scale, (1.0f / 120.0f) / 0.0333667f * 0.5f, 1e-5f);
  in.frameSeconds = 1.0f / 20.0f;
  EXPECT_FLOAT_EQ(PlanMotionBlur(in).objects, 1.0f);
}

TEST(MotionBlur, StrengthShutterAndModes) {
  MotionBlurInputs in;
  in.shutter = 0.01f;
  in.strengthPercent = 0;
  EXPECT_FALSE(PlanMotionBlur(in).run);
  in.strengthPercent = 50;
  in.shutter = 0.0009f;
  EXPECT_FALSE(PlanMotionBlur(in).run);
  in.shutter = 0.01f;
  MotionBlurPlan plan = PlanMotionBlur(in);
  EXPECT_TRUE(plan.run);
  EXPECT_NEAR(plan.limit, 0.5f, 1e-3f);
  // The 60-Hz shutter outside the HDR mode: shutter x 60 / g.
  in.shutter60 = true;
  EXPECT_NEAR(PlanMotionBlur(in).scale, 0.01f * 60.0f / (0.0333667f / 0.03336666666666667f) * 0.25f, 1e-5f);
  in.hdrPostChain = true;
  plan = PlanMotionBlur(in);
  EXPECT_EQ(plan.mode, MotionBlurMode::Hdr);
  EXPECT_NEAR(plan.scale, 0.01f / 0.0333667f * 0.25f, 1e-5f);
  in.sdrSwitch = true;
  EXPECT_EQ(PlanMotionBlur(in).mode, MotionBlurMode::Original);
  in.street = true;
  in.smoothedSeconds = 0.02;
  plan = PlanMotionBlur(in);
  EXPECT_EQ(plan.mode, MotionBlurMode::Street);
  EXPECT_STREQ(MotionBlurModeName(plan.mode), "street");
  EXPECT_FLOAT_EQ(plan.objects, 1.0f);
  EXPECT_NEAR(plan.limit, 0.6f * 0.5f, 1e-5f);
  EXPECT_NEAR(plan.scale, 0.01f * 60.0f * 0.25f, 1e-5f);
}

TEST(MotionBlur, TraceOnTheFirstAndEvery120thCall) {
  EXPECT_TRUE(MotionBlurTraceDue(0));
  EXPECT_FALSE(MotionBlurTraceDue(1));
  EXPECT_FALSE(MotionBlurTraceDue(119));
  EXPECT_TRUE(MotionBlurTraceDue(120));
  EXPECT_TRUE(MotionBlurTraceDue(240));
}

}  // namespace
}  // namespace hv
