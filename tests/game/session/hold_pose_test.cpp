#include "game/session/hold_pose.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/scene_build/held_pose.h"

namespace hv::game {
namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;

glm::vec3 Direction(float yaw, float pitch) {
  return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

// A body at the origin facing +z; the eye 1.6 m up, looking along the
// heading (degrees) at the pitch, at a point 5 m away.
HoldPoseView View(float headingDegrees, float pitchDegrees) {
  HoldPoseView v;
  v.camera.position = {0.0f, 1.6f, 0.0f};
  v.camera.yaw = (headingDegrees - 180.0f) * kDeg;
  v.camera.pitch = pitchDegrees * kDeg;
  v.heading = headingDegrees * kDeg;
  v.bodyYaw = 0.0f;
  v.lookPoint = v.camera.position + 5.0f * Direction(v.camera.yaw, v.camera.pitch);
  return v;
}

// A hand in front of the chest whose -z axis is `minusZ`.
glm::mat4 Hand(const glm::vec3& minusZ) {
  const glm::vec3 z = -glm::normalize(minusZ);
  glm::vec3 x = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), z);
  x = glm::length(x) > 1e-4f ? glm::normalize(x) : glm::vec3(1.0f, 0.0f, 0.0f);
  const glm::vec3 y = glm::cross(z, x);
  return glm::mat4(glm::vec4(x, 0), glm::vec4(y, 0), glm::vec4(z, 0), glm::vec4(-0.2f, 1.2f, 0.3f, 1.0f));
}

bool Near(const glm::mat4& a, const glm::mat4& b, float eps) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (std::abs(a[c][r] - b[c][r]) > eps) return false;
  return true;
}

TEST(HoldPoseTest, TheAimTurnsBackToWithin25DegreesOfTheBody) {
  struct Case {
    float heading, correction;
  };
  for (const Case c : {Case{40.0f, -15.0f}, Case{-40.0f, 15.0f}, Case{20.0f, 0.0f}}) {
    const HoldPoseView v = View(c.heading, 0.0f);
    const HoldPose pose = PoseLeftHand(v, Hand({0, 0, 1}));
    EXPECT_NEAR(pose.yawCorrection, c.correction * kDeg, 1e-5f) << c.heading;
    const glm::vec3 turned = v.camera.position + 5.0f * Direction(v.camera.yaw + c.correction * kDeg, 0.0f);
    EXPECT_LT(glm::length(pose.aimPoint - turned), 1e-4f) << c.heading;
  }
}

TEST(HoldPoseTest, TheLightEndsAlongTheAimWithoutNaN) {
  // At the rest pitch, aiming at the rest point, the rest and aim views are
  // one: a hand already along the aim keeps its matrix.
  HoldPoseView v = View(0.0f, -15.0f);
  const HeldFrame aim = ViewAngles::ComputeFrame(v.camera, v.lookPoint, 0.0f, 0.0f, 0.0f, 0.0f);
  const glm::mat4 along = Hand(aim.direction);
  EXPECT_TRUE(Near(PoseLeftHand(v, along).handWorld, along, 1e-4f));
  // Exactly opposite: a half turn, finite, now along the aim.
  const HoldPose opposite = PoseLeftHand(v, Hand(-aim.direction));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(opposite.handWorld[c][r]));
  EXPECT_GT(glm::dot(-glm::normalize(glm::vec3(opposite.handWorld[2])), aim.direction), 0.9999f);
}

TEST(HoldPoseTest, AbovePitch25TheHandSwingsDownAboutTheEye) {
  HoldPoseView limit = View(0.0f, 0.0f);
  limit.camera.pitch = 0.4363323f;  // 25 degrees exactly
  EXPECT_EQ(PoseLeftHand(limit, Hand({0, 0, 1})).pitchSwing, 0.0f);
  const HoldPose high = PoseLeftHand(View(0.0f, 30.0f), Hand({0, 0, 1}));
  EXPECT_NEAR(high.pitchSwing, 5.0f * kDeg, 1e-5f);
}

TEST(HoldPoseTest, TheLightIsPushedOffTheHead) {
  HoldPoseView v = View(0.0f, 0.0f);
  const glm::mat4 hand = Hand({0, 0, 1});
  const HoldPose free = PoseLeftHand(v, hand);
  const glm::mat4 beam = free.handWorld * free.beamFrame;
  const glm::vec3 o(beam[3]);
  const glm::vec3 axis = glm::normalize(glm::vec3(beam[2]));
  const glm::vec3 side = glm::normalize(glm::cross(axis, glm::vec3(0.0f, 1.0f, 0.0f)));
  const auto withHeadAt = [&](const glm::vec3& headPoint) {
    HoldPoseView h = v;
    h.headKnown = true;
    h.head = glm::translate(glm::mat4(1.0f), headPoint - glm::vec3(0.0f, 0.09f, 0.0f));
    return glm::vec3(PoseLeftHand(h, hand).handWorld[3]) - glm::vec3(free.handWorld[3]);
  };
  // 0.10 m beside the light: out by 0.07 away from the head.
  const glm::vec3 pushed = withHeadAt(o + 0.10f * side);
  EXPECT_LT(glm::length(pushed - (-0.07f * side)), 1e-4f);
  // On the light's axis: no direction to push in.
  EXPECT_LT(glm::length(withHeadAt(o + 0.05f * axis)), 1e-6f);
  // Farther than 0.17: nothing.
  EXPECT_LT(glm::length(withHeadAt(o + 0.2f * side)), 1e-6f);
}

}  // namespace
}  // namespace hv::game
