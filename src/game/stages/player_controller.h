// The first-person player of the hallway: each game tick turns the input into
// a walk through the stage collision, a look direction, a zoom and an eye.
// The walk keeps the console game's timing: the walk animation drives the
// distance (root motion), walk states change on a 29.97 Hz step clock, a game
// pad's stick is read as the console's 8-bit pad reported it, and the body
// moves once per step with everything walked since the last one.
//
// Angles: a view yaw v faces (-sin v, 0, -cos v); a heading h faces
// (sin h, 0, cos h); the same facing has h = v + pi. Pitch is positive looking
// up, always within [-55, +70] degrees. Game time runs 1.001 times the tick
// length (60 ticks per second are the console's 59.94 per second).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/animation/player_animator.h"
#include "game/stages/character_controller.h"
#include "game/stages/pad_locks.h"
#include "input/state/input_state.h"

namespace hv {
struct Camera;
}

namespace hv::game {

// The twelve player values the parameter script sets, in table order: the
// speed factors forward, left, right, back (each minimum and maximum), then
// focal length, the pitch and yaw rates and the view smoothing time.
using PlayerMoveValues = std::array<float, 12>;

// What the game decides for the player each tick.
struct PlayerControl {
  std::uint8_t farZoom = 0;
  std::uint8_t farZoomScene = 0;
  std::uint8_t fastWalk = 0;
  std::uint8_t invertLookX = 0;
  std::uint8_t invertLookY = 0;
  std::uint8_t lookLimited = 0;  // a peephole view runs
  std::uint8_t sprint = 0;
  std::uint8_t headingGiven = 0;
  float heading = 0.0f;  // a view yaw: the peephole's direction
};

// The console pad's reading of a stick value in [-1, 1]; a value outside
// reads as the nearer end, NaN as 0.
float QuantisePad(float s);
// The angle brought into [-pi, pi).
float WrapAngle(float x);

class PlayerController {
 public:
  struct StepSnapshot {
    glm::vec3 feet{0.0f};
    float bodyYaw = 0.0f;
    std::uint8_t standing = 1;
    float viewPitch = 0.0f;
  };

  static constexpr double kStepSeconds = 0.03336666524410248;  // 1 / 29.97
  static constexpr float kPitchMin = -0.9599311f;
  static constexpr float kPitchMax = 1.2217305f;
  static constexpr float kLookLimit = 0.2617994f;  // 15 degrees

  explicit PlayerController(const MovementSettings& settings = ProcessMovementSettings());

  // At the stage's player entity: its third column faces, its fourth places.
  // Spawn, Warp and SetView (so also HandBackCamera) add the turn of the
  // view yaw they make to `turnSink`.
  void Spawn(const glm::mat4& spawn);
  void Warp(const glm::vec3& position, float yaw);
  void WarpKeepWalkState(const glm::vec3& position, float yaw);
  void Tick(float tickLength, const InputState& input, CollisionMesh& mesh, const PlayerControl& control);
  // While a demo holds the player: the standing debounce on the raw stick.
  void CarryWalkState(const InputState& input);
  void HandBackCamera(const glm::vec3& position, float yaw, float pitch, bool pending);
  // Moves the player on the ground by `offset` (y ignored) with collision,
  // updating the position and the eye; returns the displacement made (y 0).
  glm::vec3 MoveHorizontal(CollisionMesh& mesh, const glm::vec3& offset);
  Camera MakeCamera() const;
  glm::vec3 FlatForward() const;
  float Heading() const;
  glm::mat4 BodyTransform() const;
  glm::mat4 PoseMatrix() const;
  void CommitStepSnapshot();
  void SetLeftStickDisabled(bool on);
  // The parameter script's values.
  void ApplyMoveValues(const PlayerMoveValues& values);

  // View and zoom.
  void UpdateView(float dt, const InputState& input, const PlayerControl& control);
  void UpdateZoom(float dt, const PlayerControl& control);
  // An increment of the target angles passed through the look limit.
  glm::vec2 LimitLookDelta(float yawChange, float pitchChange) const;
  void SetView(float yaw, float pitch);
  glm::vec2 LookStick(const InputState& input, bool invertX, bool invertY) const;

