// The task things' models looked up through a model cache on the fake
// device whose file system holds our own fixtures (support/vfs/
// synthetic_task_things.h): what is found and logged, the meter box cut out
// of the pole, the lantern's glass and its glowing copy, the door's wood, the
// hallway's package read for the radio and dropped again (but never one that
// was loaded before), and a lookup that runs once per night object.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/common.hpp>

#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "game/survival/taskdraws/survival_task_things.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/survival/night_street.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_task_things.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr char kThingsLine[] = "survival: Halvane's things for the tasks: ";

class TaskModelsTest : public ::testing::Test, public hv::test::FakeModelGpu {
 protected:
  void SetUp() override {
    ASSERT_TRUE(texturesStarted);
    vfs.SetOverrides(files);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    street = std::make_unique<test::NightStreet>();
    Night().models = cache.get();
  }
  void TearDown() override {
    // The night holds references in the cache and gives its meshes back
    // through it: it goes first.
    street.reset();
    cache.reset();
    textures.Release();
  }
  SurvivalNight& Night() { return street->Night(); }
  void Put(const std::string& path, std::vector<std::uint8_t> bytes) { files->Set(path, std::move(bytes)); }
  // Everything but the carton and the plain lamp, the radio read directly.
  void PutModels() {
    Put(hv::test::kTaskPolePath, hv::test::TaskPoleModel());
    Put(hv::test::kTaskRadioPath, hv::test::TaskBoxModel("radio_case", 0.3f));
    Put(hv::test::kTaskLanternPath, hv::test::TaskLanternModel());
    Put(hv::test::kTaskDoorPath, hv::test::TaskDoorModel());
    for (int n = 1; n <= 8; ++n) Put(hv::test::TaskLabelPath(n), hv::test::TaskBoxModel("label_card", 0.12f));
  }
  std::vector<std::string> ThingsLines(const hv::test::LogCapture& log) const {
    return log.LinesStartingWith(kThingsLine);
  }
  std::size_t PackagesLoaded() const {
    std::vector<std::shared_ptr<ZelkPackage>> loaded;
    vfs.ListPackages(loaded);
    return loaded.size();
  }

  std::shared_ptr<hv::test::FakeOverrides> files = std::make_shared<hv::test::FakeOverrides>();
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<hv::test::NightStreet> street;
};

TEST_F(TaskModelsTest, TheNightsStartFindsTheModelsOnceAndLogsWhatItFound) {
  PutModels();
  hv::test::LogCapture log;
  Night().Start(0, 1, NightStart::FirstWave);
  const SurvivalTaskThings& t = Night().taskThings;
  ASSERT_TRUE(t.taskModelsLoaded);
  ASSERT_NE(t.doorModel, nullptr);
  ASSERT_EQ(t.doorModel->materialIndices.size(), 2u);
  // The door's meshes: "wood_a" in its material 0, then "frame".
  EXPECT_EQ(t.doorWoodMaterial, static_cast<std::int32_t>(t.doorModel->materialIndices[0]));
  EXPECT_EQ(ThingsLines(log),
            std::vector<std::string>{fmt::format("{}the meter box yes, the radio yes, the carton no, 8 pieces, the lamps "
                                                 "yes/no, the door yes (wood {})",
                                                 kThingsLine, t.doorWoodMaterial)})
      << log.Text();
  // The radio was there: no package was read.
  EXPECT_EQ(PackagesLoaded(), 0u);
  EXPECT_FALSE(t.hallwayPackageRead);
  for (std::size_t n = 0; n < t.labelModels.size(); ++n) {
    ASSERT_NE(t.labelModels[n], nullptr) << n;
    EXPECT_EQ(t.labelModels[n], cache->Get(hv::test::TaskLabelPath(static_cast<int>(n + 1)))) << "label " << n + 1;
  }
  EXPECT_EQ(t.cartonModel, nullptr);
  EXPECT_EQ(t.lampModel, nullptr);
  // The wave's task takes the sizes the radio, carton and lantern give.
  EXPECT_EQ(Night().tasks.radioModel, t.radioModel);
  EXPECT_EQ(Night().tasks.cartonModel, nullptr);
  EXPECT_EQ(Night().tasks.lanternModel, t.lanternModel);
  // Every model found is held for the night object's life.
  EXPECT_EQ(t.radioModel->stageRefs, 1);
  EXPECT_EQ(t.meterBoxModel->stageRefs, 1);

  // A second night on the same object looks nothing up again, and a model
  // that was missing stays missing.
  Put(hv::test::kTaskCartonPath, hv::test::TaskBoxModel("carton", 0.4f));
  Night().Start(0, 1, NightStart::FirstWave);
  EXPECT_EQ(ThingsLines(log).size(), 1u) << log.Text();
  EXPECT_EQ(t.cartonModel, nullptr);
  EXPECT_EQ(t.radioModel->stageRefs, 1);
}

