// The street house meshes around the fixture's tower, and the city shell and
// ground. Uploads go through a recording stand-in that keeps each mesh's
// data and can refuse one name.
#include "game/survival/street/street_house_meshes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include <glm/vector_relational.hpp>

#include "game/survival/models/survival_materials.h"
#include "game/survival/street/street_cache_fixture.h"
#include "game/survival/street/street_tower.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

using test::StreetCacheTest;

class StreetHouseMeshesTest : public StreetCacheTest {
 protected:
  // Gives an upload function that stores a copy of the data before it decides on refusal, so a
  // refused mesh is still found in `uploads`. A later upload of the same name replaces the earlier
  // one. The GpuMesh it returns carries only a name and submeshes; vertices and bounds have to be
  // read from `uploads`. It captures `this`, so it must not outlive the fixture.
  MeshUpload Recorder() {
    return [this](const MeshData& data) -> std::unique_ptr<GpuMesh> {
      uploads[data.name] = data;
      if (data.name == refuse) return nullptr;
      auto mesh = std::make_unique<GpuMesh>();
      mesh->name = data.name;
      mesh->submeshes = data.submeshes;
      return mesh;
    };
  }
  std::map<std::string, MeshData> uploads;
  // While empty it matches none of the named meshes, so every upload succeeds.
  std::string refuse;
};

struct StoreyCase {
  int storeys;
  int count;
  const char* line;
};

// The storey count is the storeys asked for less three: 16 gives 13 and 5 gives 2. Fewer than 4
// are raised to 4, so 1 gives the same count and log line as 4. Each further storey lifts the
// cornice by 3.93 m: 20.1 m at 4 storeys becomes 24.0 m at 5.
TEST_F(StreetHouseMeshesTest, StoreysGiveTheStoreyCountAndTheTowerLine) {
  WithStreetModel();
  const StoreyCase cases[] = {
      {16, 13, "street: the tower built, 16 storeys, its cornice 67.3 m up"},
      {5, 2, "street: the tower built, 5 storeys, its cornice 24.0 m up"},
      {4, 1, "street: the tower built, 4 storeys, its cornice 20.1 m up"},
      {1, 1, "street: the tower built, 4 storeys, its cornice 20.1 m up"},
  };
  for (const StoreyCase& c : cases) {
    SCOPED_TRACE(c.storeys);
    hv::test::LogCapture log;
    StreetHouseMeshes out;
    EXPECT_TRUE(BuildStreetHouseMeshes(Cache(), c.storeys, out, Recorder()));
    EXPECT_EQ(out.storeyCount, c.count);
    EXPECT_EQ(out.storeyHeight, 3.93f);
    EXPECT_EQ(log.LinesStartingWith(c.line).size(), 1u) << log.Text();
    EXPECT_NE(out.towerBase, nullptr);
    EXPECT_NE(out.towerStorey, nullptr);
    EXPECT_NE(out.towerTop, nullptr);
  }
}

// WithStreetModel is not called, so the file system holds no model to cut.
TEST_F(StreetHouseMeshesTest, WithoutTheTowerItWarnsAndMakesNothing) {
  hv::test::LogCapture log;
  StreetHouseMeshes out;
  // A mesh placed beforehand acts as a marker: if it is still there after the failed build, the
  // record was not cleared or partly overwritten.
  out.doorway = std::make_unique<GpuMesh>();
  out.doorway->name = "earlier";
  const std::size_t materials = textures.Materials().size();
  EXPECT_FALSE(BuildStreetHouseMeshes(Cache(), 16, out, Recorder()));
  EXPECT_EQ(log.LinesStartingWith(std::string("street: the tower could not be cut from ") + kStreetSheetsModel).size(),
            1u)
      << log.Text();
  // The failure has to come before any material is added or mesh uploaded, so a failed build
  // leaves nothing behind in the shared table.
  EXPECT_EQ(textures.Materials().size(), materials);
  EXPECT_TRUE(uploads.empty());
  ASSERT_NE(out.doorway, nullptr);
  EXPECT_EQ(out.doorway->name, "earlier");
  EXPECT_EQ(out.facade, nullptr);
  EXPECT_EQ(out.storeyCount, 13);
  EXPECT_EQ(out.storeyHeight, 3.93f);
}

