// The ragdoll's pose writers on the enemy test rig: WritePose against the
// pose the ragdoll was built from, the trunk's blends, the short arc and the
// cases it leaves alone; WriteLocalPose through Skeleton::ComputeBoneMatrices
// against WritePose (an independent path through the same bodies), its one
// new translation, the parent scales, and the cases it leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "game/survival/ragdoll/ragdoll_fixture.h"
#include "game/survival/ragdoll/survival_ragdoll.h"
#include "support/alloc/alloc_counter.h"

namespace hv::game {
namespace {

using namespace ragdoll_test;

std::size_t Bone(const anim::Skeleton& s, const char* name) { return static_cast<std::size_t>(s.FindBone(name)); }

void ExpectMatrixNear(const glm::mat4& a, const glm::mat4& b, float tol, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[c][k], b[c][k], tol) << what << " [" << c << "][" << k << "]";
}

void ExpectRotationNear(const glm::mat4& m, const glm::quat& q, float tol, const std::string& what) {
  const glm::mat3 r = glm::mat3_cast(q);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[c][k], r[c][k], tol) << what << " [" << c << "][" << k << "]";
}

glm::vec3 TranslationOf(const glm::mat4& m) { return glm::vec3(m[3]); }

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

glm::quat RotationOf(const glm::mat4& m) { return glm::normalize(glm::quat_cast(glm::mat3(m))); }

struct Built {
  anim::Skeleton skeleton = EnemyRig();
  anim::Pose local;
  std::vector<glm::mat4> pose;
  glm::mat4 model;
  SurvivalRagdoll ragdoll;

  explicit Built(const glm::mat4& m, bool uprightTrunk = false) : model(m) {
    local = WalkPose(skeleton, uprightTrunk);
    pose = ModelPose(skeleton, local);
    EXPECT_TRUE(ragdoll.Build(skeleton, pose, model, 1.0f, glm::vec3(0.0f)));
  }
};

// The bones WritePose blends, and those hanging from the blended chest
// without a body of their own.
bool Blended(const anim::Skeleton& s, std::size_t j) {
  for (const char* name : {"SKL_001_SPINE", "SKL_002_CHEST", "SKL_003_NECK", "SKL_010_LSHLD", "SKL_020_RSHLD"})
    if (j == Bone(s, name)) return true;
  return false;
}

TEST(RagdollWritePoseTest, ReproducesTheBuildPoseBelowEveryBody) {
  for (const glm::mat4& model : {Placed(), PlacedScaled()}) {
    Built b(model);
    std::vector<glm::mat4> bones(b.skeleton.BoneCount(), glm::mat4(0.0f));
    b.ragdoll.WritePose(b.skeleton, model, bones);
    for (std::size_t j = 0; j < bones.size(); ++j) {
      if (Blended(b.skeleton, j)) continue;
      ExpectMatrixNear(bones[j], b.pose[j], 1e-5f, b.skeleton.names[j]);
    }
  }
}

