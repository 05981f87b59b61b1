// The survival ragdoll's record: Build from the enemy rig's walk pose (one
// table of skeletons, poses and scales), its joints, collision pairs and
// solve order, the capsule inertia against a numerical integration, the
// matrix-to-quaternion conversion against glm's, the pushes, and a rebuild
// without allocations.
#include "game/survival/ragdoll/survival_ragdoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/survival/ragdoll/ragdoll_fixture.h"
#include "support/alloc/alloc_counter.h"

namespace hv::game {
namespace {

using namespace ragdoll_test;

// Meant for world positions that have been through matrix and quaternion arithmetic. Copied values
// are compared with tolerance 0 instead, and unit vectors with 1e-6.
constexpr float kTol = 1e-5f;

// Each axis is compared alone, so a failure shows which component is off. A tolerance of 0 demands
// equal values, which the callers use for fields that must be plain copies.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// The same rotation, whichever sign.
void ExpectSameRotation(const glm::quat& a, const glm::quat& b, float tol, const std::string& what) {
  // For unit quaternions the dot is the cosine of half the angle between them, and q and -q give
  // +1 and -1 for one rotation. The cosine is flat near zero: a tolerance of 1e-6 still admits
  // about 0.003 rad.
  EXPECT_NEAR(std::fabs(glm::dot(a, b)), 1.0f, tol) << what;
}

// The rotation of a matrix through glm, its columns normalised first.
glm::quat GlmRotation(const glm::mat4& m) {
  // quat_cast expects a pure rotation, and the scaled model matrices would bend its result.
  // Normalising needs every column to be non-zero.
  glm::mat3 r(m);
  for (int c = 0; c < 3; ++c) r[c] = glm::normalize(r[c]);
  return glm::normalize(glm::quat_cast(r));
}

// The body table as written: bones, mass and radius before scaling, end
// offset along the start bone.
struct RowSpec {
  const char* bone;
  // Null for the head, whose end comes from the offset in every case. Any other row falls back to
  // the offset only when the skeleton lacks this bone.
  const char* endBone;
  float mass, radius;
  // In the start bone's axes. It is multiplied by the ragdoll's scale but not by the model
  // matrix's, because GlmRotation strips that.
  glm::vec3 endOffset;
};
// The row number is the body index throughout: bodies[4] is the left forearm, and the joint and
// collision tables below refer to bodies by these same numbers.
const RowSpec kRows[11] = {
    {"SKL_000_WAIST", "SKL_001_SPINE", 14, 0.14f, {0, 0.14f, 0}},
    {"SKL_001_SPINE", "SKL_003_NECK", 24, 0.155f, {0, 0.38f, 0}},
    {"SKL_004_HEAD", nullptr, 5, 0.108f, {0, 0.17f, 0}},
    {"SKL_011_LUARM", "SKL_012_LFARM", 2.4f, 0.062f, {0.26f, 0, 0}},
    {"SKL_012_LFARM", "SKL_013_LHAND", 1.8f, 0.052f, {0.26f, 0, 0}},
    {"SKL_021_RUARM", "SKL_022_RFARM", 2.4f, 0.062f, {-0.26f, 0, 0}},
    {"SKL_022_RFARM", "SKL_023_RHAND", 1.8f, 0.052f, {-0.26f, 0, 0}},
    {"SKL_030_LTHIGH", "SKL_031_LLEG", 8.5f, 0.088f, {0, -0.42f, 0}},
    {"SKL_031_LLEG", "SKL_032_LFOOT", 4.8f, 0.066f, {0, -0.42f, 0}},
    {"SKL_040_RTHIGH", "SKL_041_RLEG", 8.5f, 0.088f, {0, -0.42f, 0}},
    {"SKL_041_RLEG", "SKL_042_RFOOT", 4.8f, 0.066f, {0, -0.42f, 0}},
};

struct BuildInput {
  // Must stay declared before the pose, since members initialise in declaration order and the pose
  // is computed from this skeleton. An edit that renames a bone later leaves the matrices as they
  // were.
  anim::Skeleton skeleton = EnemyRig();
  std::vector<glm::mat4> pose = ModelPose(skeleton, WalkPose(skeleton));
  glm::mat4 model = Placed();
  float scale = 1.0f;
};

struct BuildCase {
  const char* name;
  // Null runs the case on the default input.
  std::function<void(BuildInput&)> edit;
  bool built;
  // Runs after the checks common to all built cases, and never for a case that is expected to
  // fail. Null means the common checks are enough.
  std::function<void(const SurvivalRagdoll&, const BuildInput&)> check;
};

// The world start and far end of body i as the table defines them.
std::pair<glm::vec3, glm::vec3> Ends(const BuildInput& in, float scale, std::size_t i) {
  const RowSpec& row = kRows[i];
  // The start bone must exist: a -1 from FindBone would turn into a huge index here. Only cases
  // that built get this far.
  const glm::mat4 start = in.model * in.pose[static_cast<std::size_t>(in.skeleton.FindBone(row.bone))];
  const std::int32_t end = row.endBone != nullptr ? in.skeleton.FindBone(row.endBone) : -1;
  const glm::vec3 a(start[3]);
  if (end >= 0) return {a, glm::vec3(in.model * in.pose[static_cast<std::size_t>(end)][3])};
  // The offset is turned by the start bone's rotation but keeps its length, so a scaled model does
  // not stretch it.
  return {a, a + GlmRotation(start) * (row.endOffset * scale)};
}

TEST(SurvivalRagdollBuildTest, Table) {
  const glm::vec3 velocity(0.4f, -0.2f, 1.1f);
  const BuildCase cases[] = {
      {"walk pose, placed", nullptr, true, nullptr},
      {"walk pose, uniformly scaled model", [](BuildInput& in) { in.model = PlacedScaled(); }, true, nullptr},
      {"no bones", [](BuildInput& in) { in.skeleton = anim::Skeleton{}; }, false, nullptr},
      {"pose shorter than the skeleton", [](BuildInput& in) { in.pose.pop_back(); }, false, nullptr},
      {"without the right thigh", [](BuildInput& in) { Rename(in.skeleton, "SKL_040_RTHIGH", "SKL_040_X"); }, false,
       nullptr},
      {"without the left hand, scale 1.5",
       [](BuildInput& in) {
         // A missing end bone is allowed, unlike the missing thigh above, which is a start bone.
         // The forearm then takes its table offset, 0.26 x 1.5 = 0.39 along the bone's x.
         Rename(in.skeleton, "SKL_013_LHAND", "SKL_013_X");
         in.scale = 1.5f;
       },
       true,
       [](const SurvivalRagdoll& r, const BuildInput& in) {
         const SurvivalRagdoll::Body& b = r.bodies[4];
         EXPECT_EQ(b.endBone, -1);
         const glm::vec3 start = b.position + b.orientation * b.jointPoint;
         // The body's position is the middle of the segment, so the far end mirrors the start
         // through it.
         const glm::vec3 end = 2.0f * b.position - start;
         const glm::mat4 bone = in.model * in.pose[static_cast<std::size_t>(in.skeleton.FindBone("SKL_012_LFARM"))];
         ExpectNear(end, start + GlmRotation(bone) * glm::vec3(0.26f * 1.5f, 0, 0), kTol, "forearm end");
       }},
      {"scale 0.1 builds as 0.2", [](BuildInput& in) { in.scale = 0.1f; }, true,
       [](const SurvivalRagdoll& r, const BuildInput&) {
         // The scale has a floor of 0.2. Mass follows its cube, 14 x 0.008 = 0.112, and the radius
         // follows it directly, 0.14 x 0.2 = 0.028.
         EXPECT_FLOAT_EQ(r.scale, 0.2f);
         EXPECT_NEAR(r.bodies[0].mass, 0.112f, 1e-6f);
         EXPECT_NEAR(r.bodies[0].inverseMass, 1.0f / 0.112f, 1e-3f);
         EXPECT_NEAR(r.bodies[0].radius, 0.028f, 1e-7f);
       }},
      {"coincident pelvis start and end",
       [](BuildInput& in) {
         // Only the translation column is copied, so the pelvis segment has zero length and no
         // direction while both bones keep their rotations.
         in.pose[static_cast<std::size_t>(in.skeleton.FindBone("SKL_001_SPINE"))][3] =
             in.pose[static_cast<std::size_t>(in.skeleton.FindBone("SKL_000_WAIST"))][3];
       },
       true,
       [](const SurvivalRagdoll& r, const BuildInput&) {
         const SurvivalRagdoll::Body& b = r.bodies[0];
         ExpectNear(b.capsuleA, glm::vec3(0.0f), 1e-6f, "capsule A");
         ExpectNear(b.capsuleB, glm::vec3(0.0f), 1e-6f, "capsule B");
         // With no direction to take from the segment, y stands in as the axis, and the zero half
         // length is raised to 0.02.
         const glm::vec3 expected = CapsuleInverseInertia(b.mass, b.radius, 0.02f, glm::vec3(0, 1, 0));
         ExpectNear(b.inverseInertia, expected, 1e-4f * expected.x, "inertia from half length 0.02 about y");
         // Unequal components show that y really was singled out; a result treated as a ball would
         // have passed with any axis.
         EXPECT_NE(b.inverseInertia.x, b.inverseInertia.y);
       }},
      {"head at scale 1.7 on the scaled model",
       [](BuildInput& in) {
         // The two scales must stay apart: the head ends 0.17 x 1.7 = 0.289 world units from its
         // start, whatever scale the model matrix carries.
         in.model = PlacedScaled();
         in.scale = 1.7f;
       },
       true, nullptr},
  };

  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so one case's edit cannot reach the next.
    BuildInput in;
    if (c.edit) c.edit(in);
    SurvivalRagdoll r;
    EXPECT_EQ(r.Build(in.skeleton, in.pose, in.model, in.scale, velocity), c.built);
    EXPECT_EQ(r.active, c.built ? 1 : 0);
    if (!c.built) {
      ExpectNear(r.Point(0), glm::vec3(0.0f), 0.0f, "inactive point");
      // The body checks look bones up by name and index with the result, which a rejected input
      // may not support.
      continue;
    }
    const float scale = std::max(0.2f, in.scale);
    // Mass grows with volume: at scale 1.5 the factor is 3.375, so the 14 of the pelvis becomes
    // 47.25.
    const float s3 = scale * scale * scale;
    std::size_t carried = 0;
    for (std::size_t i = 0; i < 11; ++i) {
      SCOPED_TRACE(kRows[i].bone);
      const SurvivalRagdoll::Body& b = r.bodies[i];
      const std::int32_t bone = in.skeleton.FindBone(kRows[i].bone);
      EXPECT_EQ(b.bone, bone);
      const auto [start, end] = Ends(in, scale, i);
      ExpectNear(b.position, (start + end) * 0.5f, kTol, "half-way");
      ExpectNear(b.previousPosition, b.position, 0.0f, "previous position");
      ExpectSameRotation(b.orientation, GlmRotation(in.model * in.pose[static_cast<std::size_t>(bone)]), 1e-6f,
                         "start bone's rotation");
      ExpectNear(b.velocity, velocity, 0.0f, "velocity");
      ExpectNear(b.angularVelocity, glm::vec3(0.0f), 0.0f, "spin");
      ExpectNear(b.position + b.orientation * b.jointPoint, start, kTol, "joint point");
      // Relative to the body's own mass, because across the cases masses run from about 0.01 to
      // well over 100, too wide for one absolute tolerance.
      EXPECT_NEAR(b.mass, kRows[i].mass * s3, 1e-5f * b.mass);
      EXPECT_NEAR(b.radius, kRows[i].radius * scale, 1e-6f);
      EXPECT_EQ(r.bodyOfBone[static_cast<std::size_t>(bone)], static_cast<std::int32_t>(i));
      EXPECT_EQ(r.Point(static_cast<unsigned>(i)), b.position);
      ++carried;
    }
    // The head always ends 0.17 x scale along its own y.
    const SurvivalRagdoll::Body& head = r.bodies[2];
    const glm::vec3 headStart = head.position + head.orientation * head.jointPoint;
    // This repeats the end check with the body's own orientation in place of the matrix, so
    // position, orientation and joint point must agree with each other as well as with the table.
    ExpectNear(2.0f * head.position - headStart, headStart + head.orientation * glm::vec3(0, 0.17f * scale, 0), kTol,
               "head end");
    std::size_t marked = 0;
    for (const std::int32_t body : r.bodyOfBone) marked += body >= 0 ? 1 : 0;
    // The loop above proves only that the eleven start bones map to their bodies. Equal counts
    // also rule out a stray mark on any other bone, which must hold a negative value.
    EXPECT_EQ(marked, carried);
    if (c.check) c.check(r, in);
  }
}

TEST(SurvivalRagdollBuildTest, CapsuleIsInsetAlongItsAxis) {
  BuildInput in;
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(in.skeleton, in.pose, in.model, 1.0f, glm::vec3(0.0f)));
  for (std::size_t i = 0; i < 11; ++i) {
    const SurvivalRagdoll::Body& b = r.bodies[i];
    const glm::vec3 a = b.jointPoint, end = -b.jointPoint;  // the centre lies half-way
    const float length = glm::length(end - a);
    // The smaller limit wins. A segment of 0.26 with radius 0.062 gives min(0.0728, 0.0279) =
    // 0.0279. Since the first limit takes at most 28% from each end, at least 44% of the length
    // remains and the two ends cannot cross.
    const float inset = std::min(0.28f * length, 0.45f * b.radius);
    const glm::vec3 u = (end - a) / length;
    ExpectNear(b.capsuleA, a + u * inset, 1e-6f, kRows[i].bone);
    ExpectNear(b.capsuleB, end - u * inset, 1e-6f, kRows[i].bone);
    const glm::vec3 expected =
        CapsuleInverseInertia(b.mass, b.radius, std::max(0.02f, glm::length(b.capsuleB - b.capsuleA) / 2), u);
    ExpectNear(b.inverseInertia, expected, 1e-5f * glm::length(expected), kRows[i].bone);
  }
}

