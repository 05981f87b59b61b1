// The Game+ arm in the session's draw collection: nothing of it is read below
// tier 2; from tier 2 on a skinned draw of Nerith (here a script model with
// the shared identity palette) becomes her opened side and gains the
// creature's side, also after the session released its unused models.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/extras/gameplus_arm.h"
#include "game/extras/nerith_pose_fit.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "session_fixture.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/synthetic_nerith.h"

namespace hv::test {
namespace {

class GamePlusArmSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    if (game::Game::GamePlusTierOverride() >= 0) GTEST_SKIP() << "HV_GAMEPLUS_TIER is set";
    Mount();
    overrides->Put(game::kNerithModelPath, WriteSkinRig(SyntheticNerithRig()));
    overrides->Put(game::kCreatureModelPath, WriteSkinRig(SyntheticCreatureRig()));
    vfs_.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs_, scene, textures);
    session = Started();
    session->models = cache.get();
    session->gamePlusInForce = session->finished = true;
  }
  void TearDown() override {
    session.reset();
    cache.reset();
  }
  std::vector<DrawItem> Collect() {
    std::vector<DrawItem> draws;
    session->CollectDraws(draws);
    return draws;
  }

  std::shared_ptr<MemoryOverrides> overrides = std::make_shared<MemoryOverrides>();
  FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<game::Game> session;
};

TEST_F(GamePlusArmSessionTest, BelowTierTwoNothingOfTheArmIsRead) {
  for (std::uint32_t finishes : {0u, 1u}) {
    session->finishes = finishes;
    ASSERT_EQ(session->GamePlusTier(), static_cast<int>(finishes));
    for (int frame = 0; frame < 3; ++frame) Collect();
  }
  EXPECT_EQ(overrides->Lookups(game::kNerithModelPath), 0);
  EXPECT_EQ(overrides->Lookups(game::kCreatureModelPath), 0);
  EXPECT_FALSE(session->gamePlus.arm.tried);
}

TEST_F(GamePlusArmSessionTest, FromTierTwoHerDrawsGrowTheCreatureSide) {
  session->finishes = 2;
  const ModelEntry* her = cache->Get(game::kNerithModelPath);
  ASSERT_NE(her, nullptr);
  session->scriptModels.push_back({her->mesh.get(), glm::mat4(1.0f)});
  for (int frame = 0; frame < 2; ++frame) {
    const std::vector<DrawItem> draws = Collect();
    const game::GamePlusArm& arm = session->gamePlus.arm;
    ASSERT_TRUE(arm.ready);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].mesh, arm.openedMesh);
    EXPECT_EQ(draws[0].tint.w, 2.0f);
    EXPECT_EQ(draws[1].mesh, arm.creatureMesh);
    EXPECT_EQ(draws[1].boneCount, 18u);
    // The session's unused models go; what the arm draws stays.
    cache->NextFrame();
    session->ReleaseUnusedAssets("arm test");
  }
  const std::vector<DrawItem> draws = Collect();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_FALSE(draws[0].mesh->submeshes.empty());
  EXPECT_FALSE(draws[1].mesh->submeshes.empty());
}

}  // namespace
}  // namespace hv::test