TEST(RagdollWritePoseTest, BlendsSpineChestAndNeck) {
  Built b(Placed());
  const anim::Skeleton& s = b.skeleton;
  std::vector<glm::mat4> bones(s.BoneCount(), glm::mat4(0.0f));
  b.ragdoll.WritePose(s, b.model, bones);
  // The trunk bodies start at the waist, the spine and the head.
  const glm::quat m0 = RotationOf(b.pose[Bone(s, "SKL_000_WAIST")]);
  const glm::quat m1 = RotationOf(b.pose[Bone(s, "SKL_001_SPINE")]);
  const glm::quat m2 = RotationOf(b.pose[Bone(s, "SKL_004_HEAD")]);
  const std::size_t spine = Bone(s, "SKL_001_SPINE"), chest = Bone(s, "SKL_002_CHEST"), neck = Bone(s, "SKL_003_NECK");
  const auto below = [&](std::size_t parent, std::size_t j) {
    return bones[parent] * glm::inverse(b.pose[static_cast<std::size_t>(s.parents[j])]) * b.pose[j];
  };

  ExpectRotationNear(bones[spine], glm::slerp(m0, m1, 0.55f), 1e-5f, "spine");
  ExpectNear(TranslationOf(bones[spine]), TranslationOf(b.pose[spine]), 1e-5f, "spine at its body's joint");
  ExpectRotationNear(bones[chest], m1, 1e-5f, "chest");
  ExpectNear(TranslationOf(bones[chest]), TranslationOf(below(spine, chest)), 1e-5f, "chest below the spine");
  ExpectRotationNear(bones[neck], glm::slerp(m1, m2, 0.5f), 1e-5f, "neck");
  ExpectNear(TranslationOf(bones[neck]), TranslationOf(below(chest, neck)), 1e-5f, "neck below the chest");
  for (const glm::mat4& m : {bones[spine], bones[chest], bones[neck]}) {
    EXPECT_EQ(m[0][3], 0.0f);
    EXPECT_EQ(m[1][3], 0.0f);
    EXPECT_EQ(m[2][3], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
  }
  for (const char* shoulder : {"SKL_010_LSHLD", "SKL_020_RSHLD"}) {
    const std::size_t j = Bone(s, shoulder);
    ExpectMatrixNear(bones[j], below(chest, j), 1e-5f, shoulder);
  }
  // The blends differ from the walk pose's own trunk, so the test sees them.
  EXPECT_GT(std::fabs(bones[chest][1][2] - b.pose[chest][1][2]), 1e-3f);
}

TEST(RagdollWritePoseTest, ChestWithoutABodyTakesTheChestBodyAtTheSpine) {
  // The chest bone sits on the spine (no offset): it takes exactly the chest
  // body's rotation (that of the spine bone, where the body starts) with the
  // spine's translation.
  anim::Skeleton s = EnemyRig();
  const std::size_t spine = Bone(s, "SKL_001_SPINE"), chest = Bone(s, "SKL_002_CHEST");
  s.bindOffsets[chest] = glm::vec3(0.0f);
  s.bindPositions[chest] = s.bindPositions[spine];
  anim::Pose local = WalkPose(s);
  const std::vector<glm::mat4> pose = ModelPose(s, local);
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(s, pose, Placed(), 1.0f, glm::vec3(0.0f)));
  ASSERT_LT(r.bodyOfBone[chest], 0);
  ASSERT_EQ(r.bodyOfBone[spine], 1);
  std::vector<glm::mat4> bones = pose;
  r.WritePose(s, Placed(), bones);
  ExpectRotationNear(bones[chest], RotationOf(pose[spine]), 1e-5f, "chest body's rotation");
  ExpectNear(TranslationOf(bones[chest]), TranslationOf(bones[spine]), 1e-5f, "spine's translation");
}

TEST(RagdollWritePoseTest, OppositeSignsBlendAlongTheShortArc) {
  Built b(glm::mat4(1.0f));
  const glm::vec3 up(0, 1, 0);
  b.ragdoll.bodies[0].orientation = glm::angleAxis(0.2f, up);
  b.ragdoll.bodies[1].orientation = -glm::angleAxis(1.2f, up);  // dot with the pelvis < 0
  b.ragdoll.bodies[2].orientation = glm::angleAxis(1.4f, up);
  std::vector<glm::mat4> bones = b.pose;
  b.ragdoll.WritePose(b.skeleton, b.model, bones);
  ExpectRotationNear(bones[Bone(b.skeleton, "SKL_001_SPINE")], glm::angleAxis(0.2f + 0.55f * 1.0f, up), 1e-5f, "spine");
  ExpectRotationNear(bones[Bone(b.skeleton, "SKL_003_NECK")], glm::angleAxis(1.3f, up), 1e-5f, "neck");

  // Nearly equal rotations blend linearly and come out unit length.
  b.ragdoll.bodies[1].orientation = glm::angleAxis(0.2f + 2e-4f, up);
  b.ragdoll.WritePose(b.skeleton, b.model, bones);
  ExpectRotationNear(bones[Bone(b.skeleton, "SKL_001_SPINE")], glm::angleAxis(0.2f + 1.1e-4f, up), 1e-5f, "linear");
}

TEST(RagdollWritePoseTest, AllocatesNothing) {
  Built b(Placed());
  std::vector<glm::mat4> bones = b.pose;
  test::StartCountingAllocations();
  b.ragdoll.WritePose(b.skeleton, b.model, bones);
  EXPECT_EQ(test::StopCountingAllocations(), 0);
}