// The tower parts are the cache's entries: the record keeps them through
// releases on later frames and lets them go when it ends.
TEST_F(StreetHouseMeshesTest, TheTowerPartsOutliveReleasesWhileTheRecordLives) {
  // The record is on the heap so that the test can end it while the cache lives on.
  WithStreetModel();
  auto out = std::make_unique<StreetHouseMeshes>();
  ASSERT_TRUE(BuildStreetHouseMeshes(Cache(), 16, *out, Recorder()));
  const std::set<std::string> parts = {TowerPartKey(TowerPart::Base), TowerPartKey(TowerPart::Storey),
                                       TowerPartKey(TowerPart::Top)};
  ASSERT_EQ(Cache().CachedKeys(), parts);
  // Ages the entries well past their last use, so that only the record's hold can explain why
  // nothing is released.
  for (int frame = 0; frame < 100; ++frame) Cache().NextFrame();
  EXPECT_EQ(Cache().ReleaseUnused().models, 0);
  EXPECT_EQ(Cache().CachedKeys(), parts);
  out.reset();
  // No further frame passes after the reset: the three parts are already old enough, and go as
  // soon as nothing holds them.
  EXPECT_EQ(Cache().ReleaseUnused().models, 3);
  EXPECT_TRUE(Cache().CachedKeys().empty());
}

TEST_F(StreetHouseMeshesTest, TheHousesFiveMaterialsFollowTheSurvivalSet) {
  ModelHolds holds;
  WithStreetModel();
  StreetHouseMeshes out;
  // The tower parts enter the model's materials first.
  for (const TowerPart part : {TowerPart::Base, TowerPart::Storey, TowerPart::Top})
    BuildTowerPart(Cache(), part, holds);
  // Counted after the tower parts are built, so their materials are already in the table and the
  // growth measured below is the survival set plus the house's own five.
  const std::size_t before = textures.Materials().size();
  ASSERT_TRUE(BuildStreetHouseMeshes(Cache(), 16, out, Recorder()));
  const auto& table = textures.Materials();
  ASSERT_EQ(table.size(), before + survival_materials::kMaterialCount + 5);
  // The house's materials sit in a fixed order from here: the light at `first`, then window, bore,
  // door paint and doormat at `first + 1` to `first + 4`.
  const std::size_t first = before + survival_materials::kMaterialCount;
  const MaterialRecord& light = table[first];
  EXPECT_EQ(light.shadingKind, 1u);
  EXPECT_EQ(light.flags, 0u);
  EXPECT_EQ(light.normalTexture, 0u);
  EXPECT_EQ(light.color, glm::vec4(1.0f, 0.78f, 0.5f, 1.0f));
  EXPECT_EQ(light.selfIntensity, 90.0f);
  struct Lit {
    const char* srm;
    glm::vec4 colour;
  };
  const Lit lit[] = {{"survival_srm_window", {0.01f, 0.012f, 0.014f, 1.0f}},
                     {"survival_srm_bore", {0, 0, 0, 1.0f}},
                     {"survival_srm_door_paint", {0.5f, 0.49f, 0.45f, 1.0f}},
                     {"survival_srm_mat", {0.03f, 0.02f, 0.015f, 1.0f}}};
  const std::uint32_t stipple = textures.Find("survival_stipple");
  // Checked before use, because a failed lookup of 0 would otherwise match a record whose normal
  // texture is also 0. The specular textures below get the same check.
  ASSERT_NE(stipple, 0u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(lit[i].srm);
    const MaterialRecord& r = table[first + 1 + i];
    EXPECT_EQ(r.shadingKind, 0u);
    EXPECT_EQ(r.baseTexture, 0u);
    EXPECT_EQ(r.specularTexture, textures.Find(lit[i].srm));
    EXPECT_NE(r.specularTexture, 0u);
    EXPECT_EQ(r.color, lit[i].colour);
    // Only the doormat, the last of the four, has the stipple as its normal texture and the
    // additional flag bit 0x02.
    EXPECT_EQ(r.normalTexture, i == 3 ? stipple : 1u);
    EXPECT_EQ(r.flags, i == 3 ? 0x82u : 0x80u);
  }
}