  // Collision body; its position is the feet.
  CharacterController body;
  glm::vec3 rememberedVelocity{0.0f};
  float momentumWeight = 0.0f;
  std::array<float, 8> speedTable{0.5f, 1.0f, 0.4f, 0.75f, 0.4f, 0.75f, 0.25f, 0.5f};
  std::uint8_t handyLightEnabled = 0;
  float handyLightLumen = 0.1f;
  PadLocks padLocks;

  // Look tuning, view, limit, exported look, head pose, zoom.
  float focalLength = 13.0f;
  float pitchRate = 108.75f;
  float yawRate = 108.75f;
  float viewSmoothing = 0.033333335f;
  float viewYaw = 0.0f, viewPitch = 0.0f;
  float targetYaw = 0.0f, targetPitch = 0.0f;
  float tilt = 0.0f;
  float yawVelocity = 0.0f, pitchVelocity = 0.0f;
  std::uint8_t limitActive = 0;
  float limitCentre = 0.0f;
  glm::vec2 exportedLook{0.0f};
  glm::vec2 lookOverride{0.0f};
  std::uint8_t lookOverrideOn = 0;
  std::array<glm::vec4, 4> moveRing{};
  int moveRingIndex = 0;
  float headYawOffset = 0.0f;
  float headPitchOverride = 0.0f;
  std::uint8_t headPitchOverrideOn = 0;
  float lastHeadYaw = 0.0f;
  std::uint8_t lastHeadYawValid = 0;
  // The game's turns that a head-set's view already followed by turning its
  // world (the head yaw it reports includes them); the head-set step takes
  // them out of what it absorbs, so such a turn counts once.
  float headTurnFollowed = 0.0f;
  // Where the game's own placing and aiming of the player adds each turn of
  // the view yaw it makes (the shorter way round), for a head-set's view to
  // follow: the game's pending turn. Null: no one follows.
  float* turnSink = nullptr;
  float zoom = 1.0f;
  std::uint8_t zoomHeld = 0;
  float zoomLimit = 1.35f;
  float zoomSpeedFactor = 1.0f;
  std::uint8_t zoomActive = 0;
  std::uint8_t zoomingOut = 0;

  float headSwayRoll = 0.0f;
  float speedScale = 1.0f, moveScale = 1.0f;
  float bobAmount = 0.0f;  // the sprint's view bob in third person
  float bodyYawOffset = 0.0f;
  glm::mat4 bodyOverride{1.0f};
  std::uint8_t bodyOverrideActive = 0;
  float bodyOverrideWeight = 0.0f;
  float bodyOverrideExtra = 0.0f;
  float headRollScale = 1.0f;
  std::uint8_t spawned = 0;
  std::int32_t stickFootsteps = 0;
  std::int32_t footsteps = 0;
  std::vector<std::uint64_t> motionEvents;
  std::uint8_t stickSmoothingOption = 0;
  glm::vec2 smoothedStick{0.0f};
  std::uint8_t smoothingValid = 0;
  glm::vec2 smoothingVelocity{0.0f};
  anim::PlayerAnimator walkAnimator;
  anim::PlayerAnimator bodyAnimator;
  std::uint8_t bodyPoseEnabled = 0;  // turn on with EnableBodyPose
  // The first-person arms' right-hand target (body space) with its on flag
  // and weight, and whether a left-hand action runs (1 or 0); the survival
  // arms set them for one pose and put the previous values back.
  glm::mat4 rightHandTarget{1.0f};
  bool rightHandTargetOn = false;
  float rightHandTargetWeight = 0.0f;
  float leftActionRunning = 0.0f;
  float bodyTwist = 0.0f;

