/*
 * Turns a character's animated pose into the starting state of a ragdoll and takes in the pushes
 * that act on it. Build measures capsule bodies from the bones' world positions and then joins
 * them; the joints are anchored to the bodies as just placed, so the bodies must come first.
 * ApplyImpulse and Blast add velocity and wake a resting ragdoll. The active flag ties these
 * together: it is 0 from Reset until Build succeeds, and pushes are ignored while it is 0.
 */
#include "game/survival/ragdoll/survival_ragdoll.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/matrix.hpp>

namespace hv::game {

namespace {

constexpr float kDegrees = 0.017453292f;

// One body of the build table: its bones, mass and radius before scaling,
// and the far end's offset along the start bone when the end bone is absent.
struct BodyRow {
  const char* bone;
  const char* endBone;  // null: none
  float mass;
  float radius;
  float endX, endY;
};

// The row number is the body number used by the joints in Build, by kCollisionPairs and by kHead.
// The masses add up to 78 at scale 1; Build multiplies them by the cube of the scale, so 1.1 gives
// about 104.
constexpr BodyRow kBodyRows[SurvivalRagdoll::kBodyCount] = {
    {"SKL_000_WAIST", "SKL_001_SPINE", 14.0f, 0.14f, 0.0f, 0.14f},
    {"SKL_001_SPINE", "SKL_003_NECK", 24.0f, 0.155f, 0.0f, 0.38f},
    {"SKL_004_HEAD", nullptr, 5.0f, 0.108f, 0.0f, 0.17f},
    {"SKL_011_LUARM", "SKL_012_LFARM", 2.4f, 0.062f, 0.26f, 0.0f},
    {"SKL_012_LFARM", "SKL_013_LHAND", 1.8f, 0.052f, 0.26f, 0.0f},
    {"SKL_021_RUARM", "SKL_022_RFARM", 2.4f, 0.062f, -0.26f, 0.0f},
    {"SKL_022_RFARM", "SKL_023_RHAND", 1.8f, 0.052f, -0.26f, 0.0f},
    {"SKL_030_LTHIGH", "SKL_031_LLEG", 8.5f, 0.088f, 0.0f, -0.42f},
    {"SKL_031_LLEG", "SKL_032_LFOOT", 4.8f, 0.066f, 0.0f, -0.42f},
    {"SKL_040_RTHIGH", "SKL_041_RLEG", 8.5f, 0.088f, 0.0f, -0.42f},
    {"SKL_041_RLEG", "SKL_042_RFOOT", 4.8f, 0.066f, 0.0f, -0.42f},
};
constexpr std::size_t kHead = 2;

// None of these pairs is also joined by a joint. They set the legs against each other, each
// forearm against the trunk and the thigh on its own side, and the head against the upper arms.
constexpr SurvivalRagdoll::BodyPair kCollisionPairs[] = {
    {7, 9}, {8, 10}, {7, 10}, {9, 8}, {4, 0}, {6, 0}, {4, 1}, {6, 1}, {4, 7}, {6, 9}, {2, 3}, {2, 5},
};

glm::vec3 Translation(const glm::mat4& m) { return glm::vec3(m[3]); }

// v divided by its length; v itself when it has none.
glm::vec3 NormalizedOrSame(const glm::vec3& v) {
  const float len = glm::length(v);
  return len > 0.0f ? v / len : v;
}

// The parent of `bone` as the skeleton stores it, -1 without an entry.
std::int32_t ParentOf(const anim::Skeleton& skeleton, std::size_t bone) {
  return bone < skeleton.parents.size() ? skeleton.parents[bone] : -1;
}

// Steps up the parent chain until a parent outside the skeleton; a broken
// chain (a loop) stops at the bone count.
std::int32_t Depth(const anim::Skeleton& skeleton, std::int32_t bone, std::int32_t count) {
  std::int32_t depth = 0;
  std::int32_t p = ParentOf(skeleton, static_cast<std::size_t>(bone));
  while (p >= 0 && p < count && depth < count) {
    ++depth;
    p = ParentOf(skeleton, static_cast<std::size_t>(p));
  }
  return depth;
}

}  // namespace

glm::quat QuatFromMatrix(const glm::mat4& m) {
  glm::vec3 c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = glm::vec3(m[i]);
    const float len = glm::length(c[i]);
    if (len > 1e-7f) c[i] /= len;
  }
  // c[col][row]. The four candidates 4q^2 - 1 of w, x, y, z; the largest
  // gives the best conditioned branch (w first on ties).
  const float fourW = c[0][0] + c[1][1] + c[2][2];
  const float fourX = c[0][0] - c[1][1] - c[2][2];
  const float fourY = c[1][1] - c[0][0] - c[2][2];
  const float fourZ = c[2][2] - c[0][0] - c[1][1];
  int branch = 0;
  float biggest = fourW;
  const float candidates[3] = {fourX, fourY, fourZ};
  for (int i = 0; i < 3; ++i) {
    if (candidates[i] > biggest) {
      biggest = candidates[i];
      branch = i + 1;
    }
  }
  // Half a turn about x shows why a branch is chosen: the diagonal 1, -1, -1 gives fourW = -1, so
  // the w branch would divide by zero, while fourX = 3 gives big = 1 and mult = 0.25.
  const float big = std::sqrt(biggest + 1.0f) * 0.5f;
  const float mult = 0.25f / big;
  glm::quat q;
  switch (branch) {
    case 0:
      q = glm::quat(big, (c[1][2] - c[2][1]) * mult, (c[2][0] - c[0][2]) * mult, (c[0][1] - c[1][0]) * mult);
      break;
    case 1:
      q = glm::quat((c[1][2] - c[2][1]) * mult, big, (c[0][1] + c[1][0]) * mult, (c[2][0] + c[0][2]) * mult);
      break;
    case 2:
      q = glm::quat((c[2][0] - c[0][2]) * mult, (c[0][1] + c[1][0]) * mult, big, (c[1][2] + c[2][1]) * mult);
      break;
    default:
      q = glm::quat((c[0][1] - c[1][0]) * mult, (c[2][0] + c[0][2]) * mult, (c[1][2] + c[2][1]) * mult, big);
      break;
  }
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(len > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return glm::quat(q.w / len, q.x / len, q.y / len, q.z / len);
}

glm::vec3 CapsuleInverseInertia(float mass, float radius, float halfLength, const glm::vec3& axis) {
  const float h = std::max(0.01f, halfLength);
  const float r = std::max(0.02f, radius);
  const float r2 = r * r;
  const float cylinderVolume = 2.0f * glm::pi<float>() * r2 * h;
  const float sphereVolume = 4.1887903f * r2 * r;
  const float cylinderMass = mass * cylinderVolume / (cylinderVolume + sphereVolume);
  const float sphereMass = mass - cylinderMass;
  const float along = std::max(1e-4f, cylinderMass * r2 / 2.0f + 0.4f * sphereMass * r2);
  const float across = std::max(1e-4f, cylinderMass * (r2 / 4.0f + (2.0f * h) * (2.0f * h) / 12.0f) +
                                           sphereMass * (0.4f * r2 + h * h + 0.375f * h * r));
  const glm::vec3 a = glm::abs(axis);
  glm::vec3 out(1.0f / across);
  // The result is a bare diagonal, so the capsule's axis is rounded to the nearest local axis: an
  // arm lying along x gets 1 / along in x and 1 / across in y and z.
  if (a.x >= a.y && a.x >= a.z) {
    out.x = 1.0f / along;
  } else if (a.y >= a.z) {
    out.y = 1.0f / along;
  } else {
    out.z = 1.0f / along;
  }
  return out;
}

// Leaves the bodies, the scale and the fall direction as they are. It does clear fallPushTime, and
// Build starts with it, so SetFall has to come after Build.
void SurvivalRagdoll::Reset() {
  active = 0;
  asleep = 0;
  age = 0.0f;
  stillTime = 0.0f;
  heldTime = 0.0f;
  calmTime = 0.0f;
  quietTime = 0.0f;
  resting = 0;
  impact = 0.0f;
  fallPushTime = 0.0f;
  joints.clear();
  collisionPairs.clear();
  contacts.clear();
  localBind.clear();
  bodyOfBone.clear();
  solveOrder.clear();
}

bool SurvivalRagdoll::Build(const anim::Skeleton& skeleton, std::span<const glm::mat4> pose, const glm::mat4& model,
                            float characterScale, const glm::vec3& velocity) {
  Reset();
  const std::size_t n = skeleton.BoneCount();
  if (n == 0 || pose.size() < n) return false;
  const auto count = static_cast<std::int32_t>(n);
  scale = std::max(0.2f, characterScale);
  const float s3 = scale * scale * scale;
  bodyOfBone.assign(n, -1);

  for (std::size_t i = 0; i < kBodyCount; ++i) {
    const BodyRow& row = kBodyRows[i];
    Body& body = bodies[i];
    const std::int32_t bone = skeleton.FindBone(row.bone);
    // Here active is still 0, so the bodies filled so far are ignored by ApplyImpulse, Blast and
    // Point.
    if (bone < 0) return false;
    const std::int32_t endBone = row.endBone != nullptr ? skeleton.FindBone(row.endBone) : -1;
    body.bone = bone;
    body.endBone = endBone;

    const glm::mat4 world = model * pose[static_cast<std::size_t>(bone)];
    const glm::quat q = QuatFromMatrix(world);
    const glm::vec3 start = Translation(world);
    glm::vec3 end;
    if (i == kHead) {
      end = start + q * glm::vec3(0.0f, 0.17f * scale, 0.0f);
    } else if (endBone >= 0) {
      end = glm::vec3(model * pose[static_cast<std::size_t>(endBone)][3]);
    } else {
      end = start + q * glm::vec3(row.endX * scale, row.endY * scale, 0.0f);
    }

    // The body's origin lies midway between its two ends, not at the bone; jointPoint keeps the
    // way back to the bone's start.
    body.position = body.previousPosition = (start + end) * 0.5f;
    body.orientation = q;
    body.velocity = velocity;
    body.angularVelocity = glm::vec3(0.0f);
    body.walled = 0;
    body.mass = row.mass * s3;
    body.inverseMass = 1.0f / body.mass;

    const glm::quat inv = glm::inverse(q);
    const glm::vec3 a = inv * (start - body.position);
    const glm::vec3 b = inv * (end - body.position);
    body.radius = row.radius * scale;
    body.jointPoint = a;
    const glm::vec3 d = b - a;
    const float length = glm::length(d);
    const glm::vec3 u = length > 1e-4f ? d / length : glm::vec3(0.0f, 1.0f, 0.0f);
    // Draws the capsule's end centres in from the joints, so that the round ends reach less than a
    // full radius past them. A length of 0.26 with a radius of 0.052 gives min(0.0728, 0.0234) =
    // 0.0234. In a very short bone the first term wins and leaves 44% of the length between the
    // centres.
    const float inset = std::min(0.28f * length, 0.45f * body.radius);
    body.capsuleA = a + u * inset;
    body.capsuleB = b - u * inset;
    body.inverseInertia = CapsuleInverseInertia(
        body.mass, body.radius, std::max(0.02f, glm::length(body.capsuleB - body.capsuleA) / 2.0f), u);
    bodyOfBone[static_cast<std::size_t>(bone)] = static_cast<std::int32_t>(i);
  }

  localBind.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::int32_t p = ParentOf(skeleton, j);
    localBind[j] = p < 0 || p >= count ? pose[j] : glm::inverse(pose[static_cast<std::size_t>(p)]) * pose[j];
  }

