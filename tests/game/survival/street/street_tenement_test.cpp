// The tenement cuts and pier sides: on hand-made meshes in world
// coordinates, and through the model cache on the street sheets fixture.
#include "game/survival/street/street_tenement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/survival/street/street_cache_fixture.h"
#include "game/survival/street/street_tower.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

const Tenement& South() { return kTenements[0]; }

Vertex At(glm::vec3 p) {
  Vertex v;
  v.position = p;
  v.normal = {-1.0f, 0.0f, 0.0f};
  v.tangent = {0.0f, 0.0f, 1.0f, 1.0f};
  v.uv0 = {p.z / 4.0f, p.y / 4.0f};
  v.uv1 = {p.z / 2.0f, 0.0f};
  v.uv2 = {p.z, 1.0f};
  return v;
}

// Ranges of triangles; each triangle its own three vertices.
struct Builder {
  MeshData mesh;
  SubMesh& Range(std::uint8_t pass = 0, std::uint8_t kind = 0) {
    SubMesh& r = mesh.submeshes.emplace_back();
    r.firstIndex = static_cast<std::uint32_t>(mesh.indices.size());
    r.pass = pass;
    r.kind = kind;
    return r;
  }
  void Triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    for (const glm::vec3& p : {a, b, c}) {
      mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
      mesh.vertices.push_back(At(p));
    }
    mesh.submeshes.back().indexCount += 3;
  }
  // A front panel of the south tenement's street facade (facing -x) at
  // depth x over z0..z1 and y0..y1; `reversed` winds it the other way.
  void Panel(float x, float z0, float z1, float y0, float y1, bool reversed = false) {
    const glm::vec3 a{x, y0, z0}, b{x, y0, z1}, c{x, y1, z1}, d{x, y1, z0};
    if (reversed) {
      Triangle(a, c, b);
      Triangle(a, d, c);
    } else {
      Triangle(a, b, c);
      Triangle(a, c, d);
    }
  }
};

std::size_t Sides(Builder& b) { return BuildPierSidesMesh(b.mesh, South(), "sides"); }