  // --- the drawn body's pose (body_pose.cpp) ----------------------------------
  // Switches the drawn body's pose on or off; turning it on starts it afresh.
  void EnableBodyPose(bool on);
  // Poses the drawn body for this tick: its lagging pose yaw, lean, side
  // step, root offset kept off the walls and feet planted while standing.
  void BodyPoseStep(float dt, CollisionMesh& mesh);
  // "pose {mode} clip {clip} frame {time}[ stopping] offset (x z) feet
  // {left state} {angle} {right state} {angle}", angles in degrees.
  std::string PoseDescription() const;
  // The body animator's foot points in the body's model space; unset: its
  // own foot targets.
  std::function<bool(glm::vec3 out[2])> bodyFootPoints;
  struct BodyFoot {
    std::uint8_t state = 0;  // 0 free, 1 planted, 2 stepping
    glm::vec3 lockedPosition{0.0f};
    float lockedYaw = 0.0f;
    glm::vec3 stepStart{0.0f};
    float stepStartYaw = 0.0f;
    float stepTime = 0.0f;
    float stepDuration = 0.0f;
    std::uint8_t turnStep = 0;
    float urgency = 0.0f;
    std::uint8_t used = 0;
    glm::vec3 target{0.0f};  // in the body's model space
    float angle = 0.0f;      // relative to the pose heading
  };
  std::uint8_t bodyPoseResetPending = 0;
  std::uint8_t stopping = 0;
  int stopClip = 0;
  std::uint8_t lastWalkMode = 0;
  int lastWalkClip = 0;
  glm::vec3 rootOffset{0.0f}, rootOffsetBase{0.0f};
  float poseForwardOffset = 0.0f;
  std::array<BodyFoot, 2> bodyFeet{};
  float stillTime = 0.0f;
  float previousBodyYaw = 0.0f;
  float poseYaw = 0.0f, poseYawVelocity = 0.0f, poseYawOffset = 0.0f;
  glm::vec2 lean{0.0f}, leanVelocity{0.0f};  // (x side, z forward)
  float sideStepAmount = 0.0f, sideStepVelocity = 0.0f, sideStepPhase = 0.0f;
  std::uint8_t sideStepLeft = 0;
  glm::vec3 previousVisualOrigin{0.0f};
  std::uint8_t previousVisualOriginValid = 0;
  float twistVelocity = 0.0f;
  float poseYawStiffness = 0.0f, poseYawRateLimit = 0.0f;  // the last step's pose yaw spring
  glm::vec3 eye{0.0f};
  glm::vec3 handBackOffset{0.0f};
  float handBackBlend = 0.0f;
  glm::vec3 handBackWorld{0.0f};
  std::uint8_t handBackPending = 0;
  float bodyYaw = 0.0f, targetBodyYaw = 0.0f;
  StepSnapshot previousStep, currentStep;
  std::uint8_t stepPending = 0;
  double stepPhase = 1.0;
  double stepIncrement = 0.5;
  std::uint8_t stepThisTick = 0;
  glm::vec4 accumulated{0.0f};  // displacement (x, y, z) and time
  std::uint8_t accumulatedPending = 0;
  glm::vec3 visualCorrection{0.0f};
  float speedFactor = 1.0f;
  float latchedMoveDirection = 0.0f;
  std::uint8_t moving = 0;
  float stickMagnitude = 0.0f;
  // A walk stick the input script holds, past every input, lock and smoothing.
  bool walkStickHeld = false;
  glm::vec2 walkStickValue{0.0f};
  float moveDirection = 0.0f;
  std::uint32_t heldButtons = 0;
  std::uint8_t standing = 1;
  float neutralTime = 0.0f;
  std::uint8_t carriedStateLogged = 0;
  float leftStickLockTime = 0.0f;
  // The game's own placement of the drawn body and of the camera, written by
  // its modes and read by its body matrix and current camera.
  glm::vec3 cameraOffset{0.0f};
  bool offsetMode = false;
  glm::vec3 modeOffset{0.0f};
  float bodyLean = 0.0f;
  // Counters the game reads: walk state steps and body moves run so far.
  std::uint64_t walkStateSteps = 0;
  std::uint64_t bodyMoves = 0;

 private:
  void ResetMotionState();
  // Adds the view yaw's turn away from `before` to the turn sink.
  void NoteTurn(float before);
  void UpdateMoveStick(float time, const InputState& input);
  void Debounce(float magnitude, bool locked);
  void WalkStateStep(const PlayerControl& control);
  float SpeedTableFactor(float rel, float magnitude, bool fast) const;
  void MoveStep(float dt, CollisionMesh& mesh);
  void UpdateEye(float dt);
  glm::vec3 BodyOrigin() const;
  void StoreStepSnapshot();
  void ClampToLimit(float& yaw, float& pitch) const;
};

}  // namespace hv::game