  // Parents first, stable by depth: the index breaks ties, so a plain sort
  // (which allocates nothing) gives the stable order.
  solveOrder.resize(n);
  for (std::int32_t j = 0; j < count; ++j) solveOrder[static_cast<std::size_t>(j)] = j;
  std::sort(solveOrder.begin(), solveOrder.end(), [&](std::int32_t a, std::int32_t b) {
    const std::int32_t da = Depth(skeleton, a, count), db = Depth(skeleton, b, count);
    return da != db ? da < db : a < b;
  });

  AddConeTwist(1, 0, {0, 1, 0}, {0, 0.98f, 0.2f}, 34, -28, 28);
  AddConeTwist(2, 1, {0, 1, 0}, {0, 0.97f, 0.24f}, 42, -45, 45);
  AddConeTwist(3, 1, {1, 0, 0}, {0.52f, -0.76f, 0.38f}, 80, -45, 45);
  AddConeTwist(5, 1, {-1, 0, 0}, {-0.52f, -0.76f, 0.38f}, 80, -45, 45);
  // The axes are mirrored so that a positive right-handed turn bends both sides alike. About -y it
  // swings the left forearm from +x toward +z, and about +y the right one from -x toward +z. The
  // knees below turn about +x, which takes -y toward -z.
  AddHinge(4, 3, {0, -1, 0}, {1, 0, 0}, 138);
  AddHinge(6, 5, {0, 1, 0}, {-1, 0, 0}, 138);
  AddConeTwist(7, 0, {0, -1, 0}, {0.16f, -0.84f, 0.52f}, 66, -26, 26);
  AddConeTwist(9, 0, {0, -1, 0}, {-0.16f, -0.84f, 0.52f}, 66, -26, 26);
  AddHinge(8, 7, {1, 0, 0}, {0, -1, 0}, 132);
  AddHinge(10, 9, {1, 0, 0}, {0, -1, 0}, 132);
  collisionPairs.assign(std::begin(kCollisionPairs), std::end(kCollisionPairs));
  // Room for every contact the step can make (three per body on the
  // ground, three on its wall plane, one per pair), so that stepping never
  // allocates.
  contacts.reserve(kBodyCount * 6 + collisionPairs.size());