TEST(StreetTenement, InsideXZ) {
  EXPECT_TRUE(InsideXZ(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_TRUE(InsideXZ(1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_FALSE(InsideXZ(1.0001f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(InsideXZ(nan, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_FALSE(InsideXZ(0.5f, nan, 0.0f, 0.0f, 1.0f, 1.0f));
}

TEST(StreetTenement, CutKeepsCentresInsideTheStripAndSharesVertices) {
  Builder b;
  b.Range();
  // Centre exactly on the border x = 3 (1 + 1 + 1): stays.
  b.Triangle({3, 0, 1}, {3, 1, 1}, {3, 0, 2});
  // Centre beyond it: goes.
  b.Triangle({3.1f, 0, 1}, {3.1f, 1, 1}, {3.1f, 0, 2});
  // Two triangles sharing two corners (one quad): four vertices.
  b.Range();
  const std::uint32_t first = static_cast<std::uint32_t>(b.mesh.vertices.size());
  for (const glm::vec3 p : {glm::vec3(1, 0, 1), glm::vec3(2, 0, 1), glm::vec3(2, 1, 1), glm::vec3(1, 1, 1)}) {
    b.mesh.vertices.push_back(At(p));
  }
  b.mesh.indices.insert(b.mesh.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
  b.mesh.submeshes.back().indexCount = 6;
  // A corner outside the vertex list drops its triangle; a range past the
  // index list is cut to it.
  SubMesh& broken = b.Range();
  b.mesh.indices.insert(b.mesh.indices.end(), {0, 1, 1000000});
  broken.indexCount = 300;

  EXPECT_EQ(CutTenementMesh(b.mesh, "key", {0, 0}, {3, 3}, false), 3u);
  EXPECT_EQ(b.mesh.name, "key");
  ASSERT_EQ(b.mesh.submeshes.size(), 3u);
  EXPECT_EQ(b.mesh.submeshes[0].indexCount, 3u);
  EXPECT_EQ(b.mesh.submeshes[1].firstIndex, 3u);
  EXPECT_EQ(b.mesh.submeshes[1].indexCount, 6u);
  EXPECT_EQ(b.mesh.submeshes[2].indexCount, 0u);
  ASSERT_EQ(b.mesh.vertices.size(), 3u + 4u);  // numbered in first use
  EXPECT_EQ(b.mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
  EXPECT_EQ(b.mesh.vertices[3].position, glm::vec3(1, 0, 1));
  for (const SubMesh& r : b.mesh.submeshes) EXPECT_EQ(r.baseVertex, 0u);
}

TEST(StreetTenement, DropPartsEmptiesRangesFourSevenAndEight) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop);
    Builder b;
    for (int k = 0; k < 11; ++k) {
      b.Range();
      b.Triangle({1, 0, 1}, {1, 1, 1}, {1, 0, 2});
    }
    EXPECT_EQ(CutTenementMesh(b.mesh, "key", {0, 0}, {3, 3}, drop), drop ? 8u : 11u);
    ASSERT_EQ(b.mesh.submeshes.size(), 11u);
    for (int k = 0; k < 11; ++k) {
      const bool empty = drop && (k == 4 || k == 7 || k == 8);
      EXPECT_EQ(b.mesh.submeshes[k].indexCount, empty ? 0u : 3u) << k;
    }
  }
}

// The south tenement's street plane: A = (-1, 0, 0), B = (0, 0, 1), base
// -14.25; a pier at x = 12 over z 0..1 and y 0..3, its edge at z = 1.
TEST(StreetTenement, PierSidesTable) {
  struct Case {
    const char* what;
    float neighbourX;    // the neighbour beyond the edge (z 1..2); 0: none
    float neighbourTop;  // its height
    std::size_t sides;
    float backX;  // where the side reaches
  };
  const Case cases[] = {
      {"flush, covering all of the edge", 12.0f, 3.0f, 0, 0.0f},
      {"flush, covering half: nothing deeper", 12.0f, 1.5f, 0, 0.0f},
      {"0.02 m deeper", 12.02f, 3.0f, 0, 0.0f},
      {"0.5 m deeper", 12.5f, 3.0f, 1, 12.5f},
      {"0.9 m deeper", 12.9f, 3.0f, 1, 12.9f},
      {"1.3 m deeper", 13.3f, 3.0f, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Builder b;
    b.Range();
    b.Panel(12.0f, 0.0f, 1.0f, 0.0f, 3.0f);
    b.Panel(c.neighbourX, 1.0f, 2.0f, 0.0f, c.neighbourTop);
    // The neighbour's own edges at z = 1 face back at the pier; count only
    // the pier's side (the one reaching past the pier's depth).
    Sides(b);
    std::size_t pierSides = 0;
    for (std::size_t q = 0; q + 3 < b.mesh.vertices.size(); q += 4) {
      float minX = 1e9f, maxX = -1e9f;
      for (std::size_t k = q; k < q + 4; ++k) {
        minX = std::min(minX, b.mesh.vertices[k].position.x);
        maxX = std::max(maxX, b.mesh.vertices[k].position.x);
      }
      if (std::abs(minX - 12.0f) < 1e-5f) {
        ++pierSides;
        EXPECT_NEAR(maxX, c.backX, 1e-5f);
      }
    }
    EXPECT_EQ(pierSides, c.sides);
    EXPECT_EQ(b.mesh.submeshes.size(), 1u);
  }
}

TEST(StreetTenement, TheDeeperOfTwoBacksAndTheSidesFields) {
  Builder b;
  b.Range();
  b.Panel(12.0f, 0.0f, 1.0f, 0.0f, 3.0f);
  b.Panel(12.5f, 1.0f, 2.0f, 0.0f, 3.0f);
  b.Panel(12.9f, 1.0f, 1.5f, 0.0f, 3.0f);  // a second back within 1.2 m
  Sides(b);
  // The pier's side (its front corners at x = 12) reaches the deeper back.
  const Vertex* side = nullptr;
  for (std::size_t q = 0; q + 3 < b.mesh.vertices.size(); q += 4) {
    if (std::abs(b.mesh.vertices[q].position.x - 12.0f) < 1e-5f ||
        std::abs(b.mesh.vertices[q + 3].position.x - 12.0f) < 1e-5f) {
      side = &b.mesh.vertices[q];
    }
  }
  ASSERT_NE(side, nullptr);
  float maxX = 0.0f;
  for (int k = 0; k < 4; ++k) maxX = std::max(maxX, side[k].position.x);
  EXPECT_NEAR(maxX, 12.9f, 1e-5f);
  // It looks away from the pier (+z), whatever the corners' order; its
  // winding faces that way too.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(side[k].normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(side[k].tangent, glm::vec4(-1, 0, 0, -1));  // A (s (B . T)), the sign negated
  }
  const glm::vec3 n = glm::cross(side[1].position - side[0].position, side[2].position - side[0].position);
  EXPECT_GT(n.z, 0.0f);
  // The back corners' texture coordinates move by the facade's gradient
  // along B (uv0 z / 4, uv1 z / 2, uv2 z per metre): minus s diff g.
  for (int k = 0; k < 4; ++k) {
    if (std::abs(side[k].position.x - 12.9f) > 1e-5f) continue;
    EXPECT_NEAR(side[k].uv0.x, 1.0f / 4.0f - 0.9f / 4.0f, 1e-5f);
    EXPECT_NEAR(side[k].uv1.x, 1.0f / 2.0f - 0.9f / 2.0f, 1e-5f);
    EXPECT_NEAR(side[k].uv2.x, 1.0f - 0.9f, 1e-5f);
  }
}

TEST(StreetTenement, WallBehindAModelledSideAWrongWindingAndDegenerates) {
  // Without front patches in the plane (the pier's range is no ordinary
  // material, so the survey skips it), the block's wall is the back.
  {
    Builder b;
    b.Range(/*pass=*/1);
    b.Panel(14.0f, 0.0f, 1.0f, 0.0f, 3.0f);  // v - base = -14 + 14.25 = 0.25
    EXPECT_EQ(Sides(b), 2u);  // both vertical edges reach the wall
    for (const Vertex& v : b.mesh.vertices) EXPECT_TRUE(std::abs(v.position.x - 14.0f) < 1e-5f || std::abs(v.position.x - 14.25f) < 1e-5f);
  }
  // A side already modelled over most of the area: none.
  {
    Builder b;
    b.Range();
    b.Panel(12.0f, 0.0f, 1.0f, 0.0f, 3.0f);
    b.Panel(12.5f, 1.0f, 2.0f, 0.0f, 3.0f);
    // The existing side at z = 1 facing +z, x 12..12.5, y 0..3.
    b.Triangle({12.0f, 0.0f, 1.0f}, {12.5f, 0.0f, 1.0f}, {12.5f, 3.0f, 1.0f});
    b.Triangle({12.0f, 0.0f, 1.0f}, {12.5f, 3.0f, 1.0f}, {12.0f, 3.0f, 1.0f});
    Sides(b);
    for (const Vertex& v : b.mesh.vertices) EXPECT_FALSE(std::abs(v.position.x - 12.0f) < 1e-5f && v.normal.z > 0.5f);
  }
  // Wound the other way (n . A below -0.98), a shading kind of 1, or a
  // degenerate triangle: nothing.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Builder b;
    b.Range(0, variant == 1 ? 1 : 0);
    if (variant == 2) {
      b.Triangle({12.0f, 0.0f, 1.0f}, {12.0f, 0.0f, 1.0f}, {12.0f, 3.0f, 1.0f});
    } else {
      b.Panel(12.0f, 0.0f, 1.0f, 0.0f, 3.0f, variant == 0);
    }
    b.Range();
    b.Panel(12.5f, 1.0f, 2.0f, 0.0f, 3.0f, variant == 0);
    Sides(b);
    for (const Vertex& v : b.mesh.vertices) {
      EXPECT_FALSE(std::abs(v.position.x - 12.0f) < 1e-5f && v.position.z == 1.0f && v.normal.z != 0.0f);
    }
    EXPECT_EQ(b.mesh.submeshes.size(), 2u);
  }
}

using StreetTenementCache = test::StreetCacheTest;

TEST_F(StreetTenementCache, ACutIsCachedTwoSidedWithoutShadowsAndFlagsTheFacade) {
  ModelHolds holds;
  WithStreetModel();
  hv::test::LogCapture log;
  const std::string key = std::string(kStreetSheetsModel) + "#street_block_south_across";
  const GpuMesh* mesh = CutTenement(Cache(), "south_across", {10.0f, -3.0f}, {23.0f, 40.0f}, false, holds);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->name, key);
  ASSERT_EQ(mesh->submeshes.size(), 2u);
  for (const SubMesh& r : mesh->submeshes) {
    EXPECT_EQ(r.doubleSided, 1);
    EXPECT_EQ(r.castsShadow, 0);
  }
  const ModelEntry* entry = Cache().GetEdited(kStreetSheetsModel, key, nullptr);
  ASSERT_NE(entry, nullptr);
  const std::size_t triangles = entry->model->indices.size() / 3;
  EXPECT_GT(triangles, 0u);
  EXPECT_EQ(log.LinesStartingWith("street: south_across cut from the street's sheets, " + std::to_string(triangles) +
                                  " triangles")
                .size(),
            1u);
  const std::uint32_t facade = entry->materialIndices[0];
  EXPECT_NE(textures.Materials()[facade].flags & kMaterialStreetCut, 0u);
  EXPECT_EQ(textures.Materials()[entry->materialIndices[1]].flags & kMaterialStreetCut, 0u);

  // Again: no second cut, but the flags are set again.
  MaterialRecord cleared = textures.Materials()[facade];
  cleared.flags &= ~kMaterialStreetCut;
  textures.SetMaterial(facade, cleared);
  EXPECT_EQ(CutTenement(Cache(), "south_across", {10.0f, -3.0f}, {23.0f, 40.0f}, false, holds), mesh);
  EXPECT_NE(textures.Materials()[facade].flags & kMaterialStreetCut, 0u);
  EXPECT_EQ(log.LinesStartingWith("street: south_across cut").size(), 1u);

  // The sides of the south tenement, through the cache too.
  const GpuMesh* sides = BuildSides(Cache(), South(), holds);
  ASSERT_NE(sides, nullptr);
  EXPECT_EQ(sides->name, std::string(kStreetSheetsModel) + "#street_block_sides_south");
  EXPECT_EQ(sides->submeshes.size(), 2u);
  const ModelEntry* sideEntry =
      Cache().GetEdited(kStreetSheetsModel, std::string(kStreetSheetsModel) + "#street_block_sides_south", nullptr);
  ASSERT_NE(sideEntry, nullptr);
  EXPECT_EQ(log.LinesStartingWith("street: the south tenement's piers given " +
                                  std::to_string(sideEntry->model->indices.size() / 6) + " sides")
                .size(),
            1u);
}

TEST_F(StreetTenementCache, NoModelNoPiece) {
  ModelHolds holds;
  EXPECT_EQ(CutTenement(Cache(), "north_across", {8.0f, 45.0f}, {20.0f, 92.0f}, true, holds), nullptr);
  EXPECT_EQ(BuildSides(Cache(), kTenements[1], holds), nullptr);
}

TEST(StreetTenement, TheTable) {
  EXPECT_STREQ(kTenements[0].name, "south");
  EXPECT_STREQ(kTenements[1].name, "north");
  EXPECT_STREQ(kTenements[2].name, "west");
  EXPECT_EQ(kTenements[2].streetDirection, 1.0f);
  EXPECT_EQ(kTenements[1].frontStrip[3], 61.0f);
}

}  // namespace
}  // namespace hv::game
