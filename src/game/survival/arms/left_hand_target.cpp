#include "game/survival/arms/left_hand_target.h"

#include <algorithm>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/math/quat_math.h"

namespace hv::game {
namespace {

float Smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// A matrix's rotation as a unit quaternion (glm's largest-diagonal method).
glm::quat RotationOf(const glm::mat4& m) { return glm::normalize(glm::quat_cast(glm::mat3(m))); }

glm::quat Blend(const glm::quat& a, const glm::quat& b, float t) {
  return glm::normalize(anim::SlerpShorterArc(a, b, t));
}

}  // namespace

glm::mat4 LeftHandWorld(const LeftHandInputs& in) {
  const glm::vec3 f = glm::normalize(in.camera.Forward());
  const glm::vec3 u = in.camera.Up();
  const glm::vec3 s = glm::normalize(glm::cross(f, u));

  // At rest the hand hangs by the viewer's left hip, the palm along the view.
  glm::vec3 position = in.camera.position + 0.1f * f - 0.3f * s - 0.5f * u;
  const glm::mat3 rest(f, -u, glm::normalize(glm::cross(f, -u)));
  glm::quat rotation = glm::normalize(glm::quat_cast(rest));

  const glm::mat4 grip = in.item * in.gripFrame;
  const float w = Smooth(in.gripWeight);
  rotation = Blend(rotation, RotationOf(grip), w);
  position = glm::mix(position, glm::vec3(grip[3]), w);

  if (in.flareWeight > 0.0f) {
    const float a = Smooth(in.flareWeight);
    rotation = Blend(rotation, RotationOf(in.flareHand), a);
    position = glm::mix(position, glm::vec3(in.flareHand[3]), a);
  } else if (in.pressWeight > 0.0f) {
    const float b = in.pressWeight;
    rotation = Blend(rotation, RotationOf(in.pressHand), b);
    // The hand reaches for the switch along a small arc, ahead and to the
    // viewer's left at mid-reach, rather than through the chest.
    position = glm::mix(position, glm::vec3(in.pressHand[3]), b) + 4.0f * b * (1.0f - b) * 0.035f * (f - s);
  }

  glm::mat4 out = glm::mat4_cast(rotation);
  out[3] = glm::vec4(position, 1.0f);
  return out;
}

anim::LightProvider MakeLeftHandTarget(const LeftHandInputs& in) {
  return [in](const glm::mat4& /*current*/, glm::mat4& target) {
    target = glm::inverse(in.rig) * LeftHandWorld(in);
    return true;
  };
}

}  // namespace hv::game
