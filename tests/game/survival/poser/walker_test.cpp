// PoseWalker, the doll's and the giant's posing, on the enemy test rig with
// a known walk handed in through the sampler seam: the branch table, a
// seeded sweep of wild inputs, repeatability and allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "poser_fixture.h"
#include "support/alloc/alloc_counter.h"

namespace hv::game::poser_test {
namespace {

using namespace survival_pose;

// The defaults pose a plain walk, so a test names just the inputs it is about. Designated
// initialisers have to follow the order of these fields.
struct WalkerInputs {
  float armRaise = 0.0f;
  glm::vec3 target{0.0f, 1.3f, 0.8f};
  glm::vec2 look{0.0f};
  float windUp = 0.0f, strike = 0.0f, sway = 0.0f;
};

// The sampler holds a pointer to `walk_`, and `walk_` and `poser_` are both built from `rig_`, so
// the order of the three members matters.
class Walker : public ::testing::Test {
 protected:
  explicit Walker(anim::Skeleton rig = EnemyRig()) : rig_(std::move(rig)), walk_{KnownWalk(rig_)}, poser_(rig_) {
    poser_.SetWalkSampler(&CopyStoredWalk, &walk_);
  }
  // Returns the poser's live pose, which the next call overwrites; a test that compares two poses
  // has to copy the first. The phase is fixed at 4.0, so two poses differ by their inputs alone.
  const anim::Pose& Pose(const WalkerInputs& in) {
    // EXPECT and not ASSERT, because a function that returns a value can't use the latter.
    EXPECT_TRUE(poser_.PoseWalker(4.0, in.armRaise, in.target, in.look, in.windUp, in.strike, in.sway));
    return poser_.pose;
  }
  std::size_t Bone(std::string_view name) const { return At(rig_, name); }
  glm::vec3 Place(std::string_view name) const { return poser_.modelPositions[Bone(name)]; }
  // The sampled rotation of a bone times a turn, as the poser forms it.
  glm::quat Sampled(std::string_view name) const { return walk_.pose.rotations[Bone(name)]; }
  // Checks the curl of each finger bone in the segment lists, side 0 being the left. A curl of the
  // same depth has opposite signs on the two hands, hence pairs such as -0.3 and 0.3.
  void ExpectFingers(float left, float right) const {
    for (std::size_t side = 0; side < 2; ++side)
      for (const auto& segment : poser_.fingers[side])
        for (const std::int32_t f : segment) {
          const std::size_t i = static_cast<std::size_t>(f);
          const glm::quat expected = Normalized(walk_.pose.rotations[i] * TurnZ(side == 0 ? left : right));
          EXPECT_GT(Agreement(poser_.pose.rotations[i], expected), 1.0f - 1e-6f) << rig_.names[i];
        }
  }

