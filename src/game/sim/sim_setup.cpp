// Binding a rig to a skeleton (SimRigid::Setup) and the shape inertia.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "core/math/quat_math.h"
#include "game/sim/sim_rigid.h"

namespace hv::anim {
namespace {

// Turns a rig's data into the flat per-body arrays, joints and collision pairs that each
// simulation step reads. Setup first marks which bodies take part, then builds joints in rig order
// so that a failure spreads to the bodies below, and only then pairs bodies for collision, since
// that needs the final marks. A body left out keeps its slot, so one body index fits all the
// per-body arrays.
constexpr float kPi = 3.14159265358979f;

// Unit vector of a reference axis; (0, -1, 0) for one of length 1e-6 or less.
glm::vec3 UnitAxis(const glm::vec3& v) {
  const float len = glm::length(v);
  return len > 1e-6f ? v / len : glm::vec3(0.0f, -1.0f, 0.0f);
}

// v turned by the inverse of q (conjugate over squared length).
glm::vec3 InverseTurn(const glm::quat& q, const glm::vec3& v) {
  const float len2 = glm::dot(q, q);
  if (!(len2 > 0.0f)) return v;
  return (glm::conjugate(q) / len2) * v;
}

}  // namespace

glm::vec3 ShapeInertia(const SimBody& body) {
  const float m = std::max(body.mass, 0.0001f);
  const glm::vec3 s = body.shapeSize;
  if (body.shapeType == 2) {
    // Box: shapeSize holds half extents, so m/12 of the squared full sides becomes m/3 of the
    // squared halves.
    return glm::vec3(m / 3.0f * (s.y * s.y + s.z * s.z), m / 3.0f * (s.x * s.x + s.z * s.z),
                     m / 3.0f * (s.x * s.x + s.y * s.y));
  }
  const float r = std::max(s.x, 0.0001f);
  if (body.shapeType == 5) {
    const float h = std::max(s.y, 0.0001f);
    const float vc = 2.0f * kPi * r * r * h;
    const float vs = 4.1887903f * r * r * r;
    // Mass is shared by volume between the cylinder, 2h long, and the two end caps, which make one
    // sphere. With r = h = 1 and m = 10, the volumes 6.28 and 4.19 give 6 and 4.
    const float mc = m * vc / (vc + vs);
    const float ms = m - mc;
    const float across = mc * (r * r / 4.0f + (2.0f * h) * (2.0f * h) / 12.0f) + ms * (0.4f * r * r + h * h + 0.375f * h * r);
    const float along = 0.5f * mc * r * r + 0.4f * ms * r * r;
    return glm::vec3(across, along, across);
  }
  return glm::vec3(0.4f * m * r * r);
}

void SimHistory::Reserve(std::size_t snapshots, std::size_t bodies) {
  clear();
  if (ring_.size() < snapshots) ring_.resize(snapshots);
  for (SimSnapshot& s : ring_) {
    s.positions.reserve(bodies);
    s.rotations.reserve(bodies);
  }
}

SimSnapshot& SimHistory::push_back() {
  if (count_ == ring_.size()) {
    // Full: unroll the ring into a larger one, oldest first.
    std::vector<SimSnapshot> grown(std::max<std::size_t>(4, ring_.size() * 2));
    // Moving through operator[] reads in queue order, so a ring of 8 with head 3 puts slot 3 into
    // slot 0; head_ must then go back to 0.
    for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move((*this)[i]);
    ring_ = std::move(grown);
    head_ = 0;
  }
  ++count_;
  return back();
}

void SimHistory::pop_front() {
  if (count_ == 0) return;
  head_ = (head_ + 1) % ring_.size();
  --count_;
}

void SimRigid::Setup(const SimRig& rigIn, const Skeleton& skeletonIn) {
  // Step compares these addresses to decide whether to bind again, so a rig edited in place needs
  // its own call to Setup.
  rig = &rigIn;
  skeleton = &skeletonIn;
  const std::size_t n = rigIn.bodies.size();
  boneOfBody.assign(n, -1);
  valid.assign(n, false);
  dynamicBits.assign(n, false);
  inverseMass.assign(n, 0.0f);
  inverseInertia.assign(n, glm::vec3(0.0f));
  maxLinearSpeed.assign(n, 100.0f);
  maxAngularSpeed.assign(n, kPi);

  // Dynamic bodies outside the simulation order have no joint and take no
  // part, whatever their bone.
  std::vector<bool> ordered(n, false);
  for (const std::int32_t c : rigIn.order)
    if (c >= 0 && static_cast<std::size_t>(c) < n) ordered[static_cast<std::size_t>(c)] = true;

  for (std::size_t j = 0; j < n; ++j) {
    const SimBody& b = rigIn.bodies[j];
    boneOfBody[j] = b.boneName.empty() ? -1 : skeletonIn.FindBone(b.boneName);
    valid[j] = boneOfBody[j] >= 0 && (!b.dynamic || ordered[j]);
    dynamicBits[j] = b.dynamic;
    if (b.dynamic) {
      // The zeros left for keyframed bodies make them immovable to the solver. The floor on mass
      // caps the inverse at 10000.
      inverseMass[j] = 1.0f / std::max(b.mass, 0.0001f);
      const glm::vec3 moments = ShapeInertia(b);
      for (int a = 0; a < 3; ++a) inverseInertia[j][a] = 1.0f / std::max(moments[a], 1e-9f);
    }
    maxLinearSpeed[j] = b.maxLinearSpeed > 0.0f ? b.maxLinearSpeed : 100.0f;
    // The rig gives degrees per second: 90 becomes 1.571 rad/s, and zero or less falls back to 180
    // degrees.
    maxAngularSpeed[j] = b.maxAngularSpeed > 0.0f ? b.maxAngularSpeed * kPi / 180.0f : kPi;
  }

  // Joints, parents before children.
  joints.clear();
  std::size_t left = 0;
  for (const std::int32_t c : rigIn.order) {
    if (c < 0 || static_cast<std::size_t>(c) >= n) continue;
    const std::size_t ci = static_cast<std::size_t>(c);
    const SimBody& child = rigIn.bodies[ci];
    const std::int32_t p = child.parent, k = child.constraint;
    // The parent's mark is tested here, so a parent has to come earlier in the order for its
    // failure to reach its children.
    if (p < 0 || static_cast<std::size_t>(p) >= n || k < 0 || static_cast<std::size_t>(k) >= rigIn.constraints.size() ||
        !valid[static_cast<std::size_t>(p)]) {
      valid[ci] = false;
      ++left;
      continue;
    }
    // A child without a bone still gets its joint; the solver and the hand-over skip it by its
    // mark.
    if (!valid[ci]) ++left;
    const SimBody& parent = rigIn.bodies[static_cast<std::size_t>(p)];
    const SimConstraint& con = rigIn.constraints[static_cast<std::size_t>(k)];
    SimJoint joint;
    joint.child = c;
    joint.parent = p;
    // Pivot and axes go from the rest pose into each body's own frame, so they turn with it. An
    // unrotated child at (0, 1, 0) with its pivot at (0, 2, 0) stores (0, 1, 0).
    joint.pivotInChild = InverseTurn(child.defaultRotation, con.pivot - child.defaultPosition);
    joint.pivotInParent = InverseTurn(parent.defaultRotation, con.pivot - parent.defaultPosition);
    joint.axisInChild = InverseTurn(child.defaultRotation, UnitAxis(con.refA));
    joint.axisInParent = InverseTurn(parent.defaultRotation, UnitAxis(con.refB));
    if (con.limited) {
      // A limit of 60 degrees becomes 1.047 rad with cosine 0.5; one of 180 degrees gives -1, the
      // same as a free swing.
      joint.limitAngle = std::clamp(con.limit, 0.0f, 180.0f) * kPi / 180.0f;
      joint.cosLimit = std::cos(joint.limitAngle);
    } else {
      joint.limitAngle = 0.0f;
      joint.cosLimit = -1.0f;
    }
    joint.stopTwist = con.stopTwist;
    joint.restRelative =
        NormalizedOrIdentity(glm::conjugate(parent.defaultRotation) / glm::dot(parent.defaultRotation, parent.defaultRotation) *
                             child.defaultRotation);
    joints.push_back(joint);
  }
  if (left > 0)
    LogWarn("sim: {} {} of {} bodies have no bone or parent in the skeleton", rigIn.name, left, rigIn.order.size());

  segmentA.assign(n, glm::vec3(0.0f));
  segmentB.assign(n, glm::vec3(0.0f));
  radius.assign(n, 0.0f);
  permittedDepth.assign(n, 0.0f);
  collisionId.assign(n, 0);
  windBits.assign(n, false);
  for (std::size_t j = 0; j < n; ++j) {
    const SimBody& b = rigIn.bodies[j];
    // A shapeSize of (0.1, 0.3) gives a segment from -0.3 to 0.3 along the shape's Y axis with
    // radius 0.1; other shapes get a segment of no length.
    if (b.shapeType == 5) {
      segmentA[j] = b.shapeOffset + b.shapeRotation * glm::vec3(0.0f, -b.shapeSize.y, 0.0f);
      segmentB[j] = b.shapeOffset + b.shapeRotation * glm::vec3(0.0f, b.shapeSize.y, 0.0f);
    } else {
      segmentA[j] = segmentB[j] = b.shapeOffset;
    }
    radius[j] = b.shapeSize.x;
    permittedDepth[j] = b.permittedDepth;
    collisionId[j] = b.collisionId;
    windBits[j] = b.wind;
  }
  windCoefficient = rigIn.windCoefficient;
  convertMoveToWind = rigIn.convertMoveToWind;

  collisionPairs.clear();
  for (std::size_t j = 0; j < n; ++j) {
    if (!valid[j] || !dynamicBits[j]) continue;
    // The dynamic body comes first in each pair, as the contact fields expect, and bodies with the
    // same collisionId never pair.
    for (std::size_t m = 0; m < n; ++m)
      if (valid[m] && !dynamicBits[m] && collisionId[m] != collisionId[j]) collisionPairs.emplace_back(j, m);
  }
  contacts.clear();
  contacts.reserve(collisionPairs.size());

  current.assign(n, SimBodyState{});
  target.assign(n, SimBodyState{});

  // Bones by their depth in the hierarchy; a walk that loops gives up after
  // as many links as there are bones.
  const std::size_t bonesCount = skeletonIn.BoneCount();
  std::vector<std::size_t> depth(bonesCount, 0);
  for (std::size_t b = 0; b < bonesCount; ++b) {
    std::size_t d = 0;
    std::size_t at = b;
    while (d < bonesCount && at < skeletonIn.parents.size()) {
      const std::int16_t p = skeletonIn.parents[at];
      if (p < 0 || static_cast<std::size_t>(p) >= bonesCount) break;
      at = static_cast<std::size_t>(p);
      ++d;
    }
    depth[b] = d;
  }
  boneOrder.resize(bonesCount);
  for (std::size_t b = 0; b < bonesCount; ++b) boneOrder[b] = static_cast<std::int32_t>(b);
  // Outside a loop a parent has a smaller depth than its child, so HandOver can pass corrections
  // down in one walk.
  std::stable_sort(boneOrder.begin(), boneOrder.end(), [&depth](std::int32_t a, std::int32_t b) {
    return depth[static_cast<std::size_t>(a)] < depth[static_cast<std::size_t>(b)];
  });

  // Scratch of the step, sized once per binding.
  history.Reserve(8, n);
  subSteps_.reserve(8);
  delayedPositions_.reserve(n);
  delayedRotations_.reserve(n);
  corrections_.reserve(bonesCount);
  marks_.reserve(bonesCount);
  resetPending = true;
}

}  // namespace hv::anim
