/*
 * Turns one tick of input into the player's view, walk, zoom and eye. Tick updates the view first,
 * then reads the move stick against that view, runs the walk state when the step phase fills up,
 * and last moves the body and derives the eye from it. The walk clip supplies the distance
 * travelled, so the body stays put until the shared motion set is usable. Pad locks gate the
 * sticks and keys on the way in. Spawn and warp rewrite the same state at once and make both step
 * snapshots equal, so neither still shows the old place.
 */
#include "game/stages/player_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "core/log.h"
#include "game/stages/player_math.h"
#include "render/scene/camera.h"

namespace hv::game {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSubStep = 0.016683333f;        // 1 / 59.94 s
constexpr float kNeutralStep = 0.033366665f;    // one step of neutral stick
constexpr float kStandingAfter = 0.06673333f;   // two steps
constexpr float kGravityStep = 0.0333667f;
constexpr float kFrameRate = 59.94006f;
constexpr float kDeadZone = 0.0941176f;         // 24 / 255

constexpr std::uint32_t kZoomButton = 0x1;
constexpr std::uint32_t kLookRight = 0x400, kLookLeft = 0x200, kLookDown = 0x100, kLookUp = 0x80;

float ClampPitch(float p) { return std::clamp(p, PlayerController::kPitchMin, PlayerController::kPitchMax); }

// Closes 1/12 of the remaining angle per 1/59.94 s, the short way round; the power makes two half
// ticks land where one whole tick does.
float Approach(float from, float to, float dt) {
  return WrapAngle(from + WrapAngle(to - from) * (1.0f - std::pow(0.9166667f, kFrameRate * dt)));
}

// The turn rate's step towards input x rate: 0.2002 s to full speed, one
// 1/59.94 s sub-step to stop.
float Accelerate(float v, float input, float rate, float h) {
  // a scales with the input as e does, so any deflection needs the same 12 sub-steps to reach its
  // own full speed. The min and max stop each step at e or at zero, so a reversal first comes to
  // rest and speeds up from the next step on.
  const float e = input * rate;
  const float a = input * h * rate / 0.2002f;
  const float b = h * rate / kSubStep;
  if (input > 0.0f) {
    if (v < 0.0f) return std::min(0.0f, v + b);
    if (v <= e) return std::min(e, v + a);
    return std::max(e, v - b);
  }
  if (input < 0.0f) {
    if (v > 0.0f) return std::max(0.0f, v - b);
    if (v >= e) return std::max(e, v + a);
    return std::min(e, v + b);
  }
  return v >= 0.0f ? std::max(0.0f, v - b) : std::min(0.0f, v + b);
}

}  // namespace

