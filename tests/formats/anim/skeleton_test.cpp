/*
 * Checks bone lookup, pose composition, skinning matrices and the model-to-local conversion of
 * Skeleton on one small hand-built rig. The Skeleton tests start from their own FourBones(), so a
 * test can change its copy freely. Data runs from a Pose of local rotations and offsets through
 * ComputeBoneMatrices to model-space matrices, and from those through SkinMatrices to skinning
 * matrices; ScaledSkinMatrices starts from the pose itself. ToLocalPose goes the other way, from
 * model space back to local values.
 */
#include "formats/anim/skeleton.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "support/alloc/alloc_counter.h"
#include "core/name_hash.h"

namespace {

using hv::anim::Pose;
using hv::anim::Skeleton;

// root (0) -> spine (1) -> head (2); root -> hand (3).
Skeleton FourBones() {
  Skeleton s;
  s.names = {"SKL_000_ROOT", "SKL_001_SPINE", "SKL_004_HEAD", "SKL_010_HAND"};
  s.parents = {-1, 0, 1, 0};
  // Codes follow the order of the names, so an index found by code is the same bone index as one
  // found by name.
  for (const std::string& n : s.names) s.codes.push_back(hv::HashName32(n));
  s.bindOffsets = {{0, 1, 0}, {0, 2, 0}, {0, 0.5f, 0.25f}, {1, 0, 0}};
  // With no bind rotations, each position is the sum of the offsets up the parent chain: the head
  // is (0,1,0) + (0,2,0) + (0,0.5,0.25) = (0,3.5,0.25). Change both arrays together, or the bind
  // pose tests fail.
  s.bindPositions = {{0, 1, 0}, {0, 3, 0}, {0, 3.5f, 0.25f}, {1, 1, 0}};
  return s;
}

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

void ExpectSameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 1e-5f) {
  // A quaternion and its negation are the same rotation, so the absolute dot product is compared
  // with 1. Both inputs must have unit length for this to hold.
  EXPECT_NEAR(std::fabs(glm::dot(a, b)), 1.0f, tolerance) << "(" << a.x << " " << a.y << " " << a.z << " " << a.w
                                                          << ") vs (" << b.x << " " << b.y << " " << b.z << " " << b.w
                                                          << ")";
}

TEST(Skeleton, FindsBonesByNameAndCode) {
  const Skeleton s = FourBones();
  EXPECT_EQ(s.BoneCount(), 4u);
  EXPECT_EQ(s.FindBone("SKL_004_HEAD"), 2);
  // A prefix of a name is no match; the whole string must be equal.
  EXPECT_EQ(s.FindBone("SKL_004"), -1);
  EXPECT_EQ(s.FindBoneByCode(hv::HashName32("SKL_010_HAND")), 3);
  EXPECT_EQ(s.FindBoneByCode(12345), -1);
  Skeleton noCodes = FourBones();
  // The names are still there, but the lookup by code does not fall back to hashing them.
  noCodes.codes.clear();
  EXPECT_EQ(noCodes.FindBoneByCode(hv::HashName32("SKL_010_HAND")), -1);
  EXPECT_EQ(Skeleton{}.FindBone("SKL_000_ROOT"), -1);
}

TEST(Pose, ResetMakesIdentityBonesAndReusesStorage) {
  Pose p;
  // Nine dirty entries make sure that Reset(4) both shrinks the arrays and overwrites what stays;
  // a plain resize would leave the old values in the first four.
  p.rotations.assign(9, glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
  p.translations.assign(9, glm::vec3(3.0f));
  p.Reset(4);
  ASSERT_EQ(p.rotations.size(), 4u);
  ASSERT_EQ(p.translations.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.rotations[i], glm::quat(1, 0, 0, 0));
    EXPECT_EQ(p.translations[i], glm::vec3(0.0f));
  }
  // glm keeps x, y, z, w in memory in that order, as the formats do.
  const glm::quat q(4.0f, 1.0f, 2.0f, 3.0f);
  // The constructor takes w first, so 4 is w and ends up at f[3], while x = 1 is f[0].
  const float* f = &q.x;
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[3], 4.0f);
}