TEST_F(TaskModelsTest, TheMeterBoxIsTheCornerOfThePoleBelowAndBesideTheCutMovedToItsOrigin) {
  PutModels();
  Night().taskThings.LoadModels();
  const ModelEntry* box = Night().taskThings.meterBoxModel;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box, cache->GetSubset(hv::test::kTaskPolePath, std::string(hv::test::kTaskPolePath) + "#survival_fuse_box",
                                  nullptr, nullptr));
  ASSERT_NE(box->model, nullptr);
  ASSERT_NE(box->mesh, nullptr);
  // Only the box's twelve triangles are left: the pole, the arm above the
  // cut and the two triangles touching its edges are gone.
  const FmdlModel& m = *box->model;
  std::size_t triangles = 0;
  const glm::vec3 shift(0.3514f, -0.657f, -0.0025f);
  glm::vec3 low(1e9f), high(-1e9f);
  for (const SubMesh& s : m.submeshes) {
    triangles += s.indexCount / 3;
    for (std::uint32_t i = 0; i < s.indexCount; ++i) {
      const glm::vec3 p = m.vertices[s.baseVertex + m.indices[s.firstIndex + i]].position;
      low = glm::min(low, p);
      high = glm::max(high, p);
    }
  }
  EXPECT_EQ(triangles, 12u);
  // Moved to its own origin.
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(low[a], hv::test::kTaskBoxMin[a] + shift[a], 1e-5f) << a;
    EXPECT_NEAR(high[a], hv::test::kTaskBoxMax[a] + shift[a], 1e-5f) << a;
  }
}

TEST_F(TaskModelsTest, TheLanternsGlassGetsAGlowingCopyOfItsMaterial) {
  PutModels();
  const std::size_t before = textures.Materials().size();
  Night().taskThings.LoadModels();
  const SurvivalTaskThings& t = Night().taskThings;
  ASSERT_NE(t.lanternModel, nullptr);
  // Meshes "frame", "glass" (the "...Constant" material) and "cap".
  EXPECT_EQ(t.lanternGlassSubset, 1u);
  ASSERT_GE(t.lanternGlowMaterial, 0);
  const std::vector<MaterialRecord>& table = textures.Materials();
  ASSERT_LT(static_cast<std::size_t>(t.lanternGlowMaterial), table.size());
  EXPECT_GE(static_cast<std::size_t>(t.lanternGlowMaterial), before);
  const MaterialRecord& glow = table[static_cast<std::size_t>(t.lanternGlowMaterial)];
  const MaterialRecord& glass = table[t.lanternModel->materialIndices[1]];
  EXPECT_EQ(glow.color, glm::vec4(1.0f, 0.09f, 0.06f, 1.0f));
  EXPECT_EQ(glow.selfIntensity, 700.0f);
  EXPECT_EQ(glow.shadingKind, 1u);
  // The rest is the glass's own.
  EXPECT_EQ(glow.baseTexture, glass.baseTexture);
  EXPECT_EQ(glow.flags, glass.flags);
  EXPECT_EQ(glow.incidenceRoughness, glass.incidenceRoughness);
  EXPECT_NE(glass.selfIntensity, 700.0f);
}

// The street lamps and the outage dim the street's glow, never the burning
// lanterns' glass: that glow is the night's own, on the first night of the
// object and on the next, whose lookup adds nothing.
TEST_F(TaskModelsTest, TheLanternsGlassKeepsItsGlowWhileTheStreetIsDimmed) {
  PutModels();
  // A glowing material of the street's, in the table before the night.
  MaterialRecord lit;
  lit.shadingKind = 1;
  lit.selfIntensity = 5.0f;
  lit.color = {1.0f, 0.9f, 0.8f, 1.0f};
  const std::uint32_t streetGlow = textures.AddMaterial(lit);
  SurvivalNight& night = Night();
  const InputState input;
  const Camera camera;
  const auto glowOf = [&](std::uint32_t i) { return textures.Materials()[i].selfIntensity; };
  for (const char* which : {"the first night", "the next night"}) {
    SCOPED_TRACE(which);
    night.Start(0, 1, NightStart::FirstWave);
    const std::int32_t lantern = night.taskThings.lanternGlowMaterial;
    ASSERT_GE(lantern, 0);
    const auto glass = static_cast<std::uint32_t>(lantern);
    night.lampsOut = 5;
    night.Update(1.0f / 60.0f, input, camera);
    ASSERT_EQ(night.streetLamps.LastGlowLevel(), 0.0f);
    EXPECT_EQ(glowOf(streetGlow), 0.0f);
    EXPECT_EQ(glowOf(glass), SurvivalTaskThings::kLanternGlow);
    // In the outage's dark stretch.
    night.lampsOut = 0;
    night.blackoutClock = 3.0f;
    night.blackoutLength = 5.0f;
    night.Update(1.0f / 60.0f, input, camera);
    ASSERT_EQ(night.streetLamps.LastGlowLevel(), 0.02f);
    EXPECT_FLOAT_EQ(glowOf(streetGlow), 5.0f * 0.02f);
    EXPECT_EQ(glowOf(glass), SurvivalTaskThings::kLanternGlow);
    // The stop gives the street its glow back and leaves the glass as it was.
    night.Stop();
    EXPECT_EQ(glowOf(streetGlow), 5.0f);
    EXPECT_EQ(glowOf(glass), SurvivalTaskThings::kLanternGlow);
  }
}

