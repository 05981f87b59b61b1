// Walk surfaces switched on for a stage, with the caller's walls as one piece.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/stages/stage_manager.h"
#include "support/common/log_capture.h"
#include "support/vfs/synthetic_stages.h"
#include "synthetic_folder.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// A right triangle in the plane of the given z, with its flags left at their default. The tests
// rely on that default being 0.
GeomTriangle Wall(float z) {
  GeomTriangle g;
  g.a = {0, 0, z};
  g.b = {1, 0, z};
  g.c = {0, 1, z};
  return g;
}

// Starts each test from a loaded stage with exactly one collision piece, which has an entity.
// There is no model cache, and the tests change that piece or add others beside it.
class WalkSurfacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT inside Mount only leaves Mount, so the wrapper is needed to stop SetUp as well.
    ASSERT_NO_FATAL_FAILURE(folder.Mount());
    manager.SetNextStageByPath(test::kHallwayStageA);
    // The stage set above can be found as "current" only after this update.
    manager.Update();
    stage = manager.FindStage("current");
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->collisionPieces.size(), 1u);
    ASSERT_NE(stage->collisionPieces[0].entity, nullptr);
  }

  test::SyntheticFolder folder;
  // Declared after the folder because it is built from the folder's Vfs; members are destroyed in
  // reverse, so the manager also goes first.
  StageManager manager{folder.vfs, nullptr};
  Stage* stage = nullptr;
};

TEST_F(WalkSurfacesTest, PiecesGetTheirFileAndTheWallsBecomeOnePiece) {
  test::LogCapture log;
  const std::uint64_t revision = manager.layoutRevision;
  // Set to true beforehand so that the check for false at the end shows the call itself cleared
  // it.
  manager.collisionDeferred = true;
  manager.AddWalkSurfaces(*stage, {Wall(1), Wall(2)});
  ASSERT_EQ(stage->collisionPieces.size(), 2u);
  const Stage::CollisionPiece& piece = stage->collisionPieces[0];
  ASSERT_NE(piece.walkSurfaces, nullptr);
  EXPECT_FALSE(piece.walkSurfaces->empty());
  EXPECT_EQ(piece.walkSurfaces->size(), piece.triangles.size());  // the synthetic file has one record
  const Stage::CollisionPiece& walls = stage->collisionPieces[1];
  EXPECT_EQ(walls.entity, nullptr);
  EXPECT_EQ(walls.triangles.size(), 2u);
  EXPECT_EQ(walls.triangles[0].flags, 0u);
  ASSERT_NE(walls.lineTriangles, nullptr);
  // The walls' own triangles keep flags 0, while their line check copies carry 0x100, one of the
  // flags that line checks accept.
  for (const GeomTriangle& t : *walls.lineTriangles) EXPECT_EQ(t.flags, 0x100u);
  EXPECT_TRUE(stage->walkSurfacesBuilt);
  EXPECT_EQ(manager.layoutRevision, revision + 1);
  EXPECT_FALSE(manager.collisionDeferred);
  EXPECT_TRUE(log.Contains(fmt::format("stage: current walk surfaces of 1 pieces, {} triangles",
                                       piece.walkSurfaces->size())));
}

// The walls are replaced, not appended: one wall and then three leave three triangles in the
// second piece, not four.
TEST_F(WalkSurfacesTest, ASecondCallReadsNothingAndLeavesOneExtraPiece) {
  manager.AddWalkSurfaces(*stage, {Wall(1)});
  const auto list = stage->collisionPieces[0].walkSurfaces;
  test::LogCapture log;
  manager.AddWalkSurfaces(*stage, {Wall(3), Wall(4), Wall(5)});
  ASSERT_EQ(stage->collisionPieces.size(), 2u);
  // Compares the pointers, so the very same list must still be in place, not an equal one read
  // again. The log counts only pieces that got a list in this call, hence 0.
  EXPECT_EQ(stage->collisionPieces[0].walkSurfaces, list);
  EXPECT_EQ(stage->collisionPieces[1].triangles.size(), 3u);
  EXPECT_EQ(manager.walkSurfaceCache.size(), 1u);
  EXPECT_TRUE(log.Contains("stage: current walk surfaces of 0 pieces, 0 triangles"));
}

// Two pieces go in; the one without an entity is dropped and the empty walls piece is added, which
// makes two again. The layout revision rises even though no wall was given.
TEST_F(WalkSurfacesTest, PiecesWithoutEntityLeaveAndAnEmptyListStillAddsAPiece) {
  Stage::CollisionPiece added;  // a model a mod adds
  added.triangles = {Wall(9)};
  stage->collisionPieces.push_back(added);
  const std::uint64_t revision = manager.layoutRevision;
  manager.AddWalkSurfaces(*stage, {});
  ASSERT_EQ(stage->collisionPieces.size(), 2u);
  EXPECT_NE(stage->collisionPieces[0].entity, nullptr);
  EXPECT_TRUE(stage->collisionPieces[1].triangles.empty());
  EXPECT_EQ(manager.layoutRevision, revision + 1);
}

// The path is changed after the stage has loaded, so only the walk surface read fails. The failure
// is stored under its path as an empty list, not a null one, and the piece still counts in the
// log.
TEST_F(WalkSurfacesTest, AnUnreadableFileGivesAnEmptyCachedList) {
  stage->collisionPieces[0].geometryPath = "/Assets/missing.geom";
  test::LogCapture log;
  manager.AddWalkSurfaces(*stage, {});
  ASSERT_NE(stage->collisionPieces[0].walkSurfaces, nullptr);
  EXPECT_TRUE(stage->collisionPieces[0].walkSurfaces->empty());
  EXPECT_EQ(manager.walkSurfaceCache.count("/Assets/missing.geom"), 1u);
  EXPECT_TRUE(log.Contains("walk surfaces of 1 pieces, 0 triangles"));
}

// The leaf name matches as a prefix, so numbered variants are left out too. The car must match in
// full: one more digit, as in 0002 against 00021, and it keeps its surfaces.
TEST(WalkSurfaceNames, LeavesAndOneCarAreLeftOut) {
  struct Case {
    const char* name;
    bool excluded;
  };
  for (const Case& c : {Case{"qorvsb_leaf", true}, Case{"qorvsb_leaf001_0003", true},
                        Case{"qorvsb_carr001_0002", true}, Case{"qorvsb_carr001_00021", false},
                        Case{"qorvsb_carr001_0001", false}, Case{"qorvsb_lea", false}}) {
    EXPECT_EQ(HasNoWalkSurfaces(c.name), c.excluded) << c.name;
  }
}

}  // namespace
}  // namespace hv::game
