// The left hand holding the hand-held light in the player's drawn body: the
// animation's hand, posed relative to a rest view, is carried over to the
// view that aims at the look point, turned so the light points along the aim,
// kept below a pitch limit and pushed off the head. Pure functions.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/camera.h"

namespace hv::game {

// What the hold pose reads of the game for one frame.
struct HoldPoseView {
  glm::mat4 body{1.0f};  // the body's world matrix
  Camera camera;         // the player camera, moved by the walk's visual correction
  float heading = 0.0f;  // the view's heading
  float bodyYaw = 0.0f;
  glm::vec3 lookPoint{0.0f};
  float demoWeight = 0.0f;  // the demo camera's weight on the view
  bool headKnown = false;
  glm::mat4 head{1.0f};  // the head bone, in the body's model space
  // The survival night's aim for the held light (point, unit direction).
  bool aimKnown = false;
  glm::vec3 aimPoint{0.0f}, aimDirection{0.0f, 0.0f, -1.0f};
};

struct HoldPose {
  glm::mat4 target{1.0f};     // the hand in the body's model space
  glm::mat4 handWorld{1.0f};  // the hand in the world
  glm::mat4 beamFrame{1.0f};  // the light's beam relative to the hand
  float yawCorrection = 0.0f;  // the turn that kept the aim within 25 degrees of the body
  glm::vec3 aimPoint{0.0f};    // the look point after that turn
  float pitchSwing = 0.0f;     // how far the hand was swung down to the pitch limit
};

// Poses the left hand given its model-space matrix from the animation.
HoldPose PoseLeftHand(const HoldPoseView& view, const glm::mat4& hand);

}  // namespace hv::game
