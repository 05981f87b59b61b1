// The arm reach solver: clavicle assist, reach clamp, elbow pole, twist
// toward the target, elbow placement, wrist limits, upper-arm roll and the
// hand's orientation, edited in place on the model-space bone matrices.
#include <algorithm>
#include <cmath>

#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"

namespace hv::anim {
namespace {

constexpr float kTwoPi = 6.28318531f;
constexpr float kPi = 3.14159265f;
// Fallbacks the solver needs where its geometry degenerates: the pole of an
// arm pointing straight up or down, and the wrist basis of a forearm whose
// rest axis is vertical.
const glm::vec3 kVerticalArmPole(0.0f, 0.0f, 1.0f);
const glm::vec3 kVerticalForearmSide(0.0f, 0.0f, 1.0f);

// The signed angle about unit `axis` that turns a onto b (both perpendicular to it).
float SignedAngle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& axis) {
  return std::atan2(glm::dot(axis, glm::cross(a, b)), glm::dot(a, b));
}

// Brings an angle into the half turn either side of zero, so 3.5 becomes about -2.78 and
// differences take the short way round.
float Wrap(float a) { return std::remainder(a, kTwoPi); }

// The elbow's body test and swivel costs over the solver's quantities.
struct ArmSearch {
  // SolveArm fills these fields by position, so their order must match its initializer.
  // ClearOfBody needs only the values given there, while Penetration and Cost also need q, c0, r
  // and handPoint, which SolveArm sets just before the swivel search.
  const PlayerAnimator& animator;
  int side;
  glm::vec3 s, n, p, q, c0, handPoint, target;
  float l1, cosA, r;
  glm::vec3 chest;
  float waistHeight;
  float clearance, clearanceMin;
  bool rightObstacle, leftObstacle, sideAxisPresent;
  glm::vec3 d, d2;
  const PlayerAnimator::RightArmObstacle& ro;
  const PlayerAnimator::LeftArmObstacle& lo;
  std::int32_t& evaluations;

