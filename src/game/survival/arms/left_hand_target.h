// The left-hand target of the survival player's first-person arms: the place
// the body poser blends the left hand ("SKL_013_LHAND") toward, from four
// places: a rest place beside the camera, the grip on the held gun, the flare
// throw's hand and the light switch's press.
//
// Owned by nobody: the night's arm draws build the function object each
// frame (only while one of the three weights is above 0) and hand it to the
// player's animator. Pure values; any thread.
#pragma once

#include <glm/mat4x4.hpp>

#include "game/animation/player_animator.h"
#include "render/scene/camera.h"

namespace hv::game {

// What the target blends, captured by value for the frame's pose call.
struct LeftHandInputs {
  Camera camera;                 // the camera the arms are posed for
  glm::mat4 item{1.0f};          // the held gun's world matrix
  glm::mat4 rig{1.0f};           // the arms model's world matrix (the target is relative to it)
  float gripWeight = 0.0f;       // the grip on the gun (0 with the flashlight)
  glm::mat4 gripFrame{1.0f};     // the grip, relative to the gun
  float flareWeight = 0.0f;      // the flare throw's weight
  glm::mat4 flareHand{1.0f};     // the flare throw's hand, in the world
  float pressWeight = 0.0f;      // the switch press (ignored while a flare is thrown)
  glm::mat4 pressHand{1.0f};     // the press pose, in the world
};

// The left hand's world place for `in`: the rest place (0.1 m ahead, 0.3 m to
// the viewer's left, 0.5 m down, palm along the view), toward the grip by the
// smoothed grip weight, then toward the flare's hand by its smoothed weight,
// or else toward the press by its plain weight along a small arc (4 b (1 - b)
// x 0.035 m ahead and to the left at the middle). Rotations blend along the
// shorter arc.
glm::mat4 LeftHandWorld(const LeftHandInputs& in);

// The function object the animator asks: always true, the target
// inverse(rig) x LeftHandWorld; the current hand matrix is not read.
anim::LightProvider MakeLeftHandTarget(const LeftHandInputs& in);

}  // namespace hv::game
