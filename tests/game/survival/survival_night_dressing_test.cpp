// A night on a street with the street map, its cars and props of our own
// (the archives mounted, the model cache and texture manager on the fake
// device): its start paves the street, lifts and dresses the props in that
// order and builds the city around the street in the street's asphalt, its
// draws begin with the city, and its stop leaves the caches as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/survival/night_street.h"
#include "support/vfs/street_sheets_model.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_street_props.h"

namespace hv::game {
namespace {

TEST(SurvivalNightDressing, ANightDressesTheStreetBuildsItsCityAndGivesTheCachesBack) {
  test::NightStreet street;
  hv::test::ScratchDir dir;
  hv::test::SyntheticGame files;
  files.archiveFiles.push_back({hv::test::kStreetSheetsModelPath, hv::test::StreetSheetsModel()});
  hv::test::AddStreetProps(files);
  std::string error;
  ASSERT_TRUE(hv::test::WriteSyntheticGame(files, dir.path(), &error)) << error;
  ASSERT_TRUE(street.vfs.MountGame(dir.path()));
  hv::test::FakeModelGpu gpu;
  ASSERT_TRUE(gpu.texturesStarted);
  hv::test::FakeDevice& device = gpu.device;
  TextureManager& textures = gpu.textures;
  SceneRenderer& scene = gpu.scene;
  ModelCache cache(street.vfs, scene, textures);

  // The models the night changes, loaded before it as a stage would have
  // them, and what their vertex buffers and the material table hold.
  const char* changed[] = {hv::test::kStreetMapModelPath, hv::test::kStreetCarPath, hv::test::kStreetCarVariantPath,
                           hv::test::kGarbagePilePath,    hv::test::kStreetWallPath, hv::test::kStreetCasePath,
                           hv::test::kCatwalkPath,        hv::test::kPlantPath};
  std::vector<std::vector<std::uint8_t>> vertices;
  for (const char* path : changed) {
    const ModelEntry* entry = cache.Get(path);
    ASSERT_NE(entry, nullptr) << path;
    ASSERT_NE(entry->mesh, nullptr) << path;
    vertices.push_back(*device.BufferMemory(entry->mesh->vertexBuffer.handle));
  }
  const std::uint32_t road = cache.Get(hv::test::kStreetMapModelPath)->mesh->submeshes[15].material;
  const std::vector<MaterialRecord> before = textures.Materials();

  SurvivalNight& night = street.Night();
  night.models = &cache;
  hv::test::LogCapture log;
  night.Start(0, 1, NightStart::FirstWave);
  const std::vector<std::string> lines = log.Lines();
  const auto at = [&](const std::string& start) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].starts_with(start)) return static_cast<int>(i);
    ADD_FAILURE() << "no line " << start;
    return -1;
  };
  // Paved, lifted (silently), dressed, then the city built from the sheets
  // and the map's fences.
  const int paved = at("survival: the road's ");
  const int dressed = at("survival: " + std::string(hv::test::kStreetCasePath) + "'s case dressed in ");
  const int built = at("street: the night's fences, ");
  EXPECT_LT(at("survival: the cross street (material "), paved);
  EXPECT_LT(paved, at("survival: 6 of the street's materials keep their highlights to the pixel"));
  EXPECT_LT(paved, dressed);
  EXPECT_LT(dressed, built);
  EXPECT_LT(built, at("survival: started"));
  EXPECT_TRUE(log.LinesStartingWith("survival: ").size() > 0);
  EXPECT_TRUE(log.LinesStartingWith("street: the tenements could not be cut").empty());
  EXPECT_NE(*device.BufferMemory(cache.Get(hv::test::kGarbagePilePath)->mesh->vertexBuffer.handle), vertices[3]);
  EXPECT_NE(*device.BufferMemory(cache.Get(hv::test::kStreetWallPath)->mesh->vertexBuffer.handle), vertices[4]);

  // The draws start with the city: its pieces, then the shell and the
  // ground, which lies in the street's asphalt.
  std::vector<DrawItem> draws;
  night.AddNightDraws(draws, Camera{});
  const DrawItem* shell = nullptr;
  const DrawItem* ground = nullptr;
  for (const DrawItem& d : draws) {
    if (d.tag == kCityShellTag) shell = &d;
    if (d.tag == kCityGroundTag) ground = &d;
  }
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(draws.front().tag, kCityTag);
  ASSERT_FALSE(ground->mesh->submeshes.empty());
  EXPECT_EQ(ground->mesh->submeshes[0].material, road);

  night.Stop();
  const std::vector<MaterialRecord>& after = textures.Materials();
  ASSERT_GE(after.size(), before.size());
  for (std::size_t m = 0; m < before.size(); ++m)
    EXPECT_EQ(std::memcmp(&before[m], &after[m], sizeof before[m]), 0) << "material " << m;
  for (std::size_t i = 0; i < std::size(changed); ++i)
    EXPECT_EQ(*device.BufferMemory(cache.Get(changed[i])->mesh->vertexBuffer.handle), vertices[i]) << changed[i];

  // The city's shell and ground are the night's own meshes: their buffers
  // go back to the device with the night.
  std::vector<std::uint64_t> owned;
  for (const DrawItem* d : {shell, ground}) owned.insert(owned.end(), {d->mesh->vertexBuffer.handle, d->mesh->indexBuffer.handle});
  for (const std::uint64_t handle : owned) ASSERT_NE(device.BufferMemory(handle), nullptr);
  street.game.night.reset();
  for (const std::uint64_t handle : owned) EXPECT_EQ(device.BufferMemory(handle), nullptr) << handle;
}

