#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

// The bind arms are straight along ±x: left shoulder (0.18, 1.45, 0), elbow
// 0.27 further, wrist 0.25 beyond; the clavicle sits at (0.05, 1.45, 0).
class ArmSolver : public BindPoseBody {
 protected:
  static glm::mat4 At(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }
  const float l1 = 0.27f, l2 = 0.25f;
};

TEST_F(ArmSolver, BeyondReachStopsJustShortOfTheArmLength) {
  const glm::vec3 s = Position(a, "SKL_011_LUARM");
  const glm::vec3 t = s + glm::vec3(0.4f, -0.2f, 0.6f);
  a.SolveArm(0, At(t), false);
  const glm::vec3 w = Position(a, "SKL_013_LHAND");
  EXPECT_NEAR(glm::length(w - s), l1 + l2 - 0.0001f, 2e-5f);
  EXPECT_NEAR(glm::dot(glm::normalize(w - s), glm::normalize(t - s)), 1.0f, 1e-5f);
  EXPECT_NEAR(glm::length(Position(a, "SKL_012_LFARM") - s), l1, 1e-5f);
}

TEST_F(ArmSolver, FullBodySoftReachNeverReachesTheLength) {
  a.fullBody = true;
  a.armWeights[1] = 1.0f;
  const glm::vec3 s = Position(a, "SKL_021_RUARM");
  for (const float beyond : {0.0f, 0.05f, 0.5f}) {
    SetBindPose(a);
    const glm::vec3 t = s + glm::normalize(glm::vec3(-0.5f, -0.3f, 0.6f)) * (l1 + l2 + beyond);
    a.SolveArm(1, At(t), false);
    const float reach = glm::length(Position(a, "SKL_023_RHAND") - s);
    const float dist = l1 + l2 + beyond;
    EXPECT_NEAR(reach, l1 + l2 - 0.03f * std::exp(-(dist - (l1 + l2 - 0.03f)) / 0.03f), 1e-4f) << beyond;
    // Far beyond, the remaining gap is below float resolution.
    if (beyond < 0.1f) {
      EXPECT_LT(reach, l1 + l2) << beyond;
    }
  }
}

TEST_F(ArmSolver, NearTargetStopsAtTheSegmentDifference) {
  const glm::vec3 s = Position(a, "SKL_011_LUARM");
  a.SolveArm(0, At(s + glm::vec3(0.0f, -0.005f, 0.005f)), false);
  EXPECT_NEAR(glm::length(Position(a, "SKL_013_LHAND") - s), std::fabs(l1 - l2) + 0.0001f, 1e-4f);
}

TEST_F(ArmSolver, ClavicleLiftsTowardAFarTarget) {
  a.fullBody = true;
  a.armWeights[0] = 1.0f;
  const glm::vec3 d = Position(a, "SKL_010_LSHLD");
  const glm::vec3 s = Position(a, "SKL_011_LUARM");
  const glm::vec3 t = s + glm::vec3(0.0f, 0.0f, l1 + l2 - 0.045f + 0.1f);
  a.SolveArm(0, At(t), false);
  // The shoulder turned about the clavicle onto the line toward S + 0.08 n.
  const glm::vec3 wanted = glm::normalize(s + glm::vec3(0.0f, 0.0f, 0.08f) - d);
  const glm::vec3 shoulder = Position(a, "SKL_011_LUARM");
  EXPECT_NEAR(glm::dot(glm::normalize(shoulder - d), wanted), 1.0f, 1e-5f);
  EXPECT_GT(shoulder.z - s.z, 0.05f);
}

TEST_F(ArmSolver, RightPoleHintOfHalfWeightIsTheMean) {
  const glm::vec3 s = Position(a, "SKL_021_RUARM");
  const glm::vec3 e = Position(a, "SKL_022_RFARM");
  const glm::vec3 t = s + glm::vec3(-0.3f, 0.0f, 0.0f);
  a.armPoleHints[1] = {glm::vec3(0.0f, 0.0f, 1.0f), true};
  a.rightPoleHintWeight = 0.5f;
  a.SolveArm(1, At(t), false);
  const glm::vec3 n = glm::normalize(t - s);
  glm::vec3 p = 0.5f * glm::normalize((e - s) + glm::vec3(0.0f, -0.5f * l1, 0.0f)) + 0.5f * glm::vec3(0, 0, 1);
  p = glm::normalize(p - n * glm::dot(n, p));
  const glm::vec3 elbow = Position(a, "SKL_022_RFARM");
  glm::vec3 off = elbow - s;
  off = glm::normalize(off - n * glm::dot(n, off));
  EXPECT_NEAR(glm::dot(off, p), 1.0f, 1e-5f);
}

