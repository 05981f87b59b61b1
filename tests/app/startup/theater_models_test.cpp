// The archive theater's parts over the main game's model cache: a model the
// theater shows stays through the main game's releases until the theater
// lets go of its models.
#include "app/theater_parts.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/session/game.h"
#include "render/models/model_cache.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_model_gpu.h"
#include "support/vfs/synthetic_model.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

constexpr char kShown[] = "/Assets/x/theater_prop.fmdl";

class TheaterModels : public ::testing::Test, public test::FakeModelGpu {
 protected:
  void SetUp() override {
    ASSERT_TRUE(texturesStarted);
    overrides->Put(kShown, test::SyntheticSkinnedModel());
    vfs.SetOverrides(overrides);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    mainGame = std::make_unique<game::Game>(vfs, cache.get());
  }
  void TearDown() override {
    mainGame.reset();
    cache.reset();
    textures.Release();
  }

  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<game::Game> mainGame;
};

TEST_F(TheaterModels, AShownModelOutlivesReleasesUntilTheTheaterLetsGo) {
  ProgramTheaterParts parts(*mainGame);
  const ModelEntry* shown = parts.Model(kShown);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(parts.Model(kShown), shown);  // asked again: the same entry
  for (int frame = 0; frame < 100; ++frame) cache->NextFrame();
  EXPECT_EQ(cache->ReleaseUnused().models, 0);
  ASSERT_TRUE(cache->Holds(shown));
  parts.ReleaseModels();
  EXPECT_EQ(cache->ReleaseUnused().models, 1);
  EXPECT_FALSE(cache->Holds(shown));
  EXPECT_EQ(parts.Model("/Assets/x/missing.fmdl"), nullptr);
  parts.ReleaseModels();  // nothing held: nothing happens
}

}  // namespace
}  // namespace hv