TEST(SurvivalRagdollBuildTest, LocalBindIsEachBoneBelowItsParent) {
  BuildInput in;
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(in.skeleton, in.pose, in.model, 1.0f, glm::vec3(0.0f)));
  ASSERT_EQ(r.localBind.size(), in.skeleton.BoneCount());
  for (std::size_t j = 0; j < in.skeleton.BoneCount(); ++j) {
    const std::int16_t p = in.skeleton.parents[j];
    // A root has no parent to multiply by, so its local matrix must equal its pose matrix. The
    // comparison is with the pose before the model matrix is applied, so the placement must not
    // leak into localBind.
    const glm::mat4 m = p < 0 ? r.localBind[j] : in.pose[static_cast<std::size_t>(p)] * r.localBind[j];
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(m[c][k], in.pose[j][c][k], kTol) << in.skeleton.names[j];
  }
}

struct JointSpec {
  std::uint32_t child, parent;
  bool hinge;
  // Read by joint kind: for a hinge, the hinge axis and the reference direction; otherwise the
  // twist axis and the cone axis. Entries need not be unit length, as the test normalises them.
  glm::vec3 axis, second;
  float cone, low, high;  // degrees; a hinge's limit in `high`
};

TEST(SurvivalRagdollBuildTest, JointsInOrderWithTheirLimitsAndAnchors) {
  // The order is part of the expectation. Each parent is either body 0 or already the child of an
  // earlier row, so a walk down the list reaches the limbs from the trunk outwards.
  const JointSpec expected[10] = {
      {1, 0, false, {0, 1, 0}, {0, 0.98f, 0.2f}, 34, -28, 28},
      {2, 1, false, {0, 1, 0}, {0, 0.97f, 0.24f}, 42, -45, 45},
      {3, 1, false, {1, 0, 0}, {0.52f, -0.76f, 0.38f}, 80, -45, 45},
      {5, 1, false, {-1, 0, 0}, {-0.52f, -0.76f, 0.38f}, 80, -45, 45},
      {4, 3, true, {0, -1, 0}, {1, 0, 0}, 0, 0, 138},
      {6, 5, true, {0, 1, 0}, {-1, 0, 0}, 0, 0, 138},
      {7, 0, false, {0, -1, 0}, {0.16f, -0.84f, 0.52f}, 66, -26, 26},
      {9, 0, false, {0, -1, 0}, {-0.16f, -0.84f, 0.52f}, 66, -26, 26},
      {8, 7, true, {1, 0, 0}, {0, -1, 0}, 0, 0, 132},
      {10, 9, true, {1, 0, 0}, {0, -1, 0}, 0, 0, 132},
  };
  BuildInput in;
  // A scaled model together with a scale other than 1 shows that the limits and axes ignore both,
  // while the anchors still meet in the world.
  in.model = PlacedScaled();
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(in.skeleton, in.pose, in.model, 1.2f, glm::vec3(0.0f)));
  ASSERT_EQ(r.joints.size(), 10u);
  // A joint fills only the fields of its own kind. This untouched one supplies the values that the
  // other kind's fields must still hold.
  const SurvivalRagdoll::Joint defaults;
  for (std::size_t k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    const JointSpec& e = expected[k];
    const SurvivalRagdoll::Joint& j = r.joints[k];
    EXPECT_EQ(j.child, e.child);
    EXPECT_EQ(j.parent, e.parent);
    EXPECT_EQ(j.hinge, e.hinge);
    constexpr float kRad = 0.017453292f;
    if (e.hinge) {
      ExpectNear(j.hingeAxisChild, glm::normalize(e.axis), 1e-6f, "hinge axis");
      // Both sides are expected to hold the same components, so the table needs only one axis and
      // one reference per hinge.
      ExpectNear(j.hingeAxisParent, glm::normalize(e.axis), 1e-6f, "hinge axis");
      ExpectNear(j.referenceChild, glm::normalize(e.second), 1e-6f, "reference");
      ExpectNear(j.referenceParent, glm::normalize(e.second), 1e-6f, "reference");
      EXPECT_EQ(j.hingeMin, 0.0f);
      EXPECT_FLOAT_EQ(j.hingeMax, e.high * kRad);
      ExpectNear(j.twistAxis, defaults.twistAxis, 0.0f, "cone-twist default");
      ExpectNear(j.coneAxis, defaults.coneAxis, 0.0f, "cone-twist default");
      EXPECT_EQ(j.coneAngle, defaults.coneAngle);
      EXPECT_EQ(j.twistMin, defaults.twistMin);
      EXPECT_EQ(j.twistMax, defaults.twistMax);
    } else {
      ExpectNear(j.twistAxis, glm::normalize(e.axis), 1e-6f, "twist axis");
      ExpectNear(j.coneAxis, glm::normalize(e.second), 1e-6f, "cone axis");
      EXPECT_NEAR(glm::length(j.coneAxis), 1.0f, 1e-6f);
      EXPECT_FLOAT_EQ(j.coneAngle, e.cone * kRad);
      EXPECT_FLOAT_EQ(j.twistMin, e.low * kRad);
      EXPECT_FLOAT_EQ(j.twistMax, e.high * kRad);
      ExpectNear(j.hingeAxisChild, defaults.hingeAxisChild, 0.0f, "hinge default");
      ExpectNear(j.hingeAxisParent, defaults.hingeAxisParent, 0.0f, "hinge default");
      ExpectNear(j.referenceChild, defaults.referenceChild, 0.0f, "hinge default");
      ExpectNear(j.referenceParent, defaults.referenceParent, 0.0f, "hinge default");
      EXPECT_EQ(j.hingeMin, 0.0f);
      EXPECT_EQ(j.hingeMax, defaults.hingeMax);
    }
    const SurvivalRagdoll::Body& child = r.bodies[j.child];
    const SurvivalRagdoll::Body& parent = r.bodies[j.parent];
    ExpectNear(j.anchorChild, child.jointPoint, 0.0f, "child anchor");
    // The child's anchor is its own joint point. The parent's must lead to the same world point
    // through the parent's position and orientation, so a fresh ragdoll starts with its joints
    // closed.
    ExpectNear(parent.position + parent.orientation * j.anchorParent, child.position + child.orientation * j.anchorChild,
               kTol, "one world point");
  }
  // The loop compares unused fields with a default joint, which would still match if the defaults
  // changed. These literals pin them down.
  EXPECT_FLOAT_EQ(defaults.coneAngle, 1.0f);
  EXPECT_FLOAT_EQ(defaults.twistMin, -0.5f);
  EXPECT_FLOAT_EQ(defaults.twistMax, 0.5f);
  EXPECT_FLOAT_EQ(defaults.hingeMax, 2.3f);
}

