// The survival street: the fences along the wall lines, the placed city, its
// shell and grounds, the two-sided night and the draws, through the model
// cache on the street sheets and street map fixtures (fake device).
#include "game/survival/street/survival_street.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_transform.hpp>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "formats/model/fmdl.h"
#include "game/survival/street/street_cache_fixture.h"
#include "game/survival/street/street_tenement.h"
#include "game/survival/street/street_tower.h"
#include "render/scene/scene_lighting.h"
#include "support/common/log_capture.h"
#include "support/vfs/street_map_model.h"

namespace hv::game {
namespace {

class SurvivalStreetTest : public test::StreetCacheTest {
 protected:
  void WithMapModel() { overrides->Put(hv::test::kStreetMapModelPath, hv::test::StreetMapModel()); }
};

MeshData DecodedMap() {
  FmdlModel model;
  const std::vector<std::uint8_t> bytes = hv::test::StreetMapModel();
  EXPECT_TRUE(FmdlReader::Read(bytes, "map.fmdl", model));
  return model;
}

// Range 3: per panel four boards and two post triangles, and the closing
// post; range 7: two rail triangles per panel.
std::size_t FenceTriangles(int panels) {
  return static_cast<std::size_t>(panels) *
             (hv::test::kFenceBoardTriangles + hv::test::kFencePostTriangles + hv::test::kFenceRailTriangles) +
         hv::test::kFencePostTriangles;
}

TEST(StreetFences, PanelsAlongALineAndTheirCorners) {
  struct Case {
    const char* what;
    StreetWall line;
    int panels;
  };
  const Case cases[] = {
      {"10 m: three panels", {0, 0, 0, 10, 1, 0, 0}, 3},
      {"5 m: one panel, stretched", {0, 0, 5, 0, 0, 1, 0}, 1},
      {"1.6 panels round to 2", {0, 0, 0, 1.6f * 3.977f, 1, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshData mesh = DecodedMap();
    const std::size_t ranges = mesh.submeshes.size();
    const StreetWall lines[2] = {c.line, {100, 100, 200, 100, 0, 1, 0}};  // the second not fenced
    const std::uint8_t fenced[2] = {1, 0};
    EXPECT_EQ(BuildFencesMesh(mesh, lines, fenced, "key"), FenceTriangles(c.panels));
    EXPECT_EQ(mesh.name, "key");
    ASSERT_EQ(mesh.submeshes.size(), ranges);
    for (std::size_t k = 0; k < ranges; ++k) {
      if (k != 3 && k != 7) {
        EXPECT_EQ(mesh.submeshes[k].indexCount, 0u) << k;
      }
    }
    EXPECT_EQ(mesh.submeshes[7].indexCount / 3,
              static_cast<std::uint32_t>(c.panels * hv::test::kFenceRailTriangles));
    // Every corner on the line (the fence stands at x = 0 of the model, 17 m
    // across): start + a dir + 17 (dir.z, -dir.x), a within the stretched run.
    const glm::vec2 start(c.line.x0, c.line.z0);
    const glm::vec2 d = glm::vec2(c.line.x1, c.line.z1) - start;
    const glm::vec2 dir = glm::normalize(d);
    for (const Vertex& v : mesh.vertices) {
      const glm::vec2 rel = glm::vec2(v.position.x, v.position.z) - start;
      const float along = glm::dot(rel, dir);
      const float across = rel.x * dir.y - rel.y * dir.x;
      EXPECT_NEAR(std::abs(across - 17.0f), 0.0f, 0.06f);
      EXPECT_GE(along, -1e-3f);
      EXPECT_LE(along, glm::length(d) + 0.3f);  // the closing post stands past the end
      // The normal (-1, 0, 0) turned: (-dir.z, 0, dir.x).
      EXPECT_NEAR(v.normal.x, -dir.y, 1e-5f);
      EXPECT_NEAR(v.normal.z, dir.x, 1e-5f);
    }
  }
}

TEST_F(SurvivalStreetTest, TheFencesAreCachedWithTheirLine) {
  ModelHolds holds;
  WithMapModel();
  hv::test::LogCapture log;
  const GpuMesh* fences = BuildFences(Cache(), holds);
  ASSERT_NE(fences, nullptr);
  EXPECT_EQ(fences->name, std::string(kStreetMapModel) + "#street_fences");
  std::size_t expected = 0;
  int fencedLines = 0;
  for (std::size_t l = 0; l < StreetWalls().size(); ++l) {
    if (StreetWallFences()[l] != 1) continue;
    ++fencedLines;
    const StreetWall& w = StreetWalls()[l];
    int n = static_cast<int>(std::round(std::hypot(w.x1 - w.x0, w.z1 - w.z0) / 3.977f));
    if (n < 2) n = 1;
    expected += FenceTriangles(n);
  }
  EXPECT_EQ(fencedLines, 9);
  EXPECT_EQ(log.LinesStartingWith("street: the night's fences, " + std::to_string(expected) + " triangles").size(), 1u);
  EXPECT_EQ(BuildFences(Cache(), holds), fences);  // cached: no second edit
  EXPECT_EQ(log.LinesStartingWith("street: the night's fences").size(), 1u);
}

TEST_F(SurvivalStreetTest, ACutThatFailsIsFinal) {
  hv::test::LogCapture log;
  SurvivalStreet street;
  EXPECT_FALSE(street.Build(Cache(), 0, 6.347572f));
  EXPECT_EQ(log.LinesStartingWith(std::string("street: the tenements could not be cut from ") + kStreetSheetsModel)
                .size(),
            1u);
  WithStreetModel();  // too late: nothing is cut again
  EXPECT_FALSE(street.Build(Cache(), 0, 6.347572f));
  EXPECT_EQ(log.LinesStartingWith("street: south_across cut").size(), 0u);
  EXPECT_EQ(street.Ground(), nullptr);
  std::vector<DrawItem> draws;
  street.AppendDraws(draws);
  EXPECT_TRUE(draws.empty());
}

// The night's city draws cache entries it fetched once: releases on later
// frames leave every one of them until the street goes.
TEST_F(SurvivalStreetTest, ThePlacedPiecesOutliveReleasesUntilTheStreetGoes) {
  WithStreetModel();
  WithMapModel();
  auto street = std::make_unique<SurvivalStreet>();
  ASSERT_TRUE(street->Build(Cache(), 0, 6.347572f));
  const std::set<std::string> pieces = Cache().CachedKeys();
  ASSERT_EQ(pieces.size(), 3u * 4u + 1u);  // per tenement three cuts and the sides, and the fences
  for (int frame = 0; frame < 100; ++frame) Cache().NextFrame();
  EXPECT_EQ(Cache().ReleaseUnused().models, 0);
  EXPECT_EQ(Cache().CachedKeys(), pieces);
  street.reset();
  EXPECT_EQ(Cache().ReleaseUnused().models, 13);
  EXPECT_TRUE(Cache().CachedKeys().empty());
}

TEST_F(SurvivalStreetTest, TheCityIsPlacedOnceWithItsShellGroundsAndDraws) {
  ModelHolds holds;
  WithStreetModel();
  WithMapModel();
  SurvivalStreet street;
  std::vector<DrawItem> draws;
  street.AppendDraws(draws);
  EXPECT_TRUE(draws.empty());  // nothing before a successful build

  ASSERT_TRUE(street.Build(Cache(), 0, 6.347572f));
  const auto& pieces = street.Pieces();
  ASSERT_EQ(pieces.size(), 43u + 1u);  // the placed pieces and the fences
  // Per placement and block: the turned front at half strength, the sides
  // turned and in place.
  const GpuMesh* southAcross = CutTenement(Cache(), "south_across", {}, {}, false, holds);
  const GpuMesh* southSides = BuildSides(Cache(), kTenements[0], holds);
  EXPECT_EQ(pieces[0].mesh, southAcross);
  EXPECT_EQ(pieces[0].factor, glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
  EXPECT_EQ(pieces[1].mesh, southSides);
  EXPECT_EQ(pieces[2].mesh, southSides);
  EXPECT_EQ(pieces[2].transform, glm::mat4(1.0f));
  const Tenement& south = kTenements[0];
  const glm::mat4 turned = PlaceTurnedAt(south.block[0] + south.block[2], south.block[1] + south.block[3]);
  EXPECT_EQ(pieces[0].transform, turned);
  EXPECT_EQ(pieces[43].transform, glm::mat4(1.0f));  // the fences
  for (std::size_t i = 3 * 9; i < 43; ++i) EXPECT_EQ(pieces[i].factor, glm::vec4(1.0f)) << i;
  // The west wing's scaled repeats stretch the z axis by 1.0505.
  EXPECT_FLOAT_EQ(glm::length(glm::vec3(pieces[27 + 5 + 2].transform[2])), 1.0505f);

  // 25 shell boxes: nine blocks, then sixteen facades; P2 puts the block's
  // centre where its box is.
  const std::vector<ShellBox>& boxes = street.LastShellBoxes();
  ASSERT_EQ(boxes.size(), 25u);
  glm::mat4 p2(1.0f);
  p2[0] = {0.68305f, 0.0f, 0.730371f, 0.0f};
  p2[2] = {-0.730371f, 0.0f, 0.68305f, 0.0f};
  p2[3] = {24.00827f, 0.0f, 194.6185f, 1.0f};
  const glm::vec3 centre((south.block[0] + south.block[2]) / 2.0f, 9.75f, (south.block[1] + south.block[3]) / 2.0f);
  const glm::vec3 placed(p2 * glm::vec4(centre, 1.0f));
  EXPECT_LT(glm::length(glm::vec3(boxes[6].transform[3]) - placed), 1e-3f);
  EXPECT_EQ(boxes[0].halfExtents, glm::vec3((south.block[2] - south.block[0]) / 2.0f - 1.0f, 9.75f,
                                            (south.block[3] - south.block[1]) / 2.0f - 1.0f));
  EXPECT_EQ(boxes[9].halfExtents, glm::vec3(2.0f, 9.75f, 16.5f));
  ASSERT_NE(street.Shell(), nullptr);

  // Grounds: one per road material, made once, switched by the build.
  const GpuMesh* first = street.Ground();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(street.Build(Cache(), 1, 6.347572f));
  const GpuMesh* second = street.Ground();
  EXPECT_NE(second, first);
  ASSERT_TRUE(street.Build(Cache(), 0, 6.347572f));
  EXPECT_EQ(street.Ground(), first);
  EXPECT_EQ(street.Pieces().size(), 44u);  // never placed twice

  street.AppendDraws(draws);
  ASSERT_EQ(draws.size(), 44u + 2u);
  for (std::size_t i = 0; i < 44; ++i) {
    EXPECT_EQ(draws[i].tag, kCityTag + i);
    EXPECT_EQ(draws[i].mesh, pieces[i].mesh);
    EXPECT_EQ(draws[i].world, pieces[i].transform);
    EXPECT_EQ(draws[i].tint, pieces[i].factor);
    EXPECT_EQ(draws[i].materialOverride, -1);
  }
  EXPECT_EQ(draws[44].tag, kCityShellTag);
  EXPECT_EQ(draws[44].mesh, street.Shell());
  EXPECT_EQ(draws[45].tag, kCityGroundTag);
  EXPECT_EQ(draws[45].mesh, first);
  EXPECT_EQ(draws[45].world, glm::mat4(1.0f));
}

TEST_F(SurvivalStreetTest, BothSidesWithoutTheModelDoNothing) {
  SurvivalStreet street;
  street.ShowBothSides(Cache(), true);
  street.ShowBothSides(Cache(), false);
  EXPECT_EQ(Cache().Get(kStreetSheetsModel), nullptr);
}

TEST(StreetPlacements, PlaceAtAndPlaceTurnedAt) {
  const glm::vec3 p(1.5f, 2.0f, -3.0f);
  EXPECT_EQ(glm::vec3(PlaceTurnedAt(10.0f, 20.0f) * glm::vec4(p, 1.0f)), glm::vec3(10.0f - 1.5f, 2.0f, 20.0f + 3.0f));
  EXPECT_EQ(glm::vec3(PlaceAt(10.0f, 20.0f) * glm::vec4(p, 1.0f)), glm::vec3(11.5f, 2.0f, 17.0f));
}

TEST_F(SurvivalStreetTest, BothSidesForTheNightAndTheFlagsGivenBack) {
  SurvivalStreet street;
  WithStreetModel();
  const ModelEntry* entry = Cache().Get(kStreetSheetsModel);
  ASSERT_NE(entry, nullptr);
  std::vector<SubMesh>& ranges = entry->mesh->submeshes;
  ASSERT_EQ(ranges.size(), 2u);
  ranges[0].doubleSided = 0;
  ranges[1].doubleSided = 1;
  street.ShowBothSides(Cache(), false);  // off without an on: nothing
  EXPECT_EQ(ranges[0].doubleSided, 0);
  street.ShowBothSides(Cache(), true);
  EXPECT_EQ(ranges[0].doubleSided, 1);
  ranges[1].doubleSided = 0;            // changed while on
  street.ShowBothSides(Cache(), true);  // a second on keeps the first saved flags
  street.ShowBothSides(Cache(), false);
  EXPECT_EQ(ranges[0].doubleSided, 0);
  EXPECT_EQ(ranges[1].doubleSided, 1);
}

}  // namespace
}  // namespace hv::game
