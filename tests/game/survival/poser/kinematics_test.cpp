// The poser's kinematic operations: forward kinematics with per-bone scale
// against the skeleton's own scaled skin matrices, model rotations, the
// frame rotation against glm, the two-bone limb solver, the head look, the
// walk sampling and the model matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "poser_fixture.h"

namespace hv::game::poser_test {
namespace {

using namespace survival_pose;

// A braced list is evaluated left to right, so x, y and z take consecutive draws in that order.
glm::vec3 RandomVec(std::mt19937& rng, float lo, float hi) {
  std::uniform_real_distribution<float> u(lo, hi);
  return {u(rng), u(rng), u(rng)};
}

glm::quat RandomTurn(std::mt19937& rng) {
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
  return Turn(angle(rng), RandomVec(rng, -1.0f, 1.0f) + glm::vec3(0.01f));
}

// Fills the local pose and the scales but not the model arrays, so a caller must run
// UpdateModelSpace before reading those. The scales differ per axis and stay positive, from 0.5 to
// 2.
void RandomPose(std::mt19937& rng, SurvivalPoser& poser) {
  for (std::size_t i = 0; i < poser.pose.rotations.size(); ++i) {
    poser.pose.rotations[i] = RandomTurn(rng);
    poser.pose.translations[i] = RandomVec(rng, -0.05f, 0.05f);
    poser.scales[i] = RandomVec(rng, 0.5f, 2.0f);
  }
}

TEST(PoserModelSpace, ALaterParentMakesARootAndAParentsScaleScalesItsChildren) {
  anim::Skeleton s = EnemyRig();
  const std::size_t neck = At(s, "SKL_003_NECK"), chest = At(s, "SKL_002_CHEST");
  // A parent index that doesn't come before the bone's own makes the bone a root, whether it names
  // the bone itself, as here, or a later one, as for the spine below.
  s.parents[neck] = static_cast<std::int16_t>(neck);  // itself
  const std::size_t spine = At(s, "SKL_001_SPINE");
  s.parents[spine] = 30;                              // a later bone
  SurvivalPoser poser(s);
  poser.pose.rotations[neck] = Turn(0.4f, {0, 0, 1});
  poser.pose.translations[neck] = glm::vec3(0.01f, 0, 0);
  poser.scales[spine] = glm::vec3(5.0f);  // a root's own scale moves nothing above it
  // The three factors differ so that a mixed-up axis shows: the thigh's offset of 0.1 across
  // becomes 0.2, and -0.05 up becomes -0.15.
  poser.scales[At(s, "SKL_000_WAIST")] = glm::vec3(2.0f, 3.0f, 0.5f);
  const std::size_t thigh = At(s, "SKL_030_LTHIGH");
  poser.UpdateModelSpace();
  // The comparison is exact because a root's place is just its bind offset plus its pose
  // translation, with no parent rotation or scale to round it.
  EXPECT_EQ(poser.modelPositions[neck], s.bindOffsets[neck] + glm::vec3(0.01f, 0, 0));
  EXPECT_EQ(poser.modelRotations[neck], poser.pose.rotations[neck]);
  EXPECT_EQ(poser.modelPositions[spine], s.bindOffsets[spine]);
  // The thigh hangs from the waist: its offset (0.1, -0.05, 0) scaled.
  const glm::vec3 waistAt = poser.modelPositions[At(s, "SKL_000_WAIST")];
  EXPECT_NEAR(poser.modelPositions[thigh].x - waistAt.x, 0.2f, 1e-6f);
  EXPECT_NEAR(poser.modelPositions[thigh].y - waistAt.y, -0.15f, 1e-6f);
  // The chest hangs 0.2 m above the spine, now a root at its unscaled
  // offset of 0.1 m, by the spine's scale of 5.
  EXPECT_NEAR(poser.modelPositions[chest].y, 0.1f + 5.0f * 0.2f, 1e-5f);
}

TEST(PoserModelSpace, AgreesWithTheSkeletonsScaledSkinMatricesOnRandomPoses) {
  const anim::Skeleton s = EnemyRig();
  SurvivalPoser poser(s);
  std::mt19937 rng(17);
  std::vector<glm::mat4> skin, expected;
  for (int round = 0; round < 20; ++round) {
    RandomPose(rng, poser);
    poser.UpdateModelSpace();
    poser.SkinMatrices(skin);
    s.ScaledSkinMatrices(poser.pose, poser.scales, expected);
    // This is float equality without a tolerance, so the poser and the skeleton have to arrive at
    // identical values. Changing the order of the arithmetic in one of them can fail here even
    // where the result is mathematically the same.
    ASSERT_EQ(skin, expected);
    for (std::size_t i = 0; i < s.BoneCount(); ++i) {
      // The skin matrix carries the bind position onto the bone's place and
      // its columns are the model rotation times the bone's own scale.
      const glm::vec3 at(skin[i] * glm::vec4(s.bindPositions[i], 1.0f));
      EXPECT_LT(glm::length(at - poser.modelPositions[i]), 1e-4f) << round << " " << i;
      const glm::mat3 r = glm::mat3_cast(poser.modelRotations[i]);
      for (int c = 0; c < 3; ++c)
        EXPECT_LT(glm::length(glm::vec3(skin[i][c]) - r[c] * poser.scales[i][c]), 1e-4f) << round << " " << i;
    }
  }
}

// The bone is picked at random among the whole rig, under parents that are themselves turned and
// unevenly scaled.
TEST(PoserModelSpace, SetModelRotationGivesTheAskedRotationUnderRandomParents) {
  const anim::Skeleton s = EnemyRig();
  SurvivalPoser poser(s);
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    RandomPose(rng, poser);
    poser.UpdateModelSpace();
    const std::int32_t bone = static_cast<std::int32_t>(rng() % s.BoneCount());
    const glm::quat q = RandomTurn(rng);
    poser.SetModelRotation(bone, q);
    // Recomputing the model space makes the check rest on the stored local rotation, since a value
    // written into the model array alone would be overwritten here.
    poser.UpdateModelSpace();
    const glm::quat got = poser.ModelRotation(bone);
    EXPECT_GT(Agreement(got, q), 1.0f - 1e-6f) << bone;
    // A quaternion and its negative are the same turn, hence the absolute values. Those alone
    // would miss a flipped sign on a single component, which the agreement check above catches.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::fabs(got[k]), std::fabs(q[k]), 1e-6f) << bone;
  }
  // An index just outside either end of the bone range answers with the identity rotation instead
  // of reading the array.
  EXPECT_EQ(poser.ModelRotation(-1), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(poser.ModelRotation(static_cast<std::int32_t>(s.BoneCount())), glm::quat(1, 0, 0, 0));
}

TEST(PoserModelSpace, ModelMatricesResizeAndPlaceEachBone) {
  const anim::Skeleton s = EnemyRig();
  SurvivalPoser poser(s);
  std::mt19937 rng(9);
  RandomPose(rng, poser);
  poser.UpdateModelSpace();
  // Starting with too few matrices, filled with wrong values, shows both that the vector is
  // resized and that its old contents are replaced.
  std::vector<glm::mat4> out(3, glm::mat4(7.0f));
  poser.ModelMatrices(out);
  ASSERT_EQ(out.size(), s.BoneCount());
  for (std::size_t i = 0; i < s.BoneCount(); ++i) {
    // The expected matrix has no scale in it although RandomPose set uneven ones: model matrices
    // carry place and rotation only, unlike the skin matrices.
    const glm::mat4 expected =
        glm::translate(glm::mat4(1.0f), poser.modelPositions[i]) * glm::mat4_cast(poser.modelRotations[i]);
    for (int c = 0; c < 4; ++c) EXPECT_LT(glm::length(out[i][c] - expected[c]), 1e-6f) << i;
  }
}

// The four vectors are neither unit nor at right angles to one another. The direction must be
// carried exactly, the reference only in its part across the direction.
TEST(PoserFrames, FrameRotationCarriesDirectionAndReference) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    const glm::vec3 restDir = RandomVec(rng, -1, 1), restRef = RandomVec(rng, -1, 1);
    const glm::vec3 dir = RandomVec(rng, -2, 2), ref = RandomVec(rng, -2, 2);
    const glm::quat q = FrameRotation(restDir, restRef, dir, ref);
    EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
    EXPECT_LT(glm::length(q * glm::normalize(restDir) - glm::normalize(dir)), 1e-4f) << round;
    // Removes from r its part along d and normalizes the rest. With d = (2, 0, 0) and r = (1, 3,
    // 0), x is (1, 0, 0), the rest is (0, 3, 0) and the result (0, 1, 0). A nearly parallel pair
    // leaves a short rest that magnifies rounding, which the wider tolerance below allows for.
    const auto across = [](const glm::vec3& d, const glm::vec3& r) {
      const glm::vec3 x = glm::normalize(d);
      return glm::normalize(r - glm::dot(r, x) * x);
    };
    EXPECT_LT(glm::length(q * across(restDir, restRef) - across(dir, ref)), 1e-3f) << round;
  }
}

