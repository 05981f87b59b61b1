// The stages' collision build: world conversion, surfaces per piece, switches,
// background and swap builds.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "game/stages/stage_manager.h"
#include "support/common/log_capture.h"
#include "support/vfs/synthetic_stages.h"
#include "synthetic_folder.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

GeomTriangle Tri(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint64_t flags = 0, std::uint32_t material = 0) {
  GeomTriangle g;
  g.a = a;
  g.b = b;
  g.c = c;
  g.flags = flags;
  g.material = material;
  return g;
}

// A piece with a floor triangle (material 4), and line triangles: one for
// line checks (0x100), one for the reflection (0x90), one for both (0x190).
Stage::CollisionPiece Piece(const zelk2::Entity* entity = nullptr) {
  Stage::CollisionPiece piece;
  piece.entity = entity;
  // The corners run so that the normal, (0, 0, 1) x (1, 0, 0) = (0, 1, 0), points up.
  piece.triangles = {Tri({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 4)};
  // A copy of its own, so a test that later replaces piece.triangles leaves the material surfaces
  // as they are.
  piece.materialSurfaces = std::make_shared<std::vector<GeomTriangle>>(piece.triangles);
  piece.lineTriangles = std::make_shared<std::vector<GeomTriangle>>(std::vector<GeomTriangle>{
      Tri({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 0x100), Tri({0, 0, 2}, {0, 1, 2}, {1, 0, 2}, 0x90),
      Tri({0, 0, 3}, {0, 1, 3}, {1, 0, 3}, 0x190)});
  return piece;
}

// Builds stages by hand from Piece and registers them straight in the manager, so no file is
// loaded. The output meshes are members and live across several rebuilds, which lets a test see
// what a rebuild keeps.
class StageCollisionTest : public ::testing::Test {
 protected:
  // Puts a stage into the manager's map and then places it. The label must be new, as a stage
  // already under it would be replaced and destroyed.
  Stage& Add(const std::string& label, glm::vec3 at, int pieces = 1) {
    auto stage = std::make_unique<Stage>();
    stage->id = manager.nextStageId++;
    stage->label = label;
    for (int i = 0; i < pieces; ++i) stage->collisionPieces.push_back(Piece());
    // Taken before the pointer is moved into the map; the stage does not change its address, so
    // the reference stays good for the caller.
    Stage& ref = *stage;
    manager.stages[label] = std::move(stage);
    manager.PlaceStage(ref, glm::translate(glm::mat4(1.0f), at));
    return ref;
  }
  void Rebuild() { manager.RebuildCollision(collision, materials, lineCheck, reflection); }

  // Declared before the manager, which is constructed from it, and so also destroyed after it.
  Vfs vfs;
  StageManager manager{vfs, nullptr};
  CollisionMesh collision, lineCheck, reflection;
  std::vector<MaterialTriangle> materials;
};

TEST_F(StageCollisionTest, NoStagesGiveEmptyMeshes) {
  Rebuild();
  for (const CollisionMesh* mesh : {&collision, &lineCheck, &reflection}) {
    // Surface 0 is an unnamed one that even an empty mesh has; the surfaces of the pieces start at
    // 1.
    EXPECT_EQ(mesh->surfaceNames, std::vector<std::string>{""});
    EXPECT_TRUE(mesh->triangles.empty());
  }
  EXPECT_TRUE(materials.empty());
}

TEST_F(StageCollisionTest, PiecesGoIntoTheThreeMeshesInWorldSpace) {
  Add("a", {10, 0, 0});
  test::LogCapture log;
  Rebuild();
  ASSERT_EQ(collision.triangles.size(), 1u);
  // The floor's third corner (1, 0, 0) is moved by the placement (10, 0, 0) to x = 11.
  EXPECT_EQ(collision.triangles[0].p2, glm::vec3(11, 0, 0));
  EXPECT_EQ(lineCheck.triangles.size(), 2u);   // 0x100 and 0x190
  EXPECT_EQ(reflection.triangles.size(), 2u);  // 0x90 and 0x190
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(materials[0].material, 4);
  EXPECT_EQ(materials[0].p0, glm::vec3(10, 0, 0));
  // A piece without entity is named by its stage's label.
  EXPECT_EQ(collision.surfaceNames, (std::vector<std::string>{"", "a"}));
  // Equal revisions record that the collision belongs to the present layout of the stages.
  EXPECT_EQ(manager.collisionLayoutRevision, manager.layoutRevision);
  EXPECT_TRUE(log.Contains("stage: collision 1 triangles, 1 material surfaces, 2 line check triangles ("));
}

TEST_F(StageCollisionTest, MovingOneStageConvertsOnlyItsPiecesAndARelabelRenames) {
  Stage& a = Add("a", {0, 0, 0});
  Add("b", {5, 0, 0});
  Rebuild();
  // Marks in the converted lists show which pieces were converted again.
  manager.stages["a"]->collisionPieces[0].collisionTriangles[0].flags = 77;
  manager.stages["b"]->collisionPieces[0].collisionTriangles[0].flags = 77;
  manager.PlaceStage(a, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 20)));
  Rebuild();
  // 0 is the flag value from the source triangle, so the mark was overwritten by a new conversion
  // of the moved piece; the other stage's mark survives.
  EXPECT_EQ(manager.stages["a"]->collisionPieces[0].collisionTriangles[0].flags, 0u);
  EXPECT_EQ(manager.stages["b"]->collisionPieces[0].collisionTriangles[0].flags, 77u);

  // A new label changes the surface names only. The converted triangles do not depend on it and
  // are used again.
  ASSERT_TRUE(manager.ChangeStageId("b", "c"));
  Rebuild();
  EXPECT_EQ(collision.surfaceNames, (std::vector<std::string>{"", "a", "c"}));
  EXPECT_EQ(manager.stages["c"]->collisionPieces[0].collisionTriangles[0].flags, 77u);  // not moved
}

