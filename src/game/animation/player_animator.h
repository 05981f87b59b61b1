// The player's walk animator as the player controller drives it: a walk mode
// (0 walking or standing, 1 start step, 2 stop step) and a clip (0 forward,
// 1 right, 2 back, 3 left, 4 standing) advanced frame by frame, giving the
// distance walked, the root displacement, the footsteps and events crossed,
// and the head the eye follows.
// Least form until player animation lands: the motion set is a table of
// constant-speed clips that a caller (a test, the synthetic game) fills.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace hv::anim {

struct MotionClip {
  float frames = 30.0f;           // length at 59.94 frames per second
  float distancePerFrame = 0.0f;  // along the clip's path
  glm::vec2 rootPerFrame{0.0f};   // local root displacement (x, z) per frame
  std::vector<float> footstepFrames;
  std::vector<std::pair<float, std::uint64_t>> events;  // (frame, record)
};

struct MotionSet {
  bool loaded = false;
  // clips[mode][clip]: the loops (mode 0), start steps (1) and stop steps (2).
  std::array<std::array<MotionClip, 5>, 3> clips{};
  glm::quat headRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 headPosition{0.0f, 1.6f, 0.0f};  // body frame
};

struct MotionStep {
  float distance = 0.0f;
  glm::vec2 root{0.0f};
  int footsteps = 0;
  std::vector<std::uint64_t> events;
};

class PlayerAnimator {
 public:
  // Mode 0, the given clip, time 0, events cleared.
  void ResetMotion(int clip);
  // Sets the walk mode and clip from time 0.
  void StartClip(int mode, int clip);
  // Keeps the mode and switches the direction clip at the same phase.
  void ChangeWalkSlot(int clip);
  // Advances by `frames` (looping in mode 0, held at the end otherwise); an
  // empty step while the motion set is not loaded.
  MotionStep Advance(float frames, float clockFrames, bool withEvents);

  const MotionClip& Clip() const;
  glm::quat HeadRotation() const { return motions.headRotation; }
  glm::vec3 HeadPosition() const { return motions.headPosition; }

  MotionSet motions;
  int mode = 0;
  int clip = 4;
  float clipTime = 0.0f;  // frames
  float clock = 0.0f;     // frames advanced in all
};

}  // namespace hv::anim
