// The tower parts cut from the street sheets fixture through the model
// cache's edit.
#include <gtest/gtest.h>

#include <string>

#include "game/survival/street/street_cache_fixture.h"
#include "game/survival/street/street_cut_helpers.h"
#include "game/survival/street/street_tower.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

using test::StreetCacheTest;

// Cuts the base, storey and top of the tower from the fixture's tenement and checks the geometry,
// the materials and the log line of the cut. BuildTowerPart makes each mesh through the model
// cache under the key TowerPartKey gives. EntryOf then asks the cache for that same key with no
// edit of its own, so the tests call it after the build. ModelHolds is local to each test body and
// so is gone before the fixture's teardown.
class TowerPartTest : public StreetCacheTest {};

const ModelEntry* EntryOf(ModelCache& cache, TowerPart part) {
  return cache.GetEdited(kStreetSheetsModel, TowerPartKey(part), nullptr);
}

TEST_F(TowerPartTest, EachPartKeepsTheRangesIsTwoSidedAndFlagsOnlyTheFacadeMaterial) {
  ModelHolds holds;
  WithStreetModel();
  hv::test::LogCapture log;
  // One log capture serves all three parts, because the slab's name in each expected line keeps
  // their counts apart.
  for (const TowerPart part : {TowerPart::Base, TowerPart::Storey, TowerPart::Top}) {
    const TowerSlab slab = TowerSlabOf(part);
    SCOPED_TRACE(slab.name);
    const GpuMesh* mesh = BuildTowerPart(Cache(), part, holds);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->name, TowerPartKey(part));
    EXPECT_EQ(mesh->name, std::string(kStreetSheetsModel) + "#street_tower_" + slab.name);
    ASSERT_EQ(mesh->submeshes.size(), 2u);
    for (const SubMesh& range : mesh->submeshes) EXPECT_EQ(range.doubleSided, 1);

    const ModelEntry* entry = EntryOf(Cache(), part);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->materialIndices.size(), 2u);
    // The entry's material indices run in range order: range 0 carries the street cut flag and
    // range 1, the trim, must not.
    EXPECT_NE(textures.Materials()[entry->materialIndices[0]].flags & kMaterialStreetCut, 0u);
    EXPECT_EQ(textures.Materials()[entry->materialIndices[1]].flags & kMaterialStreetCut, 0u);

    // No piece lies outside its slab, none outside the tenement (the panel at
    // model x 25 is street z 10.99).
    const FmdlModel& cut = *entry->model;
    for (const Vertex& v : cut.vertices) {
      EXPECT_GE(v.position.y, slab.lowest - 1e-4f);
      EXPECT_LE(v.position.y, slab.highest + 1e-4f);
      EXPECT_GT(v.position.z, 12.0f);
    }
    // Two triangles of added sides make one quad, which is why the next test finds four side
    // vertices on the base.
    const std::string line = "street: the tower's " + std::string(slab.name) + " cut from the street's tenement, " +
                             std::to_string(cut.indices.size() / 3) + " triangles, " +
                             (part == TowerPart::Base ? "2" : "0") + " of them the sides its front lacked";
    EXPECT_EQ(log.LinesStartingWith(line).size(), 1u) << log.Text();
  }
}

TEST_F(TowerPartTest, TheBaseGetsOneSideFromTheHalfMetrePierAndKeepsThePartsOutsideTheDoor) {
  ModelHolds holds;
  WithStreetModel();
  ASSERT_NE(BuildTowerPart(Cache(), TowerPart::Base, holds), nullptr);
  const FmdlModel& cut = *EntryOf(Cache(), TowerPart::Base)->model;
  int sideVertices = 0;
  // The limits start inverted so that the first match replaces both; with no match the difference
  // is hugely negative and the depth check fails.
  float nearest = 1e9f, farthest = -1e9f;
  for (const Vertex& v : cut.vertices) {
    // The comparison is exact, so only vertices whose normal is precisely +x count as a side.
    if (v.normal != glm::vec3(1, 0, 0)) continue;
    ++sideVertices;
    EXPECT_NEAR(v.position.x, 1.0f - 19.09f, 1e-4f);
    nearest = std::min(nearest, v.position.z);
    farthest = std::max(farthest, v.position.z);
  }
  EXPECT_EQ(sideVertices, 4);  // the 1.3 m step and the covered one give none
  EXPECT_NEAR(farthest - nearest, 0.5f, 1e-4f);
  // The second range holds the triangle on the door box's face, whole, and
  // the straddling one's parts outside the box.
  const SubMesh& trim = cut.submeshes[1];
  const double area = test::Area(cut, trim.firstIndex, trim.indexCount, false);
  const double onFace = 0.5 * 1.0 * 1.5;
  // The box takes a rectangle of 2.32 by 1.16, or 2.6912, out of 18, leaving 15.3088; with the
  // 0.75 on the face the range should measure 16.0588.
  const double outside = 18.0 - (2.49 - 0.17) * (19.07 - 17.91);
  EXPECT_NEAR(area, onFace + outside, 2e-3);  // half-float free: positions are floats
}

TEST_F(TowerPartTest, ASecondCallReturnsTheSameMeshWithoutCuttingAgain) {
  ModelHolds holds;
  WithStreetModel();
  hv::test::LogCapture log;
  const GpuMesh* first = BuildTowerPart(Cache(), TowerPart::Storey, holds);
  const GpuMesh* second = BuildTowerPart(Cache(), TowerPart::Storey, holds);
  // Without this check two null results would pass as the same mesh.
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Equal pointers show that the mesh is shared; the single line shows that the cut ran once.
  EXPECT_EQ(log.LinesStartingWith("street: the tower's storey cut").size(), 1u);
}

TEST_F(TowerPartTest, NoModelGivesNullAndNoLineOfOurs) {
  ModelHolds holds;
  hv::test::LogCapture log;
  EXPECT_EQ(BuildTowerPart(Cache(), TowerPart::Base, holds), nullptr);
  // Only lines of the street's own prefix are ruled out, so other code may still log the absent
  // model.
  EXPECT_TRUE(log.LinesStartingWith("street:").empty()) << log.Text();
}

}  // namespace
}  // namespace hv::game
