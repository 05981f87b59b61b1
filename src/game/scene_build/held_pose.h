// Where the hand holds the flashlight relative to the camera: a pivot from
// tables over the camera's pitch (held low, or raised), an aim at a target
// point from that pivot, a breathing sway from short Fourier series, and a
// lowered rest position. Scene building poses the hand-held light with it;
// the game may pose the light's model with the same frame. Pure functions.
#pragma once

#include <array>

#include <glm/vec3.hpp>

#include "render/scene/camera.h"

namespace hv::game {

// Offsets in metres along the camera's right, up and forward axes.
glm::vec3 HeldPoseAtPitch(float pitchDegrees);
glm::vec3 RaisedPoseAtPitch(float pitchDegrees);

struct BreathTable {
  float period = 1.0f;  // seconds
  std::array<std::array<float, 6>, 5> channels{};  // a1, b1, a2, b2, a3, b3
};
const BreathTable& HoldBreathTable();
const BreathTable& RaisedBreathTable();
// The five channels at `clock` seconds: two angles in degrees, then three
// offsets in millimetres along right, up and forward.
std::array<float, 5> BreathSway(const BreathTable& table, float clock);

struct HeldFrame {
  glm::vec3 position{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
  glm::vec3 right{1.0f, 0.0f, 0.0f};
  glm::vec3 up{0.0f, 1.0f, 0.0f};
};

struct ViewAngles {
  // The light's world pose for the camera aiming at `target`. `hold` blends
  // towards the raised table (1 and above: raised), `lowered` towards the
  // rest position (1 and above: at rest); `breathWeight` 0 switches the sway
  // off.
  static HeldFrame ComputeFrame(const Camera& camera, const glm::vec3& target, float hold, float lowered,
                                float breathClock, float breathWeight);
};

}  // namespace hv::game
