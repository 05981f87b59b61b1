#include "game/stages/collision_mesh.h"

#include <gtest/gtest.h>

namespace hv::game {
namespace {

TEST(CollisionMeshTest, RaycastFindsTheNearestEnabledTriangle) {
  CollisionMesh mesh;
  const std::uint32_t wall = mesh.Group("wall", 7);
  mesh.Add({{-1, -1, -5}, {1, -1, -5}, {0, 1, -5}, 0, 0, 0, 1});
  mesh.Add({{-1, -1, -3}, {1, -1, -3}, {0, 1, -3}, wall, 0, 0, 2});
  RayHit hit;
  ASSERT_TRUE(mesh.Raycast({0, 0, 0}, {0, 0, -1}, 100.0f, hit, false));
  EXPECT_FLOAT_EQ(hit.distance, 3.0f);
  EXPECT_EQ(hit.primitive, 2u);
  EXPECT_EQ(hit.material, "wall");
  mesh.Groups()[wall].enabled = false;
  ASSERT_TRUE(mesh.Raycast({0, 0, 0}, {0, 0, -1}, 100.0f, hit, false));
  EXPECT_FLOAT_EQ(hit.distance, 5.0f);
  EXPECT_FALSE(mesh.Raycast({0, 0, 0}, {0, 0, -1}, 4.0f, hit, false));
  // The triangle's front faces +z: a ray from behind is culled.
  EXPECT_FALSE(mesh.Raycast({0, 0, -10}, {0, 0, 1}, 100.0f, hit, true));
  EXPECT_TRUE(mesh.Raycast({0, 0, -10}, {0, 0, 1}, 100.0f, hit, false));
}

TEST(CollisionMeshTest, ClearKeepsTheReservedGroup) {
  CollisionMesh mesh;
  mesh.Group("a", 1);
  mesh.Clear();
  ASSERT_EQ(mesh.Groups().size(), 1u);
  EXPECT_EQ(mesh.Groups()[0].name, "");
  EXPECT_TRUE(mesh.Groups()[0].enabled);
}

}  // namespace
}  // namespace hv::game
