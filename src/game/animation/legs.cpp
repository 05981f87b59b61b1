// The legs of a player body: the two-bone leg solver, foot planting (feet
// held in the world while grounded, released with a short lifted step) and
// the knee alignment that swings a knee with its turned foot.
#include <algorithm>
#include <cmath>

#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"

namespace hv::anim {
namespace {

// In these tables, as in the per-side state, index 0 is the left leg and 1 the right.
constexpr const char* kThigh[2] = {"SKL_030_LTHIGH", "SKL_040_RTHIGH"};
constexpr const char* kLeg[2] = {"SKL_031_LLEG", "SKL_041_RLEG"};
constexpr const char* kFoot[2] = {"SKL_032_LFOOT", "SKL_042_RFOOT"};
constexpr const char* kToe[2] = {"SKL_033_LTOE", "SKL_043_RTOE"};
constexpr float kTwoPi = 6.28318531f;

glm::vec3 Horizontal(const glm::vec3& v) { return glm::vec3(v.x, 0.0f, v.z); }

glm::vec3 Limit(const glm::vec3& v, float limit) {
  const float l = glm::length(v);
  // A vector is scaled only when longer than the limit, so a zero vector is never divided by its
  // length.
  return l > limit ? v * (limit / l) : v;
}

}  // namespace

// Moves the foot to a model-space target in three dependent turns: the knee sets the hip-to-foot
// distance, the hip aims it, and the foot gets its orientation back. Missing bones or degenerate
// lengths leave the pose untouched.
void PlayerAnimator::SolveLeg(int side, const glm::vec3& target, float heading) {
  side &= 1;
  const std::int32_t hip = PosedBone(kThigh[side]);
  const std::int32_t knee = PosedBone(kLeg[side]);
  const std::int32_t foot = PosedBone(kFoot[side]);
  if (hip < 0 || knee < 0 || foot < 0) return;
  const glm::vec3 hp = BonePosition(hip), k = BonePosition(knee), f = BonePosition(foot);
  const float cur = glm::length(f - hp);
  if (cur < 0.0001f) return;
  const float w = glm::length(k - hp), v = glm::length(f - k);
  if (w < 0.0001f || v < 0.0001f || glm::length(target - hp) < 0.0001f) return;
  // Taken before any turn, since the knee and hip rotations below carry the foot with them.
  const glm::quat qf = MatrixRotation(bones_[static_cast<std::size_t>(foot)]);

  const float dt = glm::length(target - hp);
  // Keeps the triangle solvable and the knee slightly bent. With bones of 0.45 and 0.43 the reach
  // stays between 0.03 and about 0.879.
  const float reach = dt > 0.9985f * (w + v) ? 0.9985f * (w + v) : std::max(std::fabs(w - v) + 0.01f, dt);

  const glm::vec3 a = glm::normalize(glm::vec3(bones_[static_cast<std::size_t>(knee)][0]));
  const glm::vec3 j = glm::cross(k - hp, f - k);
  // This is the sine of the knee's bend. A nearly straight leg gives an unreliable plane normal,
  // so the bone's own x axis is used below a sine of 0.1, or where the normal agrees with it too
  // little (dot product up to 0.6).
  const float s = glm::length(j) / std::max(0.000001f, w * v);
  const glm::vec3 jn = s > 0.000001f ? j / glm::length(j) : glm::vec3(0.0f);
  const float e = s > 0.000001f ? (glm::dot(jn, a) - 0.6f) * 4.0f : -2.4f;
  const float kw = Smoothstep((s - 0.1f) / 0.47f) * Smoothstep(e);
  glm::vec3 b = kw > 0.0f ? (1.0f - kw) * a + kw * jn : a;
  b = glm::length(b) > 0.0001f ? glm::normalize(b) : a;

  // Law of cosines for the inner knee angle. Two bones of 0.4 with a reach of 0.4 give a cosine of
  // 0.5, so 60 degrees; a straight leg would be 180. The knee turns by the current angle minus
  // this one.
  const float cT = std::clamp((w * w + v * v - reach * reach) / (2.0f * w * v), -1.0f, 1.0f);
  const float m = std::min(0.99999f * (w + v), cur);
  const float cC = std::clamp((w * w + v * v - m * m) / (2.0f * w * v), -1.0f, 1.0f);
  RotateSubtree(knee, AxisAngle(b, std::acos(cC) - std::acos(cT)), k);

  // The distance now fits but the direction does not, so the foot's position must be read again
  // before the hip is aimed.
  const glm::vec3 f2 = BonePosition(foot);
  glm::quat q;
  RotationBetween(q, glm::normalize(f2 - hp), glm::normalize(target - hp));
  RotateSubtree(hip, q, hp);

  const glm::quat qw = glm::normalize(RotateY(heading) * qf);
  const glm::quat qn = MatrixRotation(bones_[static_cast<std::size_t>(foot)]);
  RotateSubtree(foot, qw * glm::inverse(qn), BonePosition(foot));
}

// Corrects both feet after the body's world matrix is known. Each foot is planted, stepping,
// fading back to the animation or held by footHold, and its state carries over between ticks.
void PlayerAnimator::PlantFeet(const glm::mat4& world) {
  const float dt = elapsed_;
  const bool tiny = !(dt > 0.00001f);
  const glm::vec3 p(world[3]);
  const glm::vec3 moved = Horizontal(p - previousBody_);
  const float d = glm::length(moved);
  // At 0.3 units per second or slower, the last direction is kept, because a tiny displacement
  // would make it jitter.
  if (!tiny && dt <= 0.25f && d > 0.3f * dt) moveDirection_ = glm::vec2(moved.x, moved.z) / d;
  const bool bodyMoving = !tiny && d > 0.5f * dt;
  // Fast travel tolerates more skid: at 3 units per second the allowance grows by 0.9 * 3 - 1.3 =
  // 1.4.
  const float speedExcess = tiny ? 0.0f : std::max(0.9f * d / dt - 1.3f, 0.0f);
  const bool sideStepping = moving && std::fabs(moveInput.x) > std::fabs(moveInput.y);
  const float lateralRate = sideStepping ? 12.0f : 60.0f;
  const float liftFactor = sideStepping ? 0.015f : 0.05f;
  const float heading = std::atan2(world[2][0], world[2][2]) - hipTurn;
  const float sh = std::sin(heading), ch = std::cos(heading);
  const glm::vec3 sideAxis(ch, 0.0f, -sh);
  const glm::vec3 dir(moveDirection_.x, 0.0f, moveDirection_.y);
  const glm::mat3 rotation(world);
  const std::int32_t waist = PosedBone("SKL_000_WAIST");
  const glm::vec3 waistWorld = waist >= 0 ? glm::vec3(world * glm::vec4(BonePosition(waist), 1.0f)) : glm::vec3(0.0f);
  const glm::mat4 toModel = glm::inverse(world);
  const bool sideStepLoaded = PlayerMotionSet::Shared().sideStep.frames > 0;

  for (int side = 0; side < 2; ++side) {
    FootPlant& r = plants_[side];
    const float sigma = side == 0 ? 1.0f : -1.0f;
    const std::int32_t foot = PosedBone(kFoot[side]);
    if (foot < 0) {
      r = FootPlant{};
      continue;
    }
    const glm::vec3 fm = BonePosition(foot);
    const glm::vec3 g = glm::vec3(world * glm::vec4(fm, 1.0f));
    const bool low = g.y - p.y < 0.135f;
    // The first tick and ticks over a quarter second restart the state from the animated foot,
    // because a difference across such a gap is no usable velocity.
    if (dt > 0.25f || !r.initialised) {
      r = FootPlant{};
      r.previousFoot = fm;
      r.output = g;
      r.initialised = true;
      continue;
    }
    float skid = 0.0f;
    if (!tiny) {
      // World velocity of the foot: the body's travel plus the foot's own motion within the model,
      // turned into the world.
      const glm::vec3 vel = Horizontal((p - previousBody_) / dt + rotation * ((fm - r.previousFoot) / dt));
      const float along = glm::dot(vel, dir);
      // Backward motion relative to travel is free up to 2.5: a value of -2 counts as 0, and -3 as
      // 0.5.
      const float alongCounted = along > 0.0f ? along : std::max(-2.5f - along, 0.0f);
      const glm::vec3 across = vel - along * dir;
      skid = std::sqrt(alongCounted * alongCounted + glm::dot(across, across));
    }
    r.previousFoot = fm;
    const int contact = sideStepAmount > 0.5f && sideStepLoaded ? 0 : footContact[side];
    const bool groundable = contact == 2 && low;
    // A planted foot tolerates more skid than one about to plant, so it does not flicker between
    // the two states near the threshold.
    const bool mayStay = groundable && skid < speedExcess + (r.planted ? 1.7f : 1.3f);
    if (!tiny) r.stepTimer = std::max(r.stepTimer - dt, 0.0f);
    const float stepLift =
        r.stepTimer > 0.0f ? r.stepHeight * std::pow(std::sin(3.14159265f * r.stepTimer / 0.13f), 2.0f) : 0.0f;

    // A hold overrides planting. The foot shifts at most 0.15 horizontally towards the target, and
    // the held flag lets the first tick afterwards take over smoothly.
    if (footHold.enabled[side]) {
      r.planted = false;
      r.held = true;
      r.lateral = 0.0f;
      r.headingCorrection = hipTurn;
      const glm::vec3 holdWorld = glm::vec3(world * glm::vec4(footHold.target[side], 1.0f));
      r.offset = Limit(Horizontal(holdWorld - g), 0.15f);
      const glm::vec3 output = g + r.offset;
      r.outputVelocity = output - r.output;
      r.output = output;
      if (glm::length(r.offset) > 0.0001f || stepLift > 0.0f)
        SolveLeg(side, glm::vec3(toModel * glm::vec4(output + glm::vec3(0.0f, stepLift, 0.0f), 1.0f)), 0.0f);
      continue;
    }
    if (r.held) {
      r.held = false;
      // outputVelocity is the displacement of one tick, not a rate. Adding it continues the foot's
      // last motion, and the resulting offset then fades out.
      r.offset = Limit(Horizontal(r.output + r.outputVelocity - g), 0.2f);
      r.stepTimer = 0.0f;
    }
    // A foot forced off its lock must rise above the low threshold before it can lock again, or it
    // would replant at once in the same bad place.
    if (!low) r.replantBlocked = false;
    if (r.planted && !mayStay) {
      r.planted = false;
      r.stepTimer = 0.13f;
      // The step is lifted according to how far the foot has to travel back: an offset of 0.07
      // gives half of liftFactor, and 0.02 or less gives none.
      r.stepHeight = std::clamp((glm::length(r.offset) - 0.02f) / 0.1f, 0.0f, 1.0f) * liftFactor;
      r.liftOffset = r.offset;
      r.liftHeading = r.headingCorrection;
    }
    if (!r.planted && mayStay && r.stepTimer == 0.0f && !r.replantBlocked) {
      r.planted = true;
      // The lock takes over the position currently shown, including the sideways shift, so that
      // planting causes no jump; lateral can then be cleared.
      r.lock = g + r.offset + sigma * r.lateral * sideAxis;
      r.lateral = 0.0f;
      r.lockedHeading = r.headingCorrection + heading;
    }
    if (r.planted) {
      r.offset = Horizontal(r.lock - g);
      const bool wide = low && sideStepping;
      const float limit = wide ? 0.18f : 0.12f;
      bool overstretched = false;
      if (glm::length(r.offset) > limit) {
        // While side-stepping, a low foot drags its lock along at 0.18. Otherwise exceeding 0.12
        // releases the foot below.
        r.offset = Limit(r.offset, limit);
        r.lock = g + r.offset;
        overstretched = !wide;
      }
      r.headingCorrection = std::remainder(r.lockedHeading - heading, kTwoPi);
      const float outward = waist >= 0 ? sigma * glm::dot(r.lock - waistWorld, sideAxis) : 0.0f;
      // A foot twisted more than about 55 degrees, overstretched, or too far across or out from
      // the waist is released with a short step.
      if (std::fabs(r.headingCorrection) > 0.9599311f || overstretched ||
          (!wide && (outward < -0.03f || outward > 0.24f))) {
        r.replantBlocked = true;
        r.planted = false;
        r.stepTimer = 0.13f;
        r.stepHeight = 0.05f;
        r.liftOffset = r.offset;
        r.liftHeading = r.headingCorrection;
      }
    } else if (!tiny) {
      const bool running = r.stepTimer > 0.0f;
      const float u = std::clamp(r.stepTimer / 0.13f, 0.0f, 1.0f);
      // During a step the offset saved at release fades with the timer; otherwise the current one
      // decays exponentially, to about 66 % after a tick of 1/60.
      const float k = running ? u * u * (3.0f - 2.0f * u) : std::exp(-dt / 0.04f);
      glm::vec3 next = k * (running ? r.liftOffset : r.offset);
      if (contact == 2 && bodyMoving) {
        const float along = glm::dot(g + next + sigma * r.lateral * sideAxis - r.output, dir);
        // Stops a fading offset from pulling the foot backwards while the body travels. The saved
        // offset is rewritten so that later ticks continue from the corrected one; the bound on k
        // keeps that division from blowing up.
        if (along < 0.0f && glm::length(r.offset) > 0.0001f) {
          next -= along * dir;
          next = Limit(Horizontal(next), 0.12f);
          if (running && k > 0.1f) r.liftOffset = next / k;
        }
      }
      r.offset = next;
      r.headingCorrection = k * (running ? r.liftHeading : r.headingCorrection);
      if (glm::length(r.offset) < 0.0005f) r.offset = glm::vec3(0.0f);
      if (std::fabs(r.headingCorrection) < 0.002f) r.headingCorrection = 0.0f;
      float target = 0.0f;
      if (contact == 2 && waist >= 0) {
        const float b = sigma * glm::dot(g + r.offset - waistWorld, sideAxis);
        // Keeps the feet from crossing or spreading: a foot 0.01 out from the waist gets a shift
        // of 0.02, while one between 0.03 and 0.21 gets none.
        target = std::clamp(b, 0.03f, 0.21f) - b;
      }
      const float rate = contact == 2 ? lateralRate : 10.0f;
      r.lateral += (target - r.lateral) * (1.0f - std::exp(-rate * dt));
      if (target == 0.0f && std::fabs(r.lateral) < 0.0005f) r.lateral = 0.0f;
    }
    if (r.planted) r.lateral = 0.0f;

    if (!tiny) {
      r.slideTime = groundable && skid > 1.3f && !r.planted ? r.slideTime + dt : 0.0f;
      // Lifts a foot that slides on the ground without planting, starting after 0.035 seconds and
      // aiming for the full lift at 0.085. It rises faster than it sinks.
      const float b = std::clamp((r.slideTime - 0.035f) / 0.05f, 0.0f, 1.0f);
      r.slideLift += (b - r.slideLift) * (1.0f - std::exp(-(b > r.slideLift ? 30.0f : 14.0f) * dt));
      if (b <= 0.0f && r.slideLift < 0.001f) r.slideLift = 0.0f;
    }
    float h = 0.035f * r.slideLift;
    if (r.stepTimer > 0.0f)
      h = std::max(h, r.stepHeight * std::pow(std::sin(3.14159265f * r.stepTimer / 0.13f), 2.0f));
    // The lift h is left out of the stored output, so the next tick's lock and velocity are not
    // affected by it.
    const glm::vec3 output = g + r.offset + sigma * r.lateral * sideAxis;
    r.outputVelocity = output - r.output;
    r.output = output;
    if (glm::length(r.offset) > 0.00001f || std::fabs(r.lateral) > 0.00001f ||
        std::fabs(r.headingCorrection) > 0.0001f || h > 0.0f)
      SolveLeg(side, glm::vec3(toModel * glm::vec4(output + glm::vec3(0.0f, h, 0.0f), 1.0f)), r.headingCorrection);
  }
  // Updated after both feet, since each of them needs the previous position.
  previousBody_ = p;
}

// Measures the signed angle, about the hip-to-foot line, from the knee's bulge to the toe
// direction. The outputs are written on success only; a straight leg or toes along that line have
// no such angle and return false.
bool PlayerAnimator::MeasureLeg(int side, float& angle, float& toeRatio, float* kneeOffset) const {
  side &= 1;
  const std::int32_t ia = PosedBone(kThigh[side]), ib = PosedBone(kLeg[side]), ic = PosedBone(kFoot[side]),
                     id = PosedBone(kToe[side]);
  if (ia < 0 || ib < 0 || ic < 0 || id < 0) return false;
  const glm::vec3 a = BonePosition(ia), b = BonePosition(ib), c = BonePosition(ic), d = BonePosition(id);
  const float ac = glm::length(c - a);
  if (ac < 0.001f) return false;
  const float dc = glm::length(d - c);
  if (dc < 0.0001f) return false;
  const glm::vec3 n = (c - a) / ac;
  const glm::vec3 k = (b - a) - glm::dot(b - a, n) * n;
  const glm::vec3 t = (d - c) - glm::dot(d - c, n) * n;
  if (glm::length(t) < 0.0001f || glm::length(k) < 0.001f) return false;
  const glm::vec3 kn = glm::normalize(k), tn = glm::normalize(t);
  angle = std::atan2(glm::dot(n, glm::cross(kn, tn)), glm::dot(kn, tn));
  toeRatio = glm::length(t) / dc;
  if (kneeOffset) *kneeOffset = glm::length(k);
  return true;
}

// Records the reference that BendKnee compares with, so it has to run before the feet are turned.
// legStretch_ receives the toe ratio and legReach_ the knee's distance from the line; on failure
// both become zero, which fades the correction out.
void PlayerAnimator::MeasureLegs() {
  for (int side = 0; side < 2; ++side)
    if (!MeasureLeg(side, kneeAngle_[side], legStretch_[side], &legReach_[side]))
      legStretch_[side] = legReach_[side] = 0.0f;
}

void PlayerAnimator::BendKnee(int side) {
  side &= 1;
  float angle = 0.0f, ratio = 0.0f;
  if (!MeasureLeg(side, angle, ratio)) {
    kneeFiltered_[side] = 0.0f;
    return;
  }
  const float delta = std::remainder(angle - kneeAngle_[side], kTwoPi);
  // Unclear measurements weaken the correction: a recorded knee distance of 0.0235 halves it.
  // Differences beyond about 100 degrees fade out and are ignored from 140.
  const float target = delta * Smoothstep((legReach_[side] - 0.012f) / 0.023f) *
                       Smoothstep((legStretch_[side] - 0.3f) / 0.3f) * Smoothstep((ratio - 0.3f) / 0.3f) *
                       (1.0f - Smoothstep((std::fabs(delta) - 1.745f) / 0.698f));
  const float dt = elapsed_;
  if (snapThisTick_ || dt > 0.25f)
    kneeFiltered_[side] = target;
  else
    kneeFiltered_[side] += (target - kneeFiltered_[side]) * (1.0f - std::exp(-25.0f * dt));
  if (std::fabs(kneeFiltered_[side]) < 0.0001f) return;
  // The successful measurement above guarantees that these bones exist and lie apart, so the axis
  // can be normalised.
  const std::int32_t hip = PosedBone(kThigh[side]), foot = PosedBone(kFoot[side]);
  const glm::vec3 a = BonePosition(hip), c = BonePosition(foot);
  const glm::quat q0 = MatrixRotation(bones_[static_cast<std::size_t>(foot)]);
  // Turning the leg about the line from hip to foot swings the knee but leaves the foot in place.
  // The foot's orientation does turn with it and is restored afterwards.
  RotateSubtree(hip, AxisAngle(glm::normalize(c - a), kneeFiltered_[side]), a);
  const glm::quat q1 = MatrixRotation(bones_[static_cast<std::size_t>(foot)]);
  RotateSubtree(foot, q0 * glm::inverse(q1), BonePosition(foot));
}

}  // namespace hv::anim