// A loop-browser pick on the street after the ending: the night's undo runs
// before the reset releases the street's models, so the release frees them
// and nothing loads them again.
TEST(SurvivalNightDressing, APickOnTheStreetLetsTheResetReleaseTheDressedModels) {
  test::NightStreet street;
  hv::test::ScratchDir dir;
  hv::test::SyntheticGame files;
  files.archiveFiles.push_back({hv::test::kStreetSheetsModelPath, hv::test::StreetSheetsModel()});
  hv::test::AddStreetProps(files);
  std::string error;
  ASSERT_TRUE(hv::test::WriteSyntheticGame(files, dir.path(), &error)) << error;
  ASSERT_TRUE(street.vfs.MountGame(dir.path()));
  hv::test::FakeModelGpu gpu;
  ASSERT_TRUE(gpu.texturesStarted);
  ModelCache cache(street.vfs, gpu.scene, gpu.textures);
  Game& game = street.game;
  game.models = &cache;
  // The night's own meshes go back to the device before the cache and the device go.
  struct Detach {
    Game& game;
    ~Detach() {
      game.night.reset();
      game.models = nullptr;
    }
  } detach{game};
  for (const char* path : {hv::test::kStreetMapModelPath, hv::test::kGarbagePilePath, hv::test::kStreetWallPath})
    ASSERT_NE(cache.Get(path), nullptr) << path;

  SurvivalNight& night = street.Night();
  night.models = &cache;
  night.Start(0, 1, NightStart::FirstWave);
  game.steps->currentStep = game.steps->requestedStep = 31;
  game.steps->afterEnding = true;
  const std::uint32_t built = cache.built;
  hv::test::LogCapture log;
  ASSERT_TRUE(game.PickLoop(5));
  for (int i = 0; i < 200 && game.steps->requestedStep != 2; ++i) {
    cache.NextFrame();
    game.Update(1.0f / 60.0f, {});
    // The scripts' unload of the street's stage.
    if (game.steps->currentStep == 19) game.stages->UnloadAll();
  }
  ASSERT_EQ(game.steps->requestedStep, 2);
  ASSERT_TRUE(log.Contains("models: reset after the ending"));
  EXPECT_FALSE(night.active);
  const std::set<std::string> kept = cache.CachedKeys();
  for (const char* path : {hv::test::kStreetMapModelPath, hv::test::kGarbagePilePath, hv::test::kStreetWallPath})
    EXPECT_EQ(kept.count(path), 0u) << path;
  EXPECT_EQ(cache.built, built) << "a model was loaded again after the release";
}

}  // namespace
}  // namespace hv::game
