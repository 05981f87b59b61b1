// The focus distance: the ray against the collision, the clamp, cuts and
// easing.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "game/stages/collision_mesh.h"
#include "game/scene_build/render_scene_builder.h"
#include "support/game/collision_reference.h"

namespace hv::game {
namespace {

// A two-sided wall across the view (the camera looks along -Z) at z = -depth.
void BuildWall(CollisionMesh& mesh, std::vector<CollisionMesh::Triangle>& triangles, float depth) {
  test::AddTriangle(triangles, {-5, -5, -depth}, {5, -5, -depth}, {0, 5, -depth}, 0x200);
  std::vector<CollisionMesh::TriangleList> lists{{&triangles, mesh.AddSurface("wall")}};
  mesh.AppendTriangleLists(lists);
  mesh.BuildGrid();
}

TEST(FocusTest, RayTargetsAreClamped) {
  Camera camera;
  EXPECT_FALSE(RenderSceneBuilder::FocusRay(nullptr, camera).has_value());
  struct Case {
    float depth;
    float focus;
  } cases[] = {{0.2f, 0.5f}, {4.0f, 4.0f}};
  for (const Case& c : cases) {
    CollisionMesh mesh;
    std::vector<CollisionMesh::Triangle> triangles;
    BuildWall(mesh, triangles, c.depth);
    RenderSceneBuilder builder;
    EXPECT_NEAR(builder.UpdateFocus(RenderSceneBuilder::FocusRay(&mesh, camera), camera, 0.0f), c.focus, 1e-4f)
        << c.depth;
  }
  RenderSceneBuilder builder;
  EXPECT_EQ(builder.UpdateFocus(std::nullopt, camera, 0.0f), 1500.0f);
}

TEST(FocusTest, CutsSnapAndWalksEase) {
  RenderSceneBuilder builder;
  Camera camera;
  EXPECT_EQ(builder.UpdateFocus(10.0f, camera, 0.0f), 10.0f);  // the first view is a cut
  camera.position.z -= 0.5f;                                   // a walk
  const float eased = builder.UpdateFocus(2.0f, camera, 0.1f);
  EXPECT_NEAR(eased, 10.0f + (2.0f - 10.0f) * (1.0f - std::exp(-0.8f)), 1e-4f);
  camera.position.x += 4.0f;  // a teleport
  EXPECT_EQ(builder.UpdateFocus(2.0f, camera, 0.0f), 2.0f);
  camera.yaw = 1.0f;  // a turn over 45 degrees
  EXPECT_EQ(builder.UpdateFocus(7.0f, camera, 0.0f), 7.0f);
  camera.yaw = 1.1f;
  EXPECT_EQ(builder.UpdateFocus(3.0f, camera, 0.0f), 7.0f);  // no time passed: no easing
}

// A distance or a frame time that is not a number must not leave the focus
// NaN for the rest of the session.
TEST(FocusTest, NonFiniteInputsLeaveTheFocusFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float bad : {nan, inf, -inf}) {
    RenderSceneBuilder builder;
    Camera camera;
    EXPECT_EQ(builder.UpdateFocus(bad, camera, 0.016f), 1500.0f) << bad;  // as no hit
    const float eased = builder.UpdateFocus(5.0f, camera, 0.016f);
    EXPECT_TRUE(std::isfinite(eased)) << bad;
    EXPECT_NEAR(eased, 1500.0f + (5.0f - 1500.0f) * (1.0f - std::exp(-8.0f * 0.016f)), 1e-2f) << bad;
  }
  RenderSceneBuilder builder;
  Camera camera;
  builder.UpdateFocus(10.0f, camera, 0.0f);
  EXPECT_EQ(builder.UpdateFocus(4.0f, camera, nan), 4.0f);  // a bad frame time
  EXPECT_EQ(builder.UpdateFocus(4.0f, camera, 0.016f), 4.0f);
}

}  // namespace
}  // namespace hv::game