TEST_F(StageCollisionTest, AnUnchangedRebuildKeepsTheMeshesAndAnyChangeBuildsThemAgain) {
  const zelk2::Entity entity;
  Stage& a = Add("a", {0, 0, 0});
  a.collisionPieces[0].entity = &entity;
  Stage& b = Add("b", {5, 0, 0});
  Rebuild();
  std::vector<StageManager::CollisionPart> parts;
  // Calls the mesh builder directly, without the switches that RebuildCollision applies
  // afterwards, so a test can tell the two steps apart.
  const auto build = [&] {
    StageManager::BuildCollisionMeshes(manager.CollectCollisionEntries(), collision, &lineCheck, &reflection, parts);
  };
  // Marks in the live meshes show whether a build replaced them.
  const auto mark = [&] {
    for (CollisionMesh* mesh : {&collision, &lineCheck, &reflection}) mesh->triangles[0].flags = 77;
  };
  const auto marked = [&] {
    return collision.triangles[0].flags == 77 && lineCheck.triangles[0].flags == 77 &&
           reflection.triangles[0].flags == 77;
  };
  mark();
  // Disables a surface in the live meshes before the build, to show that a kept mesh still gets
  // its surfaces enabled again. The three entries are the unnamed surface and one for each piece.
  a.EntitySwitches(&entity).geom = false;
  manager.ApplyCollisionSwitches(collision, &materials, &lineCheck, &reflection);
  build();
  EXPECT_TRUE(marked());
  EXPECT_EQ(collision.surfaceEnabled, (std::vector<std::uint8_t>{1, 1, 1}));  // as a new build has them
  EXPECT_EQ(lineCheck.surfaceEnabled, (std::vector<std::uint8_t>{1, 1, 1}));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].collisionSurface, 2);
  EXPECT_EQ(parts[1].reflectionSurface, 2);
  // The full rebuild keeps the triangles as well but applies the switch of stage a again, which
  // leaves one of the two active.
  Rebuild();  // the switches still apply to a kept mesh
  EXPECT_TRUE(marked());
  EXPECT_EQ(collision.ActiveTriangleCount(), 1u);

  // A move, a relabel or a mesh filled otherwise in between: built again, as
  // a new mesh would be.
  const std::vector<std::function<void()>> changes = {
      [&] { manager.PlaceStage(b, glm::translate(glm::mat4(1.0f), glm::vec3(9, 0, 0))); },
      [&] { ASSERT_TRUE(manager.ChangeStageId("b", "c")); },
      [&] {
        // Leaves a mesh with only the first piece in it, although no stage has changed. The build
        // must notice that the mesh no longer holds its own earlier result.
        collision.Clear();
        collision.AddSurface("a", a.collisionPieces[0].conversion);
      },
  };
  // The changes add up over the rounds: the second stage is moved, then renamed, then the mesh is
  // filled by hand. Marks are set anew each time, so a mark that remains means the mesh was not
  // replaced.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    mark();
    changes[i]();
    build();
    EXPECT_FALSE(collision.triangles[0].flags == 77) << i;
    CollisionMesh fresh;
    std::vector<StageManager::CollisionPart> freshParts;
    // Clearing the flag makes the comparison mesh convert each piece from its source triangles, so
    // a stale conversion cannot show up in both meshes alike.
    for (const StageManager::CollisionEntry& e : manager.CollectCollisionEntries()) e.piece->worldCached = false;
    StageManager::BuildCollisionMeshes(manager.CollectCollisionEntries(), fresh, nullptr, nullptr, freshParts);
    EXPECT_EQ(collision.surfaceNames, fresh.surfaceNames) << i;
    ASSERT_EQ(collision.triangles.size(), fresh.triangles.size()) << i;
    for (std::size_t t = 0; t < fresh.triangles.size(); ++t) EXPECT_EQ(collision.triangles[t].p0, fresh.triangles[t].p0);
    // The cell lists are compared too, since equal triangles alone would not show that the lookup
    // by cell was renewed.
    EXPECT_EQ(collision.cellStarts, fresh.cellStarts) << i;
    EXPECT_EQ(collision.cellIndices, fresh.cellIndices) << i;
    // Brings the live meshes up to the pieces converted for the comparison, so that the next round
    // tests its own change.
    build();  // after the new conversion
  }
}