TEST(Skeleton, BoneMatricesOfTheBindPoseAreTheBindPositions) {
  const Skeleton s = FourBones();
  Pose p;
  p.Reset(4);
  std::vector<glm::mat4> m;
  s.ComputeBoneMatrices(p, m);
  ASSERT_EQ(m.size(), 4u);
  for (int b = 0; b < 4; ++b) ExpectNear(glm::vec3(m[b][3]), s.bindPositions[b]);
  std::vector<glm::mat4> skin;
  s.SkinMatrices(m, skin);
  // A skinning matrix carries a point from the bind pose to the current pose. When the two are the
  // same pose, it must be the identity.
  for (int b = 0; b < 4; ++b)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(skin[b][c][r], c == r ? 1.0f : 0.0f, 1e-6f);
}

TEST(Skeleton, BoneMatricesComposeDownTheChain) {
  const Skeleton s = FourBones();
  Pose p;
  p.Reset(4);
  const glm::quat turn = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  p.rotations[1] = turn;
  p.translations[2] = glm::vec3(0, 1, 0);  // an offset added to the bind offset
  std::vector<glm::mat4> m;
  s.ComputeBoneMatrices(p, m);
  // The spine turns 90 degrees about z at (0, 3, 0); the head's (0, 1.5, 0.25)
  // from it becomes (-1.5, 0, 0.25).
  ExpectNear(glm::vec3(m[2][3]), glm::vec3(-1.5f, 3.0f, 0.25f));
  // The hand hangs from the root, not from the spine, so the spine's turn must not move it.
  ExpectNear(glm::vec3(m[3][3]), glm::vec3(1, 1, 0));
  // Against a plain composition.
  const glm::mat4 expected = glm::translate(glm::mat4(1), glm::vec3(0, 1, 0)) *
                             glm::translate(glm::mat4(1), glm::vec3(0, 2, 0)) * glm::mat4_cast(turn) *
                             glm::translate(glm::mat4(1), glm::vec3(0, 1.5f, 0.25f));
  // All sixteen elements are compared, which also covers the head's inherited rotation; the
  // position checks above do not see that.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[2][c][r], expected[c][r], 1e-5f);
}

TEST(Skeleton, ParentsAfterTheirChildrenCountAsRoots) {
  Skeleton s = FourBones();
  s.parents = {1, -1, 1, 0};  // bone 0's parent comes later
  Pose p;
  p.Reset(4);
  std::vector<glm::mat4> m;
  s.ComputeBoneMatrices(p, m);
  // Bone 1 is a root at (0,2,0) here. Had bone 0 been placed under it, it would be at (0,3,0); it
  // stays at its own offset (0,1,0) instead.
  ExpectNear(glm::vec3(m[0][3]), s.bindOffsets[0]);
  // Missing pose entries count as identity and zero.
  Pose shorter;
  shorter.Reset(1);
  s.ComputeBoneMatrices(shorter, m);
  EXPECT_EQ(m.size(), 4u);
}

// A pose per frame reuses the caller's matrix vectors.
TEST(Skeleton, BoneAndSkinMatricesAllocateNothingAfterTheFirstCall) {
  const Skeleton s = FourBones();
  Pose p;
  p.Reset(4);
  std::vector<glm::mat4> bones, skin;
  // The first calls size both vectors, so they must come before the counting starts.
  s.ComputeBoneMatrices(p, bones);
  s.SkinMatrices(bones, skin);
  hv::test::StartCountingAllocations();
  for (int i = 0; i < 3; ++i) {
    s.ComputeBoneMatrices(p, bones);
    s.SkinMatrices(bones, skin);
  }
  EXPECT_EQ(hv::test::StopCountingAllocations(), 0);
}