  anim::Skeleton rig_;
  StoredWalk walk_;
  SurvivalPoser poser_;
};

// Long arms (0.35 m and 0.35 m), so that the raised hands are in reach.
class LongArmedWalker : public Walker {
 protected:
  // The raised hand is 0.62 m above and 0.12 m ahead of the shoulder, 0.63 m away before any
  // sideways part. The enemy rig's arms of 0.52 m fall short of that; 0.7 m leaves about 0.3 m for
  // the sideways part.
  LongArmedWalker() : Walker(ArmRig(0.35f, 0.35f)) {}
};

TEST_F(Walker, NoArmsAndNoSwayIsTheSampledWalkWithTheHeadLook) {
  const anim::Pose& pose = Pose({.look = {0.3f, -0.2f}});
  const std::size_t head = Bone("SKL_004_HEAD");
  for (std::size_t i = 0; i < rig_.BoneCount(); ++i) {
    if (i == head) continue;
    // Exact equality: with no arm raise, attack or sway the poser may not even renormalise a
    // sampled rotation.
    EXPECT_EQ(pose.rotations[i], walk_.pose.rotations[i]) << rig_.names[i];
  }
  EXPECT_TRUE(SameBytes(pose.translations, walk_.pose.translations));
  EXPECT_GT(Agreement(pose.rotations[head], Normalized(Sampled("SKL_004_HEAD") * TurnY(0.3f) * TurnZ(-0.2f))),
            1.0f - 1e-6f);
  EXPECT_EQ(poser_.scales, std::vector<glm::vec3>(rig_.BoneCount(), glm::vec3(1.0f)));
  // The model space is that of the final pose.
  std::vector<glm::mat4> skin;
  // A skin matrix carries a bind-space point to its posed place, so the head's bind position has
  // to land on the head's model position.
  poser_.SkinMatrices(skin);
  EXPECT_LT(glm::length(glm::vec3(skin[head] * glm::vec4(rig_.bindPositions[head], 1.0f)) - Place("SKL_004_HEAD")),
            1e-5f);
}

TEST_F(Walker, EveryEnemyStartsFromUnitScales) {
  poser_.scales.assign(rig_.BoneCount(), glm::vec3(3.0f));
  Pose({});
  EXPECT_EQ(poser_.scales, std::vector<glm::vec3>(rig_.BoneCount(), glm::vec3(1.0f)));
}

// `bendsAs` is the sway the bend is expected to follow once small values are dropped and large
// ones limited.
struct SwayCase {
  float sway;
  float bendsAs;  // 0: spine and neck as sampled
};

class WalkerSway : public Walker, public ::testing::WithParamInterface<SwayCase> {};

TEST_P(WalkerSway, BendsSpineAndNeck) {
  const SwayCase c = GetParam();
  // A copy, since the clamped case below poses again and compares the two.
  const anim::Pose pose = Pose({.sway = c.sway});
  const std::size_t spine = Bone("SKL_001_SPINE"), neck = Bone("SKL_003_NECK");
  if (c.bendsAs == 0.0f) {
    EXPECT_EQ(pose.rotations[spine], Sampled("SKL_001_SPINE"));
    EXPECT_EQ(pose.rotations[neck], Sampled("SKL_003_NECK"));
    return;
  }
  // The spine bends forward by the size of the sway and tilts by its sign: -0.7 gives TurnX(0.056)
  // but TurnZ(-0.042), and on the neck TurnZ(-0.098) and TurnY(-0.056).
  const float l = c.bendsAs;
  EXPECT_GT(Agreement(pose.rotations[spine],
                      Normalized(Sampled("SKL_001_SPINE") * TurnX(0.08f * std::fabs(l)) * TurnZ(0.06f * l))),
            1.0f - 1e-6f);
  EXPECT_GT(Agreement(pose.rotations[neck], Normalized(Sampled("SKL_003_NECK") * TurnZ(0.14f * l) * TurnY(0.08f * l))),
            1.0f - 1e-6f);
  // Beyond +-1 the bend is that of +-1, to the bit.
  if (std::fabs(c.sway) > 1.0f) {
    const anim::Pose clamped = Pose({.sway = l});
    EXPECT_TRUE(SamePose(pose, clamped));
  }
}

// The rows cover the dead zone up to 0.001, a NaN that has to count as no sway, plain values on
// both sides, and 3, which is limited to 1.
INSTANTIATE_TEST_SUITE_P(Table, WalkerSway,
                         ::testing::Values(SwayCase{0.001f, 0.0f}, SwayCase{-0.001f, 0.0f}, SwayCase{0.0f, 0.0f},
                                           SwayCase{NAN, 0.0f}, SwayCase{0.5f, 0.5f}, SwayCase{-0.7f, -0.7f},
                                           SwayCase{3.0f, 1.0f}, SwayCase{-3.0f, -1.0f}));

TEST_F(Walker, ArmRaiseReachesTowardTheTargetAndCurlsTheFingers) {
  const glm::vec3 target(0.3f, 1.1f, 1.5f);
  Pose({.armRaise = 1.0f, .target = target});
  for (std::size_t side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    const glm::vec3 shoulder = Place(side == 0 ? "SKL_011_LUARM" : "SKL_021_RUARM");
    // Each hand aims 0.12 m to its own side of the target, so the two don't meet on one point. The
    // target is out of reach, and the hand stops half a metre along the line from its shoulder.
    const glm::vec3 dir = glm::normalize(target + glm::vec3(0.12f * s, 0, 0) - shoulder);
    // The rig's arms are 0.27 + 0.25 m: half a metre along the way is in reach.
    EXPECT_LT(glm::length(Place(side == 0 ? "SKL_013_LHAND" : "SKL_023_RHAND") - (shoulder + 0.5f * dir)), 1e-4f)
        << side;
  }
  ExpectFingers(-0.3f, 0.3f);
  // The trunk stays as sampled: no attack lean.
  EXPECT_EQ(poser_.pose.rotations[Bone("SKL_001_SPINE")], Sampled("SKL_001_SPINE"));
}

TEST_F(Walker, PartArmRaiseBlendsTheArmsPartWay) {
  const glm::vec3 target(0.0f, 1.4f, 2.0f);
  Pose({.armRaise = 0.4f, .target = target});
  const glm::quat part = poser_.pose.rotations[Bone("SKL_011_LUARM")];
  // The fingers follow the raise directly, 0.4 * 0.3 = 0.12, while the arms blend by the eased
  // weight checked below.
  ExpectFingers(-0.12f, 0.12f);
  Pose({.armRaise = 1.0f, .target = target});
  const glm::quat full = poser_.pose.rotations[Bone("SKL_011_LUARM")];
  const float w = SmoothStep(0.4f);
  EXPECT_GT(Agreement(part, Slerp(Sampled("SKL_011_LUARM"), full, w)), 1.0f - 1e-5f);
}

TEST_F(Walker, AnyWindUpOrStrikeTakesTheAttackAndIgnoresArmRaise) {
  for (const auto& [windUp, strike] : {std::pair{0.3f, 0.0f}, std::pair{0.0f, 0.2f}, std::pair{0.6f, 0.9f}}) {
    // Copied out of the poser, as both poses are needed at once.
    const anim::Pose with = Pose({.armRaise = 1.0f, .windUp = windUp, .strike = strike});
    const anim::Pose without = Pose({.armRaise = 0.0f, .windUp = windUp, .strike = strike});
    EXPECT_TRUE(SamePose(with, without)) << windUp << " " << strike;
    // The attack leans the spine.
    EXPECT_NE(with.rotations[Bone("SKL_001_SPINE")], Sampled("SKL_001_SPINE"));
    // The larger of the two weights closes the hands: 0.6 and 0.9 give the grip of 0.9, up to 0.9
    // rad at full weight.
    ExpectFingers(-0.9f * SmoothStep(std::max(windUp, strike)), 0.9f * SmoothStep(std::max(windUp, strike)));
  }
}

TEST_F(LongArmedWalker, TheWindUpRaisesBothHandsAboveTheHead) {
  // The far, low target has no say while strike is 0; the hands go to a place set by the body.
  Pose({.target = glm::vec3(0.5f, 0.2f, 3.0f), .windUp = 1.0f});
  for (std::size_t side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    const glm::vec3 u = Place(side == 0 ? "SKL_011_LUARM" : "SKL_021_RUARM");
    const glm::vec3 hand = Place(side == 0 ? "SKL_013_LHAND" : "SKL_023_RHAND");
    // Sideways the hand is placed from the body's middle, 0.06 m to its side, while height and
    // depth are counted from the shoulder.
    EXPECT_NEAR(hand.x, 0.06f * s, 1e-4f) << side;
    EXPECT_NEAR(hand.y, u.y + 0.62f, 1e-4f) << side;
    EXPECT_NEAR(hand.z, u.z + 0.12f, 1e-4f) << side;
  }
  // Leaned back in the wind-up.
  EXPECT_GT(Agreement(poser_.pose.rotations[Bone("SKL_001_SPINE")], Normalized(Sampled("SKL_001_SPINE") * TurnX(-0.25f))),
            1.0f - 1e-6f);
  ExpectFingers(-0.9f, 0.9f);
}

TEST_F(LongArmedWalker, TheStrikeBringsTheHandsDownOnTheTarget) {
  const glm::vec3 target(0.05f, 1.0f, 0.45f);
  // With strike at 1 the wind-up no longer shows: hands and spine end the same from either start,
  // the hands 0.08 m to each side of the target and the spine leaned 0.45 rad forward.
  for (const float windUp : {0.0f, 1.0f}) {
    Pose({.target = target, .windUp = windUp, .strike = 1.0f});
    EXPECT_LT(glm::length(Place("SKL_013_LHAND") - (target + glm::vec3(0.08f, 0, 0))), 1e-4f) << windUp;
    EXPECT_LT(glm::length(Place("SKL_023_RHAND") - (target - glm::vec3(0.08f, 0, 0))), 1e-4f) << windUp;
    EXPECT_GT(Agreement(poser_.pose.rotations[Bone("SKL_001_SPINE")], Normalized(Sampled("SKL_001_SPINE") * TurnX(0.45f))),
              1.0f - 1e-6f);
  }
}

// Wild inputs on the rig and on a rig whose left forearm has no length.
class WalkerSweep : public ::testing::TestWithParam<bool> {};

TEST_P(WalkerSweep, GivesUnitRotationsFiniteMatricesAndTheSameBitsTwice) {
  anim::Skeleton rig = EnemyRig();
  if (GetParam()) {
    // An offset is the bone's distance from its parent, so this sets the left hand on its forearm
    // and the next line the right forearm on its upper arm. Solving such an arm must not divide by
    // the missing length.
    rig.bindOffsets[At(rig, "SKL_013_LHAND")] = glm::vec3(0.0f);
    rig.bindOffsets[At(rig, "SKL_022_RFARM")] = glm::vec3(0.0f);
  }
  StoredWalk walk{KnownWalk(rig)};
  // Two posers get the same inputs and share one walk, so a difference between them can come just
  // from state one of them carried over or left unset.
  SurvivalPoser a(rig), b(rig);
  a.SetWalkSampler(&CopyStoredWalk, &walk);
  b.SetWalkSampler(&CopyStoredWalk, &walk);
  // Fixed seeds, one for each rig, so that a failing round fails again on the next run.
  std::mt19937 rng(GetParam() ? 41u : 40u);
  // The weights run from -1.5 to 2.5 on purpose, well outside 0 to 1, and the look angles pass a
  // full turn either way.
  std::uniform_real_distribution<float> weight(-1.5f, 2.5f), far(-60.0f, 60.0f), near(-1.0f, 3.0f), angle(-7.0f, 7.0f);
  std::vector<glm::mat4> skinA, skinB, modelA, modelB;
  for (int round = 0; round < 400; ++round) {
    const bool close = round % 2 == 0;
    const glm::vec3 target = close ? glm::vec3(near(rng) - 1.0f, near(rng), near(rng) - 1.0f)
                                   : glm::vec3(far(rng), far(rng), far(rng));
    // Wind-up is 0 in each third round and strike in each fifth, so rounds 0, 15, 30 and so on
    // have no attack and reach the arm raise and the sway.
    const float armRaise = weight(rng), windUp = round % 3 == 0 ? 0.0f : weight(rng),
                strike = round % 5 == 0 ? 0.0f : weight(rng), sway = 3.0f * weight(rng);
    const glm::vec2 look(angle(rng), angle(rng));
    const double phase = static_cast<double>(round) * 0.37;
    ASSERT_TRUE(a.PoseWalker(phase, armRaise, target, look, windUp, strike, sway));
    ASSERT_TRUE(b.PoseWalker(phase, armRaise, target, look, windUp, strike, sway));
    for (const glm::quat& q : a.pose.rotations) {
      // One sum is enough: a NaN or an infinity in one component leaves the sum not finite.
      ASSERT_TRUE(std::isfinite(q.x + q.y + q.z + q.w)) << round;
      ASSERT_NEAR(glm::length(q), 1.0f, 1e-5f) << round;
    }
    a.SkinMatrices(skinA);
    b.SkinMatrices(skinB);
    a.ModelMatrices(modelA);
    b.ModelMatrices(modelB);
    for (const auto* list : {&skinA, &modelA})
      for (const glm::mat4& m : *list)
        for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(m[c].x + m[c].y + m[c].z + m[c].w)) << round;
    // Compared as bytes, which is stricter than ==: 0 and -0 count as different.
    ASSERT_TRUE(SameBytes(skinA, skinB)) << round;
    // The model space the posing left is that of a full pass over its pose.
    const std::vector<glm::quat> rotations = a.modelRotations;
    // Copied before UpdateModelSpace writes over them in place. A difference would mean that the
    // posing left a bone stale after turning one of its parents.
    const std::vector<glm::vec3> positions = a.modelPositions;
    a.UpdateModelSpace();
    ASSERT_TRUE(SameBytes(rotations, a.modelRotations)) << round;
    ASSERT_TRUE(SameBytes(positions, a.modelPositions)) << round;
    ASSERT_TRUE(SameBytes(modelA, modelB)) << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Rigs, WalkerSweep, ::testing::Values(false, true));

TEST_F(Walker, PosingAndSkinningAllocateNothing) {
  std::vector<glm::mat4> skin, model;
  // The first calls size the two lists outside the count; the counted ones then find the storage
  // they need.
  poser_.SkinMatrices(skin);
  poser_.ModelMatrices(model);
  test::StartCountingAllocations();
  for (int round = 0; round < 4; ++round) {
    // The three calls take different branches: sway alone, raised arms with sway, and an attack.
    // No expectation stands inside the counted stretch, as a failing one would allocate for its
    // message.
    poser_.PoseWalker(round, 0.0f, glm::vec3(0, 1.3f, 1), glm::vec2(0.1f, 0.05f), 0, 0, 0.4f);
    poser_.PoseWalker(round, 0.8f, glm::vec3(0, 1.3f, 1), glm::vec2(0.1f, 0.05f), 0, 0, -0.4f);
    poser_.PoseWalker(round, 0.0f, glm::vec3(0, 1.3f, 1), glm::vec2(0.0f), 0.7f, 0.3f, 0);
    poser_.SampleWalk(round, 1.3f);
    poser_.UpdateModelSpace();
    poser_.SkinMatrices(skin);
    poser_.ModelMatrices(model);
  }
  EXPECT_EQ(test::StopCountingAllocations(), 0);
  // Four rounds of three posings and one SampleWalk, each asking the sampler once: 4 * 4 = 16.
  EXPECT_EQ(walk_.calls, 16);
}

}  // namespace
}  // namespace hv::game::poser_test