  active = 1;
  asleep = 0;
  age = stillTime = heldTime = calmTime = quietTime = impact = 0.0f;
  resting = 0;
  return true;
}

namespace {

// The joint's two anchors: the child's joint point in the child's frame and
// the same world point in the parent's frame.
void Anchor(const SurvivalRagdoll::Body& child, const SurvivalRagdoll::Body& parent, SurvivalRagdoll::Joint& joint) {
  // Both anchors name one world point at the moment of the call, so a new joint starts without a
  // gap. Child and parent must have their position and orientation by then.
  joint.anchorChild = child.jointPoint;
  const glm::vec3 world = child.position + child.orientation * child.jointPoint;
  joint.anchorParent = glm::inverse(parent.orientation) * (world - parent.position);
}

}  // namespace

void SurvivalRagdoll::AddConeTwist(std::uint32_t child, std::uint32_t parent, const glm::vec3& twistAxis,
                                   const glm::vec3& coneAxis, float coneDegrees, float twistMinDegrees,
                                   float twistMaxDegrees) {
  if (child >= kBodyCount || parent >= kBodyCount) return;
  Joint joint;
  joint.child = child;
  joint.parent = parent;
  Anchor(bodies[child], bodies[parent], joint);
  joint.hinge = false;
  joint.twistAxis = NormalizedOrSame(twistAxis);
  joint.coneAxis = NormalizedOrSame(coneAxis);
  joint.coneAngle = coneDegrees * kDegrees;
  joint.twistMin = twistMinDegrees * kDegrees;
  joint.twistMax = twistMaxDegrees * kDegrees;
  joints.push_back(joint);
}