TEST(PoserFrames, AReferenceAlongTheDirectionUsesTheFallbackAxes) {
  // Y is the fallback's own part across X: (0, 1, 0) for a level dir...
  const glm::mat3 level = BasisFrom(glm::vec3(2, 0, 0), glm::vec3(-1, 0, 0));
  // The columns are the unit direction, the reference's part across it and the cross product of
  // those two. Here the reference points straight back along the direction, so nothing of it is
  // left and the fallback supplies the second column.
  EXPECT_EQ(level[0], glm::vec3(1, 0, 0));
  EXPECT_EQ(level[1], glm::vec3(0, 1, 0));
  EXPECT_EQ(level[2], glm::vec3(0, 0, 1));
  // ... and (1, 0, 0) for a dir within 0.9 of vertical.
  const glm::mat3 up = BasisFrom(glm::vec3(0, 3, 0), glm::vec3(0, 1, 0));
  EXPECT_EQ(up[0], glm::vec3(0, 1, 0));
  EXPECT_EQ(up[1], glm::vec3(1, 0, 0));
  EXPECT_EQ(up[2], glm::vec3(0, 0, -1));
  // A direction without length yields the zero matrix rather than NaN, and the conversion to a
  // quaternion turns that into the identity.
  const glm::mat3 zero = BasisFrom(glm::vec3(0.0f), glm::vec3(0, 1, 0));
  EXPECT_EQ(zero, glm::mat3(0.0f));
  EXPECT_EQ(QuatFromRotation(zero), glm::quat(1, 0, 0, 0));
}