TEST(SurvivalRagdollBuildTest, CollisionPairsAndParentsFirstOrder) {
  BuildInput in;
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(in.skeleton, in.pose, in.model, 1.0f, glm::vec3(0.0f)));
  // Body indices, in exact order both within and across pairs: {9, 8} is the right thigh with the
  // left shin. None of the pairs is directly linked by a joint.
  const std::pair<int, int> pairs[12] = {{7, 9}, {8, 10}, {7, 10}, {9, 8}, {4, 0}, {6, 0},
                                         {4, 1}, {6, 1}, {4, 7},  {6, 9}, {2, 3}, {2, 5}};
  ASSERT_EQ(r.collisionPairs.size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(r.collisionPairs[k].first, pairs[k].first) << k;
    EXPECT_EQ(r.collisionPairs[k].second, pairs[k].second) << k;
  }

  // Depth by walking up; parents first, equal depths in index order.
  const auto depth = [&](std::int32_t b) {
    int d = 0;
    // Ends only on a skeleton without parent loops, so this helper suits the plain rig and not the
    // looped one of the next test.
    while (in.skeleton.parents[static_cast<std::size_t>(b)] >= 0) {
      b = in.skeleton.parents[static_cast<std::size_t>(b)];
      ++d;
    }
    return d;
  };
  const std::size_t n = in.skeleton.BoneCount();
  ASSERT_EQ(r.solveOrder.size(), n);
  // Slot at which each bone appeared, or -1 while unseen. It serves both the duplicate check and
  // the check that a parent came earlier.
  std::vector<int> seenAt(n, -1);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t b = r.solveOrder[k];
    ASSERT_GE(b, 0);
    ASSERT_LT(static_cast<std::size_t>(b), n);
    EXPECT_EQ(seenAt[static_cast<std::size_t>(b)], -1) << "bone listed twice";
    seenAt[static_cast<std::size_t>(b)] = static_cast<int>(k);
    const std::int16_t p = in.skeleton.parents[static_cast<std::size_t>(b)];
    if (p >= 0) {
      EXPECT_GE(seenAt[static_cast<std::size_t>(p)], 0) << in.skeleton.names[static_cast<std::size_t>(b)];
    }
    if (k > 0) {
      const std::int32_t a = r.solveOrder[k - 1];
      // Strict ordering by depth, then by index, leaves just one valid sequence, so the result
      // cannot depend on how a sort treats equal depths.
      EXPECT_TRUE(depth(a) < depth(b) || (depth(a) == depth(b) && a < b)) << k;
    }
  }
  EXPECT_EQ(r.solveOrder[0], 0);
}

