/*
 * Checks the three leg stages of the animator on the bind pose: the two-bone solve to an ankle
 * target, the planting of feet at a world-space lock, and the knee's turn after the foot. Planting
 * is driven by repeated ticks under a changing world matrix, with its per-foot record carried from
 * tick to tick. The knee tests measure the legs first, then turn the foot, then bend the knee,
 * because the bend depends on the difference from the measured pose.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

using Legs = BindPoseBody;

TEST_F(Legs, TargetBeyondReachEndsAtItsLimitAndKeepsTheFoot) {
  const glm::vec3 hip = Position(a, "SKL_030_LTHIGH");
  const float w = glm::length(Position(a, "SKL_031_LLEG") - hip);
  const float v = glm::length(Position(a, "SKL_032_LFOOT") - Position(a, "SKL_031_LLEG"));
  const glm::mat3 footBefore(Matrix(a, "SKL_032_LFOOT"));
  const glm::vec3 target = hip + glm::vec3(0.3f, -2.0f, 0.2f);
  a.SolveLeg(0, target, 0.0f);
  const glm::vec3 ankle = Position(a, "SKL_032_LFOOT");
  // The solver stops a little short of a fully straight leg, and the shortened ankle must still
  // lie on the line from hip to target.
  EXPECT_NEAR(glm::length(ankle - hip), 0.9985f * (w + v), 1e-4f);
  EXPECT_NEAR(glm::dot(glm::normalize(ankle - hip), glm::normalize(target - hip)), 1.0f, 1e-5f);
  // Heading 0: the foot keeps its model-space orientation.
  const glm::mat3 footAfter(Matrix(a, "SKL_032_LFOOT"));
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(footAfter[c][r], footBefore[c][r], 1e-5f);
  // The segments keep their lengths.
  EXPECT_NEAR(glm::length(Position(a, "SKL_031_LLEG") - hip), w, 1e-5f);
}

TEST_F(Legs, NearTargetIsReachedWithAHeading) {
  const glm::vec3 hip = Position(a, "SKL_040_RTHIGH");
  const glm::vec3 target = hip + glm::vec3(0.0f, -0.7f, 0.1f);
  a.SolveLeg(1, target, 0.3f);
  EXPECT_NEAR(glm::length(Position(a, "SKL_042_RFOOT") - target), 0.0f, 1e-4f);
  EXPECT_NEAR(YawOf(Matrix(a, "SKL_042_RFOOT")), 0.3f, 1e-4f);
}

TEST_F(Legs, MissingBoneOrTargetOnTheHipChangesNothing) {
  const auto before = a.BoneMatrices();
  // A target on the hip gives no direction to aim the leg in, so the call must leave every matrix
  // as it was.
  a.SolveLeg(0, Position(a, "SKL_030_LTHIGH"), 0.0f);
  EXPECT_EQ(a.BoneMatrices(), before);
  a.BoneMatrices().resize(14);  // the leg's lower bones have no matrices
  // The skeleton still names the lower bones, so finding a bone by name is not enough; its index
  // must also be within the matrices.
  a.SolveLeg(0, glm::vec3(0.0f), 0.0f);
  EXPECT_EQ(a.BoneMatrices().size(), 14u);
}

// Foot planting with a world matrix that moves the body.
class Planting : public Legs {
 protected:
  void Tick(const glm::mat4& world, float dt) {
    // Each tick starts from the bind pose, as a fresh animation frame would, so leg solves do not
    // add up. Only the plant records carry over, and any drift comes from the world matrix.
    SetBindPose(a);
    a.SetElapsedTime(dt);
    a.PlantFeet(world);
  }
};

TEST_F(Planting, StandingStillPlantsOnTheSecondCallWithoutSolving) {
  a.footContact[0] = a.footContact[1] = 2;
  const glm::mat4 world(1.0f);
  Tick(world, 1.0f / 60.0f);
  // The first call only sets up the record; planting needs a second one, which is why the other
  // planting tests tick twice before they move the body.
  EXPECT_FALSE(a.FootPlantRecord(0).planted);
  EXPECT_TRUE(a.FootPlantRecord(0).initialised);
  Tick(world, 1.0f / 60.0f);
  EXPECT_TRUE(a.FootPlantRecord(0).planted);
  EXPECT_TRUE(a.FootPlantRecord(1).planted);
  const auto bind = a.BoneMatrices();
  Tick(world, 1.0f / 60.0f);
  EXPECT_EQ(a.BoneMatrices(), bind);  // no leg solve while nothing drifts
}

TEST_F(Planting, SlidingSidewaysReleasesAfterTheOffsetLimit) {
  a.footContact[0] = a.footContact[1] = 2;
  const float dt = 1.0f / 60.0f;
  float x = 0.0f;
  Tick(glm::mat4(1.0f), dt);
  Tick(glm::mat4(1.0f), dt);
  ASSERT_TRUE(a.FootPlantRecord(0).planted);
  const glm::vec3 lock = a.FootPlantRecord(0).lock;
  int ticks = 0;
  // The tick limit ends the loop if the foot never lets go; the assertion after it then fails.
  while (a.FootPlantRecord(0).planted && ticks < 100) {
    x += 0.6f * dt;
    Tick(glm::translate(glm::mat4(1.0f), glm::vec3(x, 0, 0)), dt);
    ++ticks;
    if (a.FootPlantRecord(0).planted) {
      // The lock stays fixed in the world while the body moves on, so in model space the foot has
      // to trail by x.
      EXPECT_EQ(a.FootPlantRecord(0).lock, lock);
      // The leg solver pulled the foot back toward the lock.
      EXPECT_NEAR(Position(a, "SKL_032_LFOOT").x + x, lock.x, 1e-3f);
    }
  }
  ASSERT_FALSE(a.FootPlantRecord(0).planted);
  // The body slides 0.01 per tick, so a limit of 0.12 is passed after about twelve ticks; the
  // tolerance allows one tick more or less.
  EXPECT_NEAR(x, 0.12f, 0.6f * dt + 1e-4f);
  EXPECT_EQ(a.FootPlantRecord(0).stepHeight, 0.05f);
  // The release tick leaves the step timer at its full length; none of dt has been taken off yet.
  EXPECT_FLOAT_EQ(a.FootPlantRecord(0).stepTimer, 0.13f);
  EXPECT_TRUE(a.FootPlantRecord(0).replantBlocked);
  // The lift step · sin²(π·timer/0.13) peaks when the timer is at 0.065 s.
}

TEST_F(Planting, TurningPastTheLimitReleases) {
  a.footContact[0] = a.footContact[1] = 2;
  const float dt = 1.0f / 60.0f;
  Tick(glm::mat4(1.0f), dt);
  Tick(glm::mat4(1.0f), dt);
  ASSERT_TRUE(a.FootPlantRecord(0).planted);
  Tick(glm::rotate(glm::mat4(1.0f), 0.9f, glm::vec3(0, 1, 0)), dt);
  EXPECT_TRUE(a.FootPlantRecord(0).planted);
  // The correction is the opposite of the body's turn, which keeps the foot's world heading.
  EXPECT_NEAR(a.FootPlantRecord(0).headingCorrection, -0.9f, 1e-4f);
  // The ankle is 0.1 from the turning axis, so it has moved only 2 · 0.1 · sin(0.485), about
  // 0.093. That is below the sliding limit of 0.12, so it is the heading that releases the foot.
  Tick(glm::rotate(glm::mat4(1.0f), 0.97f, glm::vec3(0, 1, 0)), dt);
  EXPECT_FALSE(a.FootPlantRecord(0).planted);
  EXPECT_FALSE(a.FootPlantRecord(1).planted);
}

TEST_F(Planting, LongGapResetsAndSolvesNothing) {
  a.footContact[0] = a.footContact[1] = 2;
  Tick(glm::mat4(1.0f), 1.0f / 60.0f);
  Tick(glm::mat4(1.0f), 1.0f / 60.0f);
  ASSERT_TRUE(a.FootPlantRecord(0).planted);
  // The body also jumps 0.5, so a lock that survived the gap would show up as a solved leg.
  Tick(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, 0)), 0.3f);
  // Taken after the tick and compared with a newly set bind pose: the two are equal only if the
  // tick changed no bone.
  const auto bind = a.BoneMatrices();
  SetBindPose(a);
  EXPECT_EQ(a.BoneMatrices(), bind);
  EXPECT_FALSE(a.FootPlantRecord(0).planted);
  EXPECT_FALSE(a.FootPlantRecord(1).planted);
}

TEST_F(Planting, WorksWithoutTheWaist) {
  auto& sk = ::hv::anim::PlayerMotionSet::Shared().skeleton;
  // Lookups of the waist by name now fail, though its matrix is still there. The skeleton is the
  // shared one, so the rename is not confined to this animator.
  sk.names[0] = "SKL_000_NOWAIST";
  a.footContact[0] = a.footContact[1] = 2;
  Tick(glm::mat4(1.0f), 1.0f / 60.0f);
  Tick(glm::mat4(1.0f), 1.0f / 60.0f);
  EXPECT_TRUE(a.FootPlantRecord(0).planted);
}

// Knees: the left foot turned about the vertical after the measure.
class Knees : public Legs {
 protected:
  void TurnFoot(float turn) {
    // Measuring has to come before the turn, or the turned foot would itself become the reference
    // and leave no difference to follow. Turning about the ankle keeps the hip-ankle line in
    // place.
    a.MeasureLegs();
    a.RotateSubtree(::hv::anim::FindPlayerBone("SKL_032_LFOOT"), ::hv::anim::RotateY(turn),
                    Position(a, "SKL_032_LFOOT"));
  }
  // The knee's turn about the vertical hip-ankle line.
  float KneeYaw() {
    // Zero is a knee pointing along +z, and the angle grows toward +x.
    const glm::vec3 k = Position(a, "SKL_031_LLEG") - Position(a, "SKL_030_LTHIGH");
    return std::atan2(k.x, k.z);
  }
};

TEST_F(Knees, SnapSwingsTheKneeByTheFootTurnAndKeepsTheFoot) {
  const float yaw0 = KneeYaw();
  TurnFoot(0.5f);
  const glm::mat4 foot = Matrix(a, "SKL_032_LFOOT");
  a.SetSnapThisTick(true);
  a.BendKnee(0);
  EXPECT_NEAR(KneeYaw() - yaw0, 0.5f, 1e-4f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(Matrix(a, "SKL_032_LFOOT")[c][r], foot[c][r], 1e-5f);
}

TEST_F(Knees, LargeTurnsFadeOut) {
  struct Case {
    float turn, bend;
  } cases[] = {{2.0f, 1.394f}, {2.443f, 0.0f}, {2.8f, 0.0f}};
  for (const Case& c : cases) {
    SetBindPose(a);
    TurnFoot(c.turn);
    a.SetSnapThisTick(true);
    a.BendKnee(0);
    EXPECT_NEAR(std::fabs(a.KneeBendFiltered(0)), c.bend, 2e-3f) << c.turn;
  }
}

TEST_F(Knees, WithoutSnapTheBendMovesAThirdOfTheWay) {
  TurnFoot(0.5f);
  a.SetElapsedTime(1.0f / 60.0f);
  a.BendKnee(0);
  // 1 - e^(-25/60) is about 0.34, so one tick brings the bend to roughly 0.17 of the 0.5 turn.
  EXPECT_NEAR(std::fabs(a.KneeBendFiltered(0)), 0.5f * (1.0f - std::exp(-25.0f / 60.0f)), 1e-4f);
}

TEST_F(Knees, StraightLegIsNotChanged) {
  // Put the knee on the hip-ankle line: no measured bend.
  a.BoneMatrices()[static_cast<std::size_t>(::hv::anim::FindPlayerBone("SKL_031_LLEG"))][3] =
      glm::vec4(0.1f, 0.5f, 0.0f, 1.0f);
  // The knee is moved before this call because TurnFoot takes the measure, which has to see the
  // straight leg.
  TurnFoot(0.5f);
  const auto before = a.BoneMatrices();
  a.SetSnapThisTick(true);
  a.BendKnee(0);
  EXPECT_EQ(a.BoneMatrices(), before);
}

}  // namespace
}  // namespace hv::test::player
