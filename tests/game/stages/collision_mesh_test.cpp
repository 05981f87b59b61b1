#include "game/stages/collision_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include <glm/geometric.hpp>

#include "support/game/collision_reference.h"

namespace hv::game {
namespace {

using Triangle = CollisionMesh::Triangle;
using test::BruteBox;
using test::BruteContacts;
using test::BruteRay;
using test::BruteSweep;

Triangle Make(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint32_t leafAttribute = 0) {
  std::vector<Triangle> one;
  test::AddTriangle(one, a, b, c, leafAttribute);
  EXPECT_EQ(one.size(), 1u);
  return one.empty() ? Triangle{} : one[0];
}

// A mesh of one surface per list.
void Build(CollisionMesh& mesh, const std::vector<std::vector<Triangle>>& lists) {
  mesh.Clear();
  std::vector<CollisionMesh::TriangleList> refs;
  for (const auto& list : lists) refs.push_back({&list, mesh.AddSurface("s")});
  mesh.AppendTriangleLists(refs);
  mesh.BuildGrid();
}

struct RandomMeshCase {
  const char* name;
  float extent;  // triangles lie in [0, extent) on x and z
  int count;
  bool dense;
};

class CollisionMeshDifferential : public ::testing::TestWithParam<RandomMeshCase> {};

TEST_P(CollisionMeshDifferential, QueriesEqualTheBruteForceReference) {
  const RandomMeshCase& c = GetParam();
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> place(0.0f, c.extent), size(-2.0f, 2.0f), height(-1.0f, 3.0f);
  std::vector<std::vector<Triangle>> lists(3);
  for (int i = 0; i < c.count; ++i) {
    const glm::vec3 p(place(rng), height(rng), place(rng));
    const glm::vec3 b = p + glm::vec3(size(rng), size(rng), size(rng));
    const glm::vec3 c2 = p + glm::vec3(size(rng), size(rng), size(rng));
    test::AddTriangle(lists[static_cast<std::size_t>(i) % 3], p, b, c2, i % 5 == 0 ? 0x200 : 0);
  }
  CollisionMesh mesh;
  Build(mesh, lists);
  EXPECT_EQ(mesh.gridNx > 0, c.dense);
  mesh.surfaceEnabled[2] = 0;  // one switched-off surface takes part

  // Queries gather around the triangles, so a sparse mesh is probed where it has some.
  std::vector<Contact> contacts;
  std::vector<std::uint32_t> box;
  for (int q = 0; q < 300; ++q) {
    const Triangle& near = mesh.triangles[rng() % mesh.triangles.size()];
    const glm::vec3 at = near.p0 + glm::vec3(size(rng), size(rng), size(rng));
    const glm::vec3 span(std::abs(size(rng)), std::abs(size(rng)), std::abs(size(rng)));
    mesh.QueryBox(at - span, at + span, box);
    ASSERT_EQ(box, BruteBox(mesh, at - span, at + span)) << q;

    glm::vec3 dir(size(rng), size(rng) * 0.3f, size(rng));
    if (q % 17 == 0) dir = {0, -1, 0};
    dir = glm::normalize(dir);
    for (const bool cull : {false, true}) {
      RayHit hit, expected;
      const bool found = mesh.Raycast(at - dir * 5.0f, dir, 30.0f, hit, cull);
      ASSERT_EQ(found, BruteRay(mesh, at - dir * 5.0f, dir, 30.0f, cull, expected)) << q;
      if (found) {
        EXPECT_EQ(hit.triangle, expected.triangle) << q;
        EXPECT_FLOAT_EQ(hit.distance, expected.distance) << q;
      }
    }

    const float r = 0.3f + std::abs(size(rng)) * 0.5f;
    mesh.SphereContacts(at, r, contacts);
    const std::vector<Contact> want = BruteContacts(mesh, at, r);
    ASSERT_EQ(contacts.size(), want.size()) << q;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_FLOAT_EQ(contacts[i].key, want[i].key) << q << " contact " << i;
      EXPECT_EQ(contacts[i].edge, want[i].edge) << q << " contact " << i;
    }

    const glm::vec3 end = at + glm::vec3(size(rng), size(rng) * 0.2f, size(rng));
    mesh.SphereSweep(at, end, r, contacts);
    const std::vector<Contact> wantSweep = BruteSweep(mesh, at, end, r);
    ASSERT_EQ(contacts.size(), wantSweep.size()) << q;
    for (std::size_t i = 0; i < wantSweep.size(); ++i) {
      EXPECT_FLOAT_EQ(contacts[i].key, wantSweep[i].key) << q << " sweep contact " << i;
      EXPECT_EQ(contacts[i].edge, wantSweep[i].edge) << q << " sweep contact " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, CollisionMeshDifferential,
                         ::testing::Values(RandomMeshCase{"dense", 40.0f, 3000, true},
                                           RandomMeshCase{"sparse", 3000.0f, 3000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wall facing +z at z = -3 and one at z = -5 on another surface.
class CollisionMeshCases : public ::testing::Test {
 protected:
  void SetUp() override {
    Build(mesh, {{Make({-1, -1, -5}, {1, -1, -5}, {0, 1, -5})}, {Make({-1, -1, -3}, {1, -1, -3}, {0, 1, -3})}});
  }
  CollisionMesh mesh;
  RayHit hit;
};

TEST_F(CollisionMeshCases, AHitAtMaxDistanceIsNotReported) {
  EXPECT_FALSE(mesh.Raycast({0, 0, 0}, {0, 0, -1}, 3.0f, hit, false));
  EXPECT_FLOAT_EQ(hit.distance, 3.0f);
  ASSERT_TRUE(mesh.Raycast({0, 0, 0}, {0, 0, -1}, 3.001f, hit, false));
  EXPECT_FLOAT_EQ(hit.distance, 3.0f);
  EXPECT_EQ(hit.triangle, 1u);
  EXPECT_EQ(hit.normal, glm::vec3(0, 0, 1));
}

TEST_F(CollisionMeshCases, CullingSkipsBackFacingAndPerpendicularUnlessTwoSided) {
  // From behind: culled, found without culling with the normal turned to the ray.
  EXPECT_FALSE(mesh.Raycast({0, 0, -10}, {0, 0, 1}, 100.0f, hit, true));
  ASSERT_TRUE(mesh.Raycast({0, 0, -10}, {0, 0, 1}, 100.0f, hit, false));
  EXPECT_EQ(hit.normal, glm::vec3(0, 0, -1));

  CollisionMesh two;
  Build(two, {{Make({-1, -1, -5}, {1, -1, -5}, {0, 1, -5}, 0x200)}});
  EXPECT_TRUE(two.Raycast({0, 0, -10}, {0, 0, 1}, 100.0f, hit, true));
  // A ray along the plane of a one-sided triangle is culled (dot 0).
  CollisionMesh flat;
  Build(flat, {{Make({0, 0, 0}, {0, 0, 1}, {1, 0, 0})}});
  EXPECT_FALSE(flat.Raycast({0.2f, 0.0f, -1.0f}, {0, 0, 1}, 10.0f, hit, true));
}

TEST_F(CollisionMeshCases, ADisabledSurfaceVanishesFromEveryQuery) {
  EXPECT_EQ(mesh.ActiveTriangleCount(), 2u);
  mesh.surfaceEnabled[2] = 0;
  EXPECT_EQ(mesh.ActiveTriangleCount(), 1u);
  ASSERT_TRUE(mesh.Raycast({0, 0, 0}, {0, 0, -1}, 100.0f, hit, false));
  EXPECT_EQ(hit.triangle, 0u);
  std::vector<std::uint32_t> box;
  mesh.QueryBox({-2, -2, -6}, {2, 2, 0}, box);
  EXPECT_EQ(box, std::vector<std::uint32_t>{0});
  std::vector<Contact> contacts;
  mesh.SphereContacts({0, 0, -2.8f}, 0.5f, contacts);
  EXPECT_TRUE(contacts.empty());
  mesh.SphereSweep({0, 0, -2.8f}, {0, 0, -2.5f}, 0.5f, contacts);
  EXPECT_TRUE(contacts.empty());
}

TEST_F(CollisionMeshCases, ACentreBehindThePlaneGetsNoContact) {
  std::vector<Contact> contacts;
  // 0.2 behind the z = -3 wall, 1.8 in front of the z = -5 one.
  mesh.SphereContacts({0, 0, -3.2f}, 1.0f, contacts);
  EXPECT_TRUE(contacts.empty());
  mesh.SphereContacts({0, 0, -2.8f}, 0.5f, contacts);
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_NEAR(contacts[0].key, 0.04f, 1e-5f);
  EXPECT_EQ(contacts[0].edge, 0);
}

TEST(CollisionMeshTest, ASweepStartingInAWallListsItFirstWithANegativeKey) {
  // A wall facing +z at z = -3 and one facing +x at x = -5; the sphere starts
  // 0.2 in front of the first and moves towards the second.
  CollisionMesh room;
  Build(room, {{Make({-10, -1, -3}, {10, -1, -3}, {0, 10, -3})}, {Make({-5, -1, 10}, {-5, -1, -10}, {-5, 10, 0})}});
  std::vector<Contact> contacts;
  room.SphereSweep({-3.0f, 0, -2.8f}, {-6.0f, 0, -2.8f}, 0.5f, contacts);
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_NEAR(contacts[0].key, -0.3f, 1e-5f);
  EXPECT_EQ(contacts[0].normal, glm::vec3(0, 0, 1));
  EXPECT_NEAR(contacts[1].key, 2.25f, 1e-4f);  // (3 m x 0.5)^2 travelled
  EXPECT_EQ(contacts[1].normal, glm::vec3(1, 0, 0));
  EXPECT_EQ(contacts[1].edge, 0);
}

TEST(CollisionMeshTest, AVerticalRayVisitsOneCellAndFindsTheNearest) {
  CollisionMesh mesh;
  Build(mesh, {{Make({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), Make({0, 2, 0}, {0, 2, 1}, {1, 2, 0}),
                Make({5, 1, 5}, {5, 1, 6}, {6, 1, 5})}});
  RayHit hit;
  ASSERT_TRUE(mesh.Raycast({0.2f, 5.0f, 0.2f}, {0, -1, 0}, 100.0f, hit, true));
  EXPECT_EQ(hit.triangle, 1u);
  EXPECT_FLOAT_EQ(hit.distance, 3.0f);
}

TEST(CollisionMeshTest, NonFiniteOrDegenerateTrianglesAreDropped) {
  CollisionMesh::Triangle t;
  GeomTriangle g;
  g.a = {0, 0, 0};
  g.b = {1, 0, 0};
  g.c = {2, 0, 0};
  EXPECT_FALSE(MakeCollisionTriangle(g, glm::mat4(1.0f), t));
  g.c = {0, 0, std::numeric_limits<float>::quiet_NaN()};
  EXPECT_FALSE(MakeCollisionTriangle(g, glm::mat4(1.0f), t));
  g.c = {0, 0, std::numeric_limits<float>::infinity()};
  EXPECT_FALSE(MakeCollisionTriangle(g, glm::mat4(1.0f), t));
}

// One triangle of an outside file can cover any number of cells: it is kept
// aside instead of being binned, and every query still finds it.
TEST(CollisionMeshTest, AHugeTriangleIsNotBinnedButFound) {
  CollisionMesh mesh;
  Build(mesh, {{Make({-1e7f, 0, -1e7f}, {-1e7f, 0, 1e7f}, {1e7f, 0, -1e7f}), Make({0, 1, 0}, {0, 1, 1}, {1, 1, 0})}});
  EXPECT_EQ(mesh.largeTriangles, std::vector<std::uint32_t>{0});
  EXPECT_LE(mesh.cellIndices.size(), 4u);
  RayHit hit;
  ASSERT_TRUE(mesh.Raycast({-5e6f, 3, -5e6f}, {0, -1, 0}, 10.0f, hit, true));
  EXPECT_EQ(hit.triangle, 0u);
  ASSERT_TRUE(mesh.Raycast({0.2f, 3, 0.2f}, {0, -1, 0}, 10.0f, hit, true));
  EXPECT_EQ(hit.triangle, 1u);
  std::vector<std::uint32_t> box;
  mesh.QueryBox({-1e9f, -1, -1e9f}, {1e9f, 2, 1e9f}, box);
  EXPECT_EQ(box, (std::vector<std::uint32_t>{1, 0}));
  // A ray across the whole expanse does not walk it cell by cell.
  ASSERT_TRUE(mesh.Raycast({-9e6f, 0.5f, 0.3f}, glm::normalize(glm::vec3(1, -0.0000001f, 0)), 2e7f, hit, false));
}

// Corners beyond the cells' clamp: the cell index stops growing there and a
// step along the ray is lost to rounding, so the walk must end by its count
// and still give the brute-force answer.
TEST(CollisionMeshTest, ARayAmongCornersBeyondTheCellClampEnds) {
  constexpr float far = 5.07e30f;
  CollisionMesh mesh;
  Build(mesh, {{Make({far, 0, 0}, {far, 0, 1}, {far, 1, 0}), Make({0, 0, 0}, {0, 0, 1}, {1, 0, 0})}});
  struct Ray {
    glm::vec3 o, d;
    float maxDistance;
  };
  const Ray rays[] = {
      {{far - 5.0f, 0.2f, 0.2f}, {1, 0, 0}, 1e6f},
      {{far - 5.0f, 0.2f, 0.2f}, {-1, 0, 0}, 1e6f},
      {{far, 2.0f, 0.3f}, {0, -1, 0}, 10.0f},
      {{-far, 0.2f, 0.2f}, glm::normalize(glm::vec3(1, 0, 0.001f)), 3e30f},
  };
  for (const Ray& r : rays) {
    for (const bool cull : {false, true}) {
      RayHit hit, expected;
      const bool found = mesh.Raycast(r.o, r.d, r.maxDistance, hit, cull);
      ASSERT_EQ(found, BruteRay(mesh, r.o, r.d, r.maxDistance, cull, expected)) << r.o.x << " " << r.d.x;
      if (found) {
        EXPECT_EQ(hit.triangle, expected.triangle);
        EXPECT_EQ(hit.distance, expected.distance);
      }
    }
  }
}

// The query counter runs through all 32 bits: at the wrap every stamp is
// cleared, so no triangle counts as already seen by the next query.
TEST(CollisionMeshTest, TheQueryCounterWrapsWithoutLosingTriangles) {
  CollisionMesh mesh;
  Build(mesh, {{Make({0, 0, 0}, {0, 0, 3}, {3, 0, 0})}});
  mesh.stampCounter = std::numeric_limits<std::uint32_t>::max() - 1;
  std::vector<std::uint32_t> box;
  for (int i = 0; i < 3; ++i) {
    mesh.QueryBox({0, -1, 0}, {3, 1, 3}, box);
    EXPECT_EQ(box, std::vector<std::uint32_t>{0}) << i;
  }
  EXPECT_EQ(mesh.stampCounter, 2u);
}

// The dense grid by its definition: every cell lists the triangles whose
// bounds reach it, in index order.
void ExpectGridByDefinition(const CollisionMesh& mesh) {
  ASSERT_GT(mesh.gridNx, 0);
  const auto cells = static_cast<std::size_t>(mesh.gridNx * mesh.gridNz);
  std::vector<std::vector<std::uint32_t>> want(cells);
  for (std::uint32_t i = 0; i < mesh.triangles.size(); ++i) {
    const Triangle& t = mesh.triangles[i];
    for (auto x = static_cast<std::int64_t>(std::floor(t.boundsMin.x)); x <= std::floor(t.boundsMax.x); ++x)
      for (auto z = static_cast<std::int64_t>(std::floor(t.boundsMin.z)); z <= std::floor(t.boundsMax.z); ++z)
        want[static_cast<std::size_t>((x - mesh.gridX0) * mesh.gridNz + (z - mesh.gridZ0))].push_back(i);
  }
  ASSERT_EQ(mesh.cellStarts.size(), cells + 1);
  EXPECT_EQ(mesh.cellStarts.back(), mesh.cellIndices.size());
  for (std::size_t c = 0; c < cells; ++c) {
    const std::vector<std::uint32_t> got(mesh.cellIndices.begin() + static_cast<std::ptrdiff_t>(mesh.cellStarts[c]),
                                         mesh.cellIndices.begin() + static_cast<std::ptrdiff_t>(mesh.cellStarts[c + 1]));
    ASSERT_EQ(got, want[c]) << "cell " << c;
  }
}

// Square and long narrow grids (a row then spans several of the build's cell
// runs), with triangles reaching over several rows and columns.
TEST(CollisionMeshTest, OneAndEightChunksBuildTheGridAsDefined) {
  for (const glm::vec2 extent : {glm::vec2(300.0f, 300.0f), glm::vec2(3.0f, 6000.0f)}) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0.0f, extent.x), z(0.0f, extent.y), size(-1.5f, 1.5f);
    std::vector<Triangle> list;
    while (list.size() < 140000) {
      const glm::vec3 p(x(rng), 0.0f, z(rng));
      const glm::vec3 b = p + glm::vec3(size(rng), size(rng), size(rng));
      test::AddTriangle(list, p, b, p + glm::vec3(size(rng), size(rng), size(rng)));
    }
    CollisionMesh one, eight;
    for (auto [mesh, chunks] : {std::pair{&one, 1u}, std::pair{&eight, 8u}}) {
      const CollisionMesh::TriangleList lists[] = {{&list, mesh->AddSurface("a")}};
      mesh->AppendTriangleLists(lists, chunks);
      mesh->BuildGrid(chunks);
    }
    ExpectGridByDefinition(one);
    EXPECT_EQ(one.cellStarts, eight.cellStarts);
    EXPECT_EQ(one.cellIndices, eight.cellIndices);
    ASSERT_EQ(one.triangles.size(), eight.triangles.size());
    for (std::size_t i = 0; i < one.triangles.size(); ++i) {
      const Triangle& a = one.triangles[i];
      const Triangle& b = eight.triangles[i];
      ASSERT_TRUE(a.p0 == b.p0 && a.p1 == b.p1 && a.p2 == b.p2 && a.normal == b.normal && a.surface == b.surface &&
                  a.boundsMin == b.boundsMin && a.boundsMax == b.boundsMax)
          << i;
    }
  }
}

}  // namespace
}  // namespace hv::game
