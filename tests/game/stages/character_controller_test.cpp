#include "game/stages/character_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "support/common/log_capture.h"
#include "support/game/collision_reference.h"

namespace hv::game {
namespace {

constexpr float kTick = 1.0f / 60.0f;

// Quads by their corners in order; the normal follows the right-hand rule.
class Scene {
 public:
  Scene& Quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    test::AddQuad(triangles_, a, b, c, d);
    return *this;
  }
  Scene& Add(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    test::AddTriangle(triangles_, a, b, c);
    return *this;
  }
  // A horizontal floor at height y over x, z in [x0, x1] x [z0, z1], facing up.
  Scene& Floor(float y, float x0, float x1, float z0, float z1) {
    return Quad({x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0});
  }
  CollisionMesh& Mesh() { return test::BuildMesh(mesh_, triangles_); }

 private:
  std::vector<CollisionMesh::Triangle> triangles_;
  CollisionMesh mesh_;
};

MovementSettings Mode(bool singleCast) {
  MovementSettings s;
  s.singleCast = singleCast;
  return s;
}

TEST(CharacterControllerTest, OnFlatGroundTheCentreReturnsToGroundPlusCentreHeight) {
  Scene scene;
  CollisionMesh& mesh = scene.Floor(0, -10, 10, -10, 10).Mesh();
  CharacterController body(Mode(true));
  for (int i = 0; i < 5; ++i) {
    body.Move(mesh, {0.01f, 0, 0}, kTick, kTick);
    EXPECT_FLOAT_EQ(body.position.y, 0.0f) << i;
    EXPECT_EQ(body.verticalSpeed, 0.0f);
    EXPECT_EQ(body.grounded, 1);
    EXPECT_NEAR(body.groundHeight, 0.0f, 1e-6f);
  }
  EXPECT_NEAR(body.position.x, 0.05f, 1e-5f);
}

// A wall facing -z at z = 1.
Scene WallScene() {
  Scene scene;
  scene.Floor(0, -10, 10, -10, 10).Quad({-10, 0, 1}, {-10, 3, 1}, {10, 3, 1}, {10, 0, 1});
  return scene;
}

struct WallCase {
  const char* name;
  bool singleCast;
  float x;  // where the first move ends across the wall
};

class WallStop : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallStop, TheSphereStopsShortOfTheWallAndTheNextMoveLosesItsIntoWallPart) {
  Scene scene = WallScene();
  CollisionMesh& mesh = scene.Mesh();
  CharacterController body(Mode(GetParam().singleCast));
  body.Move(mesh, {0, 0, 0}, kTick, 0);
  body.Move(mesh, {0.5f, 0, 1.0f}, kTick, 0);
  // The sweep stops 0.008 short of the wall; the push that ends the move keeps
  // the sphere at most radius + 0.01 from it.
  EXPECT_LE(body.position.z, 1.0f - body.radius - 0.008f + 1e-4f);
  EXPECT_GE(body.position.z, 1.0f - body.radius - 0.01f - 1e-4f);
  EXPECT_NEAR(body.position.x, GetParam().x, 2e-3f);
  EXPECT_EQ(body.touching, 1);
  EXPECT_EQ(body.contactNormal, glm::vec3(0, 0, -1));
  const float z = body.position.z;
  body.Move(mesh, {0.5f, 0, 0.5f}, kTick, 0);
  EXPECT_LE(body.position.z, z + 1e-4f);
  EXPECT_NEAR(body.position.x, GetParam().x + 0.5f, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(Modes, WallStop,
                         ::testing::Values(WallCase{"single", true, 0.5f * (0.6f - 0.008f)},  // stops along the move
                                           WallCase{"slide", false, 0.5f}),                   // slides on
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterControllerTest, AStepUpIsSmoothedAndAStepDownIsNot) {
  // Floor at 0 up to z = 1, a 0.2 m step beyond it.
  Scene scene;
  CollisionMesh& mesh = scene.Floor(0, -10, 10, -10, 1)
                            .Quad({-10, 0, 1}, {-10, 0.2f, 1}, {10, 0.2f, 1}, {10, 0, 1})
                            .Floor(0.2f, -10, 10, 1, 10)
                            .Mesh();
  CharacterController body(Mode(true));
  body.position = {0, 0, 0.5f};
  body.Move(mesh, {0, 0, 0}, kTick, kTick);
  body.Move(mesh, {0, 0, 0.8f}, kTick, kTick);
  EXPECT_FLOAT_EQ(body.position.y, 0.2f);
  EXPECT_GT(body.smoothedHeight, 0.0f);
  EXPECT_LT(body.smoothedHeight, 0.1f);
  int ticks = 1;
  float last = body.smoothedHeight;
  while (body.position.y - body.smoothedHeight > 1e-6f && ticks < 100) {
    body.Move(mesh, {0, 0, 0}, kTick, kTick);
    EXPECT_GT(body.smoothedHeight, last);
    last = body.smoothedHeight;
    ++ticks;
  }
  EXPECT_NEAR(body.smoothedHeight, 0.2f, 1e-5f);
  EXPECT_GT(ticks, 3);
  EXPECT_LT(ticks, 100);
  body.Move(mesh, {0, 0, -0.9f}, kTick, kTick);  // back down: the body falls with gravity
  for (int i = 0; i < 40 && body.position.y > 0.0f; ++i) body.Move(mesh, {0, 0, 0}, kTick, kTick);
  EXPECT_FLOAT_EQ(body.position.y, 0.0f);
  EXPECT_FLOAT_EQ(body.smoothedHeight, body.position.y);
}

// The smoothed height after a 0.35 m step, tick by tick, against values
// worked out by hand from the rise rule: k = min(dt x 300, 20) x 0.2, the
// height closes k x gap x 0.25 plus the rise speed, which grows by k x 0.005
// a tick until the height reaches the step. At 60 ticks a second k is 1; at
// the controller's 29.97 Hz step clock it is 2.002.
TEST(CharacterControllerTest, TheSmoothedHeightRisesOverA35CmStepAsTheRiseRuleSays) {
  struct Case {
    const char* name;
    float dt;
    std::vector<float> heights;  // after the move onto the step, then one per tick
  };
  const Case cases[] = {
      {"60 Hz", 1.0f / 60.0f, {0.0875f, 0.158125f, 0.2160938f, 0.2645703f, 0.3059277f, 0.3419458f, 0.35f}},
      {"29.97 Hz", 1.0f / 29.97f, {0.1751752f, 0.2726851f, 0.3314013f, 0.35f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    CollisionMesh& mesh = scene.Floor(0, -10, 10, -10, 1)
                              .Quad({-10, 0, 1}, {-10, 0.35f, 1}, {10, 0.35f, 1}, {10, 0, 1})
                              .Floor(0.35f, -10, 10, 1, 10)
                              .Mesh();
    CharacterController body(Mode(true));
    body.position = {0, 0, 0.5f};
    body.Move(mesh, {0, 0, 0}, c.dt, c.dt);
    ASSERT_FLOAT_EQ(body.smoothedHeight, 0.0f);
    body.Move(mesh, {0, 0, 0.8f}, c.dt, c.dt);
    ASSERT_FLOAT_EQ(body.position.y, 0.35f) << "the body stands on the step";
    for (std::size_t i = 0; i < c.heights.size(); ++i) {
      if (i > 0) body.Move(mesh, {0, 0, 0}, c.dt, c.dt);
      EXPECT_NEAR(body.smoothedHeight, c.heights[i], 2e-6f) << "tick " << i;
    }
  }
}

TEST(CharacterControllerTest, TheBodyWalksUpARamp) {
  const float slope = std::tan(0.35f);  // about 20 degrees
  Scene scene;
  CollisionMesh& mesh = scene.Floor(0, -10, 10, -10, 0).Quad({-10, 0, 0}, {-10, 10 * slope, 10}, {10, 10 * slope, 10},
                                                             {10, 0, 0}).Mesh();
  CharacterController body(Mode(true));
  body.position = {0, 0, -1};
  body.Move(mesh, {0, 0, 0}, kTick, kTick);
  for (int i = 0; i < 30; ++i) body.Move(mesh, {0, 0, 0.1f}, kTick, kTick);
  EXPECT_GT(body.position.z, 1.5f);
  EXPECT_NEAR(body.position.y, body.position.z * slope, 0.06f);
  EXPECT_EQ(body.grounded, 1);
}

TEST(CharacterControllerTest, TheSnapUpStops1CmBelowACeiling) {
  Scene scene;
  CollisionMesh& mesh = scene.Floor(0, -10, 10, -10, 10).Quad({-10, 0.9f, -10}, {10, 0.9f, -10}, {10, 0.9f, 10},
                                                              {-10, 0.9f, 10}).Mesh();  // faces down
  CharacterController body(Mode(true));
  body.castRadius = 0.4f;
  glm::vec3 centre(0, 0.5f, 0);
  body.verticalSpeed = -1.0f;
  body.SnapToGround(mesh, centre);
  EXPECT_EQ(body.grounded, 1);
  EXPECT_NEAR(centre.y, 0.89f, 1e-5f);
  EXPECT_EQ(body.verticalSpeed, 0.0f);
}

TEST(CharacterControllerTest, GroundSteeperThanAbout85DegreesIsNotGround) {
  for (const auto& [degrees, ground] : {std::pair{86.0f, false}, std::pair{80.0f, true}}) {
    const float a = glm::radians(degrees);
    const glm::vec3 down(std::cos(a), -std::sin(a), 0.0f);
    Scene scene;
    CollisionMesh& mesh = scene.Add({0, 0, -5}, {0, 0, 5}, glm::vec3(0, 0, -5) + down * 10.0f).Mesh();
    CharacterController body(Mode(true));
    glm::vec3 centre(0.3f, 0.5f, 0);
    body.SnapToGround(mesh, centre);
    EXPECT_EQ(body.grounded != 0, ground) << degrees;
  }
}

struct GapCase {
  bool singleCast;
  float x;
  float castRadius;
};

TEST(CharacterControllerTest, InANarrowGapTheSingleCastRadiusShrinks) {
  // Walls at x = -0.25 (facing +x) and x = 0.25 (facing -x).
  Scene scene;
  CollisionMesh& mesh = scene.Quad({-0.25f, -3, -5}, {-0.25f, 3, -5}, {-0.25f, 3, 5}, {-0.25f, -3, 5})
                            .Quad({0.25f, -3, -5}, {0.25f, -3, 5}, {0.25f, 3, 5}, {0.25f, 3, -5})
                            .Mesh();
  for (const GapCase& c : {GapCase{true, 0.0f, 0.15f}, GapCase{true, 0.12f, 0.05f}, GapCase{false, 0.0f, 0.3f}}) {
    CharacterController body(Mode(c.singleCast));
    glm::vec3 centre(c.x, 0, 0);
    EXPECT_NEAR(body.Depenetrate(mesh, centre), c.castRadius, 1e-5f) << c.singleCast << " " << c.x;
  }
}

TEST(CharacterControllerTest, ATeleportResets) {
  Scene scene;
  CollisionMesh& mesh = scene.Floor(0, -10, 10, -10, 10).Floor(3, -10, 10, 4, 6).Mesh();
  CharacterController body(Mode(true));
  body.Move(mesh, {0, 0, 0.1f}, kTick, kTick);
  body.touching = 1;
  body.contactNormal = {0, 0, -1};
  body.position = {0, 3, 5};  // onto the platform
  body.Move(mesh, {0, 0, 0.1f}, kTick, kTick);
  EXPECT_FLOAT_EQ(body.position.y, 3.0f);
  EXPECT_NEAR(body.position.z, 5.1f, 1e-5f);   // the old wall contact trimmed nothing
  EXPECT_FLOAT_EQ(body.smoothedHeight, 3.0f);  // not risen from 0 over ticks
  EXPECT_EQ(body.lastPosition, body.position);
}

TEST(CharacterControllerTest, TheTraceLogsAPushWithItsPlanes) {
  Scene scene = WallScene();
  CollisionMesh& mesh = scene.Mesh();
  MovementSettings settings = Mode(true);
  settings.traceCollision = true;
  CharacterController body(settings);
  body.position = {0, 0, 0.8f};  // 0.2 from the wall: pushed back
  test::LogCapture log;
  body.Move(mesh, {0, 0, 0}, kTick, 0);
  const std::size_t pushes = log.LinesStartingWith("depenetration: shift").size();
  EXPECT_GE(pushes, 1u);
  EXPECT_EQ(log.LinesStartingWith("contact: normal (0.0000 0.0000 -1.0000)").size(), pushes);
  EXPECT_LT(body.position.z, 0.8f);
}

}  // namespace
}  // namespace hv::game