TEST_F(StageCollisionTest, AGeomSwitchHidesThePieceEverywhereWithoutARebuild) {
  const zelk2::Entity entity;
  Stage& a = Add("a", {0, 0, 0});
  a.collisionPieces[0].entity = &entity;
  Add("b", {5, 0, 0});
  Rebuild();
  EXPECT_EQ(collision.ActiveTriangleCount(), 2u);
  // Setting the switch alone does not touch the meshes; the call after it carries the value over.
  a.EntitySwitches(&entity).geom = false;
  manager.ApplyCollisionSwitches(collision, &materials, &lineCheck, &reflection);
  EXPECT_EQ(collision.ActiveTriangleCount(), 1u);
  // Each piece gives two triangles to this mesh and two to the reflection, so hiding one piece
  // leaves 2 of 4 in both.
  EXPECT_EQ(lineCheck.ActiveTriangleCount(), 2u);
  EXPECT_EQ(reflection.ActiveTriangleCount(), 2u);
  // Unlike the meshes, which keep their triangles and disable a surface, the material list loses
  // the hidden piece's entries.
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(materials[0].p0, glm::vec3(5, 0, 0));
  EXPECT_EQ(collision.triangles.size(), 2u);  // no rebuild
  RayHit hit;
  // Both rays start at height 1 and go down inside a floor triangle, at 0.2 along x and z from its
  // corner: the first meets the hidden piece, the second the one at x = 5.
  EXPECT_FALSE(collision.Raycast({0.2f, 1, 0.2f}, {0, -1, 0}, 5.0f, hit, true));
  EXPECT_TRUE(collision.Raycast({5.2f, 1, 0.2f}, {0, -1, 0}, 5.0f, hit, true));
}