TEST(RagdollWritePoseTest, LeavesTheOutputAlone) {
  Built b(Placed());
  const glm::mat4 marker(7.0f);
  std::vector<glm::mat4> shorter(b.skeleton.BoneCount() - 1, marker);
  b.ragdoll.WritePose(b.skeleton, b.model, shorter);
  for (const glm::mat4& m : shorter) EXPECT_EQ(m, marker);

  // A skeleton the ragdoll was not built on (one more bone).
  anim::Skeleton other = b.skeleton;
  other.names.push_back("EXTRA");
  other.parents.push_back(0);
  other.bindOffsets.push_back(glm::vec3(0.0f));
  other.bindPositions.push_back(glm::vec3(0.0f));
  std::vector<glm::mat4> bones(other.BoneCount(), marker);
  b.ragdoll.WritePose(other, b.model, bones);
  for (const glm::mat4& m : bones) EXPECT_EQ(m, marker);

  b.ragdoll.Reset();
  bones.assign(b.skeleton.BoneCount(), marker);
  b.ragdoll.WritePose(b.skeleton, b.model, bones);
  for (const glm::mat4& m : bones) EXPECT_EQ(m, marker);
}

// Moves every body by one rigid motion, then turns the left forearm and the
// right shin about their joints: a state whose joints still meet.
void MoveBodies(SurvivalRagdoll& r) {
  const glm::quat turn = Turn(0.9f, {0.3f, 0.2f, 1});
  const glm::vec3 about(3, 1, -5), shift(0.4f, -0.6f, 0.2f);
  for (SurvivalRagdoll::Body& body : r.bodies) {
    body.position = about + turn * (body.position - about) + shift;
    body.orientation = turn * body.orientation;
  }
  for (const auto& [index, limbTurn] : {std::pair{4, Turn(0.5f, {0, 1, 0.2f})}, std::pair{10, Turn(-0.4f, {1, 0, 0})}}) {
    SurvivalRagdoll::Body& body = r.bodies[static_cast<std::size_t>(index)];
    const glm::vec3 joint = body.position + body.orientation * body.jointPoint;
    body.position = joint + limbTurn * (body.position - joint);
    body.orientation = limbTurn * body.orientation;
  }
}

TEST(RagdollWriteLocalPoseTest, ThroughForwardKinematicsMatchesWritePose) {
  for (const glm::mat4& model : {Placed(), PlacedScaled()}) {
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(moved ? "moved bodies" : "right after Build");
      // A trunk that agrees with the writers' blends: every bone's place
      // then follows from the bodies the same way on both paths.
      Built b(model, true);
      if (moved) MoveBodies(b.ragdoll);
      std::vector<glm::mat4> written = b.pose;
      b.ragdoll.WritePose(b.skeleton, model, written);
      anim::Pose local = b.local;
      b.ragdoll.WriteLocalPose(b.skeleton, model, {}, local);
      std::vector<glm::mat4> chained;
      b.skeleton.ComputeBoneMatrices(local, chained);
      for (std::size_t j = 0; j < chained.size(); ++j) ExpectMatrixNear(chained[j], written[j], 2e-5f, b.skeleton.names[j]);

      // Only the pelvis takes a new translation: its body's joint point.
      const std::size_t waist = Bone(b.skeleton, "SKL_000_WAIST");
      for (std::size_t j = 0; j < local.translations.size(); ++j)
        if (j != waist) {
          EXPECT_EQ(local.translations[j], b.local.translations[j]) << b.skeleton.names[j];
        }
      const SurvivalRagdoll::Body& pelvis = b.ragdoll.bodies[0];
      const glm::vec3 joint(glm::inverse(model) * glm::vec4(pelvis.position + pelvis.orientation * pelvis.jointPoint, 1));
      ExpectNear(local.translations[waist], joint - b.skeleton.bindOffsets[waist], 1e-5f, "pelvis");
      if (moved) {
        EXPECT_GT(glm::length(local.translations[waist] - b.local.translations[waist]), 0.1f);
      }
    }
  }
}

TEST(RagdollWriteLocalPoseTest, AnyTrunkGivesTheSameRotations) {
  // With the walk's bent and twisted trunk the blends move the chest, so the
  // arms and the head sit on a moved chest in the local pose while
  // WritePose puts them at their bodies; every rotation still agrees, and
  // every place outside those limbs.
  Built b(Placed());
  MoveBodies(b.ragdoll);
  std::vector<glm::mat4> written = b.pose;
  b.ragdoll.WritePose(b.skeleton, b.model, written);
  anim::Pose local = b.local;
  b.ragdoll.WriteLocalPose(b.skeleton, b.model, {}, local);
  std::vector<glm::mat4> chained;
  b.skeleton.ComputeBoneMatrices(local, chained);
  const auto below = [&](std::size_t j, const char* top) {
    for (std::int32_t k = static_cast<std::int32_t>(j); k >= 0; k = b.skeleton.parents[static_cast<std::size_t>(k)])
      if (static_cast<std::size_t>(k) == Bone(b.skeleton, top)) return true;
    return false;
  };
  for (std::size_t j = 0; j < chained.size(); ++j) {
    const std::string& name = b.skeleton.names[j];
    ExpectRotationNear(chained[j], RotationOf(written[j]), 2e-5f, name);
    if (below(j, "SKL_011_LUARM") || below(j, "SKL_021_RUARM") || below(j, "SKL_004_HEAD")) continue;
    ExpectNear(TranslationOf(chained[j]), TranslationOf(written[j]), 2e-5f, name);
  }
}

