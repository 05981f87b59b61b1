// The pose of the player's drawn body (third person, mirrors): a second
// animator that follows the walk but plays stop steps out, a pose yaw that
// lags behind the body yaw, a lean and side step into the walk, a root that
// may trail the collision body but never into a wall, and feet that stay
// planted while the player stands and turns, stepping only when the pose
// pulls them too far.
#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "game/stages/collision_mesh.h"
#include "game/stages/player_controller.h"
#include "game/stages/player_math.h"

namespace hv::game {
namespace {

// Angles in this code are radians; this factor serves only for the degrees in PoseDescription and
// for half turns.
constexpr float kPi = 3.14159265358979f;
// Clip frames per second: a dt of 1/60 s advances the animator by about 0.999 frames at a speed
// factor of 1.
constexpr float kFrameRate = 59.94006f;
constexpr float kLiftHeight = 0.135f;   // a foot this high is in the air
constexpr float kYawTolerance = 0.4363323f;  // 25 degrees
constexpr float kStillYawTolerance = 0.1047198f;  // 6 degrees
constexpr float kBothFeetTurn = 1.0471976f;  // 60 degrees
constexpr float kLockedYawLimit = 0.6981317f;  // 40 degrees
constexpr float kFootAngleLimit = 1.3089969f;  // 75 degrees
constexpr float kLookAheadLimit = 0.8726646f;  // 50 degrees
// Largest lag of the pose yaw behind the heading, in radians, enforced in step 15.
constexpr float kPoseOffsetLimit = 0.87f;
constexpr const char* kFootBones[2] = {"SKL_032_LFOOT", "SKL_042_RFOOT"};

// Eases 0..1 with zero slope at both ends and clamps its input first, so callers can pass raw
// ramps such as (x - start) / width. 0.25 gives 0.156 and 0.5 gives 0.5.
float SmoothStep(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return (3.0f - 2.0f * t) * t * t;
}

glm::vec3 Transform(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Ignores height, so a lifted foot does not count as pulled away from its plant.
float HorizontalDistance(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Names the foot states used throughout the step: 0 follows the clip, 1 is planted in the world, 2
// is moving to a new place.
const char* FootWord(std::uint8_t state) { return state == 1 ? "locked" : state == 2 ? "stepping" : "free"; }

}  // namespace

// Only the change from off to on asks for a restart, so enabling twice does not disturb a running
// pose. The restart itself waits for the next BodyPoseStep.
void PlayerController::EnableBodyPose(bool on) {
  if (on && bodyPoseEnabled == 0) bodyPoseResetPending = 1;
  bodyPoseEnabled = on ? 1 : 0;
}

std::string PlayerController::PoseDescription() const {
  return fmt::format("pose {} clip {} frame {:.1f}{} offset ({:.3f} {:.3f}) feet {} {:.1f} {} {:.1f}",
                     static_cast<int>(bodyAnimator.Kind()), bodyAnimator.Slot(), bodyAnimator.Time(),
                     stopping != 0 ? " stopping" : "", rootOffset.x, rootOffset.z, FootWord(bodyFeet[0].state),
                     bodyFeet[0].angle * 180.0f / kPi, FootWord(bodyFeet[1].state), bodyFeet[1].angle * 180.0f / kPi);
}

// Runs once per tick, and its order matters: the animator is advanced before the root offset and
// the feet read it, and the feet are settled before the pose yaw is aimed between them. Values
// such as poseYaw and poseYawOffset are therefore still the previous step's until steps 14 and 15
// write them. With a dt of zero the springs of the side step and the pose yaw are skipped.
void PlayerController::BodyPoseStep(float dt, CollisionMesh& mesh) {
  anim::PlayerAnimator& a = bodyAnimator;
  const int walkMode = static_cast<int>(walkAnimator.Kind());
  const int walkClip = walkAnimator.Slot();

  // 1. Start afresh from the walk animator.
  if (bodyPoseResetPending != 0) {
    a = walkAnimator;
    stopping = 0;
    // Recording the current walk state makes step 4 see no change, so the clip just copied is not
    // started a second time.
    lastWalkMode = static_cast<std::uint8_t>(walkMode);
    lastWalkClip = walkClip;
    rootOffset = rootOffsetBase = glm::vec3(0.0f);
    bodyFeet = {};
    stillTime = 0.0f;
    bodyTwist = twistVelocity = 0.0f;
    lean = leanVelocity = glm::vec2(0.0f);
    sideStepAmount = sideStepVelocity = sideStepPhase = 0.0f;
    sideStepLeft = 0;
    // Without a valid previous origin the side step phase skips one update, so a jump in position
    // is not counted as walking distance.
    previousVisualOriginValid = 0;
    previousBodyYaw = poseYaw = bodyYaw;
    poseYawVelocity = poseYawOffset = 0.0f;
    a.poseYawOffset = 0.0f;
    bodyPoseResetPending = 0;
  }
  const float bodyLevel = a.bodyParameters[1];

  // 2. Twist the drawn body toward the walk direction (only with a body level).
  const float rel = WrapAngle(moveDirection - (bodyYaw - poseYawOffset));
  // Standing removes the stick's influence, and a magnitude above 1 counts as 1, so c and s below
  // are the forward and sideways parts of a vector no longer than 1.
  const float m = standing != 0 ? 0.0f : std::min(1.0f, stickMagnitude);
  const float c = std::cos(rel) * m, s = std::sin(rel) * m;
  // Walking backward or exactly sideways gives no twist. Otherwise the target is the walk angle,
  // scaled by the body level: nothing up to 0.5, half at 0.7, all from 0.9.
  const float twistTarget = c > 0.0f ? std::atan2(s, c) * SmoothStep((bodyLevel - 0.5f) / 0.4f) : 0.0f;
  Spring(bodyTwist, twistVelocity, twistTarget, 7.0f, dt);

  // 3. Lean into the walk, in the twisted frame.
  const float forward = c * std::cos(bodyTwist) + s * std::sin(bodyTwist);
  // This and the line above rotate the walk vector by the twist already reached, so the lean
  // covers only what the twist does not. Full stick at 45 degrees gives 0.707 forward and 0.707
  // sideways without twist, but 1 and 0 once the twist is 45 degrees too.
  const float side = s * std::cos(bodyTwist) - c * std::sin(bodyTwist);
  Spring(lean.x, leanVelocity.x, side, 16.0f, dt);
  Spring(lean.y, leanVelocity.y, forward, 16.0f, dt);
  a.lean = lean;
  a.leanOn = true;

  // 4. Follow the walk states; a stop step plays on to its end.
  const bool same = walkMode == lastWalkMode && walkClip == lastWalkClip;
  lastWalkMode = static_cast<std::uint8_t>(walkMode);
  lastWalkClip = walkClip;
  bool following;
  // A start step takes over at once, even from a stop step that is still playing.
  if (walkMode == 1) {
    if (stopping != 0) {
      a.StartClip(anim::ClipKind::kStart, walkClip);
      stopping = 0;
    } else if (!same) {
      a.StartClip(anim::ClipKind::kStart, walkClip);
    }
    following = true;
  } else {
    // Loop slot 4 does not count as walking; it is also the slot that a finished stop step goes to
    // in step 7.
    const bool walking = walkMode == 0 && walkClip != 4;
    if (stopping != 0) {
      // Only real walking interrupts a stop step. When the walk animator moves on to loop slot 4,
      // that change is ignored here and the stop step plays on.
      if (walking) {
        a.StartClip(static_cast<anim::ClipKind>(walkMode), walkClip);
        stopping = 0;
      }
      following = walking;
    } else {
      // From one walking loop to another the slot is changed instead of starting a clip; every
      // other change of state goes through StartClip.
      if (walking && !same && a.Kind() == anim::ClipKind::kLoop && a.Slot() != 4) {
        a.ChangeWalkSlot(walkClip);
      } else if (!same) {
        a.StartClip(static_cast<anim::ClipKind>(walkMode), walkClip);
        if (walkMode == 2) {
          // Remembers which stop clip plays, because walkClip may change before the clip has ended
          // and step 7 needs its travel.
          stopping = 1;
          stopClip = walkClip;
        }
      }
      following = walking;
    }
  }

  // 5. Side step when the lean is mostly sideways.
  const float stride = anim::PlayerAnimator::SideStepDistance();
  const float leanSum = std::abs(lean.x) + std::abs(lean.y);
  float sideTarget = 0.0f;
  if (stride > 0.0f && stopping == 0 && leanSum > 0.001f) {
    // The sideways share of the lean ramps from 0.55 to 0.85 and its size from 0.15 to 0.5, while
    // a body level of 0.7 or more switches the side step off. A lean of (0.4, 0.1) has share 0.8
    // and size 0.41, which gives a target of about 0.78 at a body level of 0.3 or less.
    const float share = std::abs(lean.x) / leanSum;
    const float size = glm::length(lean);
    sideTarget = (1.0f - std::clamp((bodyLevel - 0.3f) / 0.4f, 0.0f, 1.0f)) * SmoothStep((share - 0.55f) / 0.3f) *
                 SmoothStep((size - 0.15f) / 0.35f);
  }
  if (dt > 0.0f) {
    Spring(sideStepAmount, sideStepVelocity, sideTarget, 11.0f, dt);
    sideStepAmount = std::clamp(sideStepAmount, 0.0f, 1.0f);
  }
  // A fading side step is cut to exactly zero here, phase included, so that the next one begins at
  // the start of its cycle.
  if (sideStepAmount < 0.005f && sideTarget == 0.0f) {
    sideStepAmount = sideStepVelocity = sideStepPhase = 0.0f;
    sideStepLeft = lean.x > 0.0f ? 1 : 0;
  } else if (sideStepAmount < 0.1f) {
    // The side may change only while the amount is below 0.1, so a change of direction does not
    // swap sides in a clearly visible step.
    sideStepLeft = lean.x > 0.0f ? 1 : 0;
  }
  const glm::vec3 origin = BodyOrigin() + visualCorrection;
  if (stride > 0.0f && sideStepAmount > 0.0f && previousVisualOriginValid != 0) {
    const glm::vec3 sideAxis = TurnY(glm::vec3(1.0f, 0.0f, 0.0f), bodyYaw);
    // The phase runs on distance covered along the body's side axis, not on time, which ties the
    // step to the ground. One update counts at most 0.2 of travel, and the next line keeps only
    // the fraction, so the phase stays within 0..1.
    sideStepPhase += std::min(0.2f, std::abs(glm::dot(origin - previousVisualOrigin, sideAxis))) / stride;
    sideStepPhase -= std::floor(sideStepPhase);
  }
  previousVisualOrigin = origin;
  previousVisualOriginValid = 1;
  a.sideStepAmount = sideStepAmount;
  a.sideStepPhase = sideStepPhase;
  a.sideStepLeft = sideStepLeft != 0;

  // 6. Advance; a stop step at its own pace.
  const float timeBefore = a.Time();
  anim::MotionStep step;
  a.Advance(step, kFrameRate * dt * (stopping != 0 ? 1.0f : speedFactor), kFrameRate * dt, false);

  // 7. The root offset: the stop step's own travel, else shrinking back.
  const glm::vec3 previousOffset = rootOffset;
  // Only the part beyond the forward offset is carried over. The base is rebuilt below from the
  // current body yaw, so it must not be counted twice.
  glm::vec3 delta = rootOffset - rootOffsetBase;
  if (stopping != 0) {
    const anim::PlayerMotionSet& set = anim::PlayerMotionSet::Shared();
    // Stop clips sit from slot 9 on, so stop clip 2 is slot 11. An index outside the table gives
    // null, which ends the stop step below.
    const anim::MotionClip* clip =
        stopClip >= 0 && 9 + stopClip < anim::kClipSlotCount ? &set.clips[static_cast<std::size_t>(9 + stopClip)]
                                                             : nullptr;
    if (clip != nullptr && walkAnimator.Kind() != anim::ClipKind::kStop) {
      // The end time is held to the clip's length, so an overshooting last step adds no travel
      // beyond the clip.
      const glm::vec2 moved = clip->OffsetAt(std::min(a.Time(), clip->frames)) - clip->OffsetAt(timeBefore);
      delta += TurnY(glm::vec3(moved.x, 0.0f, moved.y), bodyYaw);
    }
    if (clip == nullptr || a.Time() >= clip->frames - 0.001f) {
      // The stop step is over, or has no clip: go to loop slot 4 and let step 4 follow the walk
      // again.
      a.StartClip(anim::ClipKind::kLoop, 4);
      stopping = 0;
    }
  } else if (following) {
    const float length = glm::length(delta);
    // The trailing offset closes at 0.3 per second, so 0.15 is gone after half a second. While
    // neither stopping nor following, it stays as it is. The length test also avoids dividing by
    // zero.
    const float shrink = std::max(0.0f, dt) * 0.3f;
    delta = length > shrink ? delta * ((length - shrink) / length) : glm::vec3(0.0f);
  }
  rootOffsetBase = TurnY(glm::vec3(0.0f, 0.0f, poseForwardOffset), bodyYaw);
  const glm::vec3 candidate = rootOffsetBase + delta;
  const float candidateLength = glm::length(candidate);
  rootOffset = candidate;
  if (candidateLength > 1e-4f) {
    const glm::vec3 direction = candidate / candidateLength;
    const glm::vec3 centre(body.position.x, body.smoothedHeight + body.centreHeight, body.position.z);
    RayHit hit;
    // The ray reaches 0.3 beyond the wanted offset to keep that clearance from walls. For an
    // offset of 0.2, a hit at 0.4 shortens it to 0.1, and a hit at 0.3 or nearer leaves none.
    if (mesh.Raycast(centre, direction, candidateLength + 0.3f, hit, false))
      rootOffset = direction * std::clamp(hit.distance - 0.3f, 0.0f, candidateLength);
  }

  // 8. The pose and where it is about to turn.
  glm::vec3 points[2];
  // The foot points are in the pose's own space and go through the matrix to reach the world. If
  // neither source supplies them, planting and stepping are off for this step.
  const bool poseValid = bodyFootPoints ? bodyFootPoints(points) : a.FootTargets(points);
  const glm::mat4 matrix = PoseMatrix();
  const glm::mat4 inverse = glm::inverse(matrix);
  const float turn = WrapAngle(bodyYaw - previousBodyYaw);
  previousBodyYaw = bodyYaw;
  const float heading = std::atan2(matrix[2][0], matrix[2][2]);
  // Guesses where the pose will face: at most 45 degrees from the pose yaw toward the target yaw,
  // then within 50 degrees of the body yaw. With pose and body at 0 and a target of 90 degrees it
  // gives 45, so feet step ahead of the turn.
  const float lookAhead =
      std::clamp(WrapAngle(poseYaw + std::clamp(WrapAngle(targetBodyYaw - poseYaw), -kPi / 4.0f, kPi / 4.0f) - bodyYaw),
                 -kLookAheadLimit, kLookAheadLimit);
  const auto turned = [&](const glm::vec3& p) { return TurnY(p, lookAhead); };

  // 9. Feet may plant only while standing still.
  const bool locksAllowed = momentumWeight < 0.12f && !following && poseValid;
  const bool rootStill = glm::length(rootOffset - previousOffset) < 1e-5f;
  // Any turn, root movement or walking sets the clock back to zero, so it measures unbroken
  // stillness.
  stillTime = std::abs(turn) < 1e-4f && locksAllowed && rootStill ? stillTime + dt : 0.0f;

  // 10. Plant, measure how far each planted foot is pulled, or release.
  for (int f = 0; f < 2; ++f) {
    BodyFoot& foot = bodyFeet[static_cast<std::size_t>(f)];
    const glm::vec3& p = points[f];
    if (locksAllowed) {
      if (foot.state == 0 && p.y < kLiftHeight) {
        foot.state = 1;
        foot.lockedPosition = Transform(matrix, p);
        foot.lockedYaw = heading;
        glm::mat4 bone;
        // When the foot bone is found, the plant takes the bone's horizontal place and the foot's
        // current yaw, so the foot stays where it is drawn. The height still comes from the foot
        // point.
        if (a.BoneMatrix(kFootBones[f], bone)) {
          const glm::vec3 at = Transform(matrix, glm::vec3(bone[3]));
          foot.lockedPosition.x = at.x;
          foot.lockedPosition.z = at.z;
          foot.lockedYaw = heading - poseYawOffset + a.footYawOffset[static_cast<std::size_t>(f)];
        }
      }
      if (foot.state == 1) {
        const float yawError = std::abs(WrapAngle(foot.lockedYaw - heading - lookAhead));
        const float distance = HorizontalDistance(foot.lockedPosition, Transform(matrix, turned(p)));
        const float reach = stopping != 0 ? 0.4f : 0.12f;
        // An urgency of 1 means a limit is reached. With a reach of 0.12, a pull of 0.06 gives
        // 0.5, but a yaw error of 30 degrees raises it to 1.2. A stop step allows more pull
        // because the root is still travelling.
        foot.urgency = std::max(distance / reach, yawError / kYawTolerance);
        // After 0.35 s of stillness much smaller errors suffice, and 0.999 is just the threshold
        // that step 11 tests. Feet left slightly off thus still settle under the body.
        if (stillTime >= 0.35f &&
            (distance > 0.04f || std::abs(WrapAngle(foot.lockedYaw - heading)) > kStillYawTolerance))
          foot.urgency = std::max(0.999f, foot.urgency);
        if (p.y >= kLiftHeight) foot.urgency = 2.0f;
      }
    } else {
      // Walking releases a planted foot over 0.15 s instead of at once, which would make it jump
      // to the clip's position. With no valid pose there is nothing to blend to, and it goes free
      // directly.
      if (foot.state == 1 && poseValid) {
        foot.state = 2;
        foot.stepStart = foot.lockedPosition;
        foot.stepStartYaw = foot.lockedYaw;
        foot.stepTime = 0.0f;
        foot.stepDuration = 0.15f;
        foot.turnStep = 0;
      }
      if (foot.state != 2) foot.state = 0;
    }
  }

  // 11. Start steps, the more urgent foot first; the other waits for half of it.
  if (locksAllowed) {
    const int first = bodyFeet[1].urgency > bodyFeet[0].urgency ? 1 : 0;
    for (const int f : {first, 1 - first}) {
      BodyFoot& foot = bodyFeet[static_cast<std::size_t>(f)];
      const BodyFoot& other = bodyFeet[static_cast<std::size_t>(1 - f)];
      if (foot.state != 1) continue;
      // The other foot is read by reference, so the step just started for the first foot already
      // blocks the second one here. Only a yaw error above 60 degrees lets both move together.
      const bool otherEarly = other.state == 2 && other.stepTime < 0.5f * other.stepDuration;
      const float yawFromPose = std::abs(WrapAngle(foot.lockedYaw - heading));
      // At twice the limit, or when the clip lifts the foot, the step starts without regard to the
      // other foot and without the turning arc.
      if (foot.urgency >= 2.0f) {
        foot.stepDuration = 0.2f;
        foot.turnStep = 0;
      } else if (foot.urgency >= 0.999f && (!otherEarly || yawFromPose > kBothFeetTurn)) {
        const float yawError = std::abs(WrapAngle(foot.lockedYaw - heading - lookAhead));
        // A step at 25 degrees of error or less takes 0.28 s, at 37.5 degrees 0.24 s, and from 50
        // degrees on 0.2 s.
        const float sw = SmoothStep((yawError - kYawTolerance) / kYawTolerance);
        foot.stepDuration = (1.0f - sw) * 0.28f + sw * 0.2f;
        foot.turnStep = 1;
      } else {
        continue;
      }
      foot.state = 2;
      foot.stepStart = foot.lockedPosition;
      foot.stepStartYaw = foot.lockedYaw;
      foot.stepTime = 0.0f;
    }
  }

  // 12. Move stepping feet, hold planted ones, hand the targets over.
  if (poseValid) {
    const float yawTarget = heading + lookAhead;
    const glm::vec3 centre(matrix[3]);
    for (int f = 0; f < 2; ++f) {
      BodyFoot& foot = bodyFeet[static_cast<std::size_t>(f)];
      const glm::vec3& p = points[f];
      const float h = Transform(matrix, p).y;
      foot.used = 0;
      if (foot.state == 2) {
        foot.stepTime += dt;
        const float u = std::clamp(foot.stepTime / std::max(0.001f, foot.stepDuration), 0.0f, 1.0f);
        const float w = SmoothStep(u);
        const glm::vec3 target = Transform(matrix, turned(p));
        glm::vec3 position = foot.stepStart + (target - foot.stepStart) * w;
        const float startRadius = HorizontalDistance(foot.stepStart, centre);
        const float targetRadius = HorizontalDistance(target, centre);
        // A turning step swings around the pose's centre rather than cutting straight past it.
        // Halfway by weight from 0 degrees at radius 0.1 to 40 degrees at 0.2, the foot is at 20
        // degrees and 0.15. Too close to the centre the angle means nothing, so the straight path
        // is kept.
        if (foot.turnStep != 0 && startRadius > 0.02f && targetRadius > 0.02f) {
          const float a0 = std::atan2(foot.stepStart.x - centre.x, foot.stepStart.z - centre.z);
          const float a1 = std::atan2(target.x - centre.x, target.z - centre.z);
          const float angle = a0 + WrapAngle(a1 - a0) * w;
          const float radius = startRadius + (targetRadius - startRadius) * w;
          position.x = centre.x + std::sin(angle) * radius;
          position.z = centre.z + std::cos(angle) * radius;
        }
        // The height comes from the clip rather than from the blend; only turning steps add a
        // lift, which peaks at 0.07 midway and is flat at both ends.
        position.y = h;
        if (foot.turnStep != 0) {
          const float lift = std::sin(u * kPi);
          position.y += lift * lift * 0.07f;
        }
        foot.angle = WrapAngle(foot.stepStartYaw + WrapAngle(yawTarget - foot.stepStartYaw) * w - heading);
        foot.lockedPosition = position;
        // The foot has arrived, so it plants with the yaw it was heading for, or goes back to the
        // clip if the player walks or the clip holds it in the air.
        if (u >= 1.0f) {
          if (locksAllowed && h < kLiftHeight) {
            foot.state = 1;
            foot.lockedYaw = yawTarget;
          } else {
            foot.state = 0;
          }
        }
        foot.used = foot.state != 0 ? 1 : 0;
        if (foot.used != 0) foot.target = Transform(inverse, position);
      } else if (foot.state == 1) {
        const float fromPose = WrapAngle(foot.lockedYaw - poseYaw);
        // A planted foot slides round rather than twist more than 40 degrees from the pose yaw.
        // The result is also held within 75 degrees of the heading and written back, so the excess
        // does not build up.
        if (std::abs(fromPose) > kLockedYawLimit)
          foot.lockedYaw = poseYaw + std::copysign(kLockedYawLimit, fromPose);
        foot.angle = std::clamp(WrapAngle(foot.lockedYaw - heading), -kFootAngleLimit, kFootAngleLimit);
        foot.lockedYaw = heading + foot.angle;
        foot.used = 1;
        foot.target = Transform(inverse, foot.lockedPosition);
      }
    }
  }
  for (int f = 0; f < 2; ++f) {
    const BodyFoot& foot = bodyFeet[static_cast<std::size_t>(f)];
    std::uint8_t mode = 0;
    // While planting is allowed, mode 1 marks a planted foot; otherwise mode 2 marks a free one. A
    // stepping foot gets 0 in both cases.
    if (poseValid) mode = locksAllowed ? (foot.state == 1 ? 1 : 0) : (foot.state == 0 ? 2 : 0);
    a.footModes[static_cast<std::size_t>(f)] = mode;
    a.footHold.enabled[f] = foot.used != 0;
    a.footHold.target[f] = foot.target;
    a.footHold.turn[f] = foot.angle;
  }
  a.feetOn = poseValid;

  // 13. Where the pose yaw heads: between the planted feet, or into the walk.
  float e;
  float stiffness, rateLimit;
  if (poseValid && locksAllowed) {
    glm::vec2 sum(0.0f);
    for (const BodyFoot& foot : bodyFeet) {
      const float yaw = foot.used != 0 ? foot.angle + heading : poseYaw;
      // Adding unit vectors averages the yaws correctly across the wrap: 170 and -170 degrees give
      // 180, not 0. A foot that is not in use counts with the current pose yaw.
      sum += glm::vec2(std::sin(yaw), std::cos(yaw));
    }
    e = std::atan2(sum.x, sum.y);
    // From the middle of the feet the aim moves up to 0.45 toward the heading. With the feet at 0
    // and the heading at 0.7 it is 0.45.
    if (dt > 0.0f) e += std::clamp(WrapAngle(heading - e), -0.45f, 0.45f);
    stiffness = 13.0f;
    rateLimit = 6.0f;
  } else {
    e = heading;
    const float k = std::clamp((bodyLevel - 0.3f) / 0.4f, 0.0f, 1.0f);
    if (standing == 0) {
      // The pose turns into the walk by at most 0.87, less with a strong side step. At low body
      // level this fades out between 60 and 115 degrees off the heading; at high level it has a
      // weight of 0.8 and fades between about 41 and 76 degrees.
      const float ang = WrapAngle(moveDirection - heading);
      const float ca = std::cos(ang);
      e += (1.0f - sideStepAmount) * (1.0f - 0.5f * std::clamp(a.bodyParameters[3], 0.0f, 1.0f)) *
           std::min(1.0f, stickMagnitude) * std::clamp(ang, -0.87f, 0.87f) *
           (0.8f * SmoothStep(2.0f * (ca - 0.25f)) * k + (1.0f - k) * SmoothStep((ca + 0.4226f) / 0.9226f));
    }
    stiffness = (1.0f - k) * 16.0f + k * 22.0f;
    rateLimit = (1.0f - k) * 11.0f + k * 16.0f;
  }

  // 14. The pose yaw follows with a rate limit.
  if (dt > 0.0f) {
    float x = 0.0f;
    // The spring runs on the wrapped difference from zero, not on the yaw itself, so the pose
    // takes the short way round.
    Spring(x, poseYawVelocity, WrapAngle(e - poseYaw), stiffness, dt);
    poseYawVelocity = std::clamp(poseYawVelocity, -rateLimit, rateLimit);
    poseYaw = WrapAngle(poseYaw + std::clamp(x, -rateLimit * dt, rateLimit * dt));
  }

  // 15. Never more than 0.87 behind the body.
  float offset = WrapAngle(heading - poseYaw);
  if (std::abs(offset) > kPoseOffsetLimit) {
    // The pose is dragged along at the limit: heading 1.5 and pose yaw 0.5 become pose yaw 0.63.
    // Its velocity takes the body's turning rate, so the spring goes on from the real motion.
    offset = std::copysign(kPoseOffsetLimit, offset);
    poseYaw = WrapAngle(heading - offset);
    if (dt > 0.0f) poseYawVelocity = turn / dt;
  }
  poseYawOffset = offset;
  a.poseYawOffset = offset;
  poseYawStiffness = stiffness;
  poseYawRateLimit = rateLimit;
}

}  // namespace hv::game
