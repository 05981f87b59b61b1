// The arm reach solver: clavicle assist, reach clamp, elbow pole, twist
// toward the target, elbow placement, wrist limits, upper-arm roll and the
// hand's orientation, edited in place on the model-space bone matrices.
#include <algorithm>
#include <cmath>

#include "formats/anim/quat_math.h"
#include "game/animation/player_animator.h"

namespace hv::anim {
namespace {

constexpr const char* kUpperArm[2] = {"SKL_011_LUARM", "SKL_021_RUARM"};
constexpr const char* kForearm[2] = {"SKL_012_LFARM", "SKL_022_RFARM"};
constexpr const char* kHand[2] = {"SKL_013_LHAND", "SKL_023_RHAND"};
constexpr float kTwoPi = 6.28318531f;
constexpr float kPi = 3.14159265f;
// Fallbacks the solver needs where its geometry degenerates: the pole of an
// arm pointing straight up or down, and the wrist basis of a forearm whose
// rest axis is vertical.
const glm::vec3 kVerticalArmPole(0.0f, 0.0f, 1.0f);
const glm::vec3 kVerticalForearmSide(0.0f, 0.0f, 1.0f);

glm::quat AxisAngle(const glm::vec3& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return glm::quat(std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s);
}
glm::quat MatrixRotation(const glm::mat4& m) { return NormalizedOrIdentity(glm::quat_cast(glm::mat3(m))); }
float Smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }
// The signed angle about unit `axis` that turns a onto b (both perpendicular to it).
float SignedAngle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& axis) {
  return std::atan2(glm::dot(axis, glm::cross(a, b)), glm::dot(a, b));
}

}  // namespace