TEST(RagdollWriteLocalPoseTest, ParentScalesOfThePelvis) {
  // A root bone above the waist (listed last) so that the pelvis has a
  // parent whose scale counts.
  Built b(Placed());
  anim::Skeleton s = b.skeleton;
  const std::size_t waist = Bone(s, "SKL_000_WAIST");
  const std::size_t root = s.BoneCount();
  s.names.push_back("SKL_ROOT");
  s.parents.push_back(-1);
  s.bindOffsets.push_back(glm::vec3(0.0f));
  s.bindPositions.push_back(glm::vec3(0.0f));
  s.parents[waist] = static_cast<std::int16_t>(root);
  const glm::quat rootTurn = Turn(0.3f, {0, 1, 0});
  const glm::vec3 rootAt(0.5f, 0.0f, 0.2f);
  std::vector<glm::mat4> pose = b.pose;
  pose.push_back(glm::translate(glm::mat4(1.0f), rootAt) * glm::mat4_cast(rootTurn));
  SurvivalRagdoll r;
  ASSERT_TRUE(r.Build(s, pose, b.model, 1.0f, glm::vec3(0.0f)));
  ASSERT_EQ(r.solveOrder.front(), static_cast<std::int32_t>(root));

  anim::Pose input = b.local;
  input.rotations.push_back(rootTurn);
  input.translations.push_back(rootAt);
  const glm::vec3 pelvisAt(pose[waist][3]);
  struct Case {
    const char* name;
    std::vector<glm::vec3> scales;
    glm::vec3 divisor;
  };
  std::vector<glm::vec3> scaled(s.BoneCount(), glm::vec3(2.0f));
  scaled[root] = glm::vec3(2.0f, 0.0f, 0.5f);
  const Case cases[] = {
      {"no scales", {}, glm::vec3(1.0f)},
      {"a list ending before the root", std::vector<glm::vec3>(root, glm::vec3(2.0f)), glm::vec3(1.0f)},
      {"the root scaled, one component zero", scaled, glm::vec3(2.0f, 1e-4f, 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    anim::Pose local = input;
    r.WriteLocalPose(s, b.model, c.scales, local);
    const glm::vec3 expected = (glm::conjugate(rootTurn) * (pelvisAt - rootAt)) / c.divisor - s.bindOffsets[waist];
    ExpectNear(local.translations[waist], expected, 1e-4f * std::max(1.0f, glm::length(expected)), "pelvis offset");
    const glm::quat rotation = glm::conjugate(rootTurn) * RotationOf(pose[waist]);
    EXPECT_NEAR(std::fabs(glm::dot(local.rotations[waist], rotation)), 1.0f, 1e-6f);
    EXPECT_EQ(local.rotations[root], rootTurn);
    EXPECT_EQ(local.translations[root], rootAt);
  }
}

TEST(RagdollWriteLocalPoseTest, LeavesThePoseAlone) {
  Built b(Placed());
  const auto untouched = [&](anim::Pose pose, const SurvivalRagdoll& r, const anim::Skeleton& s) {
    const anim::Pose before = pose;
    r.WriteLocalPose(s, b.model, {}, pose);
    EXPECT_EQ(pose.rotations, before.rotations);
    EXPECT_EQ(pose.translations, before.translations);
  };
  anim::Pose shortRotations = b.local;
  shortRotations.rotations.pop_back();
  untouched(shortRotations, b.ragdoll, b.skeleton);
  anim::Pose shortTranslations = b.local;
  shortTranslations.translations.pop_back();
  untouched(shortTranslations, b.ragdoll, b.skeleton);
  anim::Skeleton other = b.skeleton;
  other.names.pop_back();
  other.parents.pop_back();
  untouched(b.local, b.ragdoll, other);
  SurvivalRagdoll inactive = b.ragdoll;
  inactive.Reset();
  untouched(b.local, inactive, b.skeleton);
}

}  // namespace
}  // namespace hv::game