TEST(SurvivalRagdollBuildTest, ABrokenParentLoopDoesNotHang) {
  BuildInput in;
  // Two bones naming each other as parent, and one hanging below them.
  const auto n = static_cast<std::int16_t>(in.skeleton.BoneCount());
  in.skeleton.names.insert(in.skeleton.names.end(), {"LOOP_A", "LOOP_B", "LOOP_C"});
  // With n the old bone count, LOOP_A (n) names n + 1 as parent, while LOOP_B (n + 1) and LOOP_C
  // (n + 2) both name n. Following parents from any of the three never reaches a root.
  in.skeleton.parents.insert(in.skeleton.parents.end(), {static_cast<std::int16_t>(n + 1), n, n});
  for (int i = 0; i < 3; ++i) {
    in.skeleton.bindOffsets.push_back(glm::vec3(0.1f));
    in.skeleton.bindPositions.push_back(glm::vec3(0.1f));
    // The pose has to grow with the skeleton, as Build turns down a pose that is shorter than the
    // bone list.
    in.pose.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f * static_cast<float>(i))));
  }
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(in.skeleton, in.pose, in.model, 1.0f, glm::vec3(0.0f)));
  ASSERT_EQ(r.solveOrder.size(), in.skeleton.BoneCount());
  // The loop's bones count as deepest and come last, in index order.
  const std::size_t m = r.solveOrder.size();
  EXPECT_EQ(r.solveOrder[m - 3], n);
  EXPECT_EQ(r.solveOrder[m - 2], n + 1);
  EXPECT_EQ(r.solveOrder[m - 1], n + 2);
  std::vector<glm::mat4> bones = in.pose;
  r.WritePose(in.skeleton, in.model, bones);  // walks the loop's bones once each
  anim::Pose local;
  local.Reset(in.skeleton.BoneCount());
  // Nothing is checked after this call; returning at all is the result that matters.
  r.WriteLocalPose(in.skeleton, in.model, {}, local);
}

