// Contacts between dynamic and keyframed bodies, and the sequential-impulse
// solver: joints and contacts on velocities, then positions projected back.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "core/math/quat_math.h"
#include "game/sim/sim_math.h"
#include "game/sim/sim_rigid.h"

namespace hv::anim {
namespace {

// Finds where dynamic bodies touch keyframed ones and corrects first velocities, then poses, in a
// fixed number of rounds. Within a sub-step FindContacts fills the list that SolveVelocities works
// on; once the caller has moved the bodies, ProjectPositions reduces the remaining error and looks
// for contacts afresh. Each correction handles a single joint or contact and writes straight into
// `current`, so later ones see its effect and their order matters. An inverse mass of zero marks a
// body that corrections may push against but not move.
constexpr float kTwoPi = 6.28318530717958f;

// [r]x: the matrix of the cross product r x v.
glm::mat3 Cross(const glm::vec3& r) {
  // Columns: r x (1,0,0), r x (0,1,0), r x (0,0,1).
  return glm::mat3(glm::vec3(0.0f, r.z, -r.y), glm::vec3(-r.z, 0.0f, r.x), glm::vec3(r.y, -r.x, 0.0f));
}

}  // namespace

float JointTwistAngle(const SimJoint& joint, const glm::quat& qRel, const glm::vec3& s) {
  const glm::vec3 r0 = glm::normalize(joint.restRelative * joint.axisInChild);
  // The rest rotation, followed by the arcs that carry the resting child axis through the parent's
  // axis onto s, gives the swing without twist.
  const glm::quat swing =
      ShortestArc(joint.axisInParent, s) * ShortestArc(r0, joint.axisInParent) * joint.restRelative;
  // What the swing leaves over is a turn about s.
  const glm::quat twist = qRel * glm::inverse(swing);
  const float angle = 2.0f * std::atan2(glm::dot(glm::vec3(twist.x, twist.y, twist.z), s), twist.w);
  // Twice atan2 spans two full turns: a twist of 350 degrees comes back as -10.
  return std::remainder(angle, kTwoPi);
}

glm::mat3 SimRigid::WorldInverseInertia(std::size_t i) const {
  if (inverseMass[i] == 0.0f) return glm::mat3(0.0f);
  const glm::mat3 r = glm::mat3_cast(current[i].rotation);
  const glm::vec3& d = inverseInertia[i];
  glm::mat3 scaled = r;
  // Scales the rotation's columns by the local inverse moments, so the product below is R * D *
  // transpose(R). It depends on the current rotation and has to be computed again after a turn.
  for (int c = 0; c < 3; ++c) scaled[c] *= d[c];
  return scaled * glm::transpose(r);
}

bool SimRigid::FindContact(std::size_t a, std::size_t b, SimContact& contact) const {
  const SimBodyState& sa = current[a];
  const SimBodyState& sb = current[b];
  const SegmentPoints p = SegmentClosestPoints(sa.position + sa.rotation * segmentA[a], sa.position + sa.rotation * segmentB[a],
                                               sb.position + sb.rotation * segmentA[b], sb.position + sb.rotation * segmentB[b]);
  const float dist = glm::length(p.onFirst - p.onSecond);
  // Radii 0.1 and 0.2 with the segments 0.25 apart overlap by 0.05.
  const float depth = radius[a] + radius[b] - dist;
  if (!(depth > 0.0f)) return false;
  // Segments that cross have no direction between them, so the push goes straight up.
  const glm::vec3 n = dist > 1e-6f ? (p.onFirst - p.onSecond) / dist : glm::vec3(0.0f, 1.0f, 0.0f);
  contact.bodyA = a;
  contact.bodyB = b;
  contact.normal = n;
  // Arms from each centre to the surface points, which the solver crosses with the impulse to get
  // its turning effect.
  contact.contactOnA = p.onFirst - n * radius[a] - sa.position;
  contact.contactOnB = p.onSecond + n * radius[b] - sb.position;
  contact.depth = depth;
  contact.permittedDepth = std::max(permittedDepth[a], permittedDepth[b]);
  // Starting from zero, no push is carried over from the previous sub-step.
  contact.impulse = 0.0f;
  return true;
}

void SimRigid::FindContacts() {
  contacts.clear();
  SimContact c;
  for (const auto& [a, b] : collisionPairs)
    if (FindContact(a, b, c)) contacts.push_back(c);
}

void SimRigid::ApplyJointVelocity(const SimJoint& j, float h) {
  const std::size_t c = static_cast<std::size_t>(j.child), p = static_cast<std::size_t>(j.parent);
  SimBodyState& sc = current[c];
  SimBodyState& sp = current[p];
  const float mc = inverseMass[c], mp = inverseMass[p];

  // Ball joint.
  {
    const glm::mat3 ic = WorldInverseInertia(c), ip = WorldInverseInertia(p);
    const glm::vec3 rc = sc.rotation * j.pivotInChild, rp = sp.rotation * j.pivotInParent;
    // k tells how much the pivots' relative velocity changes per unit of impulse, through both
    // masses and both inertias. It is zero when neither body can move, and then the pivot step is
    // skipped.
    const glm::mat3 k = (mc + mp) * glm::mat3(1.0f) - Cross(rc) * ic * Cross(rc) - Cross(rp) * ip * Cross(rp);
    if (glm::determinant(k) != 0.0f) {
      // Adds speed that closes half of the gap between the pivots in one sub-step: 0.01 m at h =
      // 1/60 asks for 0.3 m/s.
      const glm::vec3 bias = (0.5f / h) * (sc.position + rc - sp.position - rp);
      const glm::vec3 relative = (sc.linearVelocity + glm::cross(sc.angularVelocity, rc)) -
                                 (sp.linearVelocity + glm::cross(sp.angularVelocity, rp));
      const glm::vec3 impulse = -(glm::inverse(k) * (relative + bias));
      sc.linearVelocity += mc * impulse;
      sc.angularVelocity += ic * glm::cross(rc, impulse);
      sp.linearVelocity -= mp * impulse;
      sp.angularVelocity -= ip * glm::cross(rp, impulse);
    }
  }

  // Swing cone: pushes back only.
  if (j.cosLimit > -1.0f) {
    const glm::vec3 ac = sc.rotation * j.axisInChild, ap = sp.rotation * j.axisInParent;
    const float angle = std::acos(std::clamp(glm::dot(ac, ap), -1.0f, 1.0f));
    const glm::vec3 opening = glm::cross(ap, ac);
    const float len = glm::length(opening);
    // With the axes parallel or opposed there is no direction to turn in, so the cone is left
    // alone.
    if (len > 1e-6f && angle > j.limitAngle) {
      const glm::vec3 n = opening / len;
      const glm::mat3 ic = WorldInverseInertia(c), ip = WorldInverseInertia(p);
      const float k = glm::dot(n, (ic + ip) * n);
      if (k > 1e-12f) {
        // An excess of 0.2 rad at h = 1/60 asks for 0.6 rad/s of closing speed. A negative size
        // means the swing already closes faster than that, and it is not slowed.
        const float size = ((angle - j.limitAngle) * (0.05f / h) + glm::dot(n, sc.angularVelocity - sp.angularVelocity)) / k;
        if (size > 0.0f) {
          sc.angularVelocity -= ic * n * size;
          sp.angularVelocity += ip * n * size;
        }
      }
    }
  }

  // Twist stop.
  if (j.stopTwist) {
    const glm::quat qRel = glm::inverse(sp.rotation) * sc.rotation;
    const glm::vec3 s = glm::normalize(qRel * j.axisInChild);
    const float tau = JointTwistAngle(j, qRel, s);
    const glm::vec3 u = sp.rotation * s;
    const glm::mat3 ic = WorldInverseInertia(c), ip = WorldInverseInertia(p);
    const float k = glm::dot(u, (ic + ip) * u);
    if (k > 1e-12f) {
      // No sign test here, unlike the cone: the twist is driven towards zero from both sides.
      const float size = (tau * (0.05f / h) + glm::dot(u, sc.angularVelocity - sp.angularVelocity)) / k;
      sc.angularVelocity -= ic * u * size;
      sp.angularVelocity += ip * u * size;
    }
  }
}

void SimRigid::SolveVelocities(float h) {
  // Fixing one joint disturbs its neighbours, so the rounds repeat; contacts come last in each
  // round and see the joints' result.
  for (int iteration = 0; iteration < 3; ++iteration) {
    for (const SimJoint& j : joints)
      if (valid[static_cast<std::size_t>(j.child)]) ApplyJointVelocity(j, h);
    for (SimContact& c : contacts) {
      const std::size_t a = c.bodyA, b = c.bodyB;
      SimBodyState& sa = current[a];
      SimBodyState& sb = current[b];
      const glm::mat3 ia = WorldInverseInertia(a), ib = WorldInverseInertia(b);
      const glm::vec3 ca = glm::cross(c.contactOnA, c.normal), cb = glm::cross(c.contactOnB, c.normal);
      const float k = inverseMass[a] + inverseMass[b] + glm::dot(ca, ia * ca) + glm::dot(cb, ib * cb);
      if (!(k > 1e-12f)) continue;
      const float vn = glm::dot((sa.linearVelocity + glm::cross(sa.angularVelocity, c.contactOnA)) -
                                    (sb.linearVelocity + glm::cross(sb.angularVelocity, c.contactOnB)),
                                c.normal);
      // The clamp is on the total, not on the single change, so a later round can take back push
      // but the sum never pulls: from 2, a change of -3 ends at 0 and applies -2. Overlap within
      // permittedDepth adds no separating speed.
      const float next =
          std::max(0.0f, c.impulse + (std::max(0.0f, c.depth - c.permittedDepth) * (0.05f / h) - vn) / k);
      const float dp = next - c.impulse;
      sa.linearVelocity += inverseMass[a] * c.normal * dp;
      sa.angularVelocity += ia * glm::cross(c.contactOnA, c.normal * dp);
      sb.linearVelocity -= inverseMass[b] * c.normal * dp;
      sb.angularVelocity -= ib * glm::cross(c.contactOnB, c.normal * dp);
      c.impulse = next;
    }
  }
}

void SimRigid::TurnBody(std::size_t i, const glm::vec3& rotationVector) {
  if (inverseMass[i] == 0.0f) return;  // keyframed bodies follow their bones only
  current[i].rotation = IntegrateRotation(current[i].rotation, rotationVector);
}

// Takes the same steps as ApplyJointVelocity, but on poses: nothing here changes a velocity, and
// the sub-step length plays no part.
void SimRigid::ApplyJointPosition(const SimJoint& j) {
  const std::size_t c = static_cast<std::size_t>(j.child), p = static_cast<std::size_t>(j.parent);
  const float mc = inverseMass[c], mp = inverseMass[p];
  {
    SimBodyState& sc = current[c];
    SimBodyState& sp = current[p];
    const glm::mat3 ic = WorldInverseInertia(c), ip = WorldInverseInertia(p);
    const glm::vec3 rc = sc.rotation * j.pivotInChild, rp = sp.rotation * j.pivotInParent;
    const glm::mat3 k = (mc + mp) * glm::mat3(1.0f) - Cross(rc) * ic * Cross(rc) - Cross(rp) * ip * Cross(rp);
    if (glm::determinant(k) != 0.0f) {
      const glm::vec3 error = (sc.position + rc) - (sp.position + rp);
      const glm::vec3 impulse = -(glm::inverse(k) * (0.5f * error));
      sc.position += mc * impulse;
      TurnBody(c, ic * glm::cross(rc, impulse));
      sp.position -= mp * impulse;
      TurnBody(p, -(ip * glm::cross(rp, impulse)));
    }
  }
  if (j.cosLimit > -1.0f) {
    // Read again, since the pivot correction may have turned both bodies.
    const glm::vec3 ac = current[c].rotation * j.axisInChild, ap = current[p].rotation * j.axisInParent;
    const float angle = std::acos(std::clamp(glm::dot(ac, ap), -1.0f, 1.0f));
    const glm::vec3 opening = glm::cross(ap, ac);
    const float len = glm::length(opening);
    if (angle > j.limitAngle && len > 1e-6f) {
      const glm::vec3 n = opening / len;
      const glm::mat3 ic = WorldInverseInertia(c), ip = WorldInverseInertia(p);
      const float k = glm::dot(n, (ic + ip) * n);
      if (k > 1e-12f) {
        // Takes back 95 percent of the excess in one go, shared between the bodies by their
        // inverse inertias.
        const float size = 0.95f * (angle - j.limitAngle) / k;
        TurnBody(c, -(ic * n * size));
        TurnBody(p, ip * n * size);
      }
    }
  }
  if (j.stopTwist) {
    const glm::quat qRel = glm::inverse(current[p].rotation) * current[c].rotation;
    const glm::vec3 s = glm::normalize(qRel * j.axisInChild);
    const float tau = JointTwistAngle(j, qRel, s);
    const glm::vec3 u = current[p].rotation * s;
    const glm::mat3 ic = WorldInverseInertia(c), ip = WorldInverseInertia(p);
    const float k = glm::dot(u, (ic + ip) * u);
    if (k > 1e-12f) {
      const float size = 0.95f * tau / k;
      TurnBody(c, -(ic * u * size));
      TurnBody(p, ip * u * size);
    }
  }
}

void SimRigid::ProjectPositions() {
  SimContact c;
  for (int pass = 0; pass < 2; ++pass) {
    for (const SimJoint& j : joints)
      if (valid[static_cast<std::size_t>(j.child)]) ApplyJointPosition(j);
    for (const auto& [a, b] : collisionPairs) {
      // Tested afresh because the joints and earlier pairs may have moved the bodies; overlap up
      // to the permitted depth stays.
      if (!FindContact(a, b, c) || !(c.depth > c.permittedDepth)) continue;
      const glm::mat3 ia = WorldInverseInertia(a), ib = WorldInverseInertia(b);
      const glm::vec3 ca = glm::cross(c.contactOnA, c.normal), cb = glm::cross(c.contactOnB, c.normal);
      const float k = inverseMass[a] + inverseMass[b] + glm::dot(ca, ia * ca) + glm::dot(cb, ib * cb);
      if (!(k > 1e-12f)) continue;
      // Depth 0.03 with 0.01 permitted moves the dynamic body 0.019 m along the normal when the
      // contact causes no turn.
      const glm::vec3 push = c.normal * (0.95f * (c.depth - c.permittedDepth) / k);
      current[a].position += inverseMass[a] * push;
      TurnBody(a, ia * glm::cross(c.contactOnA, push));
      current[b].position -= inverseMass[b] * push;
      TurnBody(b, -(ib * glm::cross(c.contactOnB, push)));
    }
  }
}

}  // namespace hv::anim