void PlayerAnimator::SolveArm(int side, const glm::mat4& target, bool applyHandRotation) {
  side &= 1;
  const std::int32_t iu = PosedBone(kUpperArm[side]), ie = PosedBone(kForearm[side]), ih = PosedBone(kHand[side]);
  if (iu < 0 || ie < 0 || ih < 0) return;
  const Skeleton& sk = PlayerMotionSet::Shared().skeleton;
  glm::vec3 s = BonePosition(iu), e = BonePosition(ie), h = BonePosition(ih);
  const glm::vec3 t(target[3]);
  const float l1 = glm::length(e - s), l2 = glm::length(h - e);

  if (fullBody && side == 0) {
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
  if (fullBody && dist > soft) reach = l1 + l2 - 0.03f * std::exp(-(dist - soft) / 0.03f);
  const glm::vec3 n = dv / dist;
  const auto perp = [&](const glm::vec3& v) { return v - n * glm::dot(n, v); };

  glm::vec3 p = (e - s) + glm::vec3(0.0f, -0.5f * l1, 0.0f);
  if (armPoleHints[side].enabled) {
    const glm::vec3 hint = armPoleHints[side].pole;
    const float w = rightPoleHintWeight;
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
    c = std::clamp(chestPoleWeight, 0.0f, 1.0f);
    if (c > 0.0f) {
      const glm::vec3 j = glm::mat3(chest_) * chestArmPoles[side];
      p = glm::length(p) > 0.00001f ? (1.0f - c) * glm::normalize(p) + c * j : j;
    }
  }
  p = perp(p);
  if (glm::length(p) < 0.00001f) {
    p = glm::cross(n, glm::vec3(0.0f, 1.0f, 0.0f));
    if (glm::length(p) < 0.00001f) p = kVerticalArmPole;
  }
  p = glm::normalize(p);

  const float lambda = armTwistLimits[side];
  if (lambda > 0.0f) {
    const glm::mat3 handRotation(bones_[static_cast<std::size_t>(ih)]);
    const glm::vec3 f = glm::normalize(h - e);
    const glm::vec3 g = glm::normalize(glm::mat3(target) * (glm::transpose(handRotation) * f));
    const glm::vec3 gp = perp(g);
    if (glm::length(gp) > 0.001f) {
      const glm::vec3 g2 = -gp / glm::length(gp);
      const float alpha = SignedAngle(p, g2, n);
      float twist = std::clamp(alpha, -lambda, lambda);
      if (fullBody) {
        // The body test of the swivel search is not built yet: the twist is
        // taken as passing.
        const float sa = std::clamp((kPi - std::fabs(alpha)) / (kPi - 1.6f), 0.0f, 1.0f);
        const float b = std::min(glm::length(gp) / 0.2f, 1.0f);
        twist *= Smoothstep(b) * Smoothstep(sa);
      }
      p = AxisAngle(n, (1.0f - c) * twist) * p;
    }
  }

  if (fullBody) {
    glm::vec3 q = perp(e - s);
    q = glm::length(q) > 0.00001f ? glm::normalize(q) : p;
    const float w = armWeights[side];
    glm::vec3 p1 = perp((1.0f - w) * q + w * p);
    p1 = glm::length(p1) > 0.0001f ? glm::normalize(p1) : p;
    const float k = 1.0f - std::exp(-10.0f * elapsed_);
    const glm::vec3 prev = smoothedPoleValid_[side] ? smoothedPole_[side] : q;
    glm::vec3 p2 = perp((1.0f - k) * prev + k * p1);
    p2 = glm::length(p2) > 0.0001f ? glm::normalize(p2) : p1;
    smoothedPole_[side] = p2;
    smoothedPoleValid_[side] = true;
    glm::vec3 p3 = perp((1.0f - w) * q + w * p2);
    p = glm::length(p3) > 0.0001f ? glm::normalize(p3) : p2;
  }

  const float cosA = std::clamp((l1 * l1 + reach * reach - l2 * l2) / (2.0f * l1 * reach), -1.0f, 1.0f);
  const float r = l1 * std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
  const glm::vec3 c0 = s + n * (l1 * cosA);
  glm::vec3 elbow = c0 + r * p;
  // The elbow swivel search (full body) runs here once it exists.

  shoulderOffset_[side] = glm::vec3(0.0f);
  glm::vec3 handPoint = s + n * reach;
  const glm::mat3 targetRotation(target);
  if (wristLimits[side].enabled) {
    const WristLimit& lim = wristLimits[side];
    glm::vec3 a = sk.bindPositions[static_cast<std::size_t>(ih)] - sk.bindPositions[static_cast<std::size_t>(ie)];
    a = glm::length(a) > 0.0f ? glm::normalize(a) : glm::vec3(1.0f, 0.0f, 0.0f);
    glm::vec3 b1 = glm::vec3(0.0f, 1.0f, 0.0f) - glm::dot(a, glm::vec3(0.0f, 1.0f, 0.0f)) * a;
    if (glm::length(b1) < 0.0001f) b1 = kVerticalForearmSide - glm::dot(a, kVerticalForearmSide) * a;
    b1 = glm::normalize(b1);
    const glm::vec3 b2 = glm::cross(a, b1);
    const glm::vec3 u = glm::length(handPoint - elbow) > 0.0f ? glm::normalize(handPoint - elbow) : a;
    const glm::vec3 ev = glm::transpose(targetRotation) * u;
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
  const float bend = glm::length(k);
  if (bend > 0.02f) {
    glm::vec3 z = glm::vec3(bones_[static_cast<std::size_t>(iu)][2]);
    z -= u1 * glm::dot(u1, z);
    if (glm::length(z) > 0.001f) {
      float beta = SignedAngle(glm::normalize(z), k / bend, u1);
      const float gr = std::clamp((bend - 0.02f) / 0.1f, 0.0f, 1.0f);
      if (upperArmRollStamp_[side] == posings_ || upperArmRollStamp_[side] == posings_ - 1)
        beta += std::round((upperArmRoll_[side] - beta) / kTwoPi) * kTwoPi;
      if (gr < 0.001f) beta = std::remainder(beta, kTwoPi);
      upperArmRoll_[side] = beta;
      upperArmRollStamp_[side] = posings_;
      RotateSubtree(iu, AxisAngle(u1, gr * beta), s);
    }
  }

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
        if ((leftWristAxisStamp_ == posings_ || leftWristAxisStamp_ == posings_ - 1) &&
            glm::dot(leftWristAxis_, axis) < 0.0f) {
          phi = kTwoPi - phi;
          axis = -axis;
        }
        leftWristAxis_ = axis;
        leftWristAxisStamp_ = posings_;
        qt = AxisAngle(axis, (phi - 0.78f) * 0.45f) * qt;
      }
    }
  }
  RotateSubtree(ih, NormalizedOrIdentity(qt * glm::inverse(qh)), BonePosition(ih));
  if (fullBody && side == 1) {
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