  float SegmentDistance(const glm::vec3& x, const glm::vec3& p0, const glm::vec3& dv, float tMax = 1.0f) const {
    // The floor under the divisor lets a zero-length segment act as the point p0. A tMax below 1
    // ignores the far end of the segment.
    const float t = std::clamp(glm::dot(x - p0, dv) / std::max(glm::dot(dv, dv), 0.00001f), 0.0f, tMax);
    return glm::length(x - (p0 + t * dv));
  }
  glm::vec3 SegmentOffset(const glm::vec3& x) const {
    const float t = std::clamp(glm::dot(x - ro.p0, d) / std::max(glm::dot(d, d), 0.00001f), 0.0f, 1.0f);
    return x - (ro.p0 + t * d);
  }
  // Gives the obstacle an elliptical section: x along sideAxis and 0.02 less across it, but at
  // least 0.02. With x = 0.10, an offset along the axis gets 0.10, one across it 0.08 and one at
  // 45 degrees about 0.088. Without a usable direction the section is round.
  float ObstacleRadius(const glm::vec3& u, float x) const {
    const float lu = glm::length(u), ls = glm::length(ro.sideAxis);
    if (lu < 0.00001f || ls < 0.00001f) return x;
    const float c = glm::dot(u, ro.sideAxis) / (lu * ls);
    const float c2 = c * c;
    const float across = std::max(0.02f, x - 0.02f);
    return 1.0f / std::sqrt(c2 / (x * x) + (1.0f - c2) / (across * across));
  }
  // Turns the pole by x about the shoulder-to-target line, places the elbow there and tests points
  // from the elbow toward the target. It answers yes or no for the twist limit, where Penetration
  // gives an amount for the swivel search.
  bool ClearOfBody(float x) const {
    const glm::vec3 p2 = AxisAngle(n, x) * p;
    const float sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
    const glm::vec3 e = s + l1 * (cosA * n + sinA * p2);
    for (const glm::vec3& pt : {e, 0.7f * e + 0.3f * target, 0.4f * e + 0.6f * target, 0.15f * e + 0.85f * target}) {
      // The ellipse around the chest counts only between waistHeight and 0.28 above the chest, so
      // points below or above that band pass.
      if (pt.y < waistHeight || pt.y > chest.y + 0.28f) continue;
      const float a = (pt.x - chest.x) / 0.235f, b = (pt.z - chest.z - 0.005f) / 0.19f;
      if (a * a + b * b < 1.0f) return false;
    }
    if (rightObstacle) {
      for (const glm::vec3& pt : {0.4f * e + 0.6f * s, 0.7f * e + 0.3f * s})
        if (SegmentDistance(pt, ro.p0, d) < 0.1f) return false;
      for (const glm::vec3& pt : {e, 0.75f * e + 0.25f * target, 0.5f * e + 0.5f * target, 0.32f * e + 0.68f * target})
        if (SegmentDistance(pt, ro.p0, d) < ro.radius + 0.085f) return false;
    }
    return true;
  }
  // Returns a weighted sum of overlaps for the elbow swung by g around its circle. Each term is
  // zero or positive, so zero means that no probe overlaps. Torso clearance narrows from the full
  // value at the elbow to clearanceMin toward the hand.
  float Penetration(float g) const {
    const glm::vec3 e = c0 + r * (std::cos(g) * p + std::sin(g) * q);
    float sum = 0.0f;
    glm::vec3 out;
    const struct {
      glm::vec3 at;
      float radius;
    } probes[7] = {{0.48f * e + 0.52f * s, clearance - 0.01f},
                   {0.74f * e + 0.26f * s, clearance - 0.01f},
                   {e, clearance},
                   {0.84f * e + 0.16f * handPoint, 0.75f * clearance + 0.25f * clearanceMin},
                   {0.68f * e + 0.32f * handPoint, 0.5f * clearance + 0.5f * clearanceMin},
                   {0.52f * e + 0.48f * handPoint, 0.25f * clearance + 0.75f * clearanceMin},
                   {0.36f * e + 0.64f * handPoint, clearanceMin}};
    // The frame is taken once and shared by the seven probes, as the bones do not move during the
    // search.
    const PlayerAnimator::TorsoFrame torso = animator.CurrentTorsoFrame();
    for (const auto& probe : probes)
      sum += glm::length(animator.TorsoPushOut(torso, out, probe.at, probe.radius, 0.0f, 0.0f));
    if (rightObstacle) {
      for (const glm::vec3& pt : {e, 0.72f * e + 0.28f * s, 0.45f * e + 0.55f * s}) {
        const float ds = SegmentDistance(pt, ro.p0, d);
        if (ds < 0.092f) sum += (0.092f - ds) * 1.4f;
      }
      for (const float t : {0.0f, 0.14f, 0.28f, 0.42f, 0.56f, 0.68f}) {
        const glm::vec3 xt = (1.0f - t) * e + t * handPoint;
        // Runs from 0 at the elbow to 1 at the last sample, narrowing the limit from 0.086 to
        // 0.062 plus half the obstacle's radius. The stretch beyond 0.68, next to the hand, adds
        // nothing.
        const float f = t / 0.68f;
        const glm::vec3 u = SegmentOffset(xt);
        const float limit = ObstacleRadius(u, (1.0f - f) * 0.086f + f * 0.062f + 0.5f * ro.radius);
        if (glm::length(u) < limit) sum += (limit - glm::length(u)) * 1.6f;
        // Tests a second line as well, parallel to the first and shifted by sideAxis, over the
        // first 0.76 of its length.
        if (sideAxisPresent) {
          const float dd = SegmentDistance(xt, ro.p0 + ro.sideAxis, d, 0.76f);
          const float l = (1.0f - f) * 0.068f + f * 0.048f;
          if (dd < l) sum += (l - dd) * 1.5f;
        }
      }
    }
    if (leftObstacle) {
      for (const glm::vec3& pt : {e, 0.75f * e + 0.25f * s, 0.5f * e + 0.5f * s}) {
        const float ds = SegmentDistance(pt, lo.p0, d2);
        if (ds < 0.114f) sum += (0.114f - ds) * 1.3f;
      }
      const float ts[5] = {0.0f, 0.16f, 0.32f, 0.48f, 0.64f};
      const float ls[5] = {0.106f, 0.0975f, 0.089f, 0.0805f, 0.072f};
      for (int i = 0; i < 5; ++i) {
        const float ds = SegmentDistance((1.0f - ts[i]) * e + ts[i] * handPoint, lo.p0, d2);
        if (ds < ls[i]) sum += (ls[i] - ds) * 1.5f;
      }
    }
    return sum;
  }
  // Scores one swivel angle, lower being better. The psi term holds the elbow near its remembered
  // place and counts only with a reference. Each call also raises the animator's evaluation
  // counter through the reference, although the method is const.
  float Cost(float g, bool hasReference, float psi) const {
    ++evaluations;
    const float e = Penetration(g);
    const glm::vec3 p2 = std::cos(g) * p + std::sin(g) * q;
    const glm::vec3 elbow = c0 + r * p2;
    const float a = side == 1 ? std::max(0.0f, p2.x) : std::max(0.0f, -p2.x);
    const float b = hasReference ? Wrap(g - psi) : 0.0f;
    // The squared term makes deep overlap cost far more than a graze: 0.01 costs 0.524, while 0.10
    // costs 7.4. An elbow higher than 0.16 below the shoulder is charged steeply, and the small g
    // term settles near ties in favour of less swivel.
    float cost = 50.0f * e + 240.0f * e * e + 240.0f * std::max(0.0f, elbow.y - (s.y - 0.16f)) +
                 3.0f * std::pow(std::max(0.0f, p2.y), 2.0f) + 0.008f * g * g + 0.002f * a * a + 0.35f * b * b;
    if (rightObstacle) {
      const float hObs = ro.p0.y + 0.45f * d.y;
      cost += 110.0f * std::max(0.0f, elbow.y - (hObs - 0.03f)) + 120.0f * std::max(0.0f, elbow.z - s.z - 0.13f);
    }
    return cost;
  }
};

}  // namespace

