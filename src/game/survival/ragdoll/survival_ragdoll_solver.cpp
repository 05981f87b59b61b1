// The ragdoll's contacts, its sequential-impulse velocity solver and its
// position solver.
//
// Contacts are found once per sub-step: each body's two capsule ends and
// middle against the body's ground height (the ground's normal is always
// up) and against the body's wall plane when the step found one, and the
// fixed body pairs of `collisionPairs` with radii shrunk to 0.88 so that
// neighbouring limbs may overlap a little without pushing. Contact impulses
// accumulate over the six velocity passes of one sub-step and are dropped
// at the next collection (no warm start); joint impulses carry no memory.
// The position solver then moves and turns the bodies directly, velocities
// untouched, with factors 0.65 (joint points, ground, walls) and 0.72
// (angles); a capsule end in its wall plane is pushed out about the body's
// centre, so that a limb lying along a wall turns away from it instead of
// being shoved whole.
//
// Orientations and positions do not change during the velocity solver, so
// the world inverse inertia of every body and what each joint reads of the
// bodies' placement (anchors, drift, the point matrix's inverse, axes and
// angles) are taken once per call and shared by the six passes; the position solver takes a joint's two tensors
// at the start of each joint visit, as the orientations it reads change.
// Nothing here allocates except `contacts` growing.
#include <algorithm>
#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "game/sim/sim_math.h"
#include "game/survival/ragdoll/survival_ragdoll.h"

