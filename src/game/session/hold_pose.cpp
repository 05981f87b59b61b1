#include "game/session/hold_pose.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/scene_build/held_pose.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kYawLimit = 0.4363323f;
constexpr float kRestPitch = -0.2617994f;
constexpr float kRestDistance = 5.0f;
constexpr glm::vec4 kGrip(0.077f, -0.016f, -0.005f, 1.0f);
constexpr float kBeamOffset = 0.06f;
constexpr float kPitchLimit = 0.4363323f;
constexpr float kHeadLift = 0.09f;
constexpr float kHeadClearance = 0.17f;
constexpr float kSegmentBack = -0.114f, kSegmentFront = 0.116f;
constexpr float kClearanceFloor = 0.0001f;

glm::vec3 Direction(float yaw, float pitch) {
  return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

glm::mat4 FrameMatrix(const HeldFrame& f) {
  return glm::mat4(glm::vec4(f.right, 0.0f), glm::vec4(f.up, 0.0f), glm::vec4(f.direction, 0.0f),
                   glm::vec4(f.position, 1.0f));
}

// The rotation taking unit direction `from` onto `to`; a half turn about a
// perpendicular axis when they are opposite.
glm::mat4 Turn(const glm::vec3& from, const glm::vec3& to) {
  return glm::mat4_cast(glm::quat(glm::normalize(from), glm::normalize(to)));
}

glm::mat4 TurnAbout(const glm::vec3& point, const glm::mat4& rotation) {
  return glm::translate(glm::mat4(1.0f), point) * rotation * glm::translate(glm::mat4(1.0f), -point);
}

}  // namespace

HoldPose PoseLeftHand(const HoldPoseView& view, const glm::mat4& hand) {
  HoldPose out;
  const glm::mat4& body = view.body;
  const glm::mat4 handInWorld = body * hand;

  // Keep the aim within 25 degrees of the body's facing.
  Camera camera = view.camera;
  const float e = std::remainder(view.heading - view.bodyYaw, 2.0f * kPi);
  const float excess = e - std::clamp(e, -kYawLimit, kYawLimit);
  camera.yaw -= excess;
  out.yawCorrection = -excess;

  // The rest view the animation holds the light in, and the aim view.
  Camera rest = camera;
  rest.pitch = kRestPitch;
  rest.roll = 0.0f;
  const glm::vec3 restPoint = camera.position + kRestDistance * Direction(camera.yaw, kRestPitch);
  const HeldFrame restFrame = ViewAngles::ComputeFrame(rest, restPoint, 0.0f, 0.0f, 0.0f, 0.0f);
  const glm::mat4 restMatrix = FrameMatrix(restFrame);
  const glm::mat4 turnYaw = glm::rotate(glm::mat4(1.0f), out.yawCorrection, glm::vec3(0.0f, 1.0f, 0.0f));
  out.aimPoint = camera.position + glm::vec3(turnYaw * glm::vec4(view.lookPoint - camera.position, 0.0f));
  const HeldFrame aim = ViewAngles::ComputeFrame(camera, out.aimPoint, 0.0f, view.demoWeight, 0.0f, 0.0f);
  const glm::mat4 aimMatrix = FrameMatrix(aim);

  // Carry the hand from the rest view to the aim view, then turn the light
  // about its grip onto the aim.
  const glm::mat4 restInverse = glm::inverse(restMatrix);
  glm::mat4 a = aimMatrix * restInverse * handInWorld;
  const glm::vec3 grip(a * kGrip);
  a = TurnAbout(grip, Turn(-glm::vec3(a[2]), aim.direction)) * a;
  out.handWorld = a;

  const glm::vec3 gl(restInverse * handInWorld * kGrip);
  glm::mat4 beam(glm::vec4(glm::cross(aim.up, aim.direction), 0.0f), glm::vec4(aim.up, 0.0f),
                 glm::vec4(aim.direction, 0.0f),
                 glm::vec4(aim.position + aim.right * gl.x + aim.up * gl.y + aim.direction * (gl.z + kBeamOffset),
                           1.0f));
  out.beamFrame = glm::inverse(a) * beam;

  // Above 25 degrees of pitch the hand stays at the 25-degree direction.
  if (camera.pitch > kPitchLimit) {
    const glm::mat4 down = Turn(Direction(camera.yaw, camera.pitch), Direction(camera.yaw, kPitchLimit));
    const glm::vec3 p(out.handWorld[3]);
    out.handWorld[3] = glm::vec4(camera.position + glm::vec3(down * glm::vec4(p - camera.position, 0.0f)), 1.0f);
    out.pitchSwing = camera.pitch - kPitchLimit;
  }

  // Keep the light's segment 0.17 m off the head point.
  if (view.headKnown) {
    const glm::vec3 headPoint = glm::vec3(body * view.head[3]) + glm::vec3(0.0f, kHeadLift, 0.0f);
    const glm::mat4 worldBeam = out.handWorld * out.beamFrame;
    const glm::vec3 o(worldBeam[3]);
    const glm::vec3 axis = glm::normalize(glm::vec3(worldBeam[2]));
    const float t = std::clamp(glm::dot(headPoint - o, axis), kSegmentBack, kSegmentFront);
    const glm::vec3 d = o + axis * t - headPoint;
    const float distance = glm::length(d);
    if (distance > kClearanceFloor && distance < kHeadClearance)
      out.handWorld[3] += glm::vec4(d * ((kHeadClearance - distance) / distance), 0.0f);
  }

  // A survival night aims the light itself.
  if (view.aimKnown) {
    const glm::vec3 g(out.handWorld * kGrip);
    out.handWorld = glm::translate(glm::mat4(1.0f), view.aimPoint) * Turn(aim.direction, view.aimDirection) *
                    glm::translate(glm::mat4(1.0f), -g) * out.handWorld;
  }

  out.target = glm::inverse(body) * out.handWorld;
  return out;
}

}  // namespace hv::game