// Whether one of the six vertices of the quad starting at `v` has the
// texture coordinate `uv` (AddQuad writes two triangles of three).
bool QuadHasUv(const MeshData& m, std::size_t v, glm::vec2 uv) {
  for (std::size_t j = v; j < v + 6; ++j) {
    // Both components must lie within 1e-5, since the expected coordinates are computed separately
    // and may differ in rounding.
    if (glm::all(glm::lessThan(glm::abs(m.vertices[j].uv0 - uv), glm::vec2(1e-5f)))) return true;
  }
  return false;
}

TEST_F(StreetHouseMeshesTest, TheDoorwayIsNineTrimBoxesInWood) {
  WithStreetModel();
  StreetHouseMeshes out;
  ASSERT_TRUE(BuildStreetHouseMeshes(Cache(), 16, out, Recorder()));
  ASSERT_NE(out.doorway, nullptr);
  EXPECT_EQ(out.doorway->name, "street_doorway");
  const MeshData& m = uploads.at("street_doorway");
  ASSERT_EQ(m.submeshes.size(), 1u);
  // Nine boxes of six faces, each face two triangles: 9 * 6 * 6 = 324 indices.
  EXPECT_EQ(m.indices.size(), 9u * 6u * 6u);
  // The right porch cheek, the eighth box: x -0.03..0.01, y 0.16..2.49,
  // z 21.5..22.28.
  const glm::vec3 size{0.04f, 2.33f, 0.78f};
  // The texture width across a face is a quarter of the edge, capped at 0.22, plus the 0.02 at
  // which the coordinates start. For x that is 0.01 + 0.02 = 0.03, for z 0.195 + 0.02 = 0.215; the
  // cap would apply from an edge of 0.88.
  const float wx = std::min(0.22f, 0.25f * size.x) + 0.02f, wz = std::min(0.22f, 0.25f * size.z) + 0.02f;
  const glm::vec2 maxima[6] = {{wx, 0.4f * size.y}, {wx, 0.4f * size.y}, {wz, 0.4f * size.y},
                               {wz, 0.4f * size.y}, {wz, 0.4f * size.x}, {wz, 0.4f * size.x}};
  const glm::vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    // Boxes are written in order, six faces each and six unshared vertices per face, so the eighth
    // box starts at vertex 7 * 6 * 6 = 252. Adding or reordering boxes before it moves this index.
    const std::size_t v = (7 * 6 + f) * 6;
    EXPECT_EQ(m.vertices[v].uv0, glm::vec2(0.02f));  // the first corner
    EXPECT_TRUE(QuadHasUv(m, v, maxima[f])) << maxima[f].x << ", " << maxima[f].y;
    EXPECT_EQ(m.vertices[v].normal, normals[f]);
  }
  EXPECT_NEAR(m.boundsMin.x, -1.21f, 1e-6f);
  EXPECT_NEAR(m.boundsMax.y, 2.52f, 1e-6f);
  EXPECT_NEAR(m.boundsMax.z, 22.28f, 1e-6f);
}

