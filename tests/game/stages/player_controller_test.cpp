#include "game/stages/player_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "game/animation/walk_motions.h"
#include "game/stages/stage_manager.h"
#include "render/scene/camera.h"
#include "support/common/log_capture.h"
#include "support/game/collision_reference.h"
#include "support/vfs/synthetic_stages.h"
#include "synthetic_folder.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979f;

// The shared walk motion set (loops at 1.4 m/s, footsteps at frames 0 and
// 30 of each 60-frame cycle), loaded for the player's walk animator.
void WalkMotions() { ASSERT_TRUE(test::player::LoadWalkMotions()); }

// A floor 40 m square at y = 0.
CollisionMesh& FloorMesh(CollisionMesh& mesh, std::vector<CollisionMesh::Triangle>& triangles) {
  test::AddQuad(triangles, {-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20});
  return test::BuildMesh(mesh, triangles);
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FloorMesh(mesh, triangles);
    player.Spawn(glm::mat4(1.0f));  // at the origin facing +z
  }
  void Tick(const InputState& input = {}, float tickLength = kTick) { player.Tick(tickLength, input, mesh, control); }
  static InputState Stick(float x, float y) {
    InputState input;
    input.move[0] = x;
    input.move[1] = y;
    return input;
  }
  static InputState Look(float x, float y) {
    InputState input;
    input.look[0] = x;
    input.look[1] = y;
    return input;
  }

  std::vector<CollisionMesh::Triangle> triangles;
  CollisionMesh mesh;
  PlayerController player{MovementSettings{}};
  PlayerControl control;
};

TEST(PlayerPadTest, TheStickIsReadAsTheConsolePadReportedIt) {
  const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {1.0f, 0.996063f}, {-1.0f, -1.0000305f}, {0.09f, 0.0862f}};
  for (const auto& [in, out] : cases) EXPECT_NEAR(QuantisePad(in), out, 5e-5f) << in;
  EXPECT_EQ(QuantisePad(0.0f), 0.0f);
}

// Past the stick's range a value reads as the nearer end, however far past:
// even where 127.5 s no longer fits a long. NaN reads as the stick at rest.
TEST(PlayerPadTest, AValueOutsideTheSticksRangeReadsAsTheNearerEnd) {
  const float full = QuantisePad(1.0f), reverse = QuantisePad(-1.0f);
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {
      {0.5f, 0.494094f}, {1.5f, full},      {1e10f, full},     {1e17f, full},    {3e38f, full}, {inf, full},
      {-1.5f, reverse},  {-1e10f, reverse}, {-1e17f, reverse}, {-inf, reverse}, {std::nanf(""), 0.0f},
  };
  for (const auto& [in, out] : cases) EXPECT_NEAR(QuantisePad(in), out, 5e-6f) << in;
}

TEST_F(PlayerTest, ASpawnFacingPlusZ) {
  EXPECT_FLOAT_EQ(player.bodyYaw, 0.0f);
  EXPECT_FLOAT_EQ(player.viewYaw, kPi);
  EXPECT_NEAR(player.Heading(), 0.0f, 1e-6f);
  EXPECT_EQ(player.spawned, 1);
  EXPECT_EQ(player.handyLightEnabled, 1);
}

TEST_F(PlayerTest, At60HzWalkStepsAndBodyMovesAlternateAfterTheFirstTwoTicks) {
  WalkMotions();
  std::vector<std::pair<int, int>> ran;
  for (int i = 0; i < 7; ++i) {
    const auto steps = player.walkStateSteps;
    const auto moves = player.bodyMoves;
    Tick(Stick(0, 1));
    ran.emplace_back(static_cast<int>(player.walkStateSteps - steps), static_cast<int>(player.bodyMoves - moves));
  }
  EXPECT_NEAR(player.stepIncrement, 0.4999995, 1e-6);
  EXPECT_EQ(ran, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}}));
  // Walking forward along +z on the floor; each move carried two ticks.
  EXPECT_GT(player.body.position.z, 0.0f);
  EXPECT_NEAR(player.body.position.y, 0.0f, 1e-5f);
  EXPECT_NEAR(player.body.position.x, 0.0f, 1e-5f);
}