void SurvivalRagdoll::AddHinge(std::uint32_t child, std::uint32_t parent, const glm::vec3& hingeAxis,
                               const glm::vec3& reference, float limitDegrees) {
  if (child >= kBodyCount || parent >= kBodyCount) return;
  Joint joint;
  joint.child = child;
  joint.parent = parent;
  Anchor(bodies[child], bodies[parent], joint);
  joint.hinge = true;
  joint.hingeAxisChild = joint.hingeAxisParent = NormalizedOrSame(hingeAxis);
  // Both frames get the same vectors, so the references line up when child and parent are oriented
  // alike, whatever pose Build was given.
  joint.referenceChild = joint.referenceParent = NormalizedOrSame(reference);
  joint.hingeMax = limitDegrees * kDegrees;
  joints.push_back(joint);
}

void SurvivalRagdoll::SetFall(const glm::vec3& direction, bool strong) {
  fallPushTime = strong ? 0.32f : 0.26f;
  strongFall = strong;
  const float h = std::sqrt(direction.x * direction.x + direction.z * direction.z);
  // Only the horizontal part counts: (3, 5, 4) becomes (0.6, 0, 0.8). A zero or vertical direction
  // falls back to -z.
  fallDirection = h > 0.001f ? glm::vec3(direction.x / h, 0.0f, direction.z / h) : glm::vec3(0.0f, 0.0f, -1.0f);
}