TEST(Skeleton, ScaledSkinMatricesWithUnitScalesMatchTheUnscaledOnes) {
  const Skeleton s = FourBones();
  Pose p;
  p.Reset(4);
  p.rotations[1] = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3)));
  p.translations[3] = glm::vec3(0.1f, 0.2f, 0.3f);
  std::vector<glm::mat4> m, skin, scaled;
  s.ComputeBoneMatrices(p, m);
  s.SkinMatrices(m, skin);
  // An empty scale list stands for a scale of one on every bone.
  s.ScaledSkinMatrices(p, {}, scaled);
  ASSERT_EQ(scaled.size(), 4u);
  for (int b = 0; b < 4; ++b)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(scaled[b][c][r], skin[b][c][r], 1e-5f);

  // A parent scaled by 2 doubles its children's offsets; the bone's own scale
  // scales its skinning matrix.
  Pose bind;
  bind.Reset(4);
  const std::vector<glm::vec3> scales = {{2, 2, 2}, {1, 1, 1}, {1, 1, 1}, {3, 3, 3}};
  s.ScaledSkinMatrices(bind, scales, scaled);
  // Hand: parent root scale 2 -> translate(1,1,0)... root at (0,1,0), hand at (0,1,0) + 2 * (1,0,0).
  const glm::vec4 handOrigin = scaled[3] * glm::vec4(s.bindPositions[3], 1.0f);
  ExpectNear(glm::vec3(handOrigin), glm::vec3(2, 1, 0));
  // A point one unit along x from the hand's bind origin lands at 2 + 3 = 5. The root's scale of 2
  // moves the hand but is not multiplied into its size, which would give 2 + 6 = 8.
  const glm::vec4 handTip = scaled[3] * glm::vec4(s.bindPositions[3] + glm::vec3(1, 0, 0), 1.0f);
  ExpectNear(glm::vec3(handTip), glm::vec3(5, 1, 0));
}

TEST(Skeleton, ToLocalPoseInvertsTheModelPose) {
  const Skeleton s = FourBones();
  // The fixed seed gives the same poses on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Pose local;
  local.Reset(4);
  for (int b = 0; b < 4; ++b) {
    local.rotations[b] = glm::normalize(glm::quat(u(rng), u(rng), u(rng), u(rng)));
    local.translations[b] = glm::vec3(u(rng), u(rng), u(rng));
  }
  std::vector<glm::mat4> m;
  s.ComputeBoneMatrices(local, m);
  Pose model;
  model.Reset(4);
  for (int b = 0; b < 4; ++b) {
    // The matrices hold no scale, so the upper 3x3 part is a pure rotation. The cast may return
    // the negated quaternion, hence ExpectSameRotation below.
    model.rotations[b] = glm::quat_cast(glm::mat3(m[b]));
    model.translations[b] = glm::vec3(m[b][3]);
  }
  Pose back;
  s.ToLocalPose(model, back);
  ASSERT_EQ(back.rotations.size(), 4u);
  for (int b = 0; b < 4; ++b) {
    ExpectSameRotation(back.rotations[b], local.rotations[b], 1e-4f);
    ExpectNear(back.translations[b], local.translations[b], 1e-4f);
  }
  // A shorter model pose limits the result.
  model.rotations.resize(2);
  s.ToLocalPose(model, back);
  // Only the rotations were cut; the four translations left do not lengthen the result. The output
  // held four bones from the call before, so it must shrink too.
  EXPECT_EQ(back.rotations.size(), 2u);
  EXPECT_EQ(back.translations.size(), 2u);
}

TEST(Skeleton, ToLocalPoseOfAZeroRotationIsIdentity) {
  const Skeleton s = FourBones();
  Pose model;
  model.Reset(4);
  // An all-zero quaternion is no rotation and has no inverse. The result for that bone must be the
  // exact identity, not NaN or zeros.
  model.rotations[2] = glm::quat(0, 0, 0, 0);
  Pose local;
  s.ToLocalPose(model, local);
  EXPECT_EQ(local.rotations[2], glm::quat(1, 0, 0, 0));
}

}  // namespace