TEST_F(PlayerTest, ThePlayerStandsAtTheSecondNeutralStep) {
  WalkMotions();
  for (int i = 0; i < 8; ++i) Tick(Stick(0, 1));
  ASSERT_EQ(player.standing, 0);
  std::vector<int> standingAtSteps;
  while (standingAtSteps.size() < 3) {
    const auto steps = player.walkStateSteps;
    Tick();
    if (player.walkStateSteps != steps) standingAtSteps.push_back(player.standing);
  }
  EXPECT_EQ(standingAtSteps, (std::vector<int>{0, 1, 1}));
}

TEST_F(PlayerTest, ALeftStickLockGoesAfter300Seconds) {
  player.SetLeftStickDisabled(true);
  for (int i = 0; i < 299; ++i) Tick({}, 1.0f);  // 1.001 s of game time each
  EXPECT_EQ(player.padLocks.Mask('B'), 1);
  Tick({}, 1.0f);
  EXPECT_EQ(player.padLocks.Mask('B'), 0);
}

TEST_F(PlayerTest, ASmallLookStickDoesNotTurnAndALevelOneTurnsYawOnly) {
  for (int i = 0; i < 10; ++i) Tick(Look(0.09f, 0.0f));
  EXPECT_FLOAT_EQ(player.targetYaw, kPi);
  for (int i = 0; i < 10; ++i) Tick(Look(0.5f, 0.06f));
  EXPECT_LT(player.targetYaw, kPi);
  EXPECT_EQ(player.targetPitch, 0.0f);
}

TEST_F(PlayerTest, FullTurningSpeedAfter0_2002SecondsAndAReleaseStopsInOneSubStep) {
  const float q = QuantisePad(1.0f);
  const float full = -q * q * q * player.yawRate * kPi / 180.0f * 21.0f / player.focalLength;
  for (int i = 0; i < 11; ++i) Tick(Look(1.0f, 0.0f));
  EXPECT_GT(player.yawVelocity, full * 0.99f);  // not yet
  Tick(Look(1.0f, 0.0f));                       // 12 x 1/59.94 s = 0.2002 s
  EXPECT_NEAR(player.yawVelocity, full, std::abs(full) * 1e-4f);
  Tick();
  EXPECT_EQ(player.yawVelocity, 0.0f);
}

TEST_F(PlayerTest, TheMouseMovesViewAndTargetAlike) {
  InputState input;
  input.mouse[0] = 0.1f;
  Tick(input);
  EXPECT_NEAR(player.targetYaw, kPi - 0.1f, 1e-5f);
  EXPECT_NEAR(player.viewYaw, kPi - 0.1f, 1e-5f);
  EXPECT_GT(player.exportedLook.x, 0.0f);  // shown as a stick deflection
}

TEST_F(PlayerTest, TheLookLimitHoldsAgainstStickMouseAndGyro) {
  control.lookLimited = 1;
  const float limit = PlayerController::kLookLimit + 1e-5f;
  InputState input = Look(1.0f, 1.0f);
  input.mouse[0] = 0.3f;
  input.mouse[1] = -0.3f;
  input.gyro_look[0] = 0.2f;
  for (int i = 0; i < 120; ++i) {
    Tick(input);
    ASSERT_LE(std::abs(WrapAngle(player.targetYaw - kPi)), limit) << i;
    ASSERT_LE(std::abs(player.targetPitch), limit) << i;
    ASSERT_LE(std::abs(WrapAngle(player.viewYaw - kPi)), limit) << i;
  }
  for (int i = 0; i < 30; ++i) Tick(Look(1.0f, 0.0f));  // the stick alone: to the right edge
  EXPECT_NEAR(WrapAngle(player.targetYaw - kPi), -PlayerController::kLookLimit, 1e-4f);
  EXPECT_NEAR(player.LimitLookDelta(-1.0f, 0.0f).x, 0.0f, 1e-5f);
  EXPECT_NEAR(player.LimitLookDelta(1.0f, 0.0f).x, 2.0f * PlayerController::kLookLimit, 1e-4f);
}