void SurvivalRagdoll::ApplyImpulse(unsigned body, const glm::vec3& velocityChange, const glm::vec3& angularChange) {
  if (body >= kBodyCount || active == 0) return;
  // Clearing the timers along with the sleep flag keeps rest gathered before the push from
  // counting after it. The changes are added as velocities, so the body's mass plays no part.
  asleep = 0;
  stillTime = 0.0f;
  heldTime = 0.0f;
  calmTime = 0.0f;
  quietTime = 0.0f;
  resting = 0;
  bodies[body].velocity += velocityChange;
  bodies[body].angularVelocity += angularChange;
}

void SurvivalRagdoll::Blast(const glm::vec3& centre, const glm::vec3& velocityChange, float radius) {
  if (active == 0) return;
  // Wakes the ragdoll even when no body turns out to be within reach.
  asleep = 0;
  stillTime = 0.0f;
  heldTime = 0.0f;
  calmTime = 0.0f;
  quietTime = 0.0f;
  resting = 0;
  const float reach = std::max(0.1f, radius);
  for (std::size_t i = 0; i < kBodyCount; ++i) {
    Body& body = bodies[i];
    const glm::vec3 a = body.position + body.orientation * body.capsuleA;
    const glm::vec3 b = body.position + body.orientation * body.capsuleB;
    const glm::vec3 ab = b - a;
    const float ab2 = glm::dot(ab, ab);
    // Finds the point p of the capsule's middle line nearest the centre, so a long limb is hit
    // where it is closest. A line of almost no length uses its midpoint.
    const float t = ab2 > 1e-6f ? std::clamp(glm::dot(centre - a, ab) / ab2, 0.0f, 1.0f) : 0.5f;
    const glm::vec3 p = a + t * ab;
    const float d = glm::length(p - centre);
    if (!(d < reach)) continue;
    // The falloff is squared: with a reach of 2 and d = 0.5, k is 0.75 and the body gains 0.5625
    // of the change.
    const float k = 1.0f - d / reach;
    const float f = k * k;
    body.velocity += f * velocityChange;
    // The push acts at p as an impulse, mass times velocity change, which the inverse inertia
    // turns into spin, cut to 0.45 of its size. When p is the body's centre there is no spin.
    body.angularVelocity +=
        0.45f * (WorldInverseInertia(static_cast<int>(i)) * glm::cross(p - body.position, body.mass * f * velocityChange));
  }
}

glm::mat3 SurvivalRagdoll::WorldInverseInertia(int body) const {
  if (body < 0 || static_cast<std::size_t>(body) >= kBodyCount) return glm::mat3(0.0f);
  const Body& b = bodies[static_cast<std::size_t>(body)];
  const glm::mat3 r = glm::mat3_cast(b.orientation);
  glm::mat3 scaled = r;
  // Scaling the columns of the rotation R by the diagonal D gives R * D, so the result is R * D *
  // transpose(R), the local inverse inertia in world axes. The zero matrix for an unknown body
  // lets no torque turn it.
  for (int c = 0; c < 3; ++c) scaled[c] *= b.inverseInertia[c];
  return scaled * glm::transpose(r);
}

glm::vec3 SurvivalRagdoll::Point(unsigned body) const {
  if (body >= kBodyCount || active == 0) return glm::vec3(0.0f);
  return bodies[body].position;
}

// Reading clears the value, so an impact is handed out once; a second call before a new impact
// returns 0.
float SurvivalRagdoll::TakeImpact() {
  const float taken = impact;
  impact = 0.0f;
  return taken;
}

}  // namespace hv::game
