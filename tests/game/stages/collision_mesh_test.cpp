#include "game/stages/collision_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include <glm/geometric.hpp>

namespace hv::game {
namespace {

using Triangle = CollisionMesh::Triangle;

Triangle Make(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint32_t leafAttribute = 0) {
  GeomTriangle g;
  g.a = a;
  g.b = b;
  g.c = c;
  g.leafAttribute = leafAttribute;
  Triangle t;
  EXPECT_TRUE(MakeCollisionTriangle(g, glm::mat4(1.0f), t));
  return t;
}

// A mesh of one surface per list.
void Build(CollisionMesh& mesh, const std::vector<std::vector<Triangle>>& lists) {
  mesh.Clear();
  std::vector<CollisionMesh::TriangleList> refs;
  for (const auto& list : lists) refs.push_back({&list, mesh.AddSurface("s")});
  mesh.AppendTriangleLists(refs);
  mesh.BuildGrid();
}

std::int64_t Cell(float v) { return static_cast<std::int64_t>(std::floor(v)); }

// --- brute-force references: every triangle, no grid ---

std::vector<std::uint32_t> BruteBox(const CollisionMesh& mesh, glm::vec3 min, glm::vec3 max) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>> found;
  for (std::uint32_t i = 0; i < mesh.triangles.size(); ++i) {
    const Triangle& t = mesh.triangles[i];
    if (mesh.surfaceEnabled[t.surface] == 0) continue;
    if (min.x <= t.boundsMax.x && t.boundsMin.x <= max.x && min.y <= t.boundsMax.y && t.boundsMin.y <= max.y &&
        min.z <= t.boundsMax.z && t.boundsMin.z <= max.z) {
      // The first cell of the query's x-major walk that holds the triangle.
      found.emplace_back(std::max(Cell(min.x), Cell(t.boundsMin.x)), std::max(Cell(min.z), Cell(t.boundsMin.z)), i);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::uint32_t> out;
  for (const auto& f : found) out.push_back(std::get<2>(f));
  return out;
}

bool BruteRay(const CollisionMesh& mesh, glm::vec3 o, glm::vec3 d, float maxDistance, bool cull, RayHit& hit) {
  float best = maxDistance;
  bool found = false;
  for (std::uint32_t i = 0; i < mesh.triangles.size(); ++i) {
    const Triangle& t = mesh.triangles[i];
    if (mesh.surfaceEnabled[t.surface] == 0) continue;
    if (cull && (t.leafAttribute & 0x200) == 0 && glm::dot(t.normal, d) >= 0.0f) continue;
    const glm::vec3 e1 = t.p1 - t.p0, e2 = t.p2 - t.p0, h = glm::cross(d, e2);
    const float det = glm::dot(e1, h);
    if (std::abs(det) < 1e-9f) continue;
    const glm::vec3 s = o - t.p0;
    const float u = glm::dot(s, h) / det;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(d, q) / det;
    const float dist = glm::dot(e2, q) / det;
    if (u < 0 || u > 1 || v < 0 || u + v > 1 || !(dist >= 0 && dist < best)) continue;
    best = dist;
    found = true;
    hit.distance = dist;
    hit.triangle = i;
  }
  return found;
}

std::vector<Contact> BruteContacts(const CollisionMesh& mesh, glm::vec3 c, float r) {
  std::vector<Contact> out;
  for (const std::uint32_t i : BruteBox(mesh, c - glm::vec3(r + 0.01f), c + glm::vec3(r + 0.01f))) {
    const Triangle& t = mesh.triangles[i];
    const float s = glm::dot(c - t.p0, t.normal);
    if (s < 0 || s > r) continue;
    if (PointInTriangle(c - t.normal * s, t)) {
      out.push_back({s * s, c - t.normal * s, t.normal, 0});
      continue;
    }
    const glm::vec3 q = ClosestPointOnTriangleEdges(c, t);
    const float d2 = glm::dot(c - q, c - q);
    if (r * r > d2) out.push_back({d2, q, glm::normalize(c - q), 1});
  }
  std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) { return a.key < b.key; });
  return out;
}

std::vector<Contact> BruteSweep(const CollisionMesh& mesh, glm::vec3 start, glm::vec3 end, float r) {
  std::vector<Contact> out;
  const glm::vec3 move = end - start;
  const glm::vec3 reach(r + 0.01f);
  for (const std::uint32_t i : BruteBox(mesh, glm::min(start, end) - reach, glm::max(start, end) + reach)) {
    const Triangle& t = mesh.triangles[i];
    const float s = glm::dot(start - t.p0, t.normal);
    if (s < 0) continue;
    if (s < r) {
      if (PointInTriangle(start - t.normal * s, t)) {
        out.push_back({s - r, {}, t.normal, 0});
        continue;
      }
      const float dist = glm::length(start - ClosestPointOnTriangleEdges(start, t));
      if (dist < r) {
        out.push_back({dist - r, {}, {}, 1});
        continue;
      }
    }
    float time = 2.0f;
    std::uint8_t edge = 1;
    if (s >= r && glm::dot(move, t.normal) < 0) {
      const float ft = (s - r) / -glm::dot(move, t.normal);
      if (ft <= 1 && PointInTriangle(start + ft * move - t.normal * r, t)) {
        time = ft;
        edge = 0;
      }
    }
    if (time > 1) {
      float h = 0;
      const glm::vec3 corners[3] = {t.p0, t.p1, t.p2};
      for (int k = 0; k < 3; ++k) {
        if (SweepSphereEdge(start, move, r, corners[k], corners[(k + 1) % 3], h) && h < time) time = h;
        if (SweepSphereVertex(start, move, r, corners[k], h) && h < time) time = h;
      }
    }
    if (time <= 1) out.push_back({glm::dot(move, move) * time * time, {}, {}, edge});
  }
  std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) { return a.key < b.key; });
  return out;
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
    GeomTriangle g;
    g.a = p;
    g.b = p + glm::vec3(size(rng), size(rng), size(rng));
    g.c = p + glm::vec3(size(rng), size(rng), size(rng));
    g.leafAttribute = i % 5 == 0 ? 0x200 : 0;
    Triangle t;
    if (MakeCollisionTriangle(g, glm::mat4(1.0f), t)) lists[static_cast<std::size_t>(i) % 3].push_back(t);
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

TEST(CollisionMeshTest, OneAndEightChunksBuildTheSameGrid) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> place(0.0f, 300.0f), size(-1.5f, 1.5f);
  std::vector<Triangle> list;
  while (list.size() < 140000) {
    const glm::vec3 p(place(rng), 0.0f, place(rng));
    GeomTriangle g;
    g.a = p;
    g.b = p + glm::vec3(size(rng), size(rng), size(rng));
    g.c = p + glm::vec3(size(rng), size(rng), size(rng));
    Triangle t;
    if (MakeCollisionTriangle(g, glm::mat4(1.0f), t)) list.push_back(t);
  }
  CollisionMesh one, eight;
  for (auto [mesh, chunks] : {std::pair{&one, 1u}, std::pair{&eight, 8u}}) {
    const CollisionMesh::TriangleList lists[] = {{&list, mesh->AddSurface("a")}};
    mesh->AppendTriangleLists(lists, chunks);
    mesh->BuildGrid(chunks);
  }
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

}  // namespace
}  // namespace hv::game
