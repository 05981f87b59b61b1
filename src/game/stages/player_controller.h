// The player's walk controller: position, look, steps and pad locks.
// Least form until the stages subsystem lands: it stands where it is placed and
// counts what a test tells it; Update does not walk.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/stages/pad_locks.h"
#include "input/state/input_state.h"

namespace hv {
struct Camera;
}

namespace hv::game {

class CollisionMesh;

// The twelve player values the parameter script sets, in table order: the
// move-speed rates front, left, right, back (each minimum and maximum), then
// focal length, the two rotation speed limits and the rotation half-life.
using PlayerMoveValues = std::array<float, 12>;

// Per-tick options of Update, in the order the tick builds them.
struct PlayerTickOptions {
  bool puzzleHold = false;
  bool otherHold = false;  // the date's portrait hold or the traps' hold
  bool fullScreenBlur = false;
  bool reverseSecondAxis = false;
  bool reverseFirstAxis = false;
  bool lookLock = false;
  std::uint8_t fastWalk = 0;
  bool hasLookDirection = false;
  float lookDirection = 0.0f;
};

class PlayerController {
 public:
  explicit PlayerController(float bodyRadius);

  void Update(float tickLength, const InputState& input, const CollisionMesh& walk, const PlayerTickOptions& options);
  void LookWhileHeld(const InputState& input);
  void FinishTick() {}
  // Puts the player at the transform's position, facing its heading.
  void PlaceAt(const glm::mat4& world);
  Camera& MakeCamera(Camera& out) const;
  float Heading() const { return heading; }
  glm::mat4& PoseMatrix(glm::mat4& out) const;
  // The offsets the look limit allows (no limit in this form).
  void LimitLookOffset(float& yaw, float& pitch) const {
    (void)yaw;
    (void)pitch;
  }

  bool active = true;
  glm::vec3 position{0.0f};
  float eyeHeight = 1.6f;
  float heading = 0.0f;
  float lookYaw = 0.0f;
  float lookPitch = 0.0f;
  float roll = 0.0f;
  float zoom = 1.0f;
  glm::vec3 cameraOffset{0.0f};
  bool offsetMode = false;
  glm::vec3 modeOffset{0.0f};
  float bodyLean = 0.0f;
  std::uint64_t stepEventCount = 0;
  std::uint64_t footstepCount = 0;
  std::vector<std::uint64_t> pendingAnimKeys;
  float phaseFraction = 1.0f;
  float phaseIncrement = 0.5f;
  bool zoomReleasing = false;
  PlayerMoveValues moveValues{};
  std::array<float, 8> body{};  // collision body record; [0] is the radius
  PadLocks padLocks;
  std::uint64_t updates = 0;
  PlayerTickOptions lastOptions;
};

}  // namespace hv::game