TEST_F(ArmSolver, RollDoesNotJumpBetweenConsecutiveSolves) {
  const glm::vec3 s = Position(a, "SKL_011_LUARM");
  float previous = 0.0f;
  for (int i = 0; i <= 200; ++i) {
    const float angle = 0.1f * static_cast<float>(i);
    SetBindPose(a);
    a.SolveArm(0, At(s + 0.35f * glm::vec3(0.3f, std::cos(angle), std::sin(angle))), false);
    if (i > 0) {
      EXPECT_LT(std::fabs(a.UpperArmRoll(0) - previous), 3.0f) << i;
    }
    previous = a.UpperArmRoll(0);
  }
}

TEST_F(ArmSolver, ZeroWristLimitsPutTheForearmOnTheRestAxis) {
  a.wristLimits[0].enabled = true;  // all bends 0
  const glm::vec3 s = Position(a, "SKL_011_LUARM");
  const glm::mat4 target = glm::rotate(At(s + glm::vec3(0.2f, -0.25f, 0.25f)), 0.7f, glm::vec3(0, 1, 0));
  a.SolveArm(0, target, true);
  const glm::vec3 forearm = glm::normalize(Position(a, "SKL_013_LHAND") - Position(a, "SKL_012_LFARM"));
  const glm::vec3 rest = glm::mat3(target) * glm::vec3(1.0f, 0.0f, 0.0f);
  EXPECT_NEAR(glm::dot(forearm, rest), 1.0f, 1e-5f);
  EXPECT_NEAR(glm::length(Position(a, "SKL_013_LHAND") - glm::vec3(target[3])), 0.0f, 1e-4f);
  EXPECT_NEAR(glm::length(Position(a, "SKL_012_LFARM") - Position(a, "SKL_011_LUARM")), l1, 1e-4f);
  EXPECT_GT(glm::length(a.ShoulderOffset(0)), 0.0f);
}

TEST_F(ArmSolver, DegenerateGeometryStaysFinite) {
  // A target straight below the shoulder with the elbow on that line: the
  // pole falls back; a vertical forearm rest axis takes the wrist fallback.
  const glm::vec3 s = Position(a, "SKL_011_LUARM");
  a.BoneMatrices()[static_cast<std::size_t>(::hv::anim::FindPlayerBone("SKL_012_LFARM"))][3] =
      glm::vec4(s + glm::vec3(0.0f, -0.27f, 0.0f), 1.0f);
  auto& sk = ::hv::anim::PlayerMotionSet::Shared().skeleton;
  sk.bindPositions[static_cast<std::size_t>(::hv::anim::FindPlayerBone("SKL_013_LHAND"))] =
      sk.bindPositions[static_cast<std::size_t>(::hv::anim::FindPlayerBone("SKL_012_LFARM"))] + glm::vec3(0, -0.25f, 0);
  a.wristLimits[0].enabled = true;
  a.wristLimits[0].bend1Pos = a.wristLimits[0].bend1Neg = 0.5f;
  a.SolveArm(0, At(s + glm::vec3(0.0f, -0.4f, 0.0f)), true);
  for (const glm::mat4& m : a.BoneMatrices())
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(m[c][r]));
}

}  // namespace
}  // namespace hv::test::player

