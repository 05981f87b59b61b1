// A mod's level.json end to end: the mods folder read into the set, the
// synthetic game's first hallway stage loaded by the stage manager, and the
// edits and the addition applied with their log lines.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/stages/stage_manager.h"
#include "mods/modset/mod_set.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_stages.h"
#include "vfs/vfs.h"

namespace hv::mods {
namespace {

TEST(StageEditsEndToEnd, HideSwitchOffAndAddOnTheFirstHallwayStage) {
  test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir / "game", &error)) << error;
  test::WriteFileText(dir / "mods" / "tidy" / "level.json", R"({
    "edit": [
      {"stage": "hall_a", "model": "HALL*", "hide": true},
      {"stage": "hall_a", "light": "spot", "off": true},
      {"stage": "hall_a", "model": "no_such_thing"}
    ],
    "add": [{"stage": "hall_a", "model": "/Assets/qorv/props/crate.fmdl", "at": [1, 0, 2]}]
  })");
  std::vector<std::string> messages;
  const auto set = LoadModSet(dir / "mods", {}, &messages);
  EXPECT_TRUE(messages.empty());
  SetCurrentModSet(set.get());

  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir / "game"));
  game::StageManager manager(vfs, nullptr);
  ASSERT_NE(manager.LoadResidentStage(test::kResidentPackagePath), nullptr);
  test::LogCapture log;
  manager.SetNextStageByPath(test::kHallwayStageA);
  manager.Update();
  game::Stage* stage = manager.FindStage("current");
  SetCurrentModSet(nullptr);
  ASSERT_NE(stage, nullptr);
  const std::string label = test::kHallwayStageA;
  EXPECT_TRUE(log.Contains(fmt::format("mods: tidy level.json: model HALL* in {}: 1 matched", label)));
  EXPECT_TRUE(log.Contains(fmt::format("mods: tidy level.json: light spot in {}: 1 matched", label)));
  EXPECT_TRUE(log.Contains(fmt::format(
      "mods: tidy level.json: model no_such_thing in {}: 0 matched (check the entity name and the stage)", label)));
  EXPECT_TRUE(log.Contains(fmt::format("added to {} at (1.00 0.00 2.00)", label)));
  ASSERT_NE(stage->mainContent, nullptr);
  const game::StageContent& content = *stage->mainContent;
  ASSERT_EQ(content.models.size(), 1u);  // the hall is gone, the crate is there
  EXPECT_EQ(content.models[0].name, "tidy_add0");
  EXPECT_EQ(content.models[0].modelFile, "/Assets/qorv/props/crate.fmdl");
  for (const auto& light : content.lights) EXPECT_EQ(light.off, light.name.ends_with("|spot")) << light.name;
}

}  // namespace
}  // namespace hv::mods
