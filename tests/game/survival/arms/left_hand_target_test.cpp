// The left-hand target of the survival arms: the rest place by the camera,
// the grip on the gun, the flare's hand and the switch press, blended.
#include "game/survival/arms/left_hand_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace hv::game {
namespace {

void ExpectMatrixNear(const glm::mat4& got, const glm::mat4& want, const char* what, float tolerance = 2e-5f) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tolerance) << what << " [" << c << "][" << r << "]";
}

Camera TestCamera() {
  Camera camera;
  camera.position = {1.0f, 1.6f, -2.0f};
  camera.yaw = 0.7f;
  camera.pitch = -0.2f;
  camera.roll = 0.1f;
  return camera;
}

glm::mat4 Place(const glm::vec3& at, float angle, const glm::vec3& axis) {
  return glm::rotate(glm::translate(glm::mat4(1.0f), at), angle, glm::normalize(axis));
}

glm::mat4 Target(const LeftHandInputs& in) {
  glm::mat4 current(std::numeric_limits<float>::quiet_NaN());  // never read
  glm::mat4 target(0.0f);
  EXPECT_TRUE(MakeLeftHandTarget(in)(current, target));
  return target;
}

TEST(LeftHandTarget, TheGripAloneIsTheGunsGripInTheRigsSpace) {
  LeftHandInputs in;
  in.camera = TestCamera();
  in.item = Place({0.8f, 1.3f, -2.4f}, 0.9f, {0.2f, 1.0f, 0.3f});
  in.gripFrame = Place({0.0f, -0.05f, 0.2f}, -0.4f, {1.0f, 0.0f, 0.2f});
  in.rig = Place({0.5f, 0.0f, -1.0f}, 1.3f, {0.0f, 1.0f, 0.0f});
  in.gripWeight = 1.0f;
  ExpectMatrixNear(Target(in), glm::inverse(in.rig) * in.item * in.gripFrame, "grip");
}

TEST(LeftHandTarget, WithNoWeightTheHandRestsBesideTheCamera) {
  LeftHandInputs in;
  in.camera = TestCamera();
  in.rig = Place({0.5f, 0.0f, -1.0f}, 1.3f, {0.0f, 1.0f, 0.0f});
  const glm::vec3 f = glm::normalize(in.camera.Forward());
  const glm::vec3 u = in.camera.Up();
  const glm::vec3 s = glm::normalize(glm::cross(f, u));
  glm::mat4 rest(glm::vec4(f, 0.0f), glm::vec4(-u, 0.0f), glm::vec4(glm::normalize(glm::cross(f, -u)), 0.0f),
                 glm::vec4(in.camera.position + 0.1f * f - 0.3f * s - 0.5f * u, 1.0f));
  ExpectMatrixNear(LeftHandWorld(in), rest, "rest");
  ExpectMatrixNear(Target(in), glm::inverse(in.rig) * rest, "rest in the rig");
}

TEST(LeftHandTarget, AFlareThrowIgnoresThePressAndAHalfPressArcsAheadAndLeft) {
  LeftHandInputs in;
  in.camera = TestCamera();
  in.flareHand = Place({1.2f, 1.7f, -2.6f}, 0.5f, {0.0f, 0.0f, 1.0f});
  in.pressHand = Place({0.9f, 1.2f, -2.1f}, -0.8f, {1.0f, 1.0f, 0.0f});
  in.flareWeight = 1.0f;
  in.pressWeight = 0.7f;
  const glm::mat4 withPress = LeftHandWorld(in);
  in.pressWeight = 0.0f;
  ExpectMatrixNear(withPress, LeftHandWorld(in), "the flare alone");
  ExpectMatrixNear(withPress, in.flareHand, "the whole flare weight");

  // A press of 0.5 from the rest place: the straight blend's middle plus
  // 0.035 m along F - S (ahead and to the viewer's left).
  in.flareWeight = 0.0f;
  in.pressWeight = 0.0f;
  const glm::vec3 rest(LeftHandWorld(in)[3]);
  in.pressWeight = 0.5f;
  const glm::vec3 f = glm::normalize(in.camera.Forward());
  const glm::vec3 s = glm::normalize(glm::cross(f, in.camera.Up()));
  const glm::vec3 got(LeftHandWorld(in)[3]);
  const glm::vec3 want = glm::mix(rest, glm::vec3(in.pressHand[3]), 0.5f) + 0.035f * (f - s);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << k;
}

TEST(LeftHandTarget, RotationsBlendAlongTheShorterArcAndLinearlyWhenNearlyEqual) {
  LeftHandInputs in;
  in.camera = TestCamera();
  // The grip's rotation is the rest's turned by 0.6 rad: half the smoothed
  // weight (0.5 -> 0.5) turns it by 0.3 rad.
  const glm::mat4 rest = LeftHandWorld(in);
  const glm::vec3 axis = glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f));
  glm::mat4 grip = glm::rotate(glm::mat4(1.0f), 0.6f, axis) * glm::mat4(glm::mat3(rest));
  grip[3] = glm::vec4(2.0f, 1.0f, -3.0f, 1.0f);
  in.gripFrame = grip;
  in.gripWeight = 0.5f;
  const glm::quat half = glm::normalize(glm::quat_cast(glm::mat3(LeftHandWorld(in))));
  const glm::quat from = glm::normalize(glm::quat_cast(glm::mat3(rest)));
  EXPECT_NEAR(std::abs(glm::dot(half, from)), std::cos(0.15f), 1e-5f) << "a quarter of the 0.6 rad quaternion arc";

  // A grip frame given with the other sign of the same rotation turns the same
  // way: glm's conversion may give either sign, the blend takes the short way.
  in.gripFrame = glm::rotate(glm::mat4(1.0f), 0.6f - 2.0f * 3.14159265f, axis) * glm::mat4(glm::mat3(rest));
  in.gripFrame[3] = grip[3];
  const glm::quat again = glm::normalize(glm::quat_cast(glm::mat3(LeftHandWorld(in))));
  EXPECT_NEAR(std::abs(glm::dot(again, half)), 1.0f, 1e-5f);

  // Nearly the same rotation: a finite, unit result (the linear blend).
  in.gripFrame = glm::rotate(glm::mat4(1.0f), 1e-5f, axis) * glm::mat4(glm::mat3(rest));
  const glm::mat4 near = LeftHandWorld(in);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(glm::length(glm::vec3(near[c])), 1.0f, 1e-5f) << c;
}

}  // namespace
}  // namespace hv::game
