// The hand-held light's pose relative to the camera: the pitch tables, the
// aim, the breathing sway and the lowered rest.
#include "game/scene_build/held_pose.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "scene_fixtures.h"

namespace hv::game {
namespace {

using test::ExpectNear;

constexpr float kPi = 3.14159265358979323846f;

// The first three rows give poses at fixed pitches in degrees. The last row proves interpolation:
// the mean of the pitch 0 entry (-0.2495, -0.113, 0.174) and (-0.2503, -0.1142, 0.1773) at -2.57.
TEST(HeldPoseTest, TablesClampAndInterpolateOverPitch) {
  struct Case {
    float pitch;
    glm::vec3 held;
  };
  const Case cases[] = {
      {0.0f, {-0.2495f, -0.113f, 0.174f}},
      {-68.75f, {-0.2402f, 0.0431f, 0.2678f}},
      {51.57f, {-0.2507f, -0.1393f, 0.0402f}},
      {-1.285f, {-0.2499f, -0.1136f, 0.17565f}},  // halfway between -2.57 and 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    ExpectNear(HeldPoseAtPitch(c.pitch), c.held, 1e-5f);
  }
  ExpectNear(RaisedPoseAtPitch(0.0f), {-0.2484f, -0.1213f, 0.038f}, 1e-6f);
  ExpectNear(RaisedPoseAtPitch(-90.0f), {-0.2446f, -0.0958f, 0.1462f}, 1e-6f);
}

TEST(HeldPoseTest, BreathingAtClockZeroIsTheCosineSum) {
  const std::array<float, 5> c = BreathSway(HoldBreathTable(), 0.0f);
  EXPECT_NEAR(c[2], 0.7594f, 1e-4f);
  EXPECT_NEAR(c[3], 0.325f, 1e-4f);
  EXPECT_NEAR(c[4], -3.4304f, 1e-4f);
  // One period later the same values.
  const std::array<float, 5> again = BreathSway(HoldBreathTable(), 1.6666666f);
  // 1.6666666 only approximates a period of 5/3, so this comparison allows more error than the
  // checks at clock 0.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(again[i], c[i], 1e-3f) << i;
}

class ComputeFrameTest : public ::testing::Test {
 protected:
  // The position is off the origin so that a result which left out the camera's position would
  // fail.
  ComputeFrameTest() { camera.position = {1.0f, 1.6f, 2.0f}; }
  // The camera's axes at yaw 0, pitch 0.
  const glm::vec3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, -1};
  Camera camera;

  // Turns a world point into right, up and forward distances from the camera, the space the pose
  // tables use. The axes are orthonormal, so dot products are enough. The point (1, 1.6, -3) gives
  // (0, 0, 5): forward is positive although the view looks along -Z.
  glm::vec3 Local(const glm::vec3& world) const {
    const glm::vec3 d = world - camera.position;
    return {glm::dot(d, right), glm::dot(d, up), glm::dot(d, forward)};
  }
};

TEST_F(ComputeFrameTest, TargetAtTheStartPointAimsAlongTheView) {
  // The table pose plus a fixed offset, (-0.2118, -0.0527, 0.3004), is where the light sits with
  // every blend at 0. With the target on that same point there is no line to aim along, so the
  // frame must fall back to the camera's own axes.
  const glm::vec3 p0 = HeldPoseAtPitch(0.0f) + glm::vec3(0.0377f, 0.0603f, 0.1264f);
  const glm::vec3 target = camera.position + p0.x * right + p0.y * up + p0.z * forward;
  const HeldFrame f = ViewAngles::ComputeFrame(camera, target, 0.0f, 0.0f, 0.0f, 0.0f);
  ExpectNear(f.direction, forward, 1e-5f);
  ExpectNear(f.right, right, 1e-5f);
  ExpectNear(f.up, up, 1e-5f);
  ExpectNear(Local(f.position), p0, 1e-5f);
}

TEST_F(ComputeFrameTest, AimsAtAFarTarget) {
  const glm::vec3 target = camera.position + 10.0f * forward + 2.0f * right;
  const HeldFrame f = ViewAngles::ComputeFrame(camera, target, 0.0f, 0.0f, 0.0f, 0.0f);
  ExpectNear(f.direction, glm::normalize(target - f.position), 2e-3f);
  EXPECT_NEAR(glm::dot(f.right, f.direction), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::dot(f.up, f.direction), 0.0f, 1e-5f);
}

TEST_F(ComputeFrameTest, BlendsAboveOneActAsOne) {
  const glm::vec3 target = camera.position + 5.0f * forward;
  const HeldFrame raised = ViewAngles::ComputeFrame(camera, target, 1.0f, 0.0f, 0.3f, 1.0f);
  // Clock 0.3 and full sway are the same in both calls, so only the handling of the blend can make
  // the frames differ.
  const HeldFrame over = ViewAngles::ComputeFrame(camera, target, 2.0f, 0.0f, 0.3f, 1.0f);
  ExpectNear(over.position, raised.position, 1e-6f);
  ExpectNear(over.direction, raised.direction, 1e-6f);
  const HeldFrame lowered = ViewAngles::ComputeFrame(camera, target, 0.0f, 1.0f, 0.0f, 0.0f);
  const HeldFrame lowerStill = ViewAngles::ComputeFrame(camera, target, 0.0f, 3.0f, 0.0f, 0.0f);
  ExpectNear(lowerStill.position, lowered.position, 1e-6f);
  // At rest: the fixed point low and right of the eye, aiming at the target.
  ExpectNear(Local(lowered.position), {-0.165f, -0.13f, 0.185f}, 1e-5f);
  ExpectNear(lowered.direction, glm::normalize(target - lowered.position), 1e-5f);
}

TEST_F(ComputeFrameTest, BreathingMovesTheLightByTheSwayChannels) {
  const glm::vec3 target = camera.position + 5.0f * forward;
  const HeldFrame still = ViewAngles::ComputeFrame(camera, target, 0.0f, 0.0f, 0.0f, 0.0f);
  const HeldFrame breath = ViewAngles::ComputeFrame(camera, target, 0.0f, 0.0f, 0.0f, 1.0f);
  // Channels 2 to 4 are thousandths of a world unit along right, up and forward: -3.4304 moves the
  // light back by 0.0034304.
  ExpectNear(Local(breath.position) - Local(still.position), glm::vec3(0.7594f, 0.325f, -3.4304f) / 1000.0f, 1e-6f);
  // Channel 0 at clock 0 is -0.1961 degrees: a sway towards the left; channel
  // 1 (0.0908) tilts up.
  const float c0 = -0.2049f + 0.004f + 0.0133f;
  const float c1 = 0.1032f - 0.0113f - 0.0011f;
  EXPECT_NEAR(glm::dot(breath.direction - still.direction, right), std::sin(c0 * kPi / 180.0f), 1e-4f);
  // Turning a unit direction by a small angle changes it sideways by the angle's sine: 0.0908
  // degrees gives about 0.00158.
  EXPECT_NEAR(glm::dot(breath.direction - still.direction, up), std::sin(c1 * kPi / 180.0f), 1e-4f);
}

TEST(CameraUpTest, RollTiltsTowardsTheRight) {
  Camera camera;
  camera.roll = 0.3f;
  // Roll is in radians: the expected vector is (sin 0.3, cos 0.3, 0).
  ExpectNear(camera.Up(), {0.2955f, 0.9553f, 0.0f}, 1e-4f);
}

}  // namespace
}  // namespace hv::game