TEST(SurvivalRagdollBuildTest, ASecondBuildAllocatesNothing) {
  BuildInput in;
  // Prepared before counting starts, since building these vectors would itself allocate.
  const std::vector<glm::mat4> other = ModelPose(in.skeleton, WalkPose(in.skeleton, true));
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(in.skeleton, in.pose, in.model, 1.0f, glm::vec3(0.0f)));
  // Gives the contact list some capacity, which both Reset and the second Build must keep.
  r.contacts.resize(40);
  r.Reset();
  test::StartCountingAllocations();
  const bool built = r.Build(in.skeleton, other, PlacedScaled(), 1.3f, glm::vec3(1.0f));
  // Counting stops before the first expectation, so that allocations by the test framework are not
  // charged to Build.
  const long allocations = test::StopCountingAllocations();
  EXPECT_TRUE(built);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(r.joints.size(), 10u);
  EXPECT_GE(r.contacts.capacity(), 40u);
}

// A uniform capsule along y (cylinder half length h, radius r, hemispherical
// caps) integrated on a grid of cells of side `step`: its inertia about the
// axis, the mass spread evenly over the cells inside.
double NumericAxisInertia(double mass, double r, double h, double step) {
  const int nr = static_cast<int>(std::ceil(r / step));
  const int ny = static_cast<int>(std::ceil((h + r) / step));
  double sum = 0.0;
  long inside = 0;
  for (int ix = -nr; ix < nr; ++ix) {
    // Cells are sampled at their centres, which lie symmetrically about the axis: the indices -1
    // and 0 give -0.5 and +0.5 steps.
    const double x = (ix + 0.5) * step;
    for (int iz = -nr; iz < nr; ++iz) {
      const double z = (iz + 0.5) * step;
      const double rr = x * x + z * z;
      // Also right for the caps, which are nowhere wider than the cylinder, and it spares the
      // whole inner loop for columns outside.
      if (rr > r * r) continue;
      for (int iy = -ny; iy < ny; ++iy) {
        const double y = (iy + 0.5) * step;
        // Positive only beyond the cylinder's end, where the point must also lie within the
        // hemisphere centred on that end.
        const double cap = std::fabs(y) - h;
        if (cap > 0.0 && rr + cap * cap > r * r) continue;
        // Inertia about y depends only on the squared distance from the y axis, so height decides
        // whether a cell counts but not how much.
        sum += rr;
        ++inside;
      }
    }
  }
  // Each inside cell carries mass / inside, so the cell volume cancels out.
  return mass * sum / static_cast<double>(inside);
}