// Works in a fixed order: shoulder, pole, twist, smoothing, swivel, wrist, then the bones from the
// upper arm down to the hand. Later stages use the results of earlier ones. Before the bones turn,
// only the clavicle assist and the wrist stage's shoulder shift edit the pose. In full-body mode
// armWeights must be set before the call.
void PlayerAnimator::SolveArm(int side, const glm::mat4& target, bool applyHandRotation) {
  side &= 1;
  const std::int32_t iu = PosedBone(kUpperArmBones[side]), ie = PosedBone(kForearmBones[side]), ih = PosedBone(kHandBones[side]);
  if (iu < 0 || ie < 0 || ih < 0) return;
  const Skeleton& sk = PlayerMotionSet::Shared().skeleton;
  glm::vec3 s = BonePosition(iu), e = BonePosition(ie), h = BonePosition(ih);
  const glm::vec3 t(target[3]);
  const float l1 = glm::length(e - s), l2 = glm::length(h - e);

  if (fullBody && side == 0) {
    // The clavicle helps once the target is within 0.045 of full stretch or beyond. With a 0.55
    // arm and a target at 0.60 the excess is 0.095, capped at 0.08, and a weight of 0.5 halves
    // that to 0.04.
    const float excess = glm::length(t - s) - (l1 + l2 - 0.045f);
    const std::int32_t clavicle = PosedBone("SKL_010_LSHLD");
    if (excess > 0.0f && clavicle >= 0) {
      const glm::vec3 d = BonePosition(clavicle);
      if (glm::length(s - d) > 0.001f) {
        const glm::vec3 s2 = s + glm::normalize(t - s) * std::min(excess, 0.08f) * armWeights[0];
        if (glm::length(s2 - d) > 0.001f) {
          glm::quat q;
          RotationBetween(q, glm::normalize(s - d), glm::normalize(s2 - d));
          RotateSubtree(clavicle, q, d);
        }
      }
      // Turning the clavicle moved the whole arm, so the joints are read again. The lengths l1 and
      // l2 still hold because the rotation is rigid.
      s = BonePosition(iu);
      e = BonePosition(ie);
      h = BonePosition(ih);
    }
  }
  if (l1 < 0.0001f || l2 < 0.0001f) return;
  const glm::vec3 dv = t - s;
  const float dist = glm::length(dv);
  if (dist < 0.0001f) return;
  float reach = dist > l1 + l2 - 0.0001f ? l1 + l2 - 0.0001f : std::max(std::fabs(l1 - l2) + 0.0001f, dist);
  const float soft = l1 + l2 - 0.03f;
  // Eases into full stretch so that the elbow does not snap straight. The curve meets the plain
  // distance at soft, with the same slope, and approaches l1 + l2 without passing it: for a 0.55
  // arm, a target at 0.55 gives a reach of about 0.539.
  if (fullBody && dist > soft) reach = l1 + l2 - 0.03f * std::exp(-(dist - soft) / 0.03f);
  const glm::vec3 n = dv / dist;
  const auto perp = [&](const glm::vec3& v) { return v - n * glm::dot(n, v); };

  // The pole starts from the present elbow direction, with half an upper arm of downward bias so
  // that the elbow tends to hang.
  glm::vec3 p = (e - s) + glm::vec3(0.0f, -0.5f * l1, 0.0f);
  if (armPoleHints[side].enabled) {
    const glm::vec3 hint = armPoleHints[side].pole;
    const float w = rightPoleHintWeight;
    // The left arm takes its hint outright. The right arm mixes it in by weight, and takes it
    // whole at weight 1 or when either vector is too short to normalize.
    if (side == 0 || w > 1.0f || std::max(0.0f, w) >= 1.0f || glm::length(p) < 0.00001f ||
        glm::length(hint) < 0.00001f) {
      p = hint;
    } else {
      const float w2 = std::max(0.0f, w);
      p = (1.0f - w2) * glm::normalize(p) + w2 * glm::normalize(hint);
    }
  }
  float c = 0.0f;
  if (fullBody && chestValid_) {
    // The share of the chest pole also scales down the twist and the swivel further on, so a full
    // chest pole is not turned away by them.
    c = std::clamp(chestPoleWeight, 0.0f, 1.0f);
    if (c > 0.0f) {
      const glm::vec3 j = glm::mat3(chest_) * chestArmPoles[side];
      p = glm::length(p) > 0.00001f ? (1.0f - c) * glm::normalize(p) + c * j : j;
    }
  }
  p = perp(p);
  // A pole along the arm leaves nothing after projection. A direction across the arm and the
  // vertical replaces it, and a fixed pole serves when the arm itself is vertical.
  if (glm::length(p) < 0.00001f) {
    p = glm::cross(n, glm::vec3(0.0f, 1.0f, 0.0f));
    if (glm::length(p) < 0.00001f) p = kVerticalArmPole;
  }
  p = glm::normalize(p);

  // Quantities of the body test and the swivel search.
  const std::int32_t chestBone = PosedBone("SKL_002_CHEST"), waistBone = PosedBone("SKL_000_WAIST");
  const float m = appliedRun_;
  // The weight counts in full from one third upward. There the right arm's clearance is 0.078 with
  // appliedRun_ at 0 and 0.060 with it at 1. Below that it blends toward the general arm
  // clearance.
  const float mw = std::clamp(3.0f * armWeights[side], 0.0f, 1.0f);
  const float clearance = mw * ((side == 1 ? 0.078f : 0.088f) - 0.018f * m) + (1.0f - mw) * 0.07f * ArmClearanceScale();
  // The body test uses the plain clamped distance, not the softened reach that places the final
  // elbow.
  const float bodyReach = std::clamp(dist, std::fabs(l1 - l2) + 0.0001f, l1 + l2 - 0.0001f);
  ArmSearch search{*this,
                   side,
                   s,
                   n,
                   p,
                   glm::cross(n, p),
                   glm::vec3(0.0f),
                   glm::vec3(0.0f),
                   t,
                   l1,
                   std::clamp((l1 * l1 + bodyReach * bodyReach - l2 * l2) / (2.0f * l1 * bodyReach), -1.0f, 1.0f),
                   0.0f,
                   chestBone >= 0 ? BonePosition(chestBone) : glm::vec3(0.0f, 1.2f, 0.0f),
                   waistBone >= 0 ? BonePosition(waistBone).y - 0.12f : 0.9f,
                   clearance,
                   std::max(0.045f, clearance - 0.016f),
                   side == 1 && rightArmObstacle.present,
                   side == 0 && leftArmObstacle.present,
                   side == 1 && rightArmObstacle.present && glm::dot(rightArmObstacle.sideAxis, rightArmObstacle.sideAxis) > 1e-8f,
                   rightArmObstacle.p1 - rightArmObstacle.p0,
                   leftArmObstacle.p1 - leftArmObstacle.p0,
                   rightArmObstacle,
                   leftArmObstacle,
                   swivelCostEvaluations};

  const float lambda = armTwistLimits[side];
  if (lambda > 0.0f) {
    const glm::mat3 handRotation(bones_[static_cast<std::size_t>(ih)]);
    const glm::vec3 f = glm::normalize(h - e);
    // Carries the forearm's direction, as seen from the hand now, over to the target hand. This is
    // how the forearm would run if the wrist kept its present bend.
    const glm::vec3 g = glm::normalize(glm::mat3(target) * (glm::transpose(handRotation) * f));
    const glm::vec3 gp = perp(g);
    if (glm::length(gp) > 0.001f) {
      // The elbow lies behind the hand, against the forearm's direction, hence the minus sign.
      const glm::vec3 g2 = -gp / glm::length(gp);
      const float alpha = SignedAngle(p, g2, n);
      float twist = std::clamp(alpha, -lambda, lambda);
      if (fullBody) {
        // Near a half turn the sign of alpha can flip between ticks, so the twist fades from full
        // at 1.6 to zero at pi. The other factor fades it when gp is short and its direction is
        // unsteady.
        const float sa = std::clamp((kPi - std::fabs(alpha)) / (kPi - 1.6f), 0.0f, 1.0f);
        const float b = std::min(glm::length(gp) / 0.2f, 1.0f);
        twist *= Smoothstep(b) * Smoothstep(sa);
        search.p = p;
        if (!search.ClearOfBody(twist)) {
          // Ten halvings look for the largest share of the twist that clears the body, to about a
          // thousandth. The result is lo, the last share that passed, and it stays 0 when none
          // did.
          float lo = 0.0f, hi = 1.0f;
          for (int i = 0; i < 10; ++i) {
            const float mid = 0.5f * (lo + hi);
            if (search.ClearOfBody(twist * mid))
              lo = mid;
            else
              hi = mid;
          }
          twist *= lo;
        }
      }
      p = AxisAngle(n, (1.0f - c) * twist) * p;
    }
  }

  if (fullBody) {
    // The animated arm's own pole. It is where blending starts at weight 0 and where smoothing
    // starts when no earlier pole is stored.
    glm::vec3 q = perp(e - s);
    q = glm::length(q) > 0.00001f ? glm::normalize(q) : p;
    const float w = armWeights[side];
    glm::vec3 p1 = perp((1.0f - w) * q + w * p);
    p1 = glm::length(p1) > 0.0001f ? glm::normalize(p1) : p;
    // Makes the smoothing depend on elapsed time and not on the tick count. At 1/60 second about
    // 15 percent of the gap closes.
    const float k = 1.0f - std::exp(-10.0f * elapsed_);
    const glm::vec3 prev = smoothedPoleValid_[side] ? smoothedPole_[side] : q;
    glm::vec3 p2 = perp((1.0f - k) * prev + k * p1);
    p2 = glm::length(p2) > 0.0001f ? glm::normalize(p2) : p1;
    // Stored before the last weight blend, so the history follows the smoothed pole and the weight
    // is not fed back into it.
    smoothedPole_[side] = p2;
    smoothedPoleValid_[side] = true;
    glm::vec3 p3 = perp((1.0f - w) * q + w * p2);
    p = glm::length(p3) > 0.0001f ? glm::normalize(p3) : p2;
  }

  const float cosA = std::clamp((l1 * l1 + reach * reach - l2 * l2) / (2.0f * l1 * reach), -1.0f, 1.0f);
  // For the given reach the elbow can lie anywhere on a circle of radius r around c0. The pole
  // picks the point on it, and the swivel search moves along it.
  const float r = l1 * std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
  const glm::vec3 c0 = s + n * (l1 * cosA);
  glm::vec3 elbow = c0 + r * p;
  // On a nearly straight arm the circle is so small that swinging the elbow gains nothing, so the
  // search is skipped.
  if (fullBody && r > 0.015f) {
    search.p = p;
    search.q = glm::cross(n, p);
    search.c0 = c0;
    search.r = r;
    search.handPoint = s + n * reach;
    const glm::mat3 chestRotation = chestBone >= 0 ? glm::mat3(bones_[static_cast<std::size_t>(chestBone)]) : glm::mat3(1.0f);
    bool hasReference = false;
    float psi = 0.0f;
    // The remembered direction is kept in the chest's frame, so a turning body carries it along.
    // It counts only while younger than 0.05, and psi is its angle measured from the pole p.
    if (elbowMemoryAge_[side] < 0.05f) {
      glm::vec3 mr = chestRotation * rememberedElbow_[side];
      mr -= n * glm::dot(n, mr);
      if (glm::length(mr) > 0.0001f) {
        mr = glm::normalize(mr);
        psi = std::atan2(glm::dot(search.q, mr), glm::dot(p, mr));
        hasReference = true;
      }
    }
    float sigma = 0.0f;
    const glm::vec3 e0 = c0 + r * p;
    // The search is costly, so it runs only when the unswung elbow overlaps something or sits too
    // high.
    bool run = search.Penetration(0.0f) > 0.0001f || e0.y > s.y - 0.16f;
    if (search.rightObstacle) {
      const float hObs = rightArmObstacle.p0.y + 0.45f * search.d.y;
      run = run || e0.y > hObs - 0.03f || e0.z - s.z > 0.13f;
    }
    if (c < 0.999f && run) {
      // Angle 0 is scored first and only a strictly lower cost replaces it, so ties keep the arm
      // unswung. The 37 samples then span -1.7 to 1.7, which guards against settling in a merely
      // local dip.
      float best = 0.0f, bestCost = search.Cost(0.0f, hasReference, psi);
      for (int k = 0; k <= 36; ++k) {
        const float angle = -1.7f + static_cast<float>(k) * 0.094444446f;
        const float cost = search.Cost(angle, hasReference, psi);
        if (cost < bestCost) {
          bestCost = cost;
          best = angle;
        }
      }
      // Golden-section search refines within one grid step either side of the best sample. Each
      // pass reuses one of the two costs and computes the other, and eight passes narrow a range
      // of about 0.189 to about 0.004.
      float lo = std::max(best - 0.094444446f, -1.7f), hi = std::min(best + 0.094444446f, 1.7f);
      float x1 = hi - 0.618034f * (hi - lo), x2 = lo + 0.618034f * (hi - lo);
      float f1 = search.Cost(x1, hasReference, psi), f2 = search.Cost(x2, hasReference, psi);
      for (int i = 0; i < 8; ++i) {
        if (f1 < f2) {
          hi = x2;
          x2 = x1;
          f2 = f1;
          x1 = hi - 0.618034f * (hi - lo);
          f1 = search.Cost(x1, hasReference, psi);
        } else {
          lo = x1;
          x1 = x2;
          f1 = f2;
          x2 = lo + 0.618034f * (hi - lo);
          f2 = search.Cost(x2, hasReference, psi);
        }
      }
      sigma = f1 < f2 ? x1 : x2;
    }
    if (hasReference) {
      // Puts the goal within half a turn of the remembered angle, so the spring takes the short
      // way.
      const float targetAngle = psi + Wrap(sigma - psi);
      const float dtc = std::min(elapsed_, 0.05f);
      const float omega = 48.0f;
      float& v = swivelVelocity_[side];
      const float delta = psi - targetAngle;
      // A critically damped spring solved in closed form, which stays stable for long ticks. From
      // rest, at 1/60 second, about 81 percent of the gap remains. Without a reference the angle
      // is taken at once and the velocity cleared.
      const float e = (omega * delta + v) * dtc;
      const float k = std::exp(-omega * dtc);
      v = (v - omega * e) * k;
      sigma = targetAngle + (delta + e) * k;
    } else {
      swivelVelocity_[side] = 0.0f;
    }
    // Fades the swivel out as the chest pole's share goes from 0.85 to 1.
    sigma *= 1.0f - Smoothstep(std::clamp((c - 0.85f) / 0.15f, 0.0f, 1.0f));
    p = glm::normalize(std::cos(sigma) * p + std::sin(sigma) * glm::cross(n, p));
    elbow = c0 + r * p;
    rememberedElbow_[side] = glm::transpose(chestRotation) * p;
    elbowMemoryAge_[side] = 0.0f;
  }

  shoulderOffset_[side] = glm::vec3(0.0f);
  glm::vec3 handPoint = s + n * reach;
  const glm::mat3 targetRotation(target);
  if (wristLimits[side].enabled) {
    const WristLimit& lim = wristLimits[side];
    // Builds a wrist basis from the bind pose: a along the forearm, with b1 and b2 across it. The
    // bend limits are measured in the two planes these span.
    glm::vec3 a = sk.bindPositions[static_cast<std::size_t>(ih)] - sk.bindPositions[static_cast<std::size_t>(ie)];
    a = glm::length(a) > 0.0f ? glm::normalize(a) : glm::vec3(1.0f, 0.0f, 0.0f);
    glm::vec3 b1 = glm::vec3(0.0f, 1.0f, 0.0f) - glm::dot(a, glm::vec3(0.0f, 1.0f, 0.0f)) * a;
    if (glm::length(b1) < 0.0001f) b1 = kVerticalForearmSide - glm::dot(a, kVerticalForearmSide) * a;
    b1 = glm::normalize(b1);
    const glm::vec3 b2 = glm::cross(a, b1);
    const glm::vec3 u = glm::length(handPoint - elbow) > 0.0f ? glm::normalize(handPoint - elbow) : a;
    const glm::vec3 ev = glm::transpose(targetRotation) * u;
    // Each bend is the forearm's angle from a in the target hand's frame. Limits are positive
    // sizes on both sides and must stay below a quarter turn, because tan rebuilds the direction
    // from them.
    const float t1 = std::clamp(std::atan2(glm::dot(ev, b1), glm::dot(ev, a)), -lim.bend1Neg, lim.bend1Pos);
    const float t2 = std::clamp(std::atan2(glm::dot(ev, b2), glm::dot(ev, a)), -lim.bend2Neg, lim.bend2Pos);
    glm::vec3 f = targetRotation * glm::normalize(a + std::tan(t1) * b1 + std::tan(t2) * b2);
    if (fullBody && side == 0) {
      if (glm::length(handPoint - elbow) > 0.0001f) {
        const glm::vec3 mixed = (1.0f - armWeights[0]) * u + armWeights[0] * f;
        if (glm::length(mixed) > 0.001f) f = glm::normalize(mixed);
      }
      if (smoothedForearmValid_) {
        const float k = 1.0f - std::exp(-12.0f * elapsed_);
        const glm::vec3 mixed = (1.0f - k) * smoothedForearm_ + k * f;
        if (glm::length(mixed) > 0.001f) f = glm::normalize(mixed);
      }
      smoothedForearm_ = f;
      smoothedForearmValid_ = true;
    }
    // Puts the hand exactly on the target and works backward: the elbow sits l2 behind it along f,
    // and the shoulder goes where the upper arm keeps its length. The arm is moved as a whole, not
    // stretched, and shoulderOffset_ records the shift.
    elbow = t - l2 * f;
    handPoint = t;
    const glm::vec3 s2 = glm::length(s - elbow) > 0.0001f ? elbow + l1 * glm::normalize(s - elbow) : elbow - l1 * f;
    shoulderOffset_[side] = s2 - s;
    MarkSubtree(iu);
    for (std::size_t i = 0; i < subtree_.size(); ++i)
      if (subtree_[i]) bones_[i][3] += glm::vec4(s2 - s, 0.0f);
    s = s2;
  }

  const glm::vec3 u1 = glm::normalize(elbow - s);
  glm::quat q;
  RotationBetween(q, glm::normalize(BonePosition(ie) - s), u1);
  RotateSubtree(iu, q, s);

  const glm::vec3 u2 = glm::length(handPoint - elbow) > 0.0f ? glm::normalize(handPoint - elbow) : u1;
  const glm::vec3 k = u2 - u1 * glm::dot(u1, u2);
  // The part of the forearm across the upper arm, equal to the sine of the elbow's bend. A nearly
  // straight elbow gives no reliable roll direction, so no roll is applied below 0.02.
  const float bend = glm::length(k);
  if (bend > 0.02f) {
    glm::vec3 z = glm::vec3(bones_[static_cast<std::size_t>(iu)][2]);
    z -= u1 * glm::dot(u1, z);
    if (glm::length(z) > 0.001f) {
      float beta = SignedAngle(glm::normalize(z), k / bend, u1);
      const float gr = std::clamp((bend - 0.02f) / 0.1f, 0.0f, 1.0f);
      // Continues from the roll of this or the previous posing by adding whole turns. After 3.0, a
      // measured -3.1 becomes about 3.18. This matters because only a part of beta may be applied,
      // and part of -3.1 turns the other way.
      if (upperArmRollStamp_[side] == posings_ || upperArmRollStamp_[side] == posings_ - 1)
        beta += std::round((upperArmRoll_[side] - beta) / kTwoPi) * kTwoPi;
      // With the roll faded out, whole turns cannot be seen, so they are dropped here and do not
      // pile up.
      if (gr < 0.001f) beta = std::remainder(beta, kTwoPi);
      upperArmRoll_[side] = beta;
      upperArmRollStamp_[side] = posings_;
      RotateSubtree(iu, AxisAngle(u1, gr * beta), s);
    }
  }

  // Comes after the roll, which leaves the elbow in place but swings the hand around the upper
  // arm. The hand's position is therefore read again.
  RotationBetween(q, glm::normalize(BonePosition(ih) - elbow), u2);
  RotateSubtree(ie, q, elbow);

  if (!applyHandRotation) return;
  const glm::quat qh = MatrixRotation(bones_[static_cast<std::size_t>(ih)]);
  glm::quat qt = MatrixRotation(target);
  if (fullBody && side == 0 && glm::length(handPoint - elbow) > 0.0001f) {
    const glm::vec3 x = glm::normalize(qt * glm::vec3(1.0f, 0.0f, 0.0f));
    float phi = std::acos(std::clamp(glm::dot(x, u2), -1.0f, 1.0f));
    if (phi > 0.78f) {
      glm::vec3 axis = glm::cross(x, u2);
      if (glm::length(axis) > 0.0001f) {
        axis = glm::normalize(axis);
        // When the hand swings past pointing straight back, the shortest axis flips. Keeping the
        // earlier axis and the longer angle stops the correction from jumping to the other side.
        if ((leftWristAxisStamp_ == posings_ || leftWristAxisStamp_ == posings_ - 1) &&
            glm::dot(leftWristAxis_, axis) < 0.0f) {
          phi = kTwoPi - phi;
          axis = -axis;
        }
        leftWristAxis_ = axis;
        leftWristAxisStamp_ = posings_;
        // Gives back 45 percent of the bend beyond 0.78, so a bend of 1.18 turns the hand 0.18
        // toward the forearm.
        qt = AxisAngle(axis, (phi - 0.78f) * 0.45f) * qt;
      }
    }
  }
  // Turns the hand about its own position, so the place reached by the solve is kept.
  RotateSubtree(ih, NormalizedOrIdentity(qt * glm::inverse(qh)), BonePosition(ih));
  if (fullBody && side == 1 && !rightArmObstacle.present) {
    const glm::vec3 hv = handPoint - elbow;
    if (glm::length(hv) > 0.0001f) {
      const glm::mat4& hm = bones_[static_cast<std::size_t>(ih)];
      const glm::vec3 y = glm::normalize(glm::vec3(hm * glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f)));
      const glm::vec3 hn = glm::normalize(hv);
      const float psi = std::acos(std::clamp(glm::dot(y, hn), -1.0f, 1.0f));
      if (psi > 0.62f) {
        const glm::vec3 axis = glm::cross(y, hn);
        if (glm::length(axis) > 0.0001f)
          RotateSubtree(ih, AxisAngle(glm::normalize(axis), (psi - 0.62f) * 0.35f),
                        glm::vec3(hm * glm::vec4(-0.085f, 0.0f, 0.0f, 1.0f)));
      }
    }
  }
}

}  // namespace hv::anim