TEST_F(StreetHouseMeshesTest, TheHouseHasItsFiveSubsetsAndAnInwardVestibule) {
  WithStreetModel();
  StreetHouseMeshes out;
  ASSERT_TRUE(BuildStreetHouseMeshes(Cache(), 16, out, Recorder()));
  ASSERT_NE(out.facade, nullptr);
  const MeshData& m = uploads.at("street_house");
  ASSERT_EQ(m.submeshes.size(), 5u);
  // The house's materials are the last five added, so counting back from the end finds the light
  // without knowing how many came before. The submeshes use another order: window and bore come
  // before the light.
  const std::uint32_t first = static_cast<std::uint32_t>(textures.Materials().size()) - 5;
  EXPECT_EQ(m.submeshes[0].material, first + 1);  // window
  EXPECT_EQ(m.submeshes[1].material, first + 2);  // bore
  EXPECT_EQ(m.submeshes[2].material, first);      // lantern light
  EXPECT_EQ(m.submeshes[2].pass, 2);              // self-lit
  EXPECT_EQ(m.submeshes[4].material, first + 4);  // doormat
  EXPECT_EQ(m.submeshes[0].indexCount, 6u);       // the fanlight
  // The vestibule: five quads on the faces of its box, facing in.
  const SubMesh& bore = m.submeshes[1];
  ASSERT_EQ(bore.indexCount, 30u);
  std::set<std::tuple<float, float, float>> normals;
  for (std::uint32_t i = bore.firstIndex; i < bore.firstIndex + bore.indexCount; ++i) {
    const Vertex& v = m.vertices[m.indices[i]];
    // The set keeps distinct normals only, so thirty indices must come down to five directions.
    normals.insert({v.normal.x, v.normal.y, v.normal.z});
    EXPECT_GE(v.position.x, -1.19f - 1e-6f);
    EXPECT_LE(v.position.x, -0.01f + 1e-6f);
    EXPECT_GE(v.position.z, 19.9f - 1e-5f);
    EXPECT_LE(v.position.z, 21.44f + 1e-5f);
    // Each face's centre lies on the side its normal points to.
    const glm::vec3 centre{-0.6f, 1.3f, 20.67f};
    // With a normal along an axis, the dot product is the distance from the face to the centre,
    // whichever corner is used. The face at x -1.19 facing +x gives -0.6 + 1.19 = 0.59; facing
    // outwards it would give -0.59.
    EXPECT_GT(glm::dot(centre - v.position, v.normal), 0.0f);
  }
  EXPECT_EQ(normals.size(), 5u);
  EXPECT_EQ(normals.count({0.0f, 0.0f, -1.0f}), 0u);  // open towards the street
}

TEST_F(StreetHouseMeshesTest, TheDoorHasPanelsAndKnobsOnBothFacesAndTheDiscOnTheStreetSide) {
  WithStreetModel();
  StreetHouseMeshes out;
  ASSERT_TRUE(BuildStreetHouseMeshes(Cache(), 16, out, Recorder()));
  ASSERT_NE(out.madeDoor, nullptr);
  const MeshData& m = uploads.at("street_house_door");
  ASSERT_EQ(m.submeshes.size(), 2u);
  const SubMesh& paint = m.submeshes[0];
  const SubMesh& brass = m.submeshes[1];
  // Finds the largest value `pick` gives over the vertices a submesh indexes. Passing z measures
  // the front and -z the back, so both sides can be compared with the same positive number.
  auto reach = [&](const SubMesh& s, auto&& pick) {
    float best = -1e9f;
    for (std::uint32_t i = s.firstIndex; i < s.firstIndex + s.indexCount; ++i) best = std::max(best, pick(m.vertices[m.indices[i]]));
    return best;
  };
  // Panels stand 0.008 proud of the leaf's faces at +-0.022.
  EXPECT_NEAR(reach(paint, [](const Vertex& v) { return v.position.z; }), 0.03f, 1e-5f);
  EXPECT_NEAR(reach(paint, [](const Vertex& v) { return -v.position.z; }), 0.03f, 1e-5f);
  // Knobs reach 0.077 out of either face.
  EXPECT_NEAR(reach(brass, [](const Vertex& v) { return v.position.z; }), 0.077f, 1e-5f);
  EXPECT_NEAR(reach(brass, [](const Vertex& v) { return -v.position.z; }), 0.077f, 1e-5f);
  // The disc at (0.405, 1.55) is on +z only.
  int discFront = 0, discBack = 0;
  // Counts brass vertices within 0.01 of the disc's centre in x and y, split by the sign of z. The
  // narrow window leaves out brass elsewhere on the door.
  for (std::uint32_t i = brass.firstIndex; i < brass.firstIndex + brass.indexCount; ++i) {
    const glm::vec3 p = m.vertices[m.indices[i]].position;
    if (std::abs(p.x - 0.405f) < 0.01f && std::abs(p.y - 1.55f) < 0.01f) (p.z > 0.0f ? discFront : discBack)++;
  }
  EXPECT_GT(discFront, 0);
  EXPECT_EQ(discBack, 0);
}