TEST_F(TaskModelsTest, WithoutTheRadioTheHallwaysPackageIsReadForTheLookupAndDroppedAfter) {
  PutModels();
  files->Remove(hv::test::kTaskRadioPath);
  Put(hv::test::kTaskHallwayPackage, hv::test::TaskHallwayPackage());
  hv::test::LogCapture log;
  Night().taskThings.LoadModels();
  const SurvivalTaskThings& t = Night().taskThings;
  EXPECT_NE(t.radioModel, nullptr);
  EXPECT_TRUE(t.hallwayPackageRead);
  const std::vector<std::string> lines = ThingsLines(log);
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  EXPECT_TRUE(lines[0].ends_with(
      fmt::format("the door yes (wood {}), the hallway's package read for them", t.doorWoodMaterial)))
      << lines[0];
  // Dropped again: its files are no longer found.
  EXPECT_EQ(PackagesLoaded(), 0u);
  EXPECT_FALSE(vfs.Read(hv::test::kTaskRadioPath));
}

TEST_F(TaskModelsTest, AHallwayPackageLoadedBeforeTheLookupStaysLoaded) {
  PutModels();
  files->Remove(hv::test::kTaskRadioPath);
  // Loaded by someone else, and without the radio in it.
  hv::test::FpkWriter fpk;
  fpk.Add("/Assets/qorv/level/promotion/hv_2014/hallway/synthetic.txt", {'h'});
  Put(hv::test::kTaskHallwayPackage, fpk.Build());
  ASSERT_NE(vfs.LoadPackage(hv::test::kTaskHallwayPackage), nullptr);
  hv::test::LogCapture log;
  Night().taskThings.LoadModels();
  EXPECT_FALSE(Night().taskThings.hallwayPackageRead);
  EXPECT_EQ(Night().taskThings.radioModel, nullptr);
  EXPECT_EQ(PackagesLoaded(), 1u);
  EXPECT_TRUE(vfs.Read("/Assets/qorv/level/promotion/hv_2014/hallway/synthetic.txt"));
  const std::vector<std::string> lines = ThingsLines(log);
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  EXPECT_TRUE(lines[0].find("the radio no,") != std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(")")) << lines[0];
}

TEST_F(TaskModelsTest, NothingFoundIsSaidOnceInTheLineAndNothingElseFails) {
  // No models and no hallway package at all.
  hv::test::LogCapture log;
  Night().Start(0, 1, NightStart::FirstWave);
  const SurvivalTaskThings& t = Night().taskThings;
  EXPECT_EQ(ThingsLines(log), std::vector<std::string>{std::string(kThingsLine) +
                                                         "the meter box no, the radio no, the carton no, 0 pieces, the "
                                                         "lamps no/no, the door no (wood -1)"})
      << log.Text();
  EXPECT_EQ(t.lanternGlassSubset, SurvivalTaskThings::kNoSubset);
  EXPECT_EQ(t.lanternGlowMaterial, -1);
  EXPECT_FALSE(t.hallwayPackageRead);
  EXPECT_EQ(PackagesLoaded(), 0u);
}

TEST(TaskModelsWithoutCache, ANightWithoutAModelCacheFindsNothing) {
  test::NightStreet street;
  hv::test::LogCapture log;
  street.Night().Start(0, 1, NightStart::FirstWave);
  EXPECT_TRUE(street.Night().taskThings.taskModelsLoaded);
  EXPECT_TRUE(log.Contains("the meter box no, the radio no, the carton no, 0 pieces, the lamps no/no, the door no "
                           "(wood -1)"))
      << log.Text();
}

}  // namespace
}  // namespace hv::game