float QuantisePad(float s) {
  // Held to the stick's range first: lroundf of a value past the range of
  // long gives LONG_MIN, which would read a huge push as full reverse. NaN
  // reads as the stick at rest.
  s = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
  // Rest stays exactly 0: 127.5 rounds to 128, and 2 x 128 - 256 is 0. The two ends differ: 1
  // gives 255, then 254, about 0.996; -1 gives 0, then -256, which is clamped to -32768 and ends
  // just past -1.
  const long n = std::lroundf(127.5f * s + 127.5f);
  const long c = n >= 256 ? 254 : 2 * std::max(n, 0L) - 256;
  const float scaled = std::clamp(static_cast<float>(c) / 255.0f * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<float>(static_cast<std::int16_t>(std::trunc(scaled))) / 32767.0f;
}

float WrapAngle(float x) {
  constexpr float twoPi = 2.0f * kPi;
  const float shifted = x + kPi;
  // The result lies between -pi and pi. For 3 pi / 2, shifted is 5 pi / 2, its remainder pi / 2
  // and the result -pi / 2. fmod keeps the sign of its argument, so negative values take the
  // mirrored form.
  return shifted >= 0.0f ? std::fmod(shifted, twoPi) - kPi : kPi - std::fmod(-shifted, twoPi);
}

PlayerController::PlayerController(const MovementSettings& settings) : body(settings) {}

// ------------------------------------------------------------ placing

void PlayerController::ResetMotionState() {
  standing = 1;
  neutralTime = 0.0f;
  bodyPoseResetPending = 1;
  latchedMoveDirection = moveDirection = bodyYaw;
  moving = 0;
  momentumWeight = 0.0f;
  // A full phase makes the next Tick run a walk step however short that tick is.
  stepPhase = 1.0;
  visualCorrection = glm::vec3(0.0f);
  speedFactor = 1.0f;
  accumulated = glm::vec4(0.0f);
  accumulatedPending = 0;
  walkAnimator.ResetMotion(4);
  smoothedStick = smoothingVelocity = glm::vec2(0.0f);
  smoothingValid = 0;
}

void PlayerController::NoteTurn(float before) {
  if (turnSink != nullptr) *turnSink += WrapAngle(viewYaw - before);
}

void PlayerController::Spawn(const glm::mat4& spawn) {
  body.position = glm::vec3(spawn[3]);
  body.Reset();
  const glm::vec3 facing(spawn[2]);
  const float length = glm::length(facing);
  const glm::vec3 d = length > 0.0f ? facing / length : glm::vec3(0.0f);
  bodyYaw = targetBodyYaw = std::abs(d.x) + std::abs(d.z) < 1e-6f ? 0.0f : std::atan2(d.x, d.z);
  const float before = viewYaw;
  viewYaw = targetYaw = kPi;
  NoteTurn(before);
  viewPitch = targetPitch = 0.0f;
  tilt = yawVelocity = pitchVelocity = 0.0f;
  zoom = 1.0f;
  handyLightEnabled = 1;
  spawned = 1;
  handBackBlend = 0.0f;
  handBackPending = 0;
  ResetMotionState();
  UpdateEye(0.0f);
  StoreStepSnapshot();
  LogInfo("player: spawn at ({:.2f} {:.2f} {:.2f}) zelk yaw {:.1f}", body.position.x, body.position.y,
          body.position.z, bodyYaw * 180.0f / kPi);
}

void PlayerController::Warp(const glm::vec3& position, float yaw) {
  body.position = position;
  body.Reset();
  bodyYaw = targetBodyYaw = WrapAngle(yaw);
  const float before = viewYaw;
  // Body yaw 0 faces +z while view yaw 0 looks along -z, so the view that looks where the body
  // faces is half a turn on. Pitch and zoom stay as they were.
  viewYaw = targetYaw = yaw + kPi;
  NoteTurn(before);
  tilt = yawVelocity = pitchVelocity = 0.0f;
  handBackBlend = 0.0f;
  handBackPending = 0;
  ResetMotionState();
  UpdateEye(0.0f);
  StoreStepSnapshot();
}

void PlayerController::WarpKeepWalkState(const glm::vec3& position, float yaw) {
  // Warp resets both through ResetMotionState, so they are saved first. The animator still goes
  // back to slot 4; WalkStateStep has a branch for a walk carried onto that slot.
  const std::uint8_t keepStanding = standing;
  const float keepNeutral = neutralTime;
  Warp(position, yaw);
  standing = keepStanding;
  neutralTime = keepNeutral;
}

void PlayerController::HandBackCamera(const glm::vec3& position, float yaw, float pitch, bool pending) {
  SetView(yaw, pitch);
  handBackWorld = position;
  eye = position;
  // Kept in the body's frame, so the held eye turns and travels with the body until UpdateEye has
  // blended it out. A pending hand-back is measured again in Tick, after the body has moved.
  handBackOffset = TurnY(position - BodyOrigin(), -bodyYaw);
  handBackBlend = 1.0f;
  handBackPending = pending ? 1 : 0;
}

glm::vec3 PlayerController::MoveHorizontal(CollisionMesh& mesh, const glm::vec3& offset) {
  const glm::vec3 before = body.position;
  body.Move(mesh, glm::vec3(offset.x, 0.0f, offset.z), 0.0f, 0.0f);
  UpdateEye(0.0f);
  StoreStepSnapshot();
  // Measured from the positions, since collision can cut the offset short.
  const glm::vec3 moved = body.position - before;
  return {moved.x, 0.0f, moved.z};
}

void PlayerController::SetLeftStickDisabled(bool on) {
  if (on) {
    padLocks.Set('B', "SetDisableLeftStick", 1);
    // Each call starts the count again. Tick drops this lock once the count passes 300 s, so a
    // lock left on does not hold the player for ever.
    leftStickLockTime = 0.0f;
  } else {
    padLocks.Clear('B', "SetDisableLeftStick");
  }
}

void PlayerController::ApplyMoveValues(const PlayerMoveValues& values) {
  std::copy(values.begin(), values.begin() + 8, speedTable.begin());
  focalLength = values[8];
  pitchRate = values[9];
  yawRate = values[10];
  viewSmoothing = values[11];
}

// ------------------------------------------------------------ queries

glm::vec3 PlayerController::BodyOrigin() const { return {body.position.x, body.smoothedHeight, body.position.z}; }

Camera PlayerController::MakeCamera() const {
  Camera camera;
  camera.position = eye;
  camera.yaw = viewYaw;
  camera.pitch = viewPitch;
  camera.roll = headSwayRoll + tilt;
  // Zoom acts like a longer lens: a focal length of 21 gives about 35.6 degrees at zoom 1 and 18.3
  // at zoom 2, while the near plane moves out from 0.05 to 0.14.
  camera.fieldOfView = 2.0f * std::atan(6.75f / (focalLength * zoom));
  camera.nearPlane = 0.05f + 0.09f * std::max(0.0f, zoom - 1.0f);
  camera.farPlane = 100.0f;
  return camera;
}

glm::vec3 PlayerController::FlatForward() const { return {-std::sin(viewYaw), 0.0f, -std::cos(viewYaw)}; }

// The body yaw that faces where the view looks: a view yaw of pi gives 0.
float PlayerController::Heading() const {
  const glm::vec3 f = FlatForward();
  return std::abs(f.x) + std::abs(f.z) < 1e-6f ? 0.0f : std::atan2(f.x, f.z);
}

glm::mat4 PlayerController::BodyTransform() const {
  return glm::rotate(glm::translate(glm::mat4(1.0f), BodyOrigin()), bodyYaw, glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 PlayerController::PoseMatrix() const {
  // The correction is applied in world axes, outside the body's turn; the twist inside it, about
  // the body's own upright axis.
  glm::mat4 m = glm::translate(glm::mat4(1.0f), visualCorrection) * BodyTransform();
  if (bodyPoseEnabled != 0 && bodyTwist != 0.0f) m = glm::rotate(m, bodyTwist, glm::vec3(0.0f, 1.0f, 0.0f));
  return m;
}

void PlayerController::StoreStepSnapshot() {
  currentStep = StepSnapshot{body.position, bodyYaw, standing, viewPitch};
  previousStep = currentStep;
  stepPending = 0;
}

// Looks one tick ahead: the state is stored when the next tick of the same length would run a walk
// step, and the following call makes it the previous one. With phase 0.5 and increment 0.5 the sum
// is 1.0, so it is stored now.
void PlayerController::CommitStepSnapshot() {
  if (stepPending != 0) {
    previousStep = currentStep;
    stepPending = 0;
  }
  if (stepPhase + stepIncrement >= 0.9999) {
    currentStep = StepSnapshot{body.position, bodyYaw, standing, viewPitch};
    stepPending = 1;
  }
}

// ------------------------------------------------------------ the tick

void PlayerController::Tick(float tickLength, const InputState& input, CollisionMesh& mesh,
                            const PlayerControl& control) {
  // A tick of 1/60 s becomes 1/59.94 s, exactly one sub-step of the view and one frame of the walk
  // clip.
  const float dt = 1.001f * tickLength;
  heldButtons = input.held;
  if ((padLocks.Mask('B') & 1) != 0) {
    leftStickLockTime += dt;
    if (leftStickLockTime > 300.0f) padLocks.Clear('B', "SetDisableLeftStick");
  }
  targetBodyYaw = control.lookLimited != 0 && control.headingGiven != 0 ? WrapAngle(control.heading + kPi) : Heading();
  const bool motionLoaded = anim::PlayerMotionSet::Shared().usable;
  // Has to come before UpdateView, which can centre the look limit on bodyYaw. MoveStep skips its
  // own approach while the limit is on, so the body is eased once per tick.
  if (control.lookLimited != 0 && motionLoaded) bodyYaw = Approach(bodyYaw, targetBodyYaw, dt);
  UpdateView(dt, input, control);
  UpdateMoveStick(tickLength, input);

  stepIncrement = 1.001 * static_cast<double>(tickLength) / kStepSeconds;
  stepPhase += stepIncrement;
  if (stepPhase >= 0.9999) {
    // The remainder carries over, so steps keep their average rate. The cap allows a long tick to
    // leave at most one further step waiting: an increment of 3 from phase 0 leaves 1.0. A phase
    // let through just short of 1 would go negative and is set to 0.
    stepPhase = std::min(1.0, stepPhase - 1.0);
    if (stepPhase < 1e-4) stepPhase = 0.0;
    stepThisTick = 1;
    WalkStateStep(control);
  }
  // With stick_move set, a new direction waits for the next walk step, which latches it; otherwise
  // it counts from this tick.
  if (input.stick_move == 0) latchedMoveDirection = moveDirection;
  UpdateZoom(dt, control);
  if (motionLoaded) MoveStep(dt, mesh);
  if (handBackPending != 0) {
    handBackOffset = TurnY(handBackWorld - BodyOrigin(), -bodyYaw);
    handBackPending = 0;
  }
  UpdateEye(dt);
  if (bodyPoseEnabled != 0 && motionLoaded) BodyPoseStep(dt, mesh);
}

void PlayerController::UpdateMoveStick(float time, const InputState& input) {
  glm::vec2 stick(input.move[0], input.move[1]);
  if ((padLocks.Mask('B') & 1) != 0) {
    stick = glm::vec2(0.0f);
    smoothedStick = smoothingVelocity = glm::vec2(0.0f);
    smoothingValid = 0;
  }
  if (stickSmoothingOption != 0 && input.stick_move == 0) {
    if (glm::length(stick) > 1.0f) stick = glm::normalize(stick);
    // A press from rest is taken over at once, so walking starts without lag. Later changes go
    // through the spring, with twice the stiffness on release, until the rest below 0.1 is cut
    // off.
    if (stick != glm::vec2(0.0f) && smoothedStick == glm::vec2(0.0f)) {
      smoothedStick = stick;
      smoothingVelocity = glm::vec2(0.0f);
      smoothingValid = 1;
    } else {
      const float stiffness = stick == glm::vec2(0.0f) ? 30.0f : 15.0f;
      Spring(smoothedStick.x, smoothingVelocity.x, stick.x, stiffness, time);
      Spring(smoothedStick.y, smoothingVelocity.y, stick.y, stiffness, time);
      if (stick == glm::vec2(0.0f) && glm::length(smoothedStick) < 0.1f)
        smoothedStick = smoothingVelocity = glm::vec2(0.0f);
    }
    stick = smoothedStick;
  } else {
    smoothedStick = smoothingVelocity = glm::vec2(0.0f);
    smoothingValid = 0;
  }
  // y is negated around the quantiser because its two ends differ: y at 1 becomes just past 1, x
  // at 1 about 0.996.
  if (input.stick_move != 0) stick = {QuantisePad(stick.x), -QuantisePad(-stick.y)};
  // Comes after the lock has zeroed the stick, so a held value replaces that zero; WalkStateStep
  // still tests the lock itself.
  if (walkStickHeld) stick = walkStickValue;
  const float length = glm::length(stick);
  stickMagnitude = std::min(1.0f, length);
  if (stickMagnitude < 0.1f) stickMagnitude = 0.0f;
  if (stickMagnitude > 0.0f) {
    if (length > 1.0f) stick /= length;
    const float v = viewYaw;
    // A world direction in body yaw terms: view yaw pi and stick (0, 1) give atan2(0, 1) = 0,
    // which is +z. A neutral stick leaves the last direction in place.
    moveDirection = std::abs(stick.x) + std::abs(stick.y) < 1e-6f
                        ? 0.0f
                        : std::atan2(stick.x * std::cos(v) - stick.y * std::sin(v),
                                     -stick.x * std::sin(v) - stick.y * std::cos(v));
  }
}

// Adds a fixed time per call, so it has to run once per walk step. After a release the first step
// counts 0.0334 and still walks, the second 0.0667 and stands. A stick crossing its centre for a
// single step therefore causes no stop.
void PlayerController::Debounce(float magnitude, bool locked) {
  if (locked) {
    neutralTime = 0.0f;
    standing = 1;
  } else if (magnitude >= 0.1f) {
    neutralTime = 0.0f;
    standing = 0;
  } else {
    neutralTime += kNeutralStep;
    if (neutralTime >= kStandingAfter) standing = 1;
  }
}

// Runs the debounce alone, on the unsmoothed stick and regardless of the "Demo" lock, so standing
// and neutralTime keep following the player's stick while that lock is on.
void PlayerController::CarryWalkState(const InputState& input) {
  const bool locked = (padLocks.MaskExcept('B', "Demo") & 1) != 0;
  glm::vec2 stick(input.move[0], input.move[1]);
  if (input.stick_move != 0) stick = {QuantisePad(stick.x), -QuantisePad(-stick.y)};
  float magnitude = std::min(1.0f, glm::length(stick));
  if (magnitude < 0.1f) magnitude = 0.0f;
  Debounce(magnitude, locked);
}

// speedTable holds slow and fast pairs: forward at 0, left at 2, right at 4, back at 6. w is the
// side pair's share: rel = pi / 4 gives d = 0.25 and w = 0.5, halfway between forward and left.
// Magnitude then blends from slow at 0.1 to fast at 0.95, with the middle at 0.525.
float PlayerController::SpeedTableFactor(float rel, float magnitude, bool fast) const {
  if (magnitude < 0.1f) return 1.0f;
  const std::size_t side = rel > 0.0f ? 2 : 4;  // left, right pairs
  const float d = std::abs(rel) / kPi;
  const std::size_t base = d < 0.5f ? 0 : 6;  // forward, back pairs
  const float w = d < 0.5f ? 2.0f * d : 2.0f * (1.0f - d);
  const float low = speedTable[base] + (speedTable[side] - speedTable[base]) * w;
  float high = speedTable[base + 1] + (speedTable[side + 1] - speedTable[base + 1]) * w;
  if (fast) high *= 3.5f;
  const float t = std::clamp((magnitude - 0.1f) / 0.85f, 0.0f, 1.0f);
  return low + (high - low) * t;
}

void PlayerController::WalkStateStep(const PlayerControl& control) {
  ++walkStateSteps;
  const bool locked = (padLocks.Mask('B') & 1) != 0;
  Debounce(stickMagnitude, locked);
  const float rel = WrapAngle(moveDirection - bodyYaw);
  // Quarter sectors around the body: 0 forward, 1 right, 2 back, 3 left. rel = 0 gives 2.5, cut to
  // 2, and the xor makes it 0; rel = pi / 2 gives 1.5, so 1 and then 3. The back sector straddles
  // pi and -pi: 0.5 and 4.5 both end as 2.
  const int direction = (static_cast<int>((kPi - rel + kPi / 4.0f) * 2.0f / kPi) & 3) ^ 2;
  speedFactor = standing != 0 ? 1.0f : SpeedTableFactor(rel, stickMagnitude, control.fastWalk != 0) * speedScale;
  latchedMoveDirection = moveDirection;
  moving = stickMagnitude < 0.1f || locked ? 0 : 1;
  if (!locked && control.sprint != 0) speedFactor *= 1.5f;

  anim::PlayerAnimator& a = walkAnimator;
  // Start and stop clips last one walk step, then become loops. The slot is read after this, so a
  // finished stop already counts as slot 4, the standing one.
  if (a.Kind() == anim::ClipKind::kStop)
    a.StartClip(anim::ClipKind::kLoop, 4);
  else if (a.Kind() == anim::ClipKind::kStart)
    a.StartClip(anim::ClipKind::kLoop, a.Slot());
  const int clip = a.Slot();
  if (standing != 0) {
    if (clip != 4) a.StartClip(anim::ClipKind::kStop, clip);  // a stop step
    return;
  }
  if (clip == 4) {
    // Reached when standing is 0 on slot 4, as after WarpKeepWalkState. A neutral stick gives no
    // direction to start in, so the debounce is left to bring standing back.
    if (stickMagnitude < 0.1f) {
      if (carriedStateLogged == 0)
        LogInfo("player: walk state carried through a demo, stick neutral: the debounce runs standing, no start step");
      carriedStateLogged = 1;
      return;
    }
    a.StartClip(anim::ClipKind::kStart, direction);  // a start step
    carriedStateLogged = 0;
  } else if (clip != direction) {
    a.ChangeWalkSlot(direction);
  }
}

void PlayerController::MoveStep(float dt, CollisionMesh& mesh) {
  if (limitActive == 0) bodyYaw = Approach(bodyYaw, targetBodyYaw, dt);
  // The player's own walk: its foot events set the last grounded foot.
  anim::MotionStep step;
  walkAnimator.Advance(step, kFrameRate * dt * speedFactor, kFrameRate * dt, false);
  glm::vec3 displacement;
  if (moving != 0) {
    // While moving, the clip gives the length and the stick the direction; otherwise the clip's
    // own offset is turned from the body's frame into the world.
    const float m = latchedMoveDirection;
    displacement = glm::vec3(std::sin(m) * step.travel, 0.0f, std::cos(m) * step.travel);
    if (stickSmoothingOption != 0 && smoothingValid != 0) displacement *= std::min(1.0f, 2.0f * stickMagnitude);
  } else {
    displacement = TurnY(glm::vec3(step.offset.x, 0.0f, step.offset.y), bodyYaw);
  }
  displacement *= moveScale;
  if (moving != 0 || moveScale == 1.0f) {
    rememberedVelocity = dt > 0.0f && moveScale != 1.0f ? displacement / dt : glm::vec3(0.0f);
    momentumWeight = moveScale != 1.0f ? 1.0f : 0.0f;
  } else if (dt > 0.0f && momentumWeight > 0.0f) {
    // After a scaled walk its last velocity fades out instead of ending at once: the weight halves
    // in about 0.058 s and is cut to zero below 0.01, after about 0.38 s.
    momentumWeight *= std::exp(-29.97f * 0.4f * dt);
    if (momentumWeight < 0.01f) momentumWeight = 0.0f;
    displacement = displacement * (1.0f - momentumWeight) + rememberedVelocity * dt * momentumWeight;
  }

  if (body.settings.controllerEveryTick) {
    body.Move(mesh, displacement, dt, stepThisTick != 0 ? kGravityStep : 0.0f);
    ++bodyMoves;
    visualCorrection = glm::vec3(0.0f);
  } else {
    accumulated += glm::vec4(displacement, dt);
    accumulatedPending |= stepThisTick;
    // The same look ahead as in CommitStepSnapshot: the summed displacement and time go to the
    // body on the tick before the next walk step.
    if (stepPhase + stepIncrement >= 0.9999) {
      const glm::vec3 before = BodyOrigin();
      body.Move(mesh, glm::vec3(accumulated), accumulated.w, accumulatedPending != 0 ? kGravityStep : 0.0f);
      ++bodyMoves;
      const glm::vec3 moved = BodyOrigin() - before;
      // Draws the body halfway back on the tick it moves and in its real place on the next, which
      // evens out one move per two ticks. A move of 0.5 or longer gets no correction.
      visualCorrection = glm::length(moved) < 0.5f ? -0.5f * moved : glm::vec3(0.0f);
      accumulated = glm::vec4(0.0f);
      accumulatedPending = 0;
    } else {
      visualCorrection = glm::vec3(0.0f);
    }
  }
  stepThisTick = 0;
  if (stickMagnitude > 0.0f && (padLocks.Mask('B') & 1) == 0) stickFootsteps += step.footsteps;
  footsteps += step.footsteps;
  motionEvents.insert(motionEvents.end(), step.soundEvents.begin(), step.soundEvents.end());
}

void PlayerController::UpdateEye(float dt) {
  glm::quat headRotation(1.0f, 0.0f, 0.0f, 0.0f);
  walkAnimator.HeadMotionRotation(headRotation);
  glm::vec3 headPosition(0.0f);
  walkAnimator.HeadMotionPosition(headPosition);
  const glm::vec3 side = headRotation * glm::vec3(1.0f, 0.0f, 0.0f);
  headSwayRoll = std::atan2(side.y, std::sqrt(side.x * side.x + side.z * side.z)) * 0.5f * headRollScale;
  // Taken from the look target, so the eye's small forward offset does not wait for the smoothed
  // view.
  const float h = WrapAngle(targetYaw + kPi);
  eye = BodyOrigin() + TurnY(headPosition, bodyYaw) +
        glm::vec3(0.015f * std::sin(h), 0.06f, 0.015f * std::cos(h));
  if (handBackBlend > 0.0f) {
    // Fades with walking, not with time alone: a neutral stick keeps the eye where it was handed
    // over, a full push releases it in 1 s. At 0.25 the eye is three quarters of the way to the
    // walking eye.
    handBackBlend -= dt * stickMagnitude;
    if (handBackBlend > 0.0f) {
      const glm::vec3 local = TurnY(eye - BodyOrigin(), -bodyYaw);
      const glm::vec3 blended = handBackOffset + (local - handBackOffset) * (1.0f - handBackBlend);
      eye = BodyOrigin() + TurnY(blended, bodyYaw);
    }
  }
}

// ------------------------------------------------------------ view and zoom

void PlayerController::SetView(float yaw, float pitch) {
  const float before = viewYaw;
  viewYaw = targetYaw = yaw;
  NoteTurn(before);
  viewPitch = targetPitch = ClampPitch(pitch);
  tilt = yawVelocity = pitchVelocity = 0.0f;
}

void PlayerController::ClampToLimit(float& yaw, float& pitch) const {
  if (limitActive == 0) return;
  // The wrapped difference lets a yaw whole turns away from the centre clamp correctly. A clamped
  // yaw lands on the centre's own turn, which is why LimitLookDelta wraps its result.
  const float d = WrapAngle(yaw - limitCentre);
  if (d > kLookLimit) yaw = limitCentre + kLookLimit;
  if (d < -kLookLimit) yaw = limitCentre - kLookLimit;
  pitch = std::clamp(pitch, -kLookLimit, kLookLimit);
}

// Returns the part of the change that stays inside the window: from 0.1 short of the edge, a
// change of 0.3 gives 0.1. Starting at the clamped target keeps a pull back into the window out of
// the result.
glm::vec2 PlayerController::LimitLookDelta(float yawChange, float pitchChange) const {
  if (limitActive == 0) return {yawChange, pitchChange};
  float y0 = targetYaw, p0 = targetPitch;
  ClampToLimit(y0, p0);
  float y1 = y0 + yawChange, p1 = p0 + pitchChange;
  ClampToLimit(y1, p1);
  return {WrapAngle(y1 - y0), p1 - p0};
}

// Changes no state and disregards "Demo" locks. The keys come from heldButtons, as the last Tick
// stored them, not from input.held.
glm::vec2 PlayerController::LookStick(const InputState& input, bool invertX, bool invertY) const {
  const std::int32_t lockB = padLocks.MaskExcept('B', "Demo");
  const std::int32_t lockA = padLocks.MaskExcept('A', "Demo");
  const float sx = invertX ? -1.0f : 1.0f, sy = invertY ? -1.0f : 1.0f;
  glm::vec2 look(0.0f);
  if ((lockB & 2) == 0) look = {sx * QuantisePad(input.look[0]), sy * QuantisePad(input.look[1])};
  if ((lockB & 1) == 0) look.x += QuantisePad(input.move[0]) * 0.5f;
  if (input.pad_active != 0) {
    const std::uint32_t keys = heldButtons & ~static_cast<std::uint32_t>(lockA);
    if (keys & kLookRight) look.x += 0.25f;
    if (keys & kLookLeft) look.x -= 0.25f;
    if (keys & kLookDown) look.y += 0.25f;
    if (keys & kLookUp) look.y -= 0.25f;
  }
  if ((lockB & 2) == 0) look += glm::vec2(input.extra_look[0], input.extra_look[1]);
  return glm::clamp(look, glm::vec2(-1.0f), glm::vec2(1.0f));
}

void PlayerController::UpdateView(float dt, const InputState& input, const PlayerControl& control) {
  // 1. The look limit of a peephole view.
  if (control.lookLimited != 0 && limitActive == 0) {
    limitCentre = control.headingGiven != 0 ? control.heading : viewYaw;
    yawVelocity = pitchVelocity = 0.0f;
  }
  limitActive = control.lookLimited;
  // With a given heading the centre follows the body, which Tick has just eased, so the window
  // swings round instead of jumping. Without one it stays where the limit began.
  if (limitActive != 0 && control.headingGiven != 0) limitCentre = WrapAngle(bodyYaw - kPi);

  const bool viewLocked = (padLocks.Mask('B') & 2) != 0;
  const std::uint32_t keys = heldButtons & ~static_cast<std::uint32_t>(padLocks.Mask('A'));
  // 2. A head-set's pose takes the view whole.
  if (!viewLocked && input.headset_pose != 0 && control.lookLimited == 0) {
    // What the game turned since the last head frame joins the offset,
    // except the part the head yaw already carries.
    if (lastHeadYawValid != 0) {
      // Must run before viewYaw is overwritten below: if a warp turned the view by 0.5, the offset
      // grows by 0.5 and the head carries on from the new direction.
      headYawOffset = WrapAngle(headYawOffset + WrapAngle(viewYaw - lastHeadYaw - headTurnFollowed));
    }
    headTurnFollowed = 0.0f;
    viewYaw = targetYaw = lastHeadYaw = WrapAngle(headYawOffset + input.head_yaw);
    lastHeadYawValid = 1;
    viewPitch = targetPitch = ClampPitch(headPitchOverrideOn != 0 ? headPitchOverride : input.head_pitch);
    tilt = yawVelocity = pitchVelocity = 0.0f;
    // Mouse moves still in the ring would otherwise show in the exported look once the pose ends.
    moveRing = {};
    exportedLook = lookOverrideOn != 0 ? lookOverride : glm::vec2(0.0f);
    return;
  }

  // 3. The stick and the exported look it starts.
  const float sx = control.invertLookX != 0 ? -1.0f : 1.0f;
  const float sy = control.invertLookY != 0 ? -1.0f : 1.0f;
  const float lx = viewLocked ? 0.0f : QuantisePad(input.look[0]);
  const float ly = viewLocked ? 0.0f : QuantisePad(input.look[1]);
  glm::vec2 pair(sx * lx, sy * ly);
  // This share and the pad's look keys reach the exported look alone; the turn below uses lx and
  // ly, so strafing does not turn the view.
  if ((padLocks.Mask('B') & 1) == 0) pair.x += QuantisePad(input.move[0]) * 0.5f;
  if (input.pad_active != 0) {
    if (keys & kLookRight) pair.x += 0.25f;
    if (keys & kLookLeft) pair.x -= 0.25f;
    if (keys & kLookDown) pair.y += 0.25f;
    if (keys & kLookUp) pair.y -= 0.25f;
  }
  // 4. Dead zone.
  const float x = std::abs(lx) >= kDeadZone && std::abs(lx) >= 0.15f * std::abs(ly) ? lx : 0.0f;
  // Tested against x after its own filter. For lx 0.12 and ly 0.9, 0.12 is under 0.135, so x drops
  // to 0 and an almost vertical push does not drift sideways.
  const float y = std::abs(ly) >= kDeadZone && std::abs(ly) >= 0.15f * std::abs(x) ? ly : 0.0f;
  // 5-6. Turning in sub-steps of 1/59.94 s.
  const float z = focalLength * zoom > 0.0f ? 21.0f / (focalLength * zoom) : 1.0f;
  const float sensitivity = std::clamp(input.gamepad_sensitivity, 0.25f, 4.0f);
  const float u = dt / kSubStep;
  int n = static_cast<int>(std::floor(u));
  // Rounding can leave two whole sub-steps at 1.9999, which must still count as 2.
  if (u - std::floor(u) > 0.9f) ++n;
  if (dt > 0.0f) n = std::max(n, 1);
  const float degrees = kPi / 180.0f;
  if (n > 0) {
    const float m = std::min(1.0f, std::sqrt(x * x + y * y));
    // The squared length makes the response cubic: half a push turns at 1/8 of the rate. The minus
    // is there because yaw grows to the left.
    const float yawInput = -sx * m * m * x;
    const float pitchInput = sy * m * m * y;
    const float h = std::min(dt, kSubStep);
    // z slows the turn as the picture narrows: focal length 21 at zoom 2 halves both rates.
    const float yr = yawRate * degrees * z, pr = pitchRate * degrees * z;
    for (int i = 0; i < n; ++i) {
      yawVelocity = Accelerate(yawVelocity, yawInput, yr, h);
      pitchVelocity = Accelerate(pitchVelocity, pitchInput, pr, h);
      targetYaw += yawVelocity * h * sensitivity;
      const float wanted = targetPitch - h * pitchVelocity * sensitivity;
      targetPitch = ClampPitch(wanted);
      // At the end of the pitch range the speed is dropped, so it does not build up against the
      // stop.
      if (targetPitch != wanted) pitchVelocity = 0.0f;
    }
  }
  // 7. Look keys without a pad.
  const float yawBefore = targetYaw, pitchBefore = targetPitch;
  if (!viewLocked && input.pad_active == 0) {
    float keyYaw = 0.0f, keyPitch = 0.0f;
    if (keys & kLookRight) keyYaw += 0.25f * sx;
    if (keys & kLookLeft) keyYaw -= 0.25f * sx;
    if (keys & kLookUp) keyPitch -= 0.25f * sy;
    if (keys & kLookDown) keyPitch += 0.25f * sy;
    targetYaw -= yawRate * degrees * keyYaw * dt;
    targetPitch = ClampPitch(targetPitch - pitchRate * degrees * keyPitch * dt);
  }
  // 8. Mouse and gyro move view and target alike.
  if (!viewLocked) {
    // Moving the view by the same amount as the target leaves the gap between them as it was, so
    // the smoothing adds no lag to these moves.
    const auto turn = [&](float yawChange, float pitchChange) {
      const glm::vec2 d = LimitLookDelta(yawChange, pitchChange);
      targetYaw += d.x;
      viewYaw += d.x;
      targetPitch = ClampPitch(targetPitch + d.y);
      viewPitch = ClampPitch(viewPitch + d.y);
    };
    turn(-input.mouse[0] * sx, -input.mouse[1] * sy);
    if (input.gyro_look[0] != 0.0f || input.gyro_look[1] != 0.0f) {
      const float scale = 1.0f / std::max(1.0f, zoom);
      turn(input.gyro_look[0] * scale * sx, input.gyro_look[1] * scale * sy);
    }
  }
  // 9. Direct moves show in the exported look as a stick deflection.
  if (dt > 0.0f) {
    moveRing[static_cast<std::size_t>(moveRingIndex)] =
        glm::vec4(WrapAngle(yawBefore - targetYaw), targetPitch - pitchBefore, dt, 0.0f);
    moveRingIndex = (moveRingIndex + 1) % 4;
  }
  float total = 0.0f;
  glm::vec2 sum(0.0f);
  for (const glm::vec4& e : moveRing) {
    sum += glm::vec2(e.x, -e.y);
    total += e.z;
  }
  if (total > 0.0f) {
    glm::vec2 w = sum / total;
    w.x /= std::max(1e-4f, yawRate * degrees * z);
    w.y /= std::max(1e-4f, pitchRate * degrees * z);
    const float length = glm::length(w);
    // The cube root undoes the stick's cubic response: a turn at 1/8 of the full rate shows as
    // half a push. The ring averages this over the last four ticks.
    if (length > 0.00083f) pair += w / length * std::min(1.0f, std::cbrt(length));
  }
  // 10.
  if (lookOverrideOn != 0) {
    exportedLook = lookOverride;
  } else {
    if (!viewLocked) pair += glm::vec2(input.extra_look[0], input.extra_look[1]);
    exportedLook = glm::clamp(pair, glm::vec2(-1.0f), glm::vec2(1.0f));
  }
  // 11.
  if (limitActive != 0) {
    const float yawWas = targetYaw, pitchWas = targetPitch;
    ClampToLimit(targetYaw, targetPitch);
    // A speed kept at the edge would go on pushing the target against it.
    if (targetYaw != yawWas) yawVelocity = 0.0f;
    if (targetPitch != pitchWas) pitchVelocity = 0.0f;
  }
  // 12. The drawn view lags behind the target.
  const float k = viewSmoothing >= 0.001f ? std::exp(-dt / viewSmoothing) : 0.0f;
  // Each tick keeps the share k of the gap: a smoothing of 0.1 s at 1/59.94 s keeps about 0.85. A
  // limit or a leftover tilt takes the quaternion path below instead.
  if (limitActive == 0 && tilt == 0.0f) {
    viewYaw = targetYaw + (viewYaw - targetYaw) * k;
    viewPitch = targetPitch + (viewPitch - targetPitch) * k;
    return;
  }
  const glm::vec3 yAxis(0, 1, 0), xAxis(1, 0, 0), zAxis(0, 0, 1);
  const glm::quat from =
      glm::angleAxis(viewYaw, yAxis) * glm::angleAxis(viewPitch, xAxis) * glm::angleAxis(-tilt, zAxis);
  glm::quat to = glm::angleAxis(targetYaw, yAxis) * glm::angleAxis(targetPitch, xAxis);
  float dot = glm::dot(from, to);
  // q and -q are the same rotation; flipping the sign makes the blend take the shorter way.
  if (dot < 0.0f) {
    to = -to;
    dot = -dot;
  }
  const float weight = 1.0f - k;
  const glm::quat q = dot > 0.9999999f ? glm::normalize(from * (1.0f - weight) + to * weight)
                                       : glm::slerp(from, to, weight);
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
  glm::extractEulerAngleYXZ(glm::mat4_cast(q), yaw, pitch, roll);
  // The extraction folds the yaw into [-pi, pi]; the yaw is unbounded, so
  // the view is kept on the target's turn, or the plain blend above would
  // later close the fold as a whole turn.
  viewYaw = targetYaw + WrapAngle(yaw - targetYaw);
  viewPitch = pitch;
  // The target has no roll, so the tilt fades out; setting it to exact zero lets the plain blend
  // take over again.
  tilt = std::abs(roll) < 1e-6f ? 0.0f : -roll;
}

void PlayerController::UpdateZoom(float dt, const PlayerControl& control) {
  float limit = zoomLimit;
  float speed = std::max(0.5f + limit, 1.5f);
  if (control.farZoom != 0 || control.farZoomScene != 0) {
    limit = 2.0f;
    speed = 2.5f;
  }
  // Reads the committed step snapshot, not this tick's standing. Walking counts as releasing the
  // button.
  if (previousStep.standing != 0) {
    zoomHeld = (heldButtons & ~static_cast<std::uint32_t>(padLocks.Mask('A')) & kZoomButton) != 0 ? 1 : 0;
  } else {
    zoomHeld = 0;
    if (zoom == limit) {
      zoomActive = 1;
      zoomSpeedFactor = 1.0f;
    }
  }
  zoomingOut = 0;
  if (zoomHeld != 0) {
    zoomActive = 1;
    zoomSpeedFactor = std::max(0.5f, zoomSpeedFactor - dt);
    zoom += speed * dt * zoomSpeedFactor;
    // Undoes the step just added and takes an equal one back, so when the limit drops from 2 to
    // 1.35 the zoom glides down to it; at the limit it simply holds.
    if (zoom >= limit) zoom = std::max(limit, zoom - 2.0f * dt * speed * zoomSpeedFactor);
  } else if (zoomActive != 0) {
    zoomSpeedFactor = std::min(1.0f, zoomSpeedFactor + dt);
    zoom -= 3.0f * zoomSpeedFactor * speed * dt;
    if (zoom <= 1.0f) {
      zoom = 1.0f;
      zoomActive = 0;
    }
    zoomingOut = 1;
  }
  // Lasts one tick: a caller that wants another limit has to set it again before each Tick.
  zoomLimit = 1.35f;
}

}  // namespace hv::game
