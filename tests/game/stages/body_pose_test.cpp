// The drawn body's pose step on a fixed pose: feet 0.1 m either side of the
// body on the floor, so that planting and stepping follow from the turns the
// tests make.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <vector>

#include "game/animation/walk_motions.h"
#include "game/stages/player_controller.h"
#include "support/game/collision_reference.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;
constexpr float kDeg = 3.14159265358979f / 180.0f;

class BodyPoseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    anim::PlayerMotionSet::Shared().Clear();
    test::AddQuad(triangles, {-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20});
    test::BuildMesh(mesh, triangles);
    player.Spawn(glm::mat4(1.0f));
    player.bodyFootPoints = [](glm::vec3 out[2]) {
      out[0] = {0.1f, 0.0f, 0.0f};
      out[1] = {-0.1f, 0.0f, 0.0f};
      return true;
    };
    player.EnableBodyPose(true);
  }
  void Step(float dt = kTick) { player.BodyPoseStep(dt, mesh); }
  void TurnTo(float degrees) { player.bodyYaw = player.targetBodyYaw = degrees * kDeg; }
  std::uint8_t State(int foot) const { return player.bodyFeet[static_cast<std::size_t>(foot)].state; }

  std::vector<CollisionMesh::Triangle> triangles;
  CollisionMesh mesh;
  PlayerController player{MovementSettings{}};
};

TEST_F(BodyPoseTest, StandingFeetPlantAndHoldUnderASmallTurnUntilStillFor035Seconds) {
  Step();
  ASSERT_EQ(State(0), 1);
  ASSERT_EQ(State(1), 1);
  TurnTo(20.0f);
  int ticks = 0;
  while (State(0) == 1 && State(1) == 1 && ticks < 120) {
    Step();
    ++ticks;
  }
  // Within 25 degrees the feet hold until 0.35 s of standing still.
  EXPECT_GE(ticks * kTick, 0.34f);
  EXPECT_LE(ticks * kTick, 0.40f);
  const int first = State(0) == 2 ? 0 : 1;
  const auto& a = player.bodyFeet[static_cast<std::size_t>(first)];
  const auto& b = player.bodyFeet[static_cast<std::size_t>(1 - first)];
  EXPECT_GE(a.stepDuration, 0.2f);
  EXPECT_LE(a.stepDuration, 0.28f);
  // The other foot waits until the first is half-way.
  EXPECT_EQ(b.state, 1);
  while (b.state == 1 && ticks < 240) {
    Step();
    ++ticks;
  }
  EXPECT_EQ(b.state, 2);
  EXPECT_GE(a.state == 2 ? a.stepTime : a.stepDuration, 0.5f * a.stepDuration - kTick);
}

TEST_F(BodyPoseTest, TurnsPastTheToleranceStepOneFootAndPast60DegreesBoth) {
  struct Case {
    float degrees;
    int stepping;
  };
  for (const Case c : {Case{30.0f, 1}, Case{70.0f, 2}}) {
    SetUp();
    Step();
    TurnTo(c.degrees);
    Step();
    EXPECT_EQ((State(0) == 2) + (State(1) == 2), c.stepping) << c.degrees;
    for (const auto& foot : player.bodyFeet) {
      if (foot.state != 2) continue;
      EXPECT_GE(foot.stepDuration, 0.2f) << c.degrees;
      EXPECT_LE(foot.stepDuration, 0.28f) << c.degrees;
    }
  }
}

TEST_F(BodyPoseTest, WalkingReleasesPlantedFeetAndNeverPlantsThem) {
  Step();
  ASSERT_EQ(State(0), 1);
  player.walkAnimator.ResetMotion(0);  // a walk loop
  player.standing = 0;
  Step();
  for (const auto& foot : player.bodyFeet) {
    EXPECT_EQ(foot.state, 2);
    EXPECT_FLOAT_EQ(foot.stepDuration, 0.15f);
    EXPECT_EQ(foot.turnStep, 0);
  }
  for (int i = 0; i < 30; ++i) {
    Step();
    EXPECT_NE(State(0), 1);
    EXPECT_NE(State(1), 1);
  }
  EXPECT_EQ(State(0), 0);
  EXPECT_EQ(State(1), 0);
}

TEST_F(BodyPoseTest, TheRootOffsetKeeps03MetresOffAWallBehind) {
  struct Case {
    float wall;  // metres behind the body; 0: none
    float offset;
  };
  for (const Case c : {Case{0.2f, 0.0f}, Case{0.8f, 0.5f}, Case{0.0f, 1.0f}}) {
    triangles.clear();
    test::AddQuad(triangles, {-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20});
    if (c.wall > 0.0f)
      test::AddQuad(triangles, {-5, 0, -c.wall}, {5, 0, -c.wall}, {5, 3, -c.wall}, {-5, 3, -c.wall});
    test::BuildMesh(mesh, triangles);
    player.Spawn(glm::mat4(1.0f));
    player.poseForwardOffset = -1.0f;
    Step();
    EXPECT_NEAR(player.rootOffset.z, -c.offset, 1e-4f) << c.wall;
    EXPECT_NEAR(player.rootOffset.x, 0.0f, 1e-4f) << c.wall;
  }
}