namespace hv::test::player {
namespace {

class Swivel : public BindPoseBody {
 protected:
  void SetUp() override {
    BindPoseBody::SetUp();
    a.fullBody = true;
    a.armWeights[0] = 1.0f;
    a.SetElapsedTime(1.0f / 60.0f);
    ShrinkTorso();
  }
  // Lowers the neck to just above the waist: the torso tube shrinks to
  // nothing near the arms.
  void ShrinkTorso() {
    a.BoneMatrices()[static_cast<std::size_t>(::hv::anim::FindPlayerBone("SKL_003_NECK"))][3].y = 1.05f;
  }
  static glm::mat4 At(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }
  // The elbow hangs more than 0.16 below the shoulder and touches nothing:
  // nothing to search.
  const glm::vec3 clearTarget = glm::vec3(0.3f, 1.0f, 0.1f);
};

TEST_F(Swivel, ClearArmRunsNoSearch) {
  a.SolveArm(0, At(clearTarget), false);
  EXPECT_EQ(a.swivelCostEvaluations, 0);
  EXPECT_EQ(a.SwivelVelocity(0), 0.0f);
}

TEST_F(Swivel, ReferenceEasesWithTheSpring) {
  a.armWeights[0] = 0.0f;  // the pole stays the animated one: the same in both solves
  a.SolveArm(0, At(clearTarget), false);
  const glm::vec3 remembered = a.RememberedElbow(0);
  ASSERT_GT(glm::length(remembered), 0.5f);
  // Turn the remembered direction by psi about the shoulder-to-hand line.
  SetBindPose(a);
  ShrinkTorso();
  const glm::vec3 s = Position(a, "SKL_011_LUARM");
  const glm::vec3 n = glm::normalize(clearTarget - s);
  const float psi = 0.2f;
  a.SetRememberedElbow(0, glm::angleAxis(psi, n) * remembered);
  a.SolveArm(0, At(clearTarget), false);
  EXPECT_EQ(a.swivelCostEvaluations, 0);
  EXPECT_NEAR(a.SwivelVelocity(0), -48.0f * 0.8f * std::exp(-0.8f) * psi, 2e-3f);
  // The elbow swung 1.8 e^-0.8 psi toward the reference.
  const float swung = std::acos(std::clamp(glm::dot(a.RememberedElbow(0), remembered), -1.0f, 1.0f));
  EXPECT_NEAR(swung, 1.8f * std::exp(-0.8f) * psi, 2e-3f);
}

TEST_F(Swivel, ElbowInTheTorsoIsSearchedWithinItsBudget) {
  SetBindPose(a);  // the whole torso
  a.SolveArm(0, At(glm::vec3(0.05f, 1.25f, 0.3f)), false);
  EXPECT_GT(a.swivelCostEvaluations, 0);
  EXPECT_LE(a.swivelCostEvaluations, 1 + 37 + 10);
  for (const glm::mat4& m : a.BoneMatrices()) ASSERT_TRUE(std::isfinite(m[3].x));
}

}  // namespace
}  // namespace hv::test::player

namespace hv::test::player {
namespace {

// The wrist soft limits of the full-body solve, left (x axis, 0.78 rad,
// 0.45) and right (-x axis, 0.62 rad, 0.35).
class WristSoftLimit : public BindPoseBody {
 protected:
  void SetUp() override {
    BindPoseBody::SetUp();
    a.fullBody = true;
    a.SetElapsedTime(1.0f / 60.0f);
    a.BoneMatrices()[static_cast<std::size_t>(::hv::anim::FindPlayerBone("SKL_003_NECK"))][3].y = 1.05f;
  }
  // The final angle between the hand axis `axis` and the forearm for a target
  // whose axis makes `angle` with it.
  float Solve(int side, const glm::vec3& at, const glm::vec3& axis, float angle) {
    const auto snapshot = a.BoneMatrices();
    a.SolveArm(side, glm::translate(glm::mat4(1.0f), at), true);
    const char* forearm = side == 0 ? "SKL_012_LFARM" : "SKL_022_RFARM";
    const char* hand = side == 0 ? "SKL_013_LHAND" : "SKL_023_RHAND";
    const glm::vec3 u = glm::normalize(Position(a, hand) - Position(a, forearm));
    // A target rotation that puts `axis` at `angle` from u, turned about a
    // direction across u.
    const glm::vec3 across = glm::normalize(glm::cross(u, glm::vec3(0, 1, 0)));
    const glm::quat toU = glm::rotation(axis, u);
    const glm::mat4 target =
        glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(glm::angleAxis(angle, across) * toU);
    // A fresh body: the first solve's stored wrist axis is not this one's.
    ::hv::anim::PlayerAnimator b;
    b.fullBody = true;
    b.SetElapsedTime(1.0f / 60.0f);
    b.BoneMatrices() = snapshot;
    b.SolveArm(side, target, true);
    // Against the forearm direction of the solve (the right limit then
    // moves the wrist off it).
    const glm::vec3 x = glm::normalize(glm::mat3(Matrix(b, hand)) * axis);
    return std::acos(std::clamp(glm::dot(x, u), -1.0f, 1.0f));
  }
};

TEST_F(WristSoftLimit, LeftHandIsPulledTowardTheForearm) {
  EXPECT_NEAR(Solve(0, glm::vec3(0.3f, 1.0f, 0.1f), glm::vec3(1, 0, 0), 2.19f), 2.19f - 0.45f * (2.19f - 0.78f), 2e-3f);
}

TEST_F(WristSoftLimit, RightHandTurnsAboutItsPivot) {
  EXPECT_NEAR(Solve(1, glm::vec3(-0.3f, 1.0f, 0.1f), glm::vec3(-1, 0, 0), 2.55f), 2.55f - 0.35f * (2.55f - 0.62f),
              2e-3f);
}

}  // namespace
}  // namespace hv::test::player