TEST(CapsuleInverseInertiaTest, AgainstAUniformCapsuleAndTheAcrossSum) {
  struct Case {
    float mass, radius, half;
  };
  for (const Case c : {Case{10.0f, 0.1f, 0.2f}, Case{2.4f, 0.062f, 0.1f}, Case{5.0f, 0.108f, 0.03f},
                       Case{24.0f, 0.155f, 0.35f}}) {
    SCOPED_TRACE(testing::Message() << c.mass << " kg, r " << c.radius << ", h " << c.half);
    // The axis is neither unit length nor exactly y. Its largest component by magnitude is y,
    // which makes y the along-axis entry of the result.
    const glm::vec3 inv = CapsuleInverseInertia(c.mass, c.radius, c.half, glm::vec3(0.1f, -0.9f, 0.2f));
    // 80 cells per radius. The stepped surface of the grid is why the comparison allows 1%.
    const double axis = NumericAxisInertia(c.mass, c.radius, c.half, c.radius / 80.0);
    EXPECT_NEAR(1.0 / inv.y, axis, 0.01 * axis);
    // Across the axis: the sum as written, its hemisphere term 0.375 H R
    // (a uniform capsule's would be 0.75 H R).
    const double r = c.radius, h = c.half, pi = 3.14159265358979;
    const double vc = 2 * pi * r * r * h, vs = 4.1887903 * r * r * r;
    // Mass is shared by volume between the cylinder and the two caps, which together form one
    // sphere. For mass 10, radius 0.1 and half length 0.2 that gives 7.5 and 2.5.
    const double mc = c.mass * vc / (vc + vs), ms = c.mass - mc;
    const double across = mc * (r * r / 4 + (2 * h) * (2 * h) / 12) + ms * (0.4 * r * r + h * h + 0.375 * h * r);
    EXPECT_NEAR(1.0 / inv.x, across, 1e-5 * across);
    EXPECT_EQ(inv.x, inv.z);
  }
}

TEST(CapsuleInverseInertiaTest, FloorsAndTheAxisComponent) {
  // Radius and half length below their floors count as 0.02 and 0.01; a
  // tiny mass leaves both inertias at 1e-4.
  EXPECT_EQ(CapsuleInverseInertia(3.0f, 0.001f, 0.0f, {0, 1, 0}), CapsuleInverseInertia(3.0f, 0.02f, 0.01f, {0, 1, 0}));
  const glm::vec3 tiny = CapsuleInverseInertia(1e-6f, 0.05f, 0.1f, {0, 1, 0});
  EXPECT_FLOAT_EQ(tiny.x, 1e4f);
  EXPECT_FLOAT_EQ(tiny.y, 1e4f);
  const glm::vec3 base = CapsuleInverseInertia(4.0f, 0.1f, 0.3f, {1, 0, 0});
  const float along = base.x, across = base.y;
  // If the two were equal, the loop below could not tell which component had been chosen.
  ASSERT_NE(along, across);
  struct Case {
    glm::vec3 axis;
    int component;
  };
  // The component of largest magnitude is taken as the axis, and the earlier one wins a tie: {-1,
  // 1, 1} gives x and {0, 1, 1} gives y. A zero axis falls to x.
  for (const Case c : {Case{{1, 1, 0}, 0}, Case{{-1, 1, 1}, 0}, Case{{0, 1, 1}, 1}, Case{{0.2f, -0.9f, 0.3f}, 1},
                       Case{{0, 0, 1}, 2}, Case{{0.1f, 0.5f, -0.7f}, 2}, Case{{0, 0, 0}, 0}}) {
    const glm::vec3 v = CapsuleInverseInertia(4.0f, 0.1f, 0.3f, c.axis);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], k == c.component ? along : across) << c.axis.x << c.axis.y << c.axis.z;
  }
}

TEST(RagdollQuatFromMatrixTest, FourBranchesAgainstGlm) {
  // Rotations whose w, x, y and z are in turn the largest component.
  const glm::quat rotations[] = {
      Turn(0.4f, {0.3f, 1, -0.2f}),
      Turn(2.9f, {1, 0.2f, 0.1f}),
      Turn(2.8f, {-0.1f, 1, 0.25f}),
      Turn(3.0f, {0.2f, -0.15f, -1}),
  };
  for (const glm::quat& q : rotations) {
    // Scaled columns and a translation do not change the rotation.
    const glm::mat4 m =
        glm::translate(glm::mat4(1.0f), glm::vec3(2, -1, 4)) * glm::mat4_cast(q) * glm::scale(glm::mat4(1.0f), {1.5f, 0.7f, 2.0f});
    const glm::quat got = QuatFromMatrix(m);
    // Checked apart from the rotation, because the columns of m have lengths 1.5, 0.7 and 2 that
    // must not show in the quaternion.
    EXPECT_NEAR(glm::length(got), 1.0f, 1e-6f);
    ExpectSameRotation(got, glm::quat_cast(glm::mat3_cast(q)), 1e-6f, "against glm");
    ExpectSameRotation(got, q, 1e-6f, "against the source");
  }
  // Columns of zero length have no direction to normalise. The result must be the identity, w
  // first, and not NaN.
  const glm::quat zero = QuatFromMatrix(glm::mat4(0.0f));
  EXPECT_EQ(zero, glm::quat(1, 0, 0, 0));
}

