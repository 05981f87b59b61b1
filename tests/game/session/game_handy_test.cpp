/*
 * Tests how the flashlight's aim point follows view, stick, gyro and cutscene, and how the beam's
 * reflection point follows the walls. The aim tests set the view and inputs, run UpdateHandyAim
 * and compare the resulting point with a ray rebuilt from the player's eye. The reflection tests
 * fix the beam explicitly and call UpdateHandyReflection alone, so their expected points don't
 * depend on the aim. Both updates carry state from tick to tick, so a test that wants an
 * unsmoothed result must clear the valid or settled flag first.
 */
#include <array>
#include <cmath>

#include <glm/geometric.hpp>

#include "view_fixture.h"
#include "support/game/running_demos.h"

namespace hv::test {
namespace {

constexpr float kDegree = 0.017453292f;

float AngleBetween(const glm::vec3& a, const glm::vec3& b) {
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; hence
  // the clamp.
  return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f));
}

class HandyAimTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    session->flashlightOn = true;
  }
  // The aim ray's origin for the spawned body: its chest point (0, 1.65, 0.15)
  // lies 0.05 m above and 0.15 m ahead of the eye, carried over to the view's heading.
  glm::vec3 RayOrigin() const {
    const game::PlayerController& p = *session->player;
    // The pitch is passed as 0, so looking up or down doesn't move the origin.
    return p.eye + glm::vec3(0.0f, 0.05f, 0.0f) + 0.15f * game::ViewForward(p.viewYaw, 0.0f);
  }
  game::RunningDemo& Demo(const std::string& name) { return AddRunningDemo(*session->demos, StartedDemo(name)); }
};

// With k as the stick's reach, the ray turns by 2 * atan(k) and grows to 10 * (1 + k * k) m. Full
// x gives k = 0.375, so 41.1 degrees and 11.40625 m; a camera demo cuts k to 0.075, and full y
// gives 0.28125. Step 28 ignores the stick.
TEST_F(HandyAimTest, StickTurnsTheAimAndLengthensTheRay) {
  game::Game& g = *session;
  struct Case {
    glm::vec2 stick;
    bool cameraDemo;
    int step;
    float degrees;
    float length;
  };
  const Case cases[] = {
      {{1.0f, 0.0f}, false, 0, 41.11209f, 11.40625f},
      {{1.0f, 0.0f}, true, 0, 2.0f * std::atan(0.075f) / kDegree, 10.05625f},
      {{1.0f, 0.0f}, false, 28, 0.0f, 10.0f},
      {{0.0f, 1.0f}, false, 0, 2.0f * std::atan(0.28125f) / kDegree, 10.0f * (1.0f + 0.28125f * 0.28125f)},
  };
  for (const Case& c : cases) {
    g.demos->demos.clear();
    if (c.cameraDemo) {
      game::RunningDemo& d = Demo("gc_cam");
      d.cameraActive = true;
      // The demo camera stands where the player's eye camera is.
      const Camera eye = g.player->MakeCamera();
      d.cameraPosition = eye.position;
      d.cameraRotation = game::RotationFromYawPitch(eye.yaw, eye.pitch);
      // Chosen so that 2 * atan(6.75 / focal length) gives the eye's own field of view; the demo
      // case then differs in the stick's reach, not in the view.
      d.cameraFocalLength = 6.75f / std::tan(eye.fieldOfView * 0.5f);
    }
    g.steps->currentStep = c.step;
    g.handyAim.scriptedStick = c.stick;
    g.handyAim.valid = false;
    g.UpdateHandyAim(1.0f / 60.0f);
    const glm::vec3 ray = g.handyAim.point - RayOrigin();
    EXPECT_NEAR(glm::length(ray), c.length, 1e-4f) << c.stick.x << " step " << c.step;
    EXPECT_NEAR(AngleBetween(ray, glm::vec3(0.0f, 0.0f, -1.0f)) / kDegree, c.degrees, 1e-3f) << c.stick.x;
    // The angle has no sign, so the side is checked separately.
    if (c.stick.x > 0.0f && c.degrees > 0.0f) {
      EXPECT_GT(ray.x, 0.0f);  // to the right
    }
    if (c.stick.y > 0.0f) {
      EXPECT_LT(ray.y, 0.0f);  // a positive y turns down
    }
  }
}

