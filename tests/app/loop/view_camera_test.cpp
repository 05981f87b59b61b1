// The frame's view camera between ticks and ahead of them: the tick-camera
// smoothing with its snaps, the look-ahead's conditions and pitch limits,
// and the view-attach trace line.
#include "app/loop/view_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

namespace hv {
namespace {

// Builds small cameras and state records and checks the steps that settle a frame's view.
// SmoothTickCamera blends the cameras of two ticks or snaps to the later one. PlanView decides
// from the frame's facts whether to blend, ease and look ahead, and LookAheadCamera then turns the
// view by mouse motion no tick has used yet. The trace line and the motion reference camera are
// derived from the same kind of data. The functions are called with explicit inputs, so the tests
// share no state beyond this constant.
constexpr float kPi = 3.14159265358979323846f;

// The near and far planes keep the defaults of Camera; a test that cares about them sets them
// afterwards.
Camera At(glm::vec3 position, float yaw = 0.0f, float pitch = 0.0f, float roll = 0.0f, float fov = 1.0f) {
  Camera c;
  c.position = position;
  c.yaw = yaw;
  c.pitch = pitch;
  c.roll = roll;
  c.fieldOfView = fov;
  return c;
}

TEST(ViewCameraTest, SmoothingBlendsSmallStepsAndSnapsLargeOnes) {
  struct Case {
    const char* name;
    Camera before, after;
    bool snapped;
  };
  // Any single limit is enough to snap, and the limits are strict: exactly 1 m still blends. Turns
  // count by size, so a roll of -0.6 snaps too. The NaN row matters because a comparison such as
  // distance > 1 is false for NaN and would let it into the blend.
  const Case cases[] = {
      {"a small step", At({0, 0, 0}), At({0.5f, 0, 0}, 0.2f, 0.1f, 0.1f), false},
      {"a jump over 1 m", At({0, 0, 0}), At({1.01f, 0, 0}), true},
      {"exactly 1 m", At({0, 0, 0}), At({1.0f, 0, 0}), false},
      {"a yaw turn over 0.5 rad", At({0, 0, 0}, 0.0f), At({0, 0, 0}, 0.51f), true},
      {"a roll turn over 0.5 rad", At({0, 0, 0}, 0.0f, 0.0f, 0.0f), At({0, 0, 0}, 0.0f, 0.0f, -0.6f), true},
      {"a pitch turn over 0.5 rad", At({0, 0, 0}), At({0, 0, 0}, 0.0f, 0.6f), true},
      {"a NaN position", At({0, 0, 0}), At({std::nanf(""), 0, 0}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SmoothedCamera out = SmoothTickCamera(c.before, c.after, 0.25f);
    EXPECT_EQ(out.snapped, c.snapped);
    // After a snap the angles are those of the later camera in full, not a quarter of the way. The
    // position is not compared, as a NaN never equals itself.
    if (c.snapped) {
      EXPECT_EQ(out.camera.yaw, c.after.yaw);
      EXPECT_EQ(out.camera.pitch, c.after.pitch);
    }
  }
  Camera before = At({0, 0, 0}, 0.0f, 0.0f, 0.0f, 1.0f);
  before.nearPlane = 0.1f;
  // The move is about 0.894 m long and the angles change by 0.4 at most, so this blends. At a
  // quarter of the way x is 0.4 * 0.25 = 0.1 and the field of view 1.0 + 0.4 * 0.25 = 1.1.
  Camera after = At({0.4f, 0.0f, 0.8f}, 0.2f, 0.4f, 0.2f, 1.4f);
  after.nearPlane = 0.2f;
  after.farPlane = 50.0f;
  const Camera mid = SmoothTickCamera(before, after, 0.25f).camera;
  EXPECT_FLOAT_EQ(mid.position.x, 0.1f);
  EXPECT_FLOAT_EQ(mid.position.z, 0.2f);
  EXPECT_FLOAT_EQ(mid.yaw, 0.05f);
  EXPECT_FLOAT_EQ(mid.pitch, 0.1f);
  EXPECT_FLOAT_EQ(mid.roll, 0.05f);
  EXPECT_FLOAT_EQ(mid.fieldOfView, 1.1f);
  // The clip planes are not blended: both come from the later camera, where a quarter blend would
  // give a near plane of 0.125.
  EXPECT_EQ(mid.nearPlane, 0.2f);
  EXPECT_EQ(mid.farPlane, 50.0f);
  // Factors outside 0..1 are clamped.
  EXPECT_EQ(SmoothTickCamera(before, after, 2.0f).camera.position, after.position);
  EXPECT_EQ(SmoothTickCamera(before, after, -1.0f).camera.position, before.position);
}

TEST(ViewCameraTest, YawAcrossTheSeamTakesTheShorterArc) {
  const Camera before = At({0, 0, 0}, kPi - 0.1f);
  const Camera after = At({0, 0, 0}, -kPi + 0.1f);
  const SmoothedCamera out = SmoothTickCamera(before, after, 0.5f);
  // The plain difference of the two yaws is about 6.08 rad, which would count as a large turn.
  // Only the wrapped difference of 0.2 rad stays under the snap limit.
  ASSERT_FALSE(out.snapped);
  // Halfway along the 0.2 rad arc through pi, not back across zero.
  EXPECT_NEAR(std::remainder(out.camera.yaw - kPi, 2.0f * kPi), 0.0f, 1e-5f);
}

TEST(ViewCameraTest, LookAheadRunsOnlyWhenEveryConditionHolds) {
  LookAheadState base;
  base.paced = true;
  base.step = 15;
  // The base state has to be allowed, or the cases below would pass without their own change being
  // the cause.
  ASSERT_TRUE(LookAheadAllowed(base));
  struct Case {
    const char* name;
    void (*change)(LookAheadState&);
  };
  // The lock values act as bits: 2, 3 and -1 all contain the bit of value 2, which blocks the
  // look-ahead, while the value 1 tested after the loop does not.
  const Case cases[] = {
      {"unpaced", [](LookAheadState& s) { s.paced = false; }},
      {"own scene", [](LookAheadState& s) { s.ownScene = true; }},
      {"free camera", [](LookAheadState& s) { s.freeCamera = true; }},
      {"step 28", [](LookAheadState& s) { s.step = 28; }},
      {"pad prompts", [](LookAheadState& s) { s.promptFamily = 2; }},
      {"camera changed in the tick", [](LookAheadState& s) { s.cameraChanged = true; }},
      {"a demo holds the player", [](LookAheadState& s) { s.demoHoldsPlayer = true; }},
      {"a camera demo", [](LookAheadState& s) { s.cameraDemo = true; }},
      {"paused", [](LookAheadState& s) { s.paused = true; }},
      {"view locked", [](LookAheadState& s) { s.lookLocks = 2; }},
      {"view and left stick locked (survival night)", [](LookAheadState& s) { s.lookLocks = 3; }},
      {"everything locked (a demo)", [](LookAheadState& s) { s.lookLocks = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LookAheadState s = base;
    c.change(s);
    EXPECT_FALSE(LookAheadAllowed(s));
  }
  LookAheadState other = base;
  other.lookLocks = 1;  // only the left stick locked
  EXPECT_TRUE(LookAheadAllowed(other));
}

// The frame's facts as the session gathers them, through to how the camera
// is settled: the free camera is neither eased nor turned ahead, an own
// scene (the date's, a replay's) is not turned ahead.
TEST(ViewCameraTest, PlanViewFromTheFramesFacts) {
  struct Case {
    const char* name;
    void (*change)(LookAheadState&);
    bool blend, ease, lookAhead;
  };
  // An own scene switches off all three steps. The free camera leaves the blend on and stops
  // easing and look-ahead, while pause, pad prompts and an unpaced loop stop the look-ahead alone.
  const Case cases[] = {
      {"main game", [](LookAheadState&) {}, true, true, true},
      {"free camera on", [](LookAheadState& f) { f.freeCamera = true; }, true, false, false},
      {"free camera in the date", [](LookAheadState& f) { f.freeCamera = f.ownScene = true; }, false, false, false},
      {"date scene", [](LookAheadState& f) { f.ownScene = true; }, false, false, false},
      {"archive replay", [](LookAheadState& f) { f.ownScene = true; }, false, false, false},
      {"paused", [](LookAheadState& f) { f.paused = true; }, true, true, false},
      {"pad prompts", [](LookAheadState& f) { f.promptFamily = 1; }, true, true, false},
      {"unpaced", [](LookAheadState& f) { f.paced = false; }, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LookAheadState f;
    f.paced = true;
    f.step = 15;
    c.change(f);
    const ViewPlan plan = PlanView(f);
    EXPECT_EQ(plan.blend, c.blend);
    EXPECT_EQ(plan.easeCamera, c.ease);
    EXPECT_EQ(plan.lookAhead, c.lookAhead);
    // The plan carries the state its decision was based on, and asking LookAheadAllowed again with
    // it must give the same answer.
    EXPECT_EQ(plan.lookAhead, LookAheadAllowed(plan.look));
  }
}

TEST(ViewCameraTest, LookAheadTurnsByThePendingMotionWithinThePitchLimits) {
  const Camera frame = At({1, 2, 3}, 0.3f, 0.2f, 0.05f, 0.9f);
  struct Case {
    const char* name;
    float tickPitch;
    std::array<float, 2> mouse;
    bool invertX, invertY;
    float yaw, pitch;
  };
  // Mouse motion is subtracted from the tick camera's angles: yaw 0.4 - 0.05 = 0.35 and pitch 0.1
  // - 0.02 = 0.08, with the signs flipped when inverted. The limit applies to the sum, so 1.1 +
  // 0.5 = 1.6 stops at 1.2217305, and it applies without any motion as well.
  const Case cases[] = {
      {"plain", 0.1f, {0.05f, 0.02f}, false, false, 0.35f, 0.08f},
      {"inverted axes", 0.1f, {0.05f, 0.02f}, true, true, 0.45f, 0.12f},
      {"looking far up stops at 70 degrees", 1.1f, {0.0f, -0.5f}, false, false, 0.4f, 1.2217305f},
      {"a tick camera above the limit is brought down", 1.4f, {0.0f, 0.0f}, false, false, 0.4f, 1.2217305f},
      {"looking far down stops at -55 degrees", -0.8f, {0.0f, 0.5f}, false, false, 0.4f, -0.9599311f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Its position and yaw differ from the frame camera's, so a mix-up shows: the angles start
    // from the tick camera, while position, roll and field of view stay the frame's.
    const Camera tick = At({9, 9, 9}, 0.4f, c.tickPitch);
    const Camera out = LookAheadCamera(frame, tick, c.mouse, c.invertX, c.invertY);
    EXPECT_FLOAT_EQ(out.yaw, c.yaw);
    EXPECT_FLOAT_EQ(out.pitch, c.pitch);
    EXPECT_EQ(out.position, frame.position);
    EXPECT_EQ(out.roll, frame.roll);
    EXPECT_EQ(out.fieldOfView, frame.fieldOfView);
  }
}

TEST(ViewCameraTest, AttachTraceNamesTheFirstHeldDraw) {
  const Camera camera = At({0, 0, 0});
  std::vector<DrawItem> draws(3);
  EXPECT_FALSE(ViewAttachTraceLine(1, 1.0f, camera, draws).has_value());
  // The body-attached draw counts only without a view-attached one.
  draws[0].bodyAttached = 1;
  // A turn of 0.5 rad about the vertical axis is 28.648 degrees, which the trace reports as the
  // offset to the right.
  draws[0].world = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
  const auto body = ViewAttachTraceLine(4, 0.5f, camera, draws);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, "attach trace: frame 4 blend 0.500 camera yaw 0.0000 gun off right 28.648 up 0.000");
  // A gun pointing along the view (-z) is 0 degrees off both axes.
  draws[2].viewAttached = 1;
  // The first draw is still marked as body-attached, so 0.000 in place of 28.648 shows that a
  // view-attached draw wins even when it comes later in the list.
  draws[2].world = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1));
  EXPECT_EQ(*ViewAttachTraceLine(5, 1.0f, camera, draws),
            "attach trace: frame 5 blend 1.000 camera yaw 0.0000 gun off right 0.000 up 0.000");
}

TEST(ViewCameraTest, MotionReferenceOfAnUnpacedFrame) {
  const Camera frame = At({0.0f, 0.0f, 0.0f});
  const Camera before = At({1.0f, 0.0f, 0.0f});
  struct Case {
    const char* name;
    Camera tickAgain;
    bool warmedUp, changed, renderAll;
    const char* expected;  // "frame", "before" or "again"
  };
  // Warm-up decides first. A changed camera is then judged by its step from beforeTick to
  // tickAgain: 0.2 m or 9 degrees still counts as small, 0.26 m or 11 degrees as a jump that falls
  // back to the frame camera. Render-all picks between the remaining choices.
  const Case cases[] = {
      {"warm-up frames: the frame camera", At({1.1f, 0.0f, 0.0f}), true, false, true, "frame"},
      {"steady, render-all: before the tick", At({1.1f, 0.0f, 0.0f}), false, false, true, "before"},
      {"steady: the camera read again", At({1.1f, 0.0f, 0.0f}), false, false, false, "again"},
      {"changed a little, render-all: before the tick", At({1.2f, 0.0f, 0.0f}, 0.1f), false, true, true, "before"},
      {"changed a little: the frame camera", At({1.2f, 0.0f, 0.0f}, 0.1f), false, true, false, "frame"},
      {"teleported 0.26 m: the frame camera", At({1.26f, 0.0f, 0.0f}), false, true, true, "frame"},
      {"turned 11 degrees: the frame camera", At({1.0f, 0.0f, 0.0f}, 0.192f), false, true, true, "frame"},
      {"turned 9 degrees: before the tick", At({1.0f, 0.0f, 0.0f}, 0.157f), false, true, true, "before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionReferenceInputs in;
    in.frame = frame;
    in.beforeTick = before;
    in.tickAgain = c.tickAgain;
    in.warmedUp = c.warmedUp;
    in.cameraChanged = c.changed;
    in.renderAll = c.renderAll;
    const Camera& want = std::string(c.expected) == "frame" ? frame : std::string(c.expected) == "before" ? before
                                                                                                          : c.tickAgain;
    const Camera got = MotionReferenceCamera(in);
    EXPECT_EQ(got.position, want.position);
    // Needed besides the position, because in the turned rows beforeTick and tickAgain stand at
    // the same place and differ only in yaw.
    EXPECT_EQ(got.yaw, want.yaw);
  }
  EXPECT_FLOAT_EQ(MotionTickSeconds(60.0f, false, 0.5f), 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(MotionTickSeconds(60.0f, true, 0.5f), 0.5f / 60.0f);
  // A factor of 0 is raised to 0.001, so the time never becomes zero.
  EXPECT_FLOAT_EQ(MotionTickSeconds(60.0f, true, 0.0f), 0.001f / 60.0f);
}

}  // namespace
}  // namespace hv