// A built ragdoll whose bodies stand far apart, each an upright capsule of
// 1 m with identity orientation, at rest.
SurvivalRagdoll Spread() {
  BuildInput in;
  SurvivalRagdoll r;
  // ASSERT_TRUE needs a function returning void, so a failed build is reported here and the
  // function carries on.
  EXPECT_TRUE(r.Build(in.skeleton, in.pose, in.model, 1.0f, glm::vec3(0.0f)));
  for (std::size_t i = 0; i < 11; ++i) {
    SurvivalRagdoll::Body& b = r.bodies[i];
    // Bodies start at 100 and stand 10 apart, far beyond the largest blast radius used below. Only
    // body 3, moved to the origin afterwards, can be reached. Mass and inertia stay as Build set
    // them.
    b.position = glm::vec3(100.0f + 10.0f * static_cast<float>(i), 0, 0);
    b.orientation = glm::quat(1, 0, 0, 0);
    b.capsuleA = glm::vec3(0, -0.5f, 0);
    b.capsuleB = glm::vec3(0, 0.5f, 0);
    b.velocity = b.angularVelocity = glm::vec3(0.0f);
  }
  r.bodies[3].position = glm::vec3(0.0f);
  return r;
}

TEST(SurvivalRagdollPushTest, ApplyImpulse) {
  SurvivalRagdoll r = Spread();
  r.asleep = 1;
  r.stillTime = 1.5f;
  const SurvivalRagdoll before = r;
  // Index 11 is one past the last body. The call must change no velocity and must not wake the
  // ragdoll either.
  r.ApplyImpulse(11, {1, 2, 3}, {4, 5, 6});
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(r.bodies[i].velocity, before.bodies[i].velocity);
  EXPECT_EQ(r.asleep, 1);

  r.ApplyImpulse(3, {1, 2, 3}, {4, 5, 6});
  r.ApplyImpulse(3, {1, 0, 0}, {0, 0, 1});
  // The vectors are added straight to the velocities, with no division by mass: (1, 2, 3) + (1, 0,
  // 0) = (2, 2, 3), although this body's mass is 2.4.
  EXPECT_EQ(r.bodies[3].velocity, glm::vec3(2, 2, 3));
  EXPECT_EQ(r.bodies[3].angularVelocity, glm::vec3(4, 5, 7));
  EXPECT_EQ(r.asleep, 0);
  EXPECT_EQ(r.stillTime, 0.0f);

  SurvivalRagdoll inactive = before;
  inactive.Reset();
  inactive.ApplyImpulse(3, {1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(inactive.bodies[3].velocity, glm::vec3(0.0f));
  EXPECT_EQ(inactive.bodies[3].angularVelocity, glm::vec3(0.0f));
}

TEST(SurvivalRagdollPushTest, Blast) {
  const glm::vec3 dv(0.0f, 0.0f, 2.0f);
  struct Case {
    const char* name;
    glm::vec3 centre;
    float radius;
    float f;  // expected share, 0 untouched
  };
  // The share is (1 - d / radius) squared, with d measured to the capsule's inner segment. In the
  // first case d = 0.075 against a radius raised to 0.1 gives 0.25 squared = 0.0625. In the third
  // the nearest point is the end at y = 0.5, so d = 0.25 of 0.5 gives 0.25. At the radius the
  // share reaches 0.
  const Case cases[] = {
      {"radius 0.05 acts as 0.1", {0.075f, 0, 0}, 0.05f, 0.0625f},
      {"off the middle, with spin", {0.05f, 0.3f, 0}, 0.05f, 0.25f},
      {"past the capsule's end", {0, 0.75f, 0}, 0.5f, 0.25f},
      {"exactly at the radius", {0.25f, 0, 0}, 0.25f, 0.0f},
      {"outside", {0.3f, 0, 0}, 0.25f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SurvivalRagdoll r = Spread();
    r.asleep = 1;
    r.stillTime = 2.0f;
    r.Blast(c.centre, dv, c.radius);
    // Holds for the cases that touch no body too: a blast wakes an active ragdoll wherever it
    // lands.
    EXPECT_EQ(r.asleep, 0);
    EXPECT_EQ(r.stillTime, 0.0f);
    const SurvivalRagdoll::Body& b = r.bodies[3];
    ExpectNear(b.velocity, c.f * dv, 1e-6f, "velocity");
    // The spin about the centre from the push at the capsule's closest point.
    glm::vec3 p(0.0f, std::clamp(c.centre.y, -0.5f, 0.5f), 0.0f);
    // Body 3 sits at the origin, so p is also the lever arm. In the second case p = (0, 0.3, 0)
    // and the push is 0.5 x mass along z, giving a torque of 0.15 x mass about x. A push level
    // with the centre gives no spin.
    const glm::vec3 torque = glm::cross(p, b.mass * c.f * dv);
    const glm::vec3 spin = 0.45f * b.inverseInertia * torque;  // identity orientation
    ExpectNear(b.angularVelocity, c.f > 0 ? spin : glm::vec3(0.0f), 1e-5f, "spin");
    for (std::size_t i = 0; i < 11; ++i)
      if (i != 3) {
        EXPECT_EQ(r.bodies[i].velocity, glm::vec3(0.0f)) << i;
      }
  }
  SurvivalRagdoll inactive = Spread();
  inactive.Reset();
  inactive.asleep = 1;
  inactive.Blast({0, 0, 0}, dv, 1.0f);
  // Still asleep, so the inactive check has to come before the waking.
  EXPECT_EQ(inactive.asleep, 1);
  EXPECT_EQ(inactive.bodies[3].velocity, glm::vec3(0.0f));
}

TEST(SurvivalRagdollPushTest, WorldInverseInertiaTurnsWithTheBody) {
  SurvivalRagdoll r;
  r.bodies[1].inverseInertia = glm::vec3(1, 2, 3);
  // A quarter turn about z carries the body's x onto world y, so the first two entries of (1, 2,
  // 3) trade places and z keeps its 3.
  r.bodies[1].orientation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
  const glm::mat3 w = r.WorldInverseInertia(1);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[c][k], c == k ? glm::vec3(2, 1, 3)[c] : 0.0f, 1e-6f);
  // An index off either end gives a zero matrix, which turns any torque into no spin.
  EXPECT_EQ(r.WorldInverseInertia(11), glm::mat3(0.0f));
  EXPECT_EQ(r.WorldInverseInertia(-1), glm::mat3(0.0f));
}

TEST(SurvivalRagdollPushTest, SetFall) {
  struct Case {
    glm::vec3 direction;
    bool strong;
    glm::vec3 fall;
    float time;
  };
  // Height is dropped and the rest normalised: {3, 5, 4} leaves (3, 4) / 5 = (0.6, 0.8). A
  // horizontal length of about 0.0007 counts as none and falls back to -z, while 0.002 is still
  // used. The strong flag selects 0.32 over 0.26.
  for (const Case c : {Case{{0, -1, 0}, true, {0, 0, -1}, 0.32f}, Case{{3, 5, 4}, false, {0.6f, 0, 0.8f}, 0.26f},
                       Case{{0.0005f, 1, 0.0005f}, false, {0, 0, -1}, 0.26f},
                       Case{{-0.002f, 0, 0}, true, {-1, 0, 0}, 0.32f}}) {
    SurvivalRagdoll r;  // inactive: the fall is set all the same
    r.SetFall(c.direction, c.strong);
    ExpectNear(r.fallDirection, c.fall, 1e-6f, "direction");
    EXPECT_FLOAT_EQ(r.fallPushTime, c.time);
    EXPECT_EQ(r.strongFall, c.strong);
  }
}

TEST(SurvivalRagdollPushTest, TakeImpactPointAndReset) {
  SurvivalRagdoll r = Spread();
  r.impact = 2.5f;
  EXPECT_EQ(r.TakeImpact(), 2.5f);
  // Taking the impact also clears it, so one hit is reported once.
  EXPECT_EQ(r.TakeImpact(), 0.0f);
  EXPECT_EQ(r.Point(3), glm::vec3(0.0f));
  // Body 4 stands at 100 + 4 x 10.
  EXPECT_EQ(r.Point(4), glm::vec3(140, 0, 0));
  EXPECT_EQ(r.Point(11), glm::vec3(0.0f));

  r.SetFall({1, 0, 0}, true);
  r.contacts.resize(3);
  r.age = 2.0f;
  r.impact = 1.0f;
  const SurvivalRagdoll before = r;
  r.Reset();
  EXPECT_EQ(r.active, 0);
  EXPECT_EQ(r.age, 0.0f);
  EXPECT_EQ(r.impact, 0.0f);
  EXPECT_EQ(r.fallPushTime, 0.0f);
  EXPECT_TRUE(r.joints.empty() && r.collisionPairs.empty() && r.contacts.empty() && r.localBind.empty() &&
              r.bodyOfBone.empty() && r.solveOrder.empty());
  // Reset clears the state and the lists but leaves the scale, the fall's direction and strength,
  // and the bodies untouched. Code that runs after it must go by the active flag and not by the
  // bodies' contents.
  EXPECT_EQ(r.scale, before.scale);
  EXPECT_EQ(r.strongFall, true);
  EXPECT_EQ(r.fallDirection, glm::vec3(1, 0, 0));
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(r.bodies[i].position, before.bodies[i].position);
  // The body still stands at x = 140, as the loop above shows, so the zero comes from the ragdoll
  // being inactive.
  EXPECT_EQ(r.Point(4), glm::vec3(0.0f));
}

TEST(SurvivalRagdollTest, ANewRecordStartsAtItsDefaults) {
  const SurvivalRagdoll r;
  EXPECT_EQ(r.active, 0);
  EXPECT_EQ(r.scale, 1.0f);
  EXPECT_EQ(r.fallDirection, glm::vec3(0, 0, -1));
  for (const SurvivalRagdoll::Body& b : r.bodies) {
    // -1 marks a body with no bone, the same value Build leaves in endBone when the end bone is
    // missing.
    EXPECT_EQ(b.bone, -1);
    EXPECT_EQ(b.endBone, -1);
    EXPECT_EQ(b.orientation, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(b.mass, 1.0f);
    // Must agree with the default mass of 1, since both are stored and neither is derived on
    // reading.
    EXPECT_EQ(b.inverseMass, 1.0f);
    EXPECT_EQ(b.inverseInertia, glm::vec3(1.0f));
    EXPECT_EQ(b.radius, 0.08f);
    EXPECT_EQ(b.position, glm::vec3(0.0f));
  }
}

}  // namespace
}  // namespace hv::game