TEST_F(HandyAimTest, GyroFlashlightAimAddsToTheStickWithinItsRange) {
  game::Game& g = *session;
  const float full = 2.0f * std::atan(0.375f) / kDegree;  // 41.1 degrees
  struct Case {
    glm::vec2 stick;
    std::array<float, 2> gyro;
    float degrees;
  };
  const Case cases[] = {
      {{0.0f, 0.0f}, {1.0f, 0.0f}, full},
      {{0.5f, 0.0f}, {0.5f, 0.0f}, full},
      {{1.0f, 0.0f}, {1.0f, 0.0f}, full},  // the sum stays within the stick's range
      {{0.5f, 0.0f}, {-0.5f, 0.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    g.handyAim.scriptedStick = c.stick;
    g.tickInput.flashlight_aim = c.gyro;
    g.handyAim.valid = false;
    g.UpdateHandyAim(1.0f / 60.0f);
    const glm::vec3 ray = g.handyAim.point - RayOrigin();
    EXPECT_NEAR(AngleBetween(ray, glm::vec3(0.0f, 0.0f, -1.0f)) / kDegree, c.degrees, 1e-3f)
        << c.stick.x << " + " << c.gyro[0];
    if (c.degrees > 0.0f) {
      EXPECT_GT(ray.x, 0.0f);  // to the right
    }
  }
}

TEST_F(HandyAimTest, ZeroTickMovesNothingAndSmallTurnsSmoothWhileBigOnesSnap) {
  game::Game& g = *session;
  g.UpdateHandyAim(1.0f / 60.0f);  // the first tick snaps
  const glm::vec3 first = g.handyAim.point;
  const float idle = g.handyAim.idleWeight;
  const float sway = g.handyAim.swayClock;
  Look(10.0f * kDegree, 0.0f);
  g.UpdateHandyAim(0.0f);
  EXPECT_EQ(g.handyAim.point, first);
  EXPECT_EQ(g.handyAim.idleWeight, idle);
  EXPECT_EQ(g.handyAim.swayClock, sway);

  // A 10-degree turn smooths toward the new target...
  g.UpdateHandyAim(1.0f / 60.0f);
  const glm::vec3 target = RayOrigin() + 10.0f * game::ViewForward(10.0f * kDegree, 0.0f);
  // At 10 m, a 10-degree turn moves the target about 1.74 m; over 0.5 m of that must remain after
  // one tick, which a snap would not leave.
  EXPECT_GT(glm::length(g.handyAim.point - target), 0.5f);
  // ...a 16-degree one snaps to it, as does a camera move over 0.25 m.
  Look(26.0f * kDegree, 0.0f);
  g.UpdateHandyAim(1.0f / 60.0f);
  EXPECT_LT(glm::length(g.handyAim.point - (RayOrigin() + 10.0f * game::ViewForward(26.0f * kDegree, 0.0f))), 1e-3f);
  g.player->body.position.x += 0.3f;  // the body and its eye move together
  g.player->eye = Pivot();
  g.UpdateHandyAim(1.0f / 60.0f);
  EXPECT_LT(glm::length(g.handyAim.point - (RayOrigin() + 10.0f * game::ViewForward(26.0f * kDegree, 0.0f))), 1e-3f);
}

TEST_F(HandyAimTest, StandingStillFillsTheIdleWeightInAQuarterSecond) {
  game::Game& g = *session;
  // Without this the first tick could take the distance from the old position for a step. The 15
  // ticks then make 0.25 s, filling the weight at 4 per second.
  g.handyAim.lastPlayerPosition = g.player->body.position;
  for (int i = 0; i < 15; ++i) g.UpdateHandyAim(1.0f / 60.0f);
  EXPECT_NEAR(g.handyAim.idleWeight, 1.0f, 1e-5f);
  EXPECT_NEAR(g.handyAim.swayClock, 0.25f, 1e-5f);
}

TEST_F(HandyAimTest, LookingStraightUpStaysFinite) {
  game::Game& g = *session;
  // Looking along the world's up axis leaves the view no horizontal part, so a side axis built
  // from it could turn into NaN.
  Look(0.0f, 1.5707964f);
  g.UpdateHandyAim(1.0f / 60.0f);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(g.handyAim.point[i])) << i;
  EXPECT_NEAR(g.handyAim.point.y - RayOrigin().y, 10.0f, 1e-3f);
}

TEST_F(HandyAimTest, OpeningDemoAnglePlaysOnAfterTheCutsceneStops) {
  game::Game& g = *session;
  game::RunningDemo& d = Demo("gc_p00_030");
  d.frame = 300.0;
  g.UpdateHandyAim(1.0f / 60.0f);
  EXPECT_NEAR(g.handyAim.demoFrame, 300.0, 1e-3);
  EXPECT_EQ(g.handyAim.demoWeight, 1.0f);
  EXPECT_EQ(g.handyAim.openingWeight, 1.0f);
  g.demos->demos.back()->finished = true;
  int ticks = 0;
  while (g.handyAim.demoFrame >= 0.0 && ticks < 1000) {
    g.UpdateHandyAim(1.0f / 60.0f);
    ++ticks;
    if (g.handyAim.demoFrame >= 0.0) {
      EXPECT_EQ(g.handyAim.demoWeight, 1.0f);
    }
  }
  // 246 frames at 60 a second, then one tick that lets go.
  EXPECT_EQ(ticks, 247);
  EXPECT_NEAR(g.handyAim.demoWeight, 1.0f - 1.5f / 60.0f, 1e-4f);
  EXPECT_NEAR(g.handyAim.demoAngle, 302.7f, 1e-4f);
  for (int i = 0; i < 39; ++i) g.UpdateHandyAim(1.0f / 60.0f);
  EXPECT_NEAR(g.handyAim.demoWeight, 0.0f, 1e-4f);
}

// The breath curves wrap around at their end, while the demo angle holds its last value.
TEST(HandyCurves, BreathAndDemoAngleInterpolate) {
  EXPECT_FLOAT_EQ(game::HandyBreathStanding(0.0f), 0.13f);
  EXPECT_FLOAT_EQ(game::HandyBreathStanding(1.0f), 0.1f);
  EXPECT_FLOAT_EQ(game::HandyBreathStanding(100.0f), 0.13f);  // looped
  EXPECT_FLOAT_EQ(game::HandyBreathStanding(-5.0f), 0.13f);
  EXPECT_FLOAT_EQ(game::HandyBreathWalking(71.0f), 0.5f * (-0.45f - 3.08f));  // last to first
  EXPECT_FLOAT_EQ(game::HandyDemoAngle(0.0), 101.9f);
  EXPECT_FLOAT_EQ(game::HandyDemoAngle(229.0), 101.85f);
  EXPECT_FLOAT_EQ(game::HandyDemoAngle(546.0), 302.7f);
  EXPECT_FLOAT_EQ(game::HandyDemoAngle(2000.0), 302.7f);
}

class ReflectionTest : public HandyAimTest {
 protected:
  void SetUp() override {
    HandyAimTest::SetUp();
    session->playerParameters.outerRange = 5.0f;
    session->playerParameters.umbraAngle = 40.0f;
    session->handyAim.explicitOn = true;
    session->handyAim.explicitOrigin = glm::vec3(0.0f, 1.0f, 0.0f);
    session->handyAim.explicitDirection = glm::vec3(0.0f, 0.0f, -1.0f);
  }
  void WallAt(float z) {
    triangles.clear();
    Wall(triangles, 2, z, glm::vec3(0.0f, 1.0f, 0.0f));
    // Facing the beam (+z), so that back-face culling keeps it.
    for (Triangle& t : triangles)
      if (t.normal.z < 0.0f) std::swap(t.p1, t.p2), t.normal = -t.normal;
    BuildMesh(session->thirdCollision, triangles);
  }
  std::vector<Triangle> triangles;
};

// With nothing hit, the point lies 0.02 m past the range's end, at z = -5.02, and the normal faces
// back along the beam. A range of 0 still gives -0.0201, so a tiny length of 0.0001 m remains and
// the attenuation stays finite.
TEST_F(ReflectionTest, NothingInRangeAndZeroRange) {
  game::Game& g = *session;
  g.UpdateHandyReflection(1.0f / 60.0f);
  ASSERT_TRUE(g.reflection.valid);
  EXPECT_NEAR(glm::length(g.reflection.newPoint - glm::vec3(0.0f, 1.0f, -5.02f)), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::length(g.reflection.normal - glm::vec3(0.0f, 0.0f, 1.0f)), 0.0f, 1e-5f);

  g.playerParameters.outerRange = 0.0f;
  g.reflection.settled = false;
  g.UpdateHandyReflection(1.0f / 60.0f);
  EXPECT_NEAR(g.reflection.newPoint.z, -0.0201f, 1e-6f);
  for (const float a : g.reflection.attenuation) EXPECT_TRUE(std::isfinite(a));

  g.flashlightOn = false;
  g.UpdateHandyReflection(1.0f / 60.0f);
  EXPECT_FALSE(g.reflection.valid);
  EXPECT_FALSE(g.reflection.settled);
}

// Straight up, the beam is parallel to the world's up axis, so the cone's side axis needs a
// fallback. The umbra angle of 40 degrees is the full cone; its points lie 20 degrees off the
// beam.
TEST_F(ReflectionTest, VerticalBeamStillSpreadsItsCone) {
  game::Game& g = *session;
  g.handyAim.explicitDirection = glm::vec3(0.0f, 1.0f, 0.0f);
  g.UpdateHandyReflection(1.0f / 60.0f);
  const float a = 20.0f * kDegree;
  // R = (1, 0, 0), U = F x R = (0, 0, -1).
  const glm::vec3 d = glm::normalize(std::cos(a) * glm::vec3(0, 1, 0) + std::sin(a) * 0.7071f * glm::vec3(1, 0, -1));
  EXPECT_NEAR(glm::length(g.reflection.conePoints[0] - (glm::vec3(0, 1, 0) + 5.0f * d)), 0.0f, 1e-5f);
}

// A hit is placed 0.02 m in front of the wall, so z = -1 gives -0.98. After the jump the old point
// stays there while the weights, which sum to 1, cross by 3 per second: 0.05 a tick, about 20
// ticks.
TEST_F(ReflectionTest, NearToFarJumpFadesOverAThirdOfASecond) {
  game::Game& g = *session;
  WallAt(-1.0f);
  g.UpdateHandyReflection(1.0f / 60.0f);
  EXPECT_NEAR(g.reflection.newPoint.z, -0.98f, 1e-5f);
  WallAt(-3.0f);
  g.UpdateHandyReflection(1.0f / 60.0f);
  EXPECT_TRUE(g.reflection.jumping);
  EXPECT_NEAR(g.reflection.oldPoint.z, -0.98f, 1e-5f);
  EXPECT_NEAR(g.reflection.newWeight, 0.05f, 1e-5f);
  EXPECT_NEAR(g.reflection.oldWeight, 0.95f, 1e-5f);
  // Starts at 1 because the update that found the jump already faded one step.
  int ticks = 1;
  for (; g.reflection.jumping && ticks < 100; ++ticks) g.UpdateHandyReflection(1.0f / 60.0f);
  EXPECT_GE(ticks, 20);  // a third of a second, give or take the last tick's rounding
  EXPECT_LE(ticks, 21);
  EXPECT_EQ(g.reflection.newWeight, 1.0f);
  EXPECT_EQ(g.reflection.oldWeight, 0.0f);
}

// Over 0.1 s the share loses 1.5 * 0.1 = 0.15.
TEST_F(ReflectionTest, SpotShareFallsOneAndAHalfPerSecondWithoutATrap) {
  game::Game& g = *session;
  g.UpdateHandyReflection(1.0f / 60.0f);
  g.reflection.spotShare = 1.0f;
  g.UpdateHandyReflection(0.1f);
  EXPECT_NEAR(g.reflection.spotShare, 0.85f, 1e-5f);
}

}  // namespace
}  // namespace hv::test