// The rows steer the conversion into its different cases. A turn of 0.6 has the trace 1 + 2 cos
// 0.6, about 2.65. At 3.0 the trace is about -0.98, and the axis decides which diagonal entry is
// largest: x, y or z.
struct BranchCase {
  const char* name;
  float angle;
  glm::vec3 axis;
};

class QuatBranches : public ::testing::TestWithParam<BranchCase> {};

TEST_P(QuatBranches, AgreeWithGlmUpToSign) {
  const glm::quat q = Turn(GetParam().angle, GetParam().axis);
  const glm::mat3 m = glm::mat3_cast(q);
  const glm::quat ours = QuatFromRotation(m), theirs = glm::quat_cast(m);
  // The two conversions may pick opposite signs for the same turn, so glm's result is flipped to
  // match before the components are compared.
  const float sign = glm::dot(ours, theirs) < 0 ? -1.0f : 1.0f;
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(ours[k], sign * theirs[k], 1e-6f) << k;
  EXPECT_GT(Agreement(ours, q), 1.0f - 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, QuatBranches,
                         ::testing::Values(BranchCase{"trace", 0.6f, {1, 2, 3}}, BranchCase{"x", 3.0f, {1, 0.1f, 0.2f}},
                                           BranchCase{"y", 3.0f, {0.2f, 1, -0.1f}},
                                           BranchCase{"z", 3.0f, {0.1f, -0.2f, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The limb solver on the left arm of a rig whose upper arm is 0.3 m and
// forearm 0.25 m long.
enum class Zero { kNone, kUpper, kLower };

// One row of the solver's table. The offset is relative to the limb's root, so a row doesn't
// depend on where the rig puts the shoulder.
struct TwoBoneCase {
  const char* name;
  glm::vec3 offset;    // target - root
  glm::vec3 hint;
  Zero zero;           // a segment made shorter than 1e-4 by its scale
  float endDistance;   // where the end goes along the reach; < 0: nothing changes
  bool onBendSide;     // the elbow lies toward hint's part across the reach
};

class TwoBone : public ::testing::TestWithParam<TwoBoneCase> {
 protected:
  TwoBone() : rig_(ArmRig(0.3f, 0.25f)), poser_(rig_) {}
  void SetUp() override {
    poser_.pose = KnownWalk(rig_);
    // A hand rotation other than the identity makes it visible if the solver touches the hand's
    // local rotation.
    poser_.pose.rotations[hand_] = Turn(0.5f, {0, 1, 1});
    poser_.UpdateModelSpace();
    root_ = poser_.modelPositions[upper_];
  }
  // The checks read the joint places straight after this call, without a pass of UpdateModelSpace
  // in between, so the solver has to leave the model positions current.
  void Solve(const glm::vec3& target, const glm::vec3& hint) {
    poser_.SolveTwoBone(static_cast<std::int32_t>(upper_), static_cast<std::int32_t>(lower_),
                        static_cast<std::int32_t>(hand_), target, hint, glm::vec3(0, 0, -1));
  }
  glm::vec3 End() const { return poser_.modelPositions[hand_]; }
  glm::vec3 Elbow() const { return poser_.modelPositions[lower_]; }
  void ExpectUnitAndFinite() const {
    for (const glm::quat& q : poser_.pose.rotations) {
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(q[k]));
      EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
    }
    for (const glm::vec3& p : poser_.modelPositions) ASSERT_TRUE(std::isfinite(p.x + p.y + p.z));
  }

  // The order of the members matters: poser_ and the three bone indices are initialized from rig_,
  // so it must be declared before them.
  anim::Skeleton rig_;
  SurvivalPoser poser_;
  std::size_t upper_ = At(rig_, "SKL_011_LUARM"), lower_ = At(rig_, "SKL_012_LFARM"), hand_ = At(rig_, "SKL_013_LHAND");
  glm::vec3 root_{0.0f};
};

TEST_P(TwoBone, PlacesTheLimb) {
  const TwoBoneCase& c = GetParam();
  // The scale changes after SetUp computed the model space, and no pass follows, so the model
  // positions still show a full-length arm. The solver has to take the scales into account itself:
  // 0.3 times 1e-4 is 3e-5, below the smallest segment it accepts.
  if (c.zero == Zero::kUpper) poser_.scales[upper_] = glm::vec3(1e-4f);
  if (c.zero == Zero::kLower) poser_.scales[lower_] = glm::vec3(0.0f);
  const anim::Pose before = poser_.pose;
  const glm::quat handBefore = poser_.pose.rotations[hand_];
  const glm::vec3 target = root_ + c.offset;
  Solve(target, c.hint);
  EXPECT_EQ(poser_.pose.rotations[hand_], handBefore);
  // A refused solve must leave the pose exactly as it was, not partly turned. That covers a
  // segment without length, a target almost on the root and a target that isn't finite.
  if (c.endDistance < 0.0f) {
    EXPECT_TRUE(SamePose(poser_.pose, before));
    return;
  }
  ExpectUnitAndFinite();
  const glm::vec3 dir = glm::normalize(c.offset);
  EXPECT_LT(glm::length(End() - (root_ + dir * c.endDistance)), 1e-5f)
      << End().x << " " << End().y << " " << End().z;
  // The end may be pulled in or pushed out to a reachable distance, but the segments keep their
  // lengths.
  EXPECT_NEAR(glm::length(Elbow() - root_), 0.3f, 1e-5f);
  EXPECT_NEAR(glm::length(End() - Elbow()), 0.25f, 1e-5f);
  glm::vec3 across = c.hint - glm::dot(c.hint, dir) * dir;
  // With the hint along the reach, the bend side comes from the reach crossed with X. For a reach
  // of (0, -1, 0) that is (0, 0, 1). For a reach along X it is zero as well, so normalizing has to
  // stay inside the branch below.
  if (glm::length(across) <= 1e-5f) across = glm::cross(dir, glm::vec3(1, 0, 0));
  if (c.onBendSide) {
    // The margin fits the straightest bent row. At a reach of 0.54945 the cosine at the root is
    // 0.3293953 / 0.32967, about 0.99917, which puts the elbow about 0.0122 off the line.
    EXPECT_GT(glm::dot(Elbow() - root_, glm::normalize(across)), 0.01f);
  }
}

// Limb lengths 0.3 and 0.25: the longest reach 0.999 x 0.55 = 0.54945, the
// shortest |0.3 - 0.25| + 0.001 = 0.051.
INSTANTIATE_TEST_SUITE_P(
    Table, TwoBone,
    ::testing::Values(
        TwoBoneCase{"reach", glm::normalize(glm::vec3(0.2f, -0.5f, 0.6f)) * 0.4f, {0, -1, 0}, Zero::kNone, 0.4f, true},
        TwoBoneCase{"reachBehind", glm::vec3(0, 0, -0.4f), {1, 0.2f, 0}, Zero::kNone, 0.4f, true},
        TwoBoneCase{"beyond", glm::vec3(0.6f, 0.3f, 0.5f), {0, -1, 0}, Zero::kNone, 0.54945f, true},
        TwoBoneCase{"atTheLongest", glm::vec3(0, -0.54945f, 0), {0, 0, 1}, Zero::kNone, 0.54945f, true},
        TwoBoneCase{"closer", glm::vec3(0.01f, -0.01f, 0.01f), {0, 0, 1}, Zero::kNone, 0.051f, true},
        TwoBoneCase{"shortUpper", glm::vec3(0.2f, -0.2f, 0), {0, -1, 0}, Zero::kUpper, -1.0f, false},
        TwoBoneCase{"zeroLower", glm::vec3(0.2f, -0.2f, 0), {0, -1, 0}, Zero::kLower, -1.0f, false},
        TwoBoneCase{"onTheRoot", glm::vec3(0.00005f, 0, 0), {0, -1, 0}, Zero::kNone, -1.0f, false},
        TwoBoneCase{"nanTarget", glm::vec3(NAN, 0.1f, 0), {0, -1, 0}, Zero::kNone, -1.0f, false},
        TwoBoneCase{"infiniteTarget", glm::vec3(0, -INFINITY, 0), {0, -1, 0}, Zero::kNone, -1.0f, false},
        TwoBoneCase{"hintAlongTheReach", glm::vec3(0, -0.4f, 0), {0, 2, 0}, Zero::kNone, 0.4f, true},
        // Across the reach there is nothing left: the limb lies straight
        // along it from the fallback frames, finite and unit.
        TwoBoneCase{"hintAlongX", glm::vec3(0.4f, 0, 0), {1, 0, 0}, Zero::kNone, 0.55f, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PoserLook, ZeroLeavesTheHeadAndTheSmallestTurnTurnsIt) {
  const anim::Skeleton s = EnemyRig();
  SurvivalPoser poser(s);
  const std::size_t head = At(s, "SKL_004_HEAD");
  poser.pose.rotations[head] = Turn(0.3f, {1, 1, 0});
  const anim::Pose before = poser.pose;
  poser.ApplyLook(glm::vec2(0.0f, 0.0f));
  EXPECT_TRUE(SamePose(poser.pose, before));
  poser.ApplyLook(glm::vec2(0.3f, -0.2f));
  // The turns multiply on the right, so they act in the head's own frame: first look.x about Y,
  // then look.y about the Z axis already turned by it.
  const glm::quat expected = Normalized(before.rotations[head] * TurnY(0.3f) * TurnZ(-0.2f));
  EXPECT_GT(Agreement(poser.pose.rotations[head], expected), 1.0f - 1e-6f);
  poser.pose.rotations[head] = glm::quat(1, 0, 0, 0);
  // Half of 1e-9 still fits in z as a float while w rounds to 1, so the tiny turn shows up in z
  // alone. A threshold above zero in ApplyLook would fail here.
  poser.ApplyLook(glm::vec2(0.0f, 1e-9f));
  EXPECT_NE(poser.pose.rotations[head], glm::quat(1, 0, 0, 0));
  EXPECT_GT(poser.pose.rotations[head].z, 0.0f);
}

TEST(PoserWalk, SamplesTheWalkAndLengthensTheLegs) {
  const anim::Skeleton s = EnemyRig();
  SurvivalPoser poser(s);
  StoredWalk walk{KnownWalk(s)};
  poser.SetWalkSampler(&CopyStoredWalk, &walk);
  poser.pose.translations[5] = glm::vec3(9.0f);  // stale: the sample resets first
  // The level parts of the waist's offset grow with the leg factor, 0.1 to 0.122 and 0.2 to 0.244.
  // The height isn't multiplied: it rises by the added leg length, 0.22 times 0.95 - 0.08, from
  // -0.05 to about 0.141.
  poser.SampleWalk(12.5, 1.22f);
  EXPECT_EQ(walk.calls, 1);
  EXPECT_EQ(walk.lastTime, 12.5);
  const std::size_t waist = At(s, "SKL_000_WAIST");
  // Bind heights: left thigh 0.95, left foot 0.08.
  EXPECT_NEAR(poser.pose.translations[waist].y, -0.05f + 0.22f * 0.87f, 1e-6f);
  EXPECT_NEAR(poser.pose.translations[waist].x, 0.1f * 1.22f, 1e-6f);
  EXPECT_NEAR(poser.pose.translations[waist].z, 0.2f * 1.22f, 1e-6f);
  EXPECT_EQ(poser.pose.translations[5], glm::vec3(0.0f));
  EXPECT_TRUE(SameBytes(poser.pose.rotations, walk.pose.rotations));
  // A factor of 1 must reproduce the sampled pose without a trace of the lengthening.
  poser.SampleWalk(3.0, 1.0f);
  EXPECT_TRUE(SamePose(poser.pose, walk.pose));
}

TEST(PoserWalk, AFailingSamplerLeavesTheResetPose) {
  const anim::Skeleton s = EnemyRig();
  SurvivalPoser poser(s);
  // A sampler that writes and then reports failure.
  StoredWalk walk{KnownWalk(s)};
  // The stored walk still writes its pose, so matching the reset pose below means that what a
  // failed sampler wrote is thrown away.
  walk.answer = false;
  poser.SetWalkSampler(&CopyStoredWalk, &walk);
  poser.pose = KnownWalk(s);
  poser.SampleWalk(1.0, 1.0f);
  anim::Pose reset;
  reset.Reset(s.BoneCount());
  EXPECT_TRUE(SamePose(poser.pose, reset));
  EXPECT_EQ(walk.calls, 1);
  // Without a sampler the outcome is the same reset pose, and the pose set beforehand doesn't
  // survive.
  poser.SetWalkSampler(nullptr, nullptr);
  poser.pose = KnownWalk(s);
  poser.SampleWalk(1.0, 1.0f);
  EXPECT_TRUE(SamePose(poser.pose, reset));
}

TEST(PoserSlerp, BlendsTheShortWayAndStaysUnit) {
  const glm::quat a = Turn(0.2f, {0, 1, 0}), b = Turn(1.0f, {0, 1, 0});
  // Halfway from 0.2 to 1.0 about one axis is 0.6; a quarter of the way, as below, is 0.4.
  EXPECT_GT(Agreement(Slerp(a, b, 0.5f), Turn(0.6f, {0, 1, 0})), 1.0f - 1e-6f);
  // -b is the same turn: the blend takes the short way.
  EXPECT_GT(Agreement(Slerp(a, -b, 0.25f), Turn(0.4f, {0, 1, 0})), 1.0f - 1e-6f);
  EXPECT_EQ(Slerp(a, a, 0.3f), Normalized(a));
  // Input that can't be normalized, zero or NaN, becomes the identity, and SmoothStep likewise
  // answers NaN with 0, so bad numbers stop here instead of spreading through a pose.
  EXPECT_EQ(Normalized(glm::quat(0, 0, 0, 0)), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(Normalized(glm::quat(NAN, 0, 0, 0)), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(SmoothStep(NAN), 0.0f);
  EXPECT_EQ(SmoothStep(0.5f), 0.5f);
  EXPECT_EQ(SmoothStep(7.0f), 1.0f);
}

}  // namespace
}  // namespace hv::game::poser_test
