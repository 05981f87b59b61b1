// The night's view camera on the test street: the kick's push, the run bob,
// the view after the fall in both views, the eye kept above floors and out
// of walls, the chest-light dip, and their order inside Game::ViewCamera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "game/animation/pose_math.h"
#include "game/survival/survival_night.h"
#include "support/game/running_demos.h"
#include "support/survival/night_street.h"
#include "support/vfs/synthetic_street.h"

namespace hv::game {
namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class SurvivalViewTest : public ::testing::Test {
 protected:
  void SetUp() override { night.active = true; }

  static Camera Eye(const glm::vec3& position, float yaw = 0.0f, float pitch = 0.0f) {
    Camera camera;
    camera.position = position;
    camera.yaw = yaw;
    camera.pitch = pitch;
    return camera;
  }
  // A wall box 3 m high.
  static test::StreetBox Wall(glm::vec3 lo, glm::vec3 hi) {
    lo.y = 0.0f;
    hi.y = 3.0f;
    return {lo, hi};
  }

  test::NightStreet street;
  Game& game = street.game;
  SurvivalNight& night = street.Night();
};

// ---- kick, bob and the chest-light weight

TEST_F(SurvivalViewTest, TheKickMovesTheEyeByTheGunsShareOfItsBackDistance) {
  night.gunKick = {0.1f, 0.3f};
  const float expected[6] = {0.0f, 0.0f, 0.06f, 0.025f, 0.06f, 0.06f};  // flashlight, handgun, shotgun, revolver, lever, double
  for (std::uint8_t slot = 0; slot < 6; ++slot) {
    night.weapon = slot;
    EXPECT_NEAR(night.ViewKick(), expected[slot], 1e-6f) << "slot " << int(slot);
  }
}

TEST_F(SurvivalViewTest, TheBobIsZeroWithoutARunAndFollowsThePhaseAtAFullRun) {
  glm::vec4 bob(1.0f);
  struct Still {
    const char* what;
    float moveSpeed, walkLevel;
    bool dead;
  };
  for (const Still& c : {Still{"standing", 2.65f, 0.0f, false}, Still{"walking at 1 m/s", 1.0f, 1.0f, false},
                         Still{"slower", 0.6f, 1.0f, false}, Still{"fallen", 2.65f, 1.0f, true}}) {
    night.moveSpeed = c.moveSpeed;
    night.walkLevel = c.walkLevel;
    night.dead = c.dead;
    night.bobPhase = 0.7f;
    EXPECT_EQ(night.ViewBob(bob), glm::vec4(0.0f)) << c.what;
  }
  night.dead = false;
  night.moveSpeed = 2.65f;  // run level 1
  night.walkLevel = 1.0f;
  struct Phase {
    float phi;
    glm::vec4 bob;  // side, up, roll, pitch
  };
  for (const Phase& c : {Phase{0.0f, {0.007f, 0.011f, 0.0f, 0.0f}}, Phase{kPi / 2.0f, {0.0f, -0.011f, 0.0045f, 0.0f}},
                         Phase{kPi, {-0.007f, 0.011f, 0.0f, 0.0f}}}) {
    night.bobPhase = c.phi;
    night.ViewBob(bob);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(bob[i], c.bob[i], 1e-6f) << "phase " << c.phi << " term " << i;
  }
  // Half the run and half the walk: a quarter of each term.
  night.moveSpeed = 1.0f + 0.5f * 1.65f;
  night.walkLevel = 0.5f;
  night.bobPhase = kPi / 4.0f;
  night.ViewBob(bob);
  EXPECT_NEAR(bob.x, 0.25f * 0.007f * std::cos(kPi / 4.0f), 1e-6f);
  EXPECT_NEAR(bob.w, 0.25f * 0.0022f, 1e-6f);
}

TEST_F(SurvivalViewTest, TheChestLightWeightMixesThePressAndTheReach) {
  struct Case {
    float time;
    bool dead;
    float weight;
  };
  const float s = anim::Smoothstep(0.04f / 0.07f);
  for (const Case& c : {Case{-1.0f, false, 0.0f}, Case{0.1f, false, 0.35f * anim::Smoothstep(0.1f / 0.17f)},
                        Case{0.2f, false, 0.65f * s + 0.35f}, Case{0.23f, false, 1.0f}, Case{0.23f, true, 0.0f},
                        Case{0.4f, false, 0.35f * (1.0f - anim::Smoothstep(0.1f / 0.22f))}}) {
    night.flashlightReachTime = c.time;
    night.dead = c.dead;
    EXPECT_NEAR(night.FlashlightViewWeight(), c.weight, 1e-6f) << "t " << c.time << (c.dead ? " fallen" : "");
  }
}

// ---- the fall, seen from the eyes

TEST_F(SurvivalViewTest, TheFallenEyeSinksTipsAndRolls) {
  // A kerb under the tipped eye at x 4, a wall 0.4 m ahead at x -2.
  street.AddToCollision({{{3.5f, 0.0f, 59.0f}, {4.5f, 0.15f, 59.7f}}, Wall({-2.5f, 0.0f, 59.3f}, {-1.5f, 0.0f, 59.6f})});
  const float bounceTime = 0.9f + kPi / 44.0f;  // 22 (t - 0.9) = pi / 2
  const float bounce = 0.03f * std::exp(-6.0f * kPi / 44.0f);
  struct Case {
    const char* what;
    float x;  // of the eye at the fall (1.6 m up, z 60, facing -z)
    bool dead;
    float fall, time, ground;
    glm::vec3 eye;
    float roll, pitch;  // from roll 0.1 and pitch 0.4
  };
  const Case cases[] = {
      {"not fallen", 0.0f, false, 1.0f, 3.0f, 0.0f, {7.0f, 1.0f, 7.0f}, 0.1f, 0.4f},
      {"the fall's start", 0.0f, true, 0.0f, 0.0f, 0.0f, {0.0f, 1.6f, 60.0f}, 0.1f, 0.4f},
      {"half the fall", 0.0f, true, 0.5f, 0.3f, 0.0f, {0.0f, 1.2f + 0.05f, 60.0f - 0.0875f}, 0.1f + 0.325f,
       0.4f * 0.75f + 0.02f},
      {"fallen, the bounce at rest", 0.0f, true, 1.0f, 0.9f, 0.0f, {0.0f, 0.2f, 59.65f}, 1.4f, 0.08f},
      {"fallen, the bounce up", 0.0f, true, 1.0f, bounceTime, 0.0f, {0.0f, 0.2f + bounce, 59.65f}, 1.4f + 2.0f * bounce,
       0.08f},
      {"fallen long ago", 0.0f, true, 1.0f, 6.0f, 0.0f, {0.0f, 0.2f, 59.65f}, 1.4f, 0.08f},
      {"higher ground at the fall", 0.0f, true, 1.0f, 0.9f, 0.3f, {0.0f, 0.5f, 59.65f}, 1.4f, 0.08f},
      {"onto a kerb", 4.0f, true, 1.0f, 0.9f, 0.0f, {4.0f, 0.35f, 59.65f}, 1.4f, 0.08f},
      {"facing a wall", -2.0f, true, 1.0f, 0.9f, 0.0f, {-2.0f, 0.2f, 59.84f}, 1.4f, 0.08f},
  };
  for (const Case& c : cases) {
    night.dead = c.dead;
    night.deathFall = c.fall;
    night.deadTime = c.time;
    night.deathEye = {c.x, 1.6f, 60.0f};
    night.deathGround = c.ground;
    Camera camera = Eye({7.0f, 1.0f, 7.0f}, 0.0f, 0.4f);
    camera.roll = 0.1f;
    night.FallCamera(camera);
    ExpectNear(camera.position, c.eye, 1e-4f, c.what);
    EXPECT_NEAR(camera.roll, c.roll, 1e-5f) << c.what;
    EXPECT_NEAR(camera.pitch, c.pitch, 1e-5f) << c.what;
    EXPECT_EQ(camera.yaw, 0.0f) << c.what;
  }
}

TEST_F(SurvivalViewTest, AThirdPersonViewWithoutTheBodyShownSinksLikeTheEyes) {
  game.third.on = true;
  game.third.shown = false;
  night.dead = true;
  night.deathFall = 1.0f;
  night.deadTime = 0.9f;
  night.deathEye = {0.0f, 1.6f, 60.0f};
  Camera camera = Eye({0.0f, 2.0f, 62.0f});
  night.FallCamera(camera);
  ExpectNear(camera.position, {0.0f, 0.2f, 59.65f}, 1e-4f, "body hidden");
  // The free camera shows the body from wherever it flies: the eye's fall too.
  game.third.shown = true;
  game.freeCamera = true;
  camera = Eye({0.0f, 2.0f, 62.0f});
  night.FallCamera(camera);
  ExpectNear(camera.position, {0.0f, 0.2f, 59.65f}, 1e-4f, "free camera");
}

// ---- the fall, seen from behind the body

TEST_F(SurvivalViewTest, TheThirdPersonCameraCirclesTheFallenBody) {
  // Walls across the line to the wanted eye behind the bodies at z 90 and 110.
  street.AddToCollision({Wall({-1.0f, 0.0f, 91.0f}, {1.0f, 0.0f, 91.2f}), Wall({-1.0f, 0.0f, 110.3f}, {1.0f, 0.0f, 110.5f})});
  game.third.on = true;
  game.third.shown = true;
  night.dead = true;
  night.deathFall = 1.0f;
  night.playerRagdoll.active = 1;

  struct Case {
    const char* what;
    float bodyZ, time;
  };
  for (const Case& c : {Case{"just fallen", 80.0f, 0.0f}, Case{"halfway", 80.0f, 0.5f}, Case{"open", 80.0f, 2.0f},
                        Case{"a wall between", 90.0f, 2.0f}, Case{"a wall close behind", 110.0f, 2.0f}}) {
    const glm::vec3 body(0.0f, 0.3f, c.bodyZ);
    night.playerRagdoll.bodies[1].position = body;
    night.deadTime = c.time;
    const Camera before = Eye({0.0f, 1.6f, c.bodyZ + 1.5f}, 0.2f, -0.1f);
    Camera camera = before;
    night.FallCamera(camera);

    // The wanted eye: 2.15 m behind, 0.45 m to the right, 1.05 m above.
    const glm::vec3 forward = before.Forward();
    const glm::vec3 right = glm::normalize(glm::cross(forward, before.Up()));
    const glm::vec3 back = 2.15f * glm::normalize(glm::vec3(-forward.x, 0.0f, -forward.z));
    glm::vec3 wanted = body + back + 0.45f * right;
    wanted.y = body.y + 1.05f + 0.45f * right.y;
    const glm::vec3 start = body + glm::vec3(0.0f, 0.25f, 0.0f);
    const glm::vec3 dir = glm::normalize(wanted - start);
    const float wall = c.bodyZ == 90.0f ? 1.0f : c.bodyZ == 110.0f ? 0.3f : 0.0f;  // metres behind the body
    if (wall > 0.0f) {
      const float hit = wall / dir.z;
      wanted = start + dir * std::max(hit - 0.18f, 0.0f);
    }
    const float a = anim::Smoothstep(c.time / 1.35f);
    const float n = 0.72f * a;
    const glm::vec3 eye = before.position * (1.0f - n) + wanted * n;
    ExpectNear(camera.position, eye, 1e-4f, c.what);

    const glm::vec3 look = glm::normalize(body + glm::vec3(0.0f, 0.08f, 0.0f) - eye);
    const float yaw = std::atan2(-look.x, -look.z);
    const float pitch = std::asin(look.y);
    EXPECT_NEAR(camera.yaw, before.yaw + 0.65f * a * WrapPi(yaw - before.yaw), 1e-5f) << c.what;
    EXPECT_NEAR(camera.pitch, before.pitch * (1.0f - 0.75f * a) + 0.75f * a * pitch, 1e-5f) << c.what;
    EXPECT_EQ(camera.roll, 0.0f) << c.what;
  }
}

// A fallen body with a wall behind it: the camera never ends past the
// wall's plane, however close the wall; from 0.63 m along the line to the
// wanted eye it stands 0.18 m short of the wall as before.
TEST_F(SurvivalViewTest, TheThirdPersonCameraStaysOnTheBodysSideOfANearWall) {
  game.third.on = true;
  game.third.shown = true;
  night.dead = true;
  night.deathFall = 1.0f;
  night.deadTime = 2.0f;
  night.playerRagdoll.active = 1;
  struct Case {
    float behind;  // m from the body to the wall's face along +z
    float z;       // where the body lies
  };
  for (const Case& c : {Case{0.3f, 80.0f}, Case{0.45f, 100.0f}, Case{0.63f, 120.0f}, Case{1.0f, 140.0f}}) {
    SCOPED_TRACE(c.behind);
    street.AddToCollision({Wall({-3.0f, 0.0f, c.z + c.behind}, {3.0f, 0.0f, c.z + c.behind + 0.2f})});
    const glm::vec3 body(0.0f, 0.3f, c.z);
    night.playerRagdoll.bodies[1].position = body;
    // The eye the player had standing over the body, looking along -z: the
    // wanted eye lies behind, through the wall.
    const Camera before = Eye({0.0f, 1.6f, c.z}, 0.0f, -0.1f);
    Camera camera = before;
    night.FallCamera(camera);

    EXPECT_LT(camera.position.z, c.z + c.behind) << "past the wall's face";
    const glm::vec3 toEye = camera.position - body;
    RayHit hit;
    EXPECT_FALSE(game.walkCollision.Raycast(body, glm::normalize(toEye), glm::length(toEye), hit, false))
        << "the wall between the body and the eye";

    const glm::vec3 right = glm::normalize(glm::cross(before.Forward(), before.Up()));
    glm::vec3 wanted = body + glm::vec3(0.0f, 0.0f, 2.15f) + 0.45f * right;
    wanted.y = body.y + 1.05f + 0.45f * right.y;
    const glm::vec3 start = body + glm::vec3(0.0f, 0.25f, 0.0f);
    const glm::vec3 dir = glm::normalize(wanted - start);
    const float along = c.behind / dir.z;
    if (along >= 0.63f) {
      const glm::vec3 eye = before.position * 0.28f + (start + dir * (along - 0.18f)) * 0.72f;
      ExpectNear(camera.position, eye, 1e-4f, "where the fall puts it");
    }
  }
}

TEST_F(SurvivalViewTest, TheThirdPersonFallNeedsTheFallenBody) {
  game.third.on = true;
  game.third.shown = true;
  night.dead = true;
  night.deathFall = 1.0f;
  night.deadTime = 2.0f;
  night.playerRagdoll.active = 0;
  const Camera before = Eye({0.0f, 1.6f, 81.5f}, 0.2f, -0.1f);
  Camera camera = before;
  night.FallCamera(camera);
  EXPECT_EQ(camera.position, before.position);
  EXPECT_EQ(camera.yaw, before.yaw);
  EXPECT_EQ(camera.pitch, before.pitch);
}

// ---- the floor and the walls

TEST_F(SurvivalViewTest, TheFloorLiftsTheEyeAboveTheHighestWalkableHit) {
  // At z 140 a kerb reaching x 0.1..0.5 (under the +x ray); at z 160 one
  // only under the ray ahead (x 0.2..0.3); at z 150 a slope of 70 degrees
  // (normal y 0.342) and at z 155 one of 65 degrees (0.423), each 0.3 m
  // under the eye's own ray.
  const auto slope = [](float degrees, float z) {
    const float rise = std::tan(degrees * kPi / 180.0f);
    const float x0 = -0.6f - 0.3f / rise;
    GeomTriangle a, b;
    a.a = {x0, 0.0f, z - 1.0f}, a.b = {x0 + 1.0f, rise, z - 1.0f}, a.c = {x0 + 1.0f, rise, z + 1.0f};
    b.a = {x0, 0.0f, z - 1.0f}, b.b = {x0 + 1.0f, rise, z + 1.0f}, b.c = {x0, 0.0f, z + 1.0f};
    return std::vector<GeomTriangle>{a, b};
  };
  std::vector<GeomTriangle> slopes = slope(70.0f, 150.0f);
  for (const GeomTriangle& t : slope(65.0f, 155.0f)) slopes.push_back(t);
  street.AddToCollision({{{0.1f, 0.0f, 139.5f}, {0.5f, 0.15f, 140.5f}}, {{0.2f, 0.0f, 159.5f}, {0.3f, 0.15f, 160.5f}}},
                        slopes);
  struct Case {
    const char* what;
    glm::vec3 eye, forward;
    float y;
  };
  const glm::vec3 north(0.0f, 0.0f, -1.0f), east(1.0f, 0.0f, 0.0f);
  for (const Case& c : {
           Case{"a kerb beside", {0.0f, 0.1f, 140.0f}, north, 0.315f},
           Case{"the street alone", {0.0f, 0.1f, 130.0f}, north, 0.165f},
           Case{"already high", {0.0f, 1.6f, 140.0f}, north, 1.6f},
           Case{"a slope too steep", {-0.6f, 0.1f, 150.0f}, north, 0.165f},
           Case{"a walkable slope", {-0.6f, 0.1f, 155.0f}, north, 0.465f},
           Case{"a kerb ahead", {0.0f, 0.1f, 160.0f}, east, 0.315f},
           Case{"the kerb behind", {0.0f, 0.1f, 160.0f}, -east, 0.165f},
           Case{"looking down: ahead is +x", {0.0f, 0.1f, 160.0f}, {0.0f, -1.0f, 0.0f}, 0.315f},
           Case{"off the street", {30.0f, 0.1f, 140.0f}, north, 0.1f},
       }) {
    glm::vec3 eye = c.eye;
    night.ClearFloor(eye, game.walkCollision, c.forward);
    ExpectNear(eye, {c.eye.x, c.y, c.eye.z}, 1e-4f, c.what);
  }
}

TEST_F(SurvivalViewTest, AWallCloseByPushesTheEyeOut) {
  // A wall face at x 0.1 from the eye at (0, 1, 170); the straight ray and
  // the two diagonals reach it.
  street.AddToCollision({Wall({0.1f, 0.0f, 169.0f}, {0.4f, 0.0f, 171.0f})});
  Camera camera = Eye({0.0f, 1.0f, 170.0f});
  night.ClearWalls(camera);
  const float push = (0.22f - 0.1f) + 2.0f * (0.22f - 0.1f * std::sqrt(2.0f));
  ExpectNear(camera.position, {-push, 1.0f, 170.0f}, 1e-4f, "pushed");
  EXPECT_GE(0.1f - camera.position.x, 0.22f);

  // Idle, the night leaves the eye alone.
  night.active = false;
  camera = Eye({0.0f, 1.0f, 170.0f});
  night.ClearWalls(camera);
  EXPECT_EQ(camera.position, glm::vec3(0.0f, 1.0f, 170.0f));
}

TEST_F(SurvivalViewTest, APassMovesTheEyeAtMostTheCapAndTwoPassesRun) {
  // A wall 0.01 m east of the eye at z 175: its raw push of 0.62 m is cut
  // to 0.35 m, after which the eye is clear.
  street.AddToCollision({Wall({0.01f, 0.0f, 174.0f}, {0.5f, 0.0f, 176.0f})});
  Camera camera = Eye({0.0f, 1.0f, 175.0f});
  night.ClearWalls(camera);
  ExpectNear(camera.position, {-0.35f, 1.0f, 175.0f}, 1e-4f, "one capped pass");

  // Inside a corner 0.01 m off the eye at z 195 the eye comes out within
  // two passes of 0.35 m and stands clear of both walls.
  street.AddToCollision({Wall({0.01f, 0.0f, 194.0f}, {0.5f, 0.0f, 196.0f}), Wall({-1.0f, 0.0f, 195.01f}, {0.5f, 0.0f, 195.5f})});
  camera = Eye({0.0f, 1.0f, 195.0f});
  night.ClearWalls(camera);
  EXPECT_LE(glm::length(camera.position - glm::vec3(0.0f, 1.0f, 195.0f)), 0.7f + 1e-4f);
  EXPECT_GE(0.01f - camera.position.x, 0.22f - 1e-3f);
  EXPECT_GE(195.01f - camera.position.z, 0.22f - 1e-3f);

  // A slot at z 185 with walls 0.01 m to the east and 0.43 m to the west:
  // the first pass throws the eye 0.35 m west, the second 0.35 m back east,
  // and no third pass runs.
  street.AddToCollision({Wall({0.01f, 0.0f, 184.0f}, {0.5f, 0.0f, 186.0f}), Wall({-1.0f, 0.0f, 184.0f}, {-0.43f, 0.0f, 186.0f})});
  camera = Eye({0.0f, 1.0f, 185.0f});
  night.ClearWalls(camera);
  ExpectNear(camera.position, {0.0f, 1.0f, 185.0f}, 1e-4f, "two passes");
}

TEST_F(SurvivalViewTest, TheFloorIsClearedBeforeAndAfterEachPush) {
  // A low eye 0.1 m from a wall at x 0.1, a kerb to the west (x -0.7..-0.3)
  // that only the pushed eye's rays reach.
  street.AddToCollision({Wall({0.1f, 0.0f, 179.0f}, {0.4f, 0.0f, 181.0f}), {{-0.7f, 0.0f, 179.0f}, {-0.3f, 0.15f, 181.0f}}});
  Camera camera = Eye({0.0f, 0.05f, 180.0f});
  night.ClearWalls(camera);
  const float push = (0.22f - 0.1f) + 2.0f * (0.22f - 0.1f * std::sqrt(2.0f));
  ExpectNear(camera.position, {-push, 0.315f, 180.0f}, 1e-4f, "lifted onto the kerb's height");
}

// ---- through the game's view camera

class SurvivalViewCameraTest : public SurvivalViewTest {
 protected:
  void SetUp() override {
    SurvivalViewTest::SetUp();
    game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    game.player->eye = glm::vec3(0.0f, 1.6f, 60.0f);
  }
  Camera Base() const {
    Camera base;
    game.ComposeViewCamera(base, true);
    return base;
  }
  Camera View() const {
    Camera view;
    game.ViewCamera(view, true);
    return view;
  }
};

TEST_F(SurvivalViewCameraTest, ARunningNightKicksBobsAndDipsTheEyes) {
  night.weapon = 2;
  night.gunKick = {0.1f, 0.2f};
  night.moveSpeed = 2.65f;
  night.walkLevel = 1.0f;
  night.bobPhase = 0.0f;
  night.flashlightReachTime = 0.23f;  // press and reach at 1
  night.fovOffset = -0.2f;
  night.viewKick = {0.05f, -0.03f};

  Camera expected = Base();
  expected.fieldOfView *= 0.8f;
  expected.pitch += 0.05f;
  expected.yaw -= 0.03f;
  expected.position -= 0.06f * expected.Forward();
  expected.roll *= 0.2f;  // steadied at a full run
  const glm::vec3 right = glm::normalize(glm::cross(expected.Forward(), expected.Up()));
  expected.position += 0.007f * right + glm::vec3(0.0f, 0.011f, 0.0f);
  expected.pitch -= 0.015f;
  expected.roll -= 0.014f;

  const Camera view = View();
  ExpectNear(view.position, expected.position, 1e-5f, "first person");
  EXPECT_NEAR(view.yaw, expected.yaw, 1e-6f);
  EXPECT_NEAR(view.pitch, expected.pitch, 1e-6f);
  EXPECT_NEAR(view.roll, expected.roll, 1e-6f);
  EXPECT_NEAR(view.fieldOfView, expected.fieldOfView, 1e-6f);

  // No clearing while standing: the eye keeps its place by the wall.
  street.AddToCollision({Wall({0.08f, 0.0f, 59.0f}, {0.3f, 0.0f, 61.0f})});
  night.moveSpeed = 1.0f;
  night.flashlightReachTime = -1.0f;
  night.gunKick = {0.0f, 0.0f};
  EXPECT_NEAR(View().position.x, Base().position.x, 1e-6f);
  // A survival demo clears it.
  night.inDemo = true;
  EXPECT_LT(View().position.x, Base().position.x - 0.1f);
}

TEST_F(SurvivalViewCameraTest, AfterTheFallTheViewLiesOnTheGroundClearOfWalls) {
  // The wall 0.1 m east of where the eye comes to rest.
  street.AddToCollision({Wall({0.1f, 0.0f, 59.0f}, {0.4f, 0.0f, 61.0f})});
  night.dead = true;
  night.deathFall = 1.0f;
  night.deadTime = 5.0f;
  night.deathEye = {0.0f, 1.6f, 60.0f};
  night.weapon = 2;
  night.gunKick = {0.1f, 0.0f};       // the kick's push is overridden by the fall
  night.flashlightReachTime = 0.23f;  // no dip after the fall
  night.moveSpeed = 2.65f;
  night.walkLevel = 1.0f;

  const Camera view = View();
  const float push = (0.22f - 0.1f) + 2.0f * (0.22f - 0.1f * std::sqrt(2.0f));
  EXPECT_NEAR(view.position.x, -push, 1e-3f);
  EXPECT_NEAR(view.position.z, 60.0f - 0.35f * std::cos(Base().yaw), 1e-3f);  // tipped forward
  EXPECT_NEAR(view.position.y, 0.2f, 1e-3f);
  EXPECT_GT(view.roll, 1.2f);
  EXPECT_NEAR(view.pitch, 0.08f, 1e-3f);

  // The panic shake comes after the fall, which would level it away.
  night.shake = 1.0f;
  game.tickCount = 1234;
  float yaw = view.yaw, pitch = 0.08f;
  PanicShake(1.0f, game.tickCount, yaw, pitch);
  ASSERT_GT(std::abs(pitch - 0.08f), 1e-3f);
  const Camera shaken = View();
  EXPECT_NEAR(shaken.pitch, pitch, 1e-4f);
  EXPECT_NEAR(shaken.yaw, yaw, 1e-5f);
  night.shake = 0.0f;

  // The debug orbit keeps its own camera: no fall and no clearing.
  game.thirdOrbit[2] = 3.0f;
  night.gunKick = {0.0f, 0.0f};
  ExpectNear(View().position, Base().position, 1e-6f, "orbit");
}

TEST_F(SurvivalViewCameraTest, ThirdPersonSkipsTheKickAndTheDipButNotTheBob) {
  night.weapon = 2;
  night.gunKick = {0.1f, 0.0f};
  night.flashlightReachTime = 0.23f;
  night.moveSpeed = 2.65f;
  night.walkLevel = 1.0f;
  night.bobPhase = kPi / 2.0f;  // roll 0.0045, the side sway 0
  game.third.on = true;
  const Camera base = Base();
  const Camera view = View();
  ExpectNear(view.position, base.position + glm::vec3(0.0f, -0.011f, 0.0f), 1e-5f, "third person");
  EXPECT_NEAR(view.pitch, base.pitch, 1e-6f);
  EXPECT_NEAR(view.roll, base.roll + 0.0045f, 1e-6f);
}

TEST_F(SurvivalViewCameraTest, TheWakeCameraTakesTheViewOnceTheWakeDemoHasStarted) {
  night.wakePos = {0.0f, 0.0f, 60.0f};
  night.wakeYaw = 0.0f;
  const Camera base = Base();
  // Waking, but the demo has not started: the eye stays.
  night.waking = true;
  RunningDemo& demo = test::AddRunningDemo(*game.demos, test::StartedDemo(kWakeDemo, 0.0));
  demo.started = false;
  EXPECT_NEAR(View().fieldOfView, base.fieldOfView, 1e-6f);
  // Started: the wake-up camera, low beside the lying body, whatever the
  // third-person switch says.
  demo.started = true;
  night.wakeThirdPerson = false;
  const Camera wake = View();
  EXPECT_NEAR(wake.fieldOfView, 0.8727f, 1e-6f);
  EXPECT_NEAR(wake.position.y, 0.68f, 1e-3f);
  EXPECT_NEAR(wake.roll, 0.0f, 1e-6f);
  // Not waking: the eye again.
  night.waking = false;
  EXPECT_NEAR(View().fieldOfView, base.fieldOfView, 1e-6f);
}

}  // namespace
}  // namespace hv::game
