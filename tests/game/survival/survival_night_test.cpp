#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/survival/survival_night.h"
#include "mods/modset/override_file.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"
#include "support/survival/survival_folder.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

TEST(SurvivalNightTest, ApplyLooksNotesTheFlagAndLogsTheLooks) {
  test::LogCapture log;
  SurvivalNight night;
  night.equippedSkins = {3, 0, 12, 63, 1};
  night.torchColour = 2;
  night.ApplyLooks(true);
  EXPECT_TRUE(night.looksApplied);
  EXPECT_EQ(night.looksApplications, 1);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"survival: looks applied (skins 3/0/12/63/1, torch 2)"}));
}

TEST(SurvivalNightTest, TheArmoryReadsAShownSlotFromTheSurvivalFolderOnce) {
  test::ScratchDir dir;
  const std::filesystem::path folder = dir.path() / "survival";
  test::NodeFileWriter nodes;
  nodes.AddNode("Frame", {{nodes.AddMaterial("steel"), 1}});
  test::WriteFileBytes(folder / "guns.glb", nodes.Glb());
  test::WriteFileText(folder / "guns.json",
                      test::GunsJson({{"revolver", {"guns.glb", {{"body", "Frame"}}, {{"muzzle", "[0,0,1]"}}}}}));

  test::FakeDevice device;
  device.info.maxStageSamplers = 1u << 20;
  device.info.maxStageSampledImages = 1u << 20;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  scene.SetDevice(&device);
  Vfs vfs;
  ModelCache cache(vfs, scene, textures);

  SurvivalNight night;
  int reads = 0;
  night.survivalFolder = [&] {
    return survival_files::SurvivalFolder{folder, [&](const std::filesystem::path& path) {
                                            ++reads;
                                            return mods::ReadOverrideFile(path);
                                          }};
  };
  night.LoadArmoryModels(3);  // without a model cache nothing is read
  EXPECT_EQ(reads, 0);
  night.models = &cache;
  night.LoadArmoryModels(3);
  EXPECT_NE(night.armory.guns[3].body, nullptr);
  EXPECT_EQ(night.armory.guns[3].muzzle, glm::vec3(0, 0, 1));
  EXPECT_EQ(night.armory.read_flags, 1 << 3);
  const int first = reads;
  night.LoadArmoryModels(3);  // read already
  EXPECT_EQ(reads, first);
  night.LoadArmoryModels(9);  // the chest flashlight, which the file lacks
  EXPECT_EQ(night.armory.read_flags, (1 << 3) | (1 << 6));
}

}  // namespace
}  // namespace hv::game