TEST_F(StageCollisionTest, OneChunkAndEightChunksBuildTheSameMeshes) {
  // The fixed seed repeats the random sequence in each run. Both builds read the same stored
  // triangles, so the order in which the compiler evaluates the calls below does not affect the
  // comparison.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> place(0.0f, 200.0f), size(-1.0f, 1.0f);
  for (int s = 0; s < 2; ++s) {
    Stage& stage = Add(fmt::format("s{}", s), {s * 3.0f, 0, 0}, 8);
    for (Stage::CollisionPiece& piece : stage.collisionPieces) {
      piece.triangles.clear();
      // Two stages of eight pieces with 17000 triangles each give 272000 in total, so that eight
      // chunks have real work to share.
      for (int i = 0; i < 17000; ++i) {
        const glm::vec3 p(place(rng), size(rng), place(rng));
        piece.triangles.push_back(Tri(p, p + glm::vec3(size(rng), 0.5f, size(rng)), p + glm::vec3(size(rng), 0, 0.7f)));
      }
    }
  }
  const std::vector<StageManager::CollisionEntry> entries = manager.CollectCollisionEntries();
  CollisionMesh one, eight;
  std::vector<StageManager::CollisionPart> parts;
  StageManager::BuildCollisionMeshes(entries, one, nullptr, nullptr, parts, 1);
  // Without this the second build would reuse the world triangles of the first, and the conversion
  // in eight chunks would go untested.
  for (const StageManager::CollisionEntry& e : entries) e.piece->worldCached = false;  // convert again
  StageManager::BuildCollisionMeshes(entries, eight, nullptr, nullptr, parts, 8);
  ASSERT_EQ(one.triangles.size(), eight.triangles.size());
  // Compared index by index, so the chunks must also be joined in the order of the pieces. The
  // assertion stops at the first difference instead of reporting thousands.
  for (std::size_t i = 0; i < one.triangles.size(); ++i)
    ASSERT_TRUE(one.triangles[i].p0 == eight.triangles[i].p0 && one.triangles[i].p2 == eight.triangles[i].p2 &&
                one.triangles[i].surface == eight.triangles[i].surface)
        << i;
  EXPECT_EQ(one.cellStarts, eight.cellStarts);
  EXPECT_EQ(one.cellIndices, eight.cellIndices);
  EXPECT_EQ(one.surfaceNames, eight.surfaceNames);
}

TEST_F(StageCollisionTest, ABackgroundBuildIsTakenWhole) {
  Add("a", {0, 0, 0});
  manager.StartCollisionBuild();
  EXPECT_TRUE(manager.IsRegularBuildPending());
  // The revision is already brought up to date when the build starts, not when it is taken; until
  // then only the pending state tells that the meshes are still the old ones.
  EXPECT_EQ(manager.collisionLayoutRevision, manager.layoutRevision);
  test::LogCapture log;
  // Nothing waits between the start and this call, so the call itself has to return with the
  // worker's finished result. It hands over the meshes, the materials and the parts together.
  manager.TakeCollisionBuild(collision, materials, lineCheck, reflection);
  EXPECT_FALSE(manager.IsRegularBuildPending());
  EXPECT_EQ(collision.ActiveTriangleCount(), 1u);
  EXPECT_EQ(materials.size(), 1u);
  EXPECT_EQ(manager.collisionParts.size(), 1u);
  EXPECT_TRUE(log.Contains("stage: collision 1 triangles, 1 material surfaces, 2 line check triangles (worker "));
  manager.TakeCollisionBuild(collision, materials, lineCheck, reflection);  // none pending: nothing
  EXPECT_EQ(collision.ActiveTriangleCount(), 1u);
}