// At the limit's left edge the target (pi + limit) lies past pi, where the
// limited view's blend must not leave the view a whole turn from it: when the
// limit ends the view stays where it looked and settles on the target.
TEST_F(PlayerTest, TheViewDoesNotTurnWhenTheLookLimitEndsPastHalfATurn) {
  control.lookLimited = 1;
  for (int i = 0; i < 60; ++i) Tick(Look(-1.0f, 0.0f));  // to the left edge
  for (int i = 0; i < 30; ++i) Tick();
  ASSERT_NEAR(player.targetYaw, kPi + PlayerController::kLookLimit, 1e-4f);
  ASSERT_NEAR(WrapAngle(player.viewYaw - player.targetYaw), 0.0f, 1e-4f);

  control.lookLimited = 0;
  for (int i = 0; i < 60; ++i) {
    const float before = player.viewYaw;
    Tick();
    ASSERT_LT(std::abs(WrapAngle(player.viewYaw - before)), 0.01f) << i;
  }
  EXPECT_NEAR(player.viewYaw, player.targetYaw, 1e-4f);
  EXPECT_NEAR(player.Heading(), PlayerController::kLookLimit, 1e-4f);
}

TEST_F(PlayerTest, TheViewCoversOneMinusOneOverEOfTheWayInOneSmoothingTime) {
  player.SetView(0.0f, 0.0f);
  player.targetYaw = 1.0f;
  Tick({}, 0.033333335f / 1.001f);
  EXPECT_NEAR(player.viewYaw, 1.0f - std::exp(-1.0f), 1e-4f);
}

TEST_F(PlayerTest, TheZoomStopsAtItsLimitAndReturnsThreeTimesAsFast) {
  for (const auto& [far, limit] : {std::pair{0, 1.35f}, std::pair{1, 2.0f}}) {
    player.zoom = 1.0f;
    control.farZoom = static_cast<std::uint8_t>(far);
    InputState held;
    held.held = 0x1;
    for (int i = 0; i < 120; ++i) Tick(held);
    EXPECT_NEAR(player.zoom, limit, 1e-5f) << far;
    EXPECT_GT(player.MakeCamera().nearPlane, 0.05f);
    const float before = player.zoom;
    const float factor = player.zoomSpeedFactor;
    Tick();
    const float dt = 1.001f * kTick;
    const float speed = far != 0 ? 2.5f : 1.85f;
    EXPECT_NEAR(before - player.zoom, 3.0f * std::min(1.0f, factor + dt) * speed * dt, 1e-5f);
    EXPECT_EQ(player.zoomingOut, 1);
    for (int i = 0; i < 120 && player.zoomActive != 0; ++i) Tick();
    EXPECT_EQ(player.zoom, 1.0f);
  }
}

TEST_F(PlayerTest, TheStepSnapshotIsTakenBeforeAStepAndBecomesThePreviousOneAfterIt) {
  WalkMotions();
  Tick(Stick(0, 1));  // the next tick runs a step: a snapshot is taken
  player.CommitStepSnapshot();
  ASSERT_EQ(player.stepPending, 1);
  const glm::vec3 taken = player.currentStep.feet;
  EXPECT_EQ(player.previousStep.feet, glm::vec3(0.0f));
  Tick(Stick(0, 1));
  player.CommitStepSnapshot();  // no step follows this tick
  EXPECT_EQ(player.stepPending, 0);
  EXPECT_EQ(player.previousStep.feet, taken);
  EXPECT_EQ(player.previousStep.standing, 0);
}

TEST_F(PlayerTest, AWarpKeepingTheWalkStateCarriesStandingAndNeutralTime) {
  WalkMotions();
  for (int i = 0; i < 4; ++i) Tick(Stick(0, 1));
  ASSERT_EQ(player.standing, 0);
  player.WarpKeepWalkState({1, 0, 1}, 0.5f);
  EXPECT_EQ(player.standing, 0);
  EXPECT_FLOAT_EQ(player.bodyYaw, 0.5f);
  EXPECT_FLOAT_EQ(player.viewYaw, 0.5f + kPi);
  player.Warp({1, 0, 1}, 0.5f);
  EXPECT_EQ(player.standing, 1);
  EXPECT_EQ(player.walkAnimator.Slot(), 4);
}