namespace hv::game {

namespace {

constexpr int kVelocityPasses = 6;
constexpr int kPositionPasses = 4;
constexpr float kPointFactor = 0.25f;    // per second of the sub-step's 1 / h
constexpr float kAngleFactor = 0.12f;    // likewise
constexpr float kContactFactor = 0.16f;  // likewise
constexpr float kPointCorrection = 0.65f;
constexpr float kAngleCorrection = 0.72f;
constexpr float kGroundCorrection = 0.65f;
constexpr float kWallSkin = 0.01f;  // m kept between a capsule and its wall plane

using Body = SurvivalRagdoll::Body;
using Joint = SurvivalRagdoll::Joint;
using Inertias = std::array<glm::mat3, SurvivalRagdoll::kBodyCount>;

void WorldInertias(const SurvivalRagdoll& r, Inertias& out) {
  for (std::size_t i = 0; i < SurvivalRagdoll::kBodyCount; ++i) out[i] = r.WorldInverseInertia(static_cast<int>(i));
}

// The effective mass matrix of a point shared by two bodies at offsets rA
// and rB from their centres.
glm::mat3 PointMatrix(float mA, float mB, const glm::mat3& iA, const glm::mat3& iB, const glm::vec3& rA,
                      const glm::vec3& rB) {
  const glm::mat3 cA = CrossMatrix(rA), cB = CrossMatrix(rB);
  return glm::mat3(mA + mB) - cA * iA * cA - cB * iB * cB;
}

float Effective(const glm::vec3& n, const glm::mat3& iA, const glm::mat3& iB) {
  return glm::dot(n, iA * n) + glm::dot(n, iB * n);
}

// v without its part along the unit axis.
glm::vec3 Across(const glm::vec3& v, const glm::vec3& axis) { return v - glm::dot(v, axis) * axis; }

// The hinge's world axis: the mean of the two bodies' axes, with a tiny x
// term so that exactly opposite axes still give one.
glm::vec3 HingeAxis(const glm::vec3& a, const glm::vec3& b) {
  return glm::normalize(a + b + glm::vec3(0.000001f, 0.0f, 0.0f));
}

// The signed hinge angle from B's reference to A's about `axis`; false when
// either reference lies along the axis.
bool HingeAngle(const Body& a, const Body& b, const Joint& j, const glm::vec3& axis, float& angle) {
  glm::vec3 pB = Across(b.orientation * j.referenceParent, axis);
  const float lengthB = glm::length(pB);
  if (lengthB <= 0.0001f) return false;
  glm::vec3 pA = Across(a.orientation * j.referenceChild, axis);
  const float lengthA = glm::length(pA);
  if (lengthA <= 0.0001f) return false;
  pB /= lengthB;
  pA /= lengthA;
  angle = std::atan2(glm::dot(glm::cross(pB, pA), axis), glm::dot(pA, pB));
  return true;
}

// The twist of A about its twist axis relative to B, with that axis in the
// world.
float TwistOf(const Body& a, const Body& b, const Joint& j, glm::vec3& worldAxis) {
  const glm::quat relative = glm::inverse(b.orientation) * a.orientation;
  const glm::vec3 axis = glm::normalize(relative * j.twistAxis);
  worldAxis = b.orientation * axis;
  return TwistAngle(relative, axis);
}

// --- Velocity level ---------------------------------------------------------

// What one joint's velocity constraints read of the orientations and
// positions, which do not change during the velocity solver: taken once per
// SolveVelocities, then used by all six passes (the values are those each
// visit would compute).
struct JointFrame {
  glm::vec3 rA{0.0f}, rB{0.0f}, e{0.0f};
  glm::mat3 kInverse{1.0f};
  // Hinge: alignment (n, theta, k), the hinge axis, the limit (phi, k).
  // Cone-twist: swing (n, k, excess), twist (t, tau, k).
  bool first = false;  // the alignment or swing step acts
  glm::vec3 n{0.0f};
  float firstAngle = 0.0f, firstK = 0.0f;
  glm::vec3 axis{0.0f};
  bool limit = false;  // the limit or twist step has its angle and k
  float angle = 0.0f, limitK = 0.0f;
};

void Prepare(const Body& a, const Body& b, const Joint& j, const glm::mat3& iA, const glm::mat3& iB, JointFrame& f) {
  f.rA = a.orientation * j.anchorChild;
  f.rB = b.orientation * j.anchorParent;
  f.e = (a.position + f.rA) - (b.position + f.rB);
  f.kInverse = glm::inverse(PointMatrix(a.inverseMass, b.inverseMass, iA, iB, f.rA, f.rB));
  f.first = false;
  f.limit = false;
  if (j.hinge) {
    const glm::vec3 axisA = a.orientation * j.hingeAxisChild, axisB = b.orientation * j.hingeAxisParent;
    const glm::vec3 c = glm::cross(axisA, axisB);
    const float cLength = glm::length(c);
    if (cLength > 0.00001f) {
      f.n = c / cLength;
      f.firstAngle = std::asin(std::min(1.0f, cLength));
      f.firstK = Effective(f.n, iA, iB);
      f.first = f.firstK > 1e-9f;
    }
    f.axis = HingeAxis(axisA, axisB);
    if (HingeAngle(a, b, j, f.axis, f.angle)) {
      f.limitK = Effective(f.axis, iA, iB);
      f.limit = f.limitK > 1e-9f;
    }
  } else {
    const glm::vec3 axisA = a.orientation * j.twistAxis, axisB = b.orientation * j.coneAxis;
    const float sigma = std::acos(std::clamp(glm::dot(axisA, axisB), -1.0f, 1.0f));
    const glm::vec3 c = glm::cross(axisA, axisB);
    const float cLength = glm::length(c);
    if (cLength > 0.00001f && sigma > j.coneAngle) {
      f.n = c / cLength;
      f.firstK = Effective(f.n, iA, iB);
      f.firstAngle = sigma - j.coneAngle;
      f.first = f.firstK > 1e-9f;
    }
    f.angle = TwistOf(a, b, j, f.axis);
    f.limitK = Effective(f.axis, iA, iB);
    f.limit = f.limitK > 1e-9f;
  }
}

void PointVelocity(Body& a, Body& b, const JointFrame& f, const glm::mat3& iA, const glm::mat3& iB,
                   float pointFactor) {
  const glm::vec3 u =
      (a.velocity + glm::cross(a.angularVelocity, f.rA)) - (b.velocity + glm::cross(b.angularVelocity, f.rB));
  const glm::vec3 lambda = -(f.kInverse * (u + pointFactor * f.e));
  a.velocity += a.inverseMass * lambda;
  a.angularVelocity += iA * glm::cross(f.rA, lambda);
  b.velocity -= b.inverseMass * lambda;
  b.angularVelocity -= iB * glm::cross(f.rB, lambda);
}

// The limit impulse about `axis` that only brings `angle` back inside
// [low, high]; false inside.
bool LimitImpulse(float angle, float low, float high, float omega, float k, float angleFactor, float& lambda) {
  if (angle > high) {
    lambda = std::min(0.0f, -((angle - high) * angleFactor + omega) / k);
  } else if (angle < low) {
    lambda = std::max(0.0f, -((angle - low) * angleFactor + omega) / k);
  } else {
    return false;
  }
  return true;
}

void HingeVelocity(Body& a, Body& b, const Joint& j, const JointFrame& f, const glm::mat3& iA, const glm::mat3& iB,
                   float angleFactor) {
  // Turn A's axis toward B's.
  if (f.first) {
    const float lambda = (angleFactor * f.firstAngle - glm::dot(f.n, a.angularVelocity - b.angularVelocity)) / f.firstK;
    a.angularVelocity += iA * f.n * lambda;
    b.angularVelocity -= iB * f.n * lambda;
  }
  // Take away 0.75 of the relative spin across the hinge axis.
  const glm::vec3 across = Across(a.angularVelocity - b.angularVelocity, f.axis);
  const float acrossLength = glm::length(across);
  if (acrossLength > 0.00001f) {
    const glm::vec3 d = across / acrossLength;
    const float k = Effective(d, iA, iB);
    if (k > 1e-9f) {
      const float lambda = -0.75f * acrossLength / k;
      a.angularVelocity += iA * d * lambda;
      b.angularVelocity -= iB * d * lambda;
    }
  }
  // The angle limit: only impulses that bring the angle back.
  if (!f.limit) return;
  float lambda = 0.0f;
  const float omega = glm::dot(a.angularVelocity - b.angularVelocity, f.axis);
  if (!LimitImpulse(f.angle, j.hingeMin, j.hingeMax, omega, f.limitK, angleFactor, lambda)) return;
  a.angularVelocity += iA * f.axis * lambda;
  b.angularVelocity -= iB * f.axis * lambda;
}

void ConeTwistVelocity(Body& a, Body& b, const Joint& j, const JointFrame& f, const glm::mat3& iA,
                       const glm::mat3& iB, float angleFactor) {
  // Swing: only outside the cone, only impulses that turn A's axis back.
  if (f.first) {
    const float lambda = std::min(
        0.0f, -(f.firstAngle * angleFactor + glm::dot(f.n, b.angularVelocity - a.angularVelocity)) / f.firstK);
    a.angularVelocity -= iA * f.n * lambda;
    b.angularVelocity += iB * f.n * lambda;
  }
  // Twist.
  if (!f.limit) return;
  float lambda = 0.0f;
  const float omega = glm::dot(a.angularVelocity - b.angularVelocity, f.axis);
  if (!LimitImpulse(f.angle, j.twistMin, j.twistMax, omega, f.limitK, angleFactor, lambda)) return;
  a.angularVelocity += iA * f.axis * lambda;
  b.angularVelocity -= iB * f.axis * lambda;
}

// One contact visit with the bodies' world inverse inertias given.
void SolveContactWith(SurvivalRagdoll& r, SurvivalRagdoll::Contact& c, float contactBias, bool firstIteration,
                      const glm::mat3& iA, const glm::mat3& iB) {
  Body& a = r.bodies[static_cast<std::size_t>(c.body)];
  Body* b = c.other >= 0 ? &r.bodies[static_cast<std::size_t>(c.other)] : nullptr;
  const float mA = a.inverseMass, mB = b != nullptr ? b->inverseMass : 0.0f;
  const glm::vec3 rA = c.offset, rB = c.otherOffset, n = c.normal;
  const glm::vec3 vA = a.velocity + glm::cross(a.angularVelocity, rA);
  const glm::vec3 vB = b != nullptr ? b->velocity + glm::cross(b->angularVelocity, rB) : glm::vec3(0.0f);
  const glm::vec3 rAn = glm::cross(rA, n), rBn = glm::cross(rB, n);
  const float k = mA + mB + glm::dot(rAn, iA * rAn) + glm::dot(rBn, iB * rBn);
  if (k <= 1e-9f) return;
  const float vn = glm::dot(vA - vB, n);
  if (c.other == -1 && c.body >= 0 && c.body <= 2 && firstIteration && vn < -1.2f) r.impact = std::max(r.impact, -vn);
  float target = vn < -1.0f ? -0.05f * vn : 0.0f;
  target = std::max(target, std::max(0.0f, c.depth - 0.002f) * contactBias);
  const float old = c.normalImpulse;
  const float accumulated = std::max(0.0f, old + (target - vn) / k);
  c.normalImpulse = accumulated;
  const glm::vec3 impulse = (accumulated - old) * n;
  a.velocity += mA * impulse;
  a.angularVelocity += iA * glm::cross(rA, impulse);
  if (b != nullptr) {
    b->velocity -= mB * impulse;
    b->angularVelocity -= iB * glm::cross(rB, impulse);
  }
  // Friction against the ground or a wall, accumulated as a vector and
  // clamped as a whole.
  if (c.other >= 0 || !(c.normalImpulse > 0.0f)) return;
  const glm::vec3 v = a.velocity + glm::cross(a.angularVelocity, rA);
  const glm::vec3 vt = v - glm::dot(v, n) * n;
  const float speed = glm::length(vt);
  if (speed <= 0.00001f) return;
  const glm::vec3 u = vt / speed;
  const glm::vec3 rAu = glm::cross(rA, u);
  const float kt = mA + glm::dot(rAu, iA * rAu);
  if (kt <= 1e-9f) return;
  glm::vec3 candidate = c.frictionImpulse - u * (speed / kt);
  const float limit = 0.72f * c.normalImpulse;
  const float candidateLength = glm::length(candidate);
  if (candidateLength > limit) candidate *= limit / candidateLength;
  const glm::vec3 change = candidate - c.frictionImpulse;
  c.frictionImpulse = candidate;
  a.velocity += mA * change;
  a.angularVelocity += iA * glm::cross(rA, change);
}

// --- Position level ---------------------------------------------------------

void Turn(Body& body, const glm::vec3& v) { body.orientation = RotateByVector(body.orientation, v); }

// Moves and turns `body` (world inverse inertia `inertia`) so that the point
// `offset` from its centre goes out along the unit `normal` by 0.65 of
// `depth`, shared between the move and the turn by the point's effective
// mass.
void PushOut(Body& body, const glm::mat3& inertia, const glm::vec3& offset, const glm::vec3& normal, float depth) {
  if (!(depth > 0.0f)) return;
  const glm::vec3 rn = glm::cross(offset, normal);
  const float k = body.inverseMass + glm::dot(rn, inertia * rn);
  if (k <= 1e-9f) return;
  const glm::vec3 p = (kGroundCorrection * depth / k) * normal;
  body.position += body.inverseMass * p;
  Turn(body, inertia * glm::cross(offset, p));
}

void PointPosition(Body& a, Body& b, const Joint& j, const glm::mat3& iA, const glm::mat3& iB) {
  const glm::vec3 rA = a.orientation * j.anchorChild, rB = b.orientation * j.anchorParent;
  const glm::vec3 e = (a.position + rA) - (b.position + rB);
  const glm::mat3 k = PointMatrix(a.inverseMass, b.inverseMass, iA, iB, rA, rB);
  const glm::vec3 p = -(glm::inverse(k) * (kPointCorrection * e));
  a.position += a.inverseMass * p;
  Turn(a, iA * glm::cross(rA, p));
  b.position -= b.inverseMass * p;
  Turn(b, -(iB * glm::cross(rB, p)));
}

void HingePosition(Body& a, Body& b, const Joint& j, const glm::mat3& iA, const glm::mat3& iB) {
  {
    const glm::vec3 axisA = a.orientation * j.hingeAxisChild, axisB = b.orientation * j.hingeAxisParent;
    const glm::vec3 c = glm::cross(axisA, axisB);
    const float cLength = glm::length(c);
    if (cLength > 0.0001f) {
      const glm::vec3 n = c / cLength;
      const float theta = std::asin(std::min(1.0f, cLength));
      const float k = Effective(n, iA, iB);
      if (k > 1e-9f) {
        const float lambda = kAngleCorrection * theta / k;
        Turn(a, iA * n * lambda);
        Turn(b, -(iB * n * lambda));
      }
    }
  }
  const glm::vec3 axis = HingeAxis(a.orientation * j.hingeAxisChild, b.orientation * j.hingeAxisParent);
  float phi = 0.0f;
  if (!HingeAngle(a, b, j, axis, phi)) return;
  const float k = Effective(axis, iA, iB);
  if (k <= 1e-9f) return;
  if (phi > j.hingeMax) {
    const float lambda = kAngleCorrection * (phi - j.hingeMax) / k;
    Turn(a, -(iA * axis * lambda));
    Turn(b, iB * axis * lambda);
  } else if (phi < j.hingeMin) {
    const float lambda = kAngleCorrection * (j.hingeMin - phi) / k;
    Turn(a, iA * axis * lambda);
    Turn(b, -(iB * axis * lambda));
  }
}

void ConeTwistPosition(Body& a, Body& b, const Joint& j, const glm::mat3& iA, const glm::mat3& iB) {
  {
    const glm::vec3 axisA = a.orientation * j.twistAxis, axisB = b.orientation * j.coneAxis;
    const float sigma = std::acos(std::clamp(glm::dot(axisA, axisB), -1.0f, 1.0f));
    const glm::vec3 c = glm::cross(axisA, axisB);
    const float cLength = glm::length(c);
    if (cLength > 0.00001f && sigma > j.coneAngle) {
      const glm::vec3 n = c / cLength;
      const float k = Effective(n, iA, iB);
      if (k > 1e-9f) {
        const float lambda = kAngleCorrection * (sigma - j.coneAngle) / k;
        Turn(a, iA * n * lambda);
        Turn(b, -(iB * n * lambda));
      }
    }
  }
  glm::vec3 t;
  const float tau = TwistOf(a, b, j, t);
  const float k = Effective(t, iA, iB);
  if (k <= 1e-9f) return;
  if (tau > j.twistMax) {
    const float lambda = kAngleCorrection * (tau - j.twistMax) / k;
    Turn(a, -(iA * t * lambda));
    Turn(b, iB * t * lambda);
  } else if (tau < j.twistMin) {
    const float lambda = kAngleCorrection * (j.twistMin - tau) / k;
    Turn(a, iA * t * lambda);
    Turn(b, -(iB * t * lambda));
  }
}

bool ValidJoint(const Joint& j) {
  return j.child < SurvivalRagdoll::kBodyCount && j.parent < SurvivalRagdoll::kBodyCount;
}

bool ValidContact(const SurvivalRagdoll::Contact& c) {
  const auto n = static_cast<std::int32_t>(SurvivalRagdoll::kBodyCount);
  return c.body >= 0 && c.body < n && c.other >= -2 && c.other < n;
}

}  // namespace

glm::mat3 CrossMatrix(const glm::vec3& v) {
  return glm::mat3(glm::vec3(0.0f, v.z, -v.y), glm::vec3(-v.z, 0.0f, v.x), glm::vec3(v.y, -v.x, 0.0f));
}

float TwistAngle(const glm::quat& q, const glm::vec3& axis) {
  const glm::vec3 p = axis * glm::dot(glm::vec3(q.x, q.y, q.z), axis);
  const float s = std::sqrt(glm::dot(p, p) + q.w * q.w);
  if (s < 0.000001f) return 0.0f;
  const float angle = 2.0f * std::atan2(glm::dot(p / s, axis), q.w / s);
  return std::remainder(angle, 6.2831855f);
}

glm::quat RotateByVector(const glm::quat& q, const glm::vec3& v) {
  const float theta = glm::length(v);
  if (theta < 0.0000001f) return q;
  const glm::vec3 u = v / theta;
  const float half = theta * 0.5f;
  const glm::vec3 axis = u * std::sin(half);
  const glm::quat r = glm::quat(std::cos(half), axis.x, axis.y, axis.z) * q;
  const float length = std::sqrt(glm::dot(r, r));
  if (!(length > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return glm::quat(r.w / length, r.x / length, r.y / length, r.z / length);
}

void SurvivalRagdoll::CollectContacts(const Heights& heights) {
  contacts.clear();
  for (std::size_t i = 0; i < kBodyCount; ++i) {
    const Body& body = bodies[i];
    const glm::vec3 a = body.position + body.orientation * body.capsuleA;
    const glm::vec3 b = body.position + body.orientation * body.capsuleB;
    for (const glm::vec3& p : {a, b, (a + b) * 0.5f}) {
      const float depth = heights[i] + body.radius - p.y;
      if (!(depth > 0.0f)) continue;
      Contact c;
      c.body = static_cast<std::int32_t>(i);
      c.other = -1;
      c.offset = p - glm::vec3(0.0f, body.radius, 0.0f) - body.position;
      c.normal = glm::vec3(0.0f, 1.0f, 0.0f);
      c.depth = depth;
      contacts.push_back(c);
    }
  }
  for (std::size_t i = 0; i < kBodyCount; ++i) {
    const Body& body = bodies[i];
    if (body.walled == 0) continue;
    const glm::vec3 a = body.position + body.orientation * body.capsuleA;
    const glm::vec3 b = body.position + body.orientation * body.capsuleB;
    for (const glm::vec3& p : {a, b, (a + b) * 0.5f}) {
      const float depth = body.radius + kWallSkin - glm::dot(p - body.wallPoint, body.wallNormal);
      if (!(depth > 0.0f)) continue;
      Contact c;
      c.body = static_cast<std::int32_t>(i);
      c.other = -2;
      c.offset = p - body.wallNormal * body.radius - body.position;
      c.normal = body.wallNormal;
      c.depth = depth;
      contacts.push_back(c);
    }
  }
  const auto count = static_cast<std::int32_t>(kBodyCount);
  for (const BodyPair& pair : collisionPairs) {
    if (pair.first < 0 || pair.first >= count || pair.second < 0 || pair.second >= count) continue;
    const Body& bi = bodies[static_cast<std::size_t>(pair.first)];
    const Body& bj = bodies[static_cast<std::size_t>(pair.second)];
    const anim::SegmentPoints closest = anim::SegmentClosestPoints(
        bi.position + bi.orientation * bi.capsuleA, bi.position + bi.orientation * bi.capsuleB,
        bj.position + bj.orientation * bj.capsuleA, bj.position + bj.orientation * bj.capsuleB);
    const glm::vec3 d = closest.onFirst - closest.onSecond;
    const float dist = glm::length(d);
    const float ri = 0.88f * bi.radius, rj = 0.88f * bj.radius;
    const float overlap = ri + rj - dist;
    if (!(overlap > 0.002f)) continue;
    const glm::vec3 n = dist > 0.00001f ? d / dist : glm::vec3(1.0f, 0.0f, 0.0f);
    Contact c;
    c.body = pair.first;
    c.other = pair.second;
    c.offset = closest.onFirst - n * ri - bi.position;
    c.otherOffset = closest.onSecond + n * rj - bj.position;
    c.normal = n;
    c.depth = overlap;
    contacts.push_back(c);
  }
}

void SurvivalRagdoll::SolveContact(Contact& contact, float contactBias, bool firstIteration) {
  if (!ValidContact(contact)) return;
  SolveContactWith(*this, contact, contactBias, firstIteration, WorldInverseInertia(contact.body),
                   contact.other >= 0 ? WorldInverseInertia(contact.other) : glm::mat3(0.0f));
}

void SurvivalRagdoll::SolveVelocities(float h) {
  Inertias inertia;
  WorldInertias(*this, inertia);
  // At most the ten joints Build makes are prepared once; any beyond (a
  // record filled by hand) are prepared at each visit.
  constexpr std::size_t kPrepared = 16;
  std::array<JointFrame, kPrepared> frames;
  const std::size_t prepared = std::min(joints.size(), kPrepared);
  for (std::size_t i = 0; i < prepared; ++i) {
    const Joint& j = joints[i];
    if (ValidJoint(j)) Prepare(bodies[j.child], bodies[j.parent], j, inertia[j.child], inertia[j.parent], frames[i]);
  }
  const glm::mat3 none(0.0f);
  const float pointFactor = kPointFactor / h, angleFactor = kAngleFactor / h, contactBias = kContactFactor / h;
  for (int pass = 0; pass < kVelocityPasses; ++pass) {
    for (std::size_t i = 0; i < joints.size(); ++i) {
      const Joint& j = joints[i];
      if (!ValidJoint(j)) continue;
      Body& a = bodies[j.child];
      Body& b = bodies[j.parent];
      const glm::mat3& iA = inertia[j.child];
      const glm::mat3& iB = inertia[j.parent];
      JointFrame late;
      if (i >= prepared) Prepare(a, b, j, iA, iB, late);
      const JointFrame& f = i < prepared ? frames[i] : late;
      PointVelocity(a, b, f, iA, iB, pointFactor);
      if (j.hinge) {
        HingeVelocity(a, b, j, f, iA, iB, angleFactor);
      } else {
        ConeTwistVelocity(a, b, j, f, iA, iB, angleFactor);
      }
    }
    for (Contact& c : contacts) {
      if (!ValidContact(c)) continue;
      SolveContactWith(*this, c, contactBias, pass == 0, inertia[static_cast<std::size_t>(c.body)],
                       c.other >= 0 ? inertia[static_cast<std::size_t>(c.other)] : none);
    }
  }
}

void SurvivalRagdoll::SolvePositions(const Heights& heights) {
  for (int pass = 0; pass < kPositionPasses; ++pass) {
    for (const Joint& j : joints) {
      if (!ValidJoint(j)) continue;
      Body& a = bodies[j.child];
      Body& b = bodies[j.parent];
      const glm::mat3 iA = WorldInverseInertia(static_cast<int>(j.child));
      const glm::mat3 iB = WorldInverseInertia(static_cast<int>(j.parent));
      PointPosition(a, b, j, iA, iB);
      if (j.hinge) {
        HingePosition(a, b, j, iA, iB);
      } else {
        ConeTwistPosition(a, b, j, iA, iB);
      }
    }
    for (std::size_t i = 0; i < kBodyCount; ++i) {
      Body& body = bodies[i];
      const float low = std::min((body.position + body.orientation * body.capsuleA).y,
                                 (body.position + body.orientation * body.capsuleB).y);
      const float penetration = heights[i] + body.radius - low;
      if (penetration > 0.0f) body.position.y += kGroundCorrection * penetration;
      if (body.walled == 0) continue;
      const glm::mat3 inertia = WorldInverseInertia(static_cast<int>(i));
      for (const glm::vec3& end : {body.capsuleA, body.capsuleB}) {
        const glm::vec3 offset = body.orientation * end;
        const float depth =
            body.radius + kWallSkin - glm::dot(body.position + offset - body.wallPoint, body.wallNormal);
        PushOut(body, inertia, offset - body.wallNormal * body.radius, body.wallNormal, depth);
      }
    }
  }
}

}  // namespace hv::game