// A swap build: the hijacker "h" takes the place of the target "b".
class SwapBuildTest : public StageCollisionTest {
 protected:
  // Leaves each test with a swap build pending and the target unloaded, but the hijacker still
  // under its own label. The hijacker has two pieces and the target one, so the triangle count
  // tells them apart: 2 before the swap, 3 after it.
  void SetUp() override {
    Stage& a = Add("a", {0, 0, 0});
    a.swaps.push_back({"b", "h"});
    Add("b", {5, 0, 0});
    Stage& h = Add("h", {9, 0, 0}, 2);
    // Kept out of the first rebuild; activating it later, with the swap listed in stage a, is what
    // starts the build.
    h.active = false;
    Rebuild();
    ASSERT_TRUE(manager.ActivateStage("h"));
    ASSERT_NE(manager.pendingCollision, nullptr);
    ASSERT_EQ(manager.pendingCollision->text, "h into b");
    // The level scripts then put the hijacker in the target's place.
    ASSERT_TRUE(manager.UnloadStage("b"));
  }
};

TEST_F(SwapBuildTest, TakenWhenTheStagesMatch) {
  // Unloading "b" dropped nothing: the swap build does not cover it.
  ASSERT_NE(manager.pendingCollision, nullptr);
  // Only with this new label do the stages look as the swap build assumed: a, and b with the
  // hijacker's two pieces.
  ASSERT_TRUE(manager.ChangeStageId("h", "b"));
  test::LogCapture log;
  Rebuild();
  EXPECT_TRUE(log.Contains("(swap of h into b, worker "));
  EXPECT_EQ(manager.pendingCollision, nullptr);
  // The name b appears twice because neither of the two pieces has an entity to tell them apart.
  EXPECT_EQ(collision.surfaceNames, (std::vector<std::string>{"", "a", "b", "b"}));
  EXPECT_EQ(collision.ActiveTriangleCount(), 3u);
}

TEST_F(SwapBuildTest, NotTakenWhenAStageMovedMeanwhile) {
  ASSERT_TRUE(manager.ChangeStageId("h", "b"));
  // The hijacker's placement changes behind the manager's back (PlaceStage
  // would drop the build itself), once its worker is done with it.
  manager.pendingCollision->task->Wait();
  // After the relabel this is the former hijacker, not the unloaded target.
  Stage& b = *manager.stages["b"];
  b.placement = glm::translate(glm::mat4(1.0f), glm::vec3(30, 0, 0));
  test::LogCapture log;
  Rebuild();
  EXPECT_TRUE(log.Contains("stage: collision after the swap of h into b not taken, the stages changed otherwise"));
  EXPECT_EQ(manager.pendingCollision, nullptr);
  EXPECT_EQ(collision.ActiveTriangleCount(), 3u);
  // The count is 3 with either placement, so the position decides: the piece's first corner is its
  // origin and lands at the new x = 30, not at the 9 from which the hijacker started.
  EXPECT_EQ(collision.triangles.back().p0, glm::vec3(30, 0, 0));
}

// A piece of a loaded stage is named by its label and its entity's name.
TEST(StageCollisionNames, APieceWithAnEntityIsNamedByLabelAndEntityName) {
  test::SyntheticFolder folder;
  // A fatal failure inside Mount would only leave Mount, so the macro is needed to end this test
  // as well.
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  Vfs& vfs = folder.vfs;
  StageManager manager(vfs, nullptr);
  // This only sets what to load; the stage can be found as current after the Update that follows.
  manager.SetNextStageByPath(test::kHallwayStageA);
  manager.Update();
  Stage* current = manager.FindStage("current");
  ASSERT_NE(current, nullptr);
  ASSERT_EQ(current->collisionPieces.size(), 1u);
  const zelk2::Entity* entity = current->collisionPieces[0].entity;
  ASSERT_NE(entity, nullptr);
  CollisionMesh collision, lineCheck, reflection;
  std::vector<MaterialTriangle> materials;
  manager.RebuildCollision(collision, materials, lineCheck, reflection);
  // The name is looked up through the content that holds the entity, as a stage can have several
  // contents with a data set each.
  const std::string name = current->FindContentOfEntity(entity)->dataSet->EntityName(*entity);
  // With an empty name the next check would compare with the bare label and a colon, and prove
  // nothing about the entity.
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(collision.surfaceNames.back(), "current:" + name);
  EXPECT_EQ(collision.ActiveTriangleCount(), 12u);
  EXPECT_EQ(materials.size(), 2u);
}

}  // namespace
}  // namespace hv::game