TEST_F(PlayerTest, AHorizontalMoveGoesThroughTheCollisionAtOnce) {
  const glm::vec3 moved = player.MoveHorizontal(mesh, {0.3f, 5.0f, -0.2f});
  EXPECT_NEAR(moved.x, 0.3f, 1e-5f);
  EXPECT_NEAR(moved.z, -0.2f, 1e-5f);
  EXPECT_EQ(moved.y, 0.0f);
  EXPECT_EQ(player.previousStep.feet, player.body.position);
}

TEST_F(PlayerTest, AHandedBackCameraBlendsIntoTheEyeOnlyWhileTheStickIsPushed) {
  WalkMotions();
  Tick();
  const glm::vec3 eye = player.eye;
  player.HandBackCamera(eye + glm::vec3(0.5f, 0.0f, 0.0f), kPi, 0.0f, false);
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_NEAR(player.eye.x, eye.x + 0.5f, 1e-4f);  // the stick is neutral: held
  for (int i = 0; i < 90; ++i) Tick(Stick(0, 1));
  EXPECT_EQ(player.handBackBlend <= 0.0f, true);
}

// The synthetic hallway: the player starts at its "QorvPlayer", walks along the
// corridor, stops at the far wall beside the doorway, passes through the
// doorway into the stage connected there and stays on its floor.
TEST(PlayerHallwayTest, WalksThroughTheDoorwayIntoTheConnectedStage) {
  test::SyntheticFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  Vfs& vfs = folder.vfs;
  StageManager stages(vfs, nullptr);
  stages.SetNextStageByPath(test::kHallwayStageA);
  stages.Update();
  stages.LoadStage(test::kHallwayStageB, "next", "entry", "current", "door");
  stages.Update();
  ASSERT_TRUE(stages.ActivateStage("next"));
  CollisionMesh collision, lineCheck, reflection;
  std::vector<MaterialTriangle> materials;
  stages.RebuildCollision(collision, materials, lineCheck, reflection);

  const Stage& current = *stages.FindStage("current");
  const zelk2::Entity* spawn = nullptr;
  const StageContent* holder = nullptr;
  for (const auto& content : current.contents)
    for (const zelk2::Entity& e : content->dataSet->entities)
      if (spawn == nullptr && e.className == "QorvPlayer") {
        spawn = &e;
        holder = content.get();
      }
  ASSERT_NE(spawn, nullptr);
  PlayerController player{MovementSettings{}};
  WalkMotions();
  test::LogCapture log;
  player.Spawn(current.placement * holder->dataSet->WorldTransform(*spawn));
  EXPECT_TRUE(log.Contains("player: spawn at (0.00 0.00 2.00) zelk yaw 0.0"));

  PlayerControl control;
  InputState forward;
  forward.move[1] = 1.0f;
  // Off the doorway's line, the far wall stops the walk.
  player.Warp({-1.5f, 0.0f, 2.0f}, 0.0f);
  for (int i = 0; i < 60 * 8; ++i) player.Tick(kTick, forward, collision, control);
  EXPECT_NEAR(player.body.position.z, 10.0f - player.body.radius, 0.02f);
  EXPECT_NEAR(player.body.position.y, 0.0f, 1e-4f);

  // On its line the player walks through into the second corridor.
  player.Warp({0.0f, 0.0f, 2.0f}, 0.0f);
  for (int i = 0; i < 60 * 10; ++i) {
    player.Tick(kTick, forward, collision, control);
    ASSERT_NEAR(player.body.position.y, 0.0f, 1e-3f) << i;
  }
  EXPECT_GT(player.body.position.z, 15.0f);
  EXPECT_NEAR(player.body.position.x, 0.0f, 0.05f);
  EXPECT_EQ(player.body.grounded, 1);
}

}  // namespace
}  // namespace hv::game