struct RefusedCase {
  const char* name;
  bool result;
};

// Facade, door and doorway are required, while a missing backdrop still lets the build succeed.
// The last case refuses nothing and shows that the setup works by itself.
TEST_F(StreetHouseMeshesTest, AFailedUploadFailsTheHouseUnlessItIsTheBackdrop) {
  WithStreetModel();
  const RefusedCase cases[] = {{"street_house", false},
                               {"street_house_door", false},
                               {"street_doorway", false},
                               {"street_backdrop", true},
                               {"", true}};
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    refuse = c.name;
    StreetHouseMeshes out;
    EXPECT_EQ(BuildStreetHouseMeshes(Cache(), 16, out, Recorder()), c.result);
    // Holds in the failing rounds as well: with "street_house" refused the result is false, yet
    // the backdrop must be present. The build may therefore not skip the backdrop because another
    // mesh was refused.
    EXPECT_EQ(out.backdrop == nullptr, refuse == "street_backdrop");
    if (out.backdrop) {
      EXPECT_EQ(out.backdrop->name, "street_backdrop");
    }
  }
}

TEST_F(StreetHouseMeshesTest, TheCityShellWithoutBoxesStaysEmpty) {
  std::unique_ptr<GpuMesh> shell;
  // An empty list is no error; the pointer simply stays null, so callers have to allow for a
  // missing shell.
  BuildCityShell(shell, Cache(), {});
  EXPECT_EQ(shell, nullptr);
  ShellBox box;
  box.transform = Translation(1, 2, 3);
  box.halfExtents = {1, 1, 1};
  BuildCityShell(shell, Cache(), {box});
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->name, "street_city_shell");
  ASSERT_EQ(shell->submeshes.size(), 1u);
  // The box's centre less its half extents: (1, 2, 3) - (1, 1, 1) = (0, 1, 2).
  EXPECT_EQ(shell->boundsMin, glm::vec3(0, 1, 2));
  // BuildCityShell takes no upload function, unlike the other builders here, so its mesh did not
  // come from the recorder and is handed back to the scene before the pointer goes.
  scene.ReleaseMesh(*shell);
}

// The tile length changes only the texture coordinates; triangle count, bounds and normals stay
// the same for both values.
TEST_F(StreetHouseMeshesTest, TheCityGroundIs96TrianglesWhateverTheTileLength) {
  for (const float tile : {4.0f, 12.5f}) {
    SCOPED_TRACE(tile);
    std::unique_ptr<GpuMesh> ground;
    BuildCityGround(ground, Recorder(), 7, tile);
    ASSERT_NE(ground, nullptr);
    const MeshData& m = uploads.at("street_city_ground");
    EXPECT_EQ(m.indices.size(), 96u * 3u);
    ASSERT_EQ(m.submeshes.size(), 1u);
    EXPECT_EQ(m.submeshes[0].material, 7u);
    EXPECT_EQ(m.boundsMin, glm::vec3(-180.0f, -0.012f, -120.0f));
    EXPECT_EQ(m.boundsMax, glm::vec3(180.0f, -0.012f, 360.0f));
    for (const Vertex& v : m.vertices) {
      // Coordinates are the world position divided by the tile length, not offsets from the
      // ground's corner: at x -180 a tile of 4 gives -45 and one of 12.5 gives -14.4. The
      // comparison is exact, so the builder has to do this same division in float.
      EXPECT_EQ(v.uv0, glm::vec2(v.position.x / tile, v.position.z / tile));
      EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
    }
  }
}

}  // namespace
}  // namespace hv::game
