// The stages of the synthetic game folder, loaded as the game loads them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/stages/stage_manager.h"
#include "support/common/log_capture.h"
#include "support/vfs/synthetic_stages.h"
#include "synthetic_folder.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

TEST(SyntheticHallway, ResidentCurrentAndTheSecondStageAtTheDoor) {
  test::SyntheticFolder folder;
  ASSERT_NO_FATAL_FAILURE(folder.Mount());
  Vfs& vfs = folder.vfs;
  StageManager manager(vfs, nullptr);
  test::LogCapture log;
  Stage* resident = manager.LoadResidentStage(test::kResidentPackagePath);
  ASSERT_NE(resident, nullptr);
  EXPECT_TRUE(log.Contains("stage: resident /Assets/qorv/level/common/resident.fpk loaded (1 files, 1 scripts)"));

  manager.SetNextStageByPath(test::kHallwayStageA);
  manager.Update();
  Stage* current = manager.FindStage("current");
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(log.Contains(fmt::format("stage: {} set as current (id {})", test::kHallwayStageA, current->id)));
  EXPECT_TRUE(log.Contains(fmt::format("stage {}: 1 models, 2 lights, 1 traps, 5 locators, 0 game objects, 0 message "
                                       "scripts, 1 sound sources, 2 connectors",
                                       test::kHallwayStageA)));
  ASSERT_EQ(current->scripts.size(), 2u);  // the trap and message scripts
  ASSERT_EQ(current->collisionPieces.size(), 1u);
  EXPECT_EQ(current->collisionPieces[0].triangles.size(), 12u);  // six quads
  ASSERT_NE(current->collisionPieces[0].materialSurfaces, nullptr);
  EXPECT_EQ(current->collisionPieces[0].materialSurfaces->size(), 2u);  // the floor
  ASSERT_NE(current->collisionPieces[0].lineTriangles, nullptr);
  EXPECT_EQ(current->collisionPieces[0].lineTriangles->size(), 10u);  // the walls
  const StageContent& content = *current->mainContent;
  ASSERT_EQ(content.traps.size(), 1u);
  ASSERT_EQ(content.traps[0].boxes.size(), 1u);
  ASSERT_EQ(content.traps[0].conditions.size(), 1u);
  // The stage's trap script runs in the doorway before the next-floor demo.
  ASSERT_EQ(content.traps[0].conditions[0].execCallbackData.size(), 2u);
  EXPECT_EQ(content.traps[0].conditions[0].execCallbackData[0].className, "GeoTrapScriptCallbackDataElement");
  EXPECT_EQ(content.traps[0].conditions[0].execCallbackData[1].className,
            "QorvTrapExecRelativeStageDemoPlayCallbackDataElement");

  manager.PrefetchNextMazeFloor(test::kHallwayFloor);
  EXPECT_EQ(manager.prefetchPath, test::kHallwayStageB);
  manager.LoadStage(test::kHallwayStageB, "next", "entry", "current", "door");
  manager.Update();
  Stage* next = manager.FindStage("next");
  ASSERT_NE(next, nullptr);
  // The second corridor's one script is its doorway trap's.
  ASSERT_EQ(next->scripts.size(), 1u);
  EXPECT_NE(next->scripts[0].name.find("hall_b_trap"), std::string::npos) << next->scripts[0].name;
  EXPECT_TRUE(log.Contains(fmt::format("stage: {} loaded as next (id {}) at current:door (connector entry)",
                                       test::kHallwayStageB, next->id)));
  EXPECT_EQ(manager.prefetch, nullptr);  // taken
  // The second corridor continues the first: its entry lies at the first's door.
  const glm::vec4 entry = next->placement * glm::vec4(0, 0, 0, 1);
  const glm::vec4 far = next->placement * glm::vec4(0, 0, 10, 1);
  EXPECT_NEAR(entry.z, 10.0f, 1e-4f);
  EXPECT_NEAR(far.z, 20.0f, 1e-4f);
  EXPECT_NEAR(far.x, 0.0f, 1e-4f);
}

}  // namespace
}  // namespace hv::game