TEST_F(BodyPoseTest, AStopStepPlaysToTheEndOfItsClip) {
  ASSERT_TRUE(test::player::LoadWalkMotions());
  player.Spawn(glm::mat4(1.0f));
  player.walkAnimator.ResetMotion(0);
  Step();
  // The walk stops: a stop step, then standing at once.
  player.walkAnimator.StartClip(anim::ClipKind::kStop, 0);
  Step();
  ASSERT_EQ(player.stopping, 1);
  player.walkAnimator.ResetMotion(4);
  int ticks = 0;
  while (player.stopping != 0 && ticks < 100) {
    Step();
    ++ticks;
  }
  // 20 frames at 59.94 per second.
  EXPECT_NEAR(ticks * kTick, 20.0f / 59.94f, 2.0f * kTick);
  EXPECT_EQ(player.bodyAnimator.Kind(), anim::ClipKind::kLoop);
  EXPECT_EQ(player.bodyAnimator.Slot(), 4);
  // The stop step's own travel moved the drawn root forward.
  EXPECT_GT(player.rootOffset.z, 0.1f);
  anim::PlayerMotionSet::Shared().Clear();
}

TEST_F(BodyPoseTest, AtBodyLevel0TheWalkNeverTwistsAndThePoseYawUsesTheLightSpring) {
  player.walkAnimator.ResetMotion(3);
  player.standing = 0;
  player.stickMagnitude = 1.0f;
  player.moveDirection = 80.0f * kDeg;  // nearly sideways
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_EQ(player.bodyTwist, 0.0f);
  EXPECT_FLOAT_EQ(player.poseYawStiffness, 16.0f);
  EXPECT_FLOAT_EQ(player.poseYawRateLimit, 11.0f);

  player.bodyAnimator.bodyParameters[1] = 1.0f;
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_GT(std::abs(player.bodyTwist), 0.1f);
  EXPECT_FLOAT_EQ(player.poseYawStiffness, 22.0f);
}

TEST_F(BodyPoseTest, ThePoseDescription) {
  Step();
  EXPECT_TRUE(std::regex_match(player.PoseDescription(),
                               std::regex(R"(pose 0 clip 4 frame \d+\.\d offset \(0\.000 0\.000\) feet locked -?0\.0 locked -?0\.0)")))
      << player.PoseDescription();
  player.stopping = 1;
  EXPECT_NE(player.PoseDescription().find(" stopping offset"), std::string::npos);
}

TEST_F(BodyPoseTest, ASideStepClipStepsSidewaysByItsStride) {
  player.walkAnimator.ResetMotion(0);  // a walk loop
  player.standing = 0;
  player.stickMagnitude = 1.0f;
  player.moveDirection = 90.0f * kDeg;  // straight to the body's side
  // Without a side-step clip there is no stride and no side step.
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_EQ(player.sideStepAmount, 0.0f);
  EXPECT_GT(player.lean.x, 0.9f);

  anim::SideStepClip& clip = anim::PlayerMotionSet::Shared().sideStep;
  clip.frames = 24;
  clip.distance = 0.8f;
  for (int i = 0; i < 60; ++i) Step();
  EXPECT_GT(player.sideStepAmount, 0.9f);
  EXPECT_LE(player.sideStepAmount, 1.0f);
  EXPECT_EQ(player.sideStepLeft, 1);  // the lean is to +x
  EXPECT_EQ(player.walkAnimator.sideStepAmount, 0.0f);  // the body animator's, not the walk's
  EXPECT_FLOAT_EQ(player.bodyAnimator.sideStepAmount, player.sideStepAmount);

  // Moving along the side axis advances the phase by the distance over the
  // stride, at most 0.2 m a step; the phase keeps its fraction.
  const float before = player.sideStepPhase;
  player.body.position.x += 0.1f;
  Step();
  EXPECT_NEAR(player.sideStepPhase, std::fmod(before + 0.125f, 1.0f), 1e-4f);
  const float mid = player.sideStepPhase;
  player.body.position.x += 0.5f;
  Step();
  EXPECT_NEAR(player.sideStepPhase, std::fmod(mid + 0.25f, 1.0f), 1e-4f);
  player.body.position.z -= 0.3f;  // along the facing: no phase
  const float still = player.sideStepPhase;
  Step();
  EXPECT_NEAR(player.sideStepPhase, still, 1e-4f);

  // Walking ahead again lets the side step fade out and start afresh.
  player.moveDirection = 0.0f;
  for (int i = 0; i < 240; ++i) Step();
  EXPECT_EQ(player.sideStepAmount, 0.0f);
  EXPECT_EQ(player.sideStepPhase, 0.0f);
  clip = anim::SideStepClip{};
}

}  // namespace
}  // namespace hv::game
