// MakeArms on the tests' dressed player body (both arms, a gun-gripping copy
// of each arm for every gun, body and shirt, the hood lists) beside one
// ModelCache::Get of the same model into a fresh cache; read
// t(make arms)/t(get), at most 20. Both make a fresh cache on the fake device
// every round, and every timed call checks what it built.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/anim/player_body.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace {

constexpr char kBodyPath[] = "/Assets/qorv/synthetic/clothed_body.fmdl";

struct Bench {
  Bench() {
    hv::SetLogSilenced(true);
    overrides->Set(kBodyPath, hv::test::player::ClothedBodyFmdl());
    vfs.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    textures.Init(&device);
    scene.SetDevice(&device);
    owner.demos->playerPartsLoaded = true;
    owner.demos->playerModelFile = kBodyPath;
    // A press on the left hand's corner for every gun and hand.
    for (std::size_t g = 1; g < 6; ++g)
      for (auto* list : {&night.armory.guns[g].right_press, &night.armory.guns[g].left_press})
        *list = {hv::game::HandPressKey{{0.8f, 1.48f, 0.04f, 0.0f, 0.01f, 0.0f}}};
  }
  std::shared_ptr<hv::test::FakeOverrides> overrides = std::make_shared<hv::test::FakeOverrides>();
  hv::Vfs vfs;
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  hv::SceneRenderer scene;
  hv::game::Game owner{vfs, nullptr};
  hv::game::SurvivalNight night{owner};
};

Bench& Shared() {
  static const std::unique_ptr<Bench> b = std::make_unique<Bench>();
  return *b;
}

void BM_CacheGet(benchmark::State& state) {
  Bench& b = Shared();
  for (auto _ : state) {
    hv::ModelCache cache(b.vfs, b.scene, b.textures);
    const hv::ModelEntry* entry = cache.Get(kBodyPath);
    if (entry == nullptr || entry->mesh == nullptr) {
      state.SkipWithError("the model did not load");
      return;
    }
  }
}
BENCHMARK(BM_CacheGet)->Unit(benchmark::kMicrosecond);

void BM_MakeArms(benchmark::State& state) {
  Bench& b = Shared();
  hv::game::SurvivalNight& night = b.night;
  for (auto _ : state) {
    hv::ModelCache cache(b.vfs, b.scene, b.textures);
    night.models = &cache;
    night.armsMade = false;
    night.hoodJacketPoints.clear();
    night.hoodPoints.clear();
    night.hoodShirtPoints.clear();
    night.MakeArms();
    const bool built = night.rightArmModel != nullptr && night.leftArmModel != nullptr &&
                       night.bodyModel != nullptr && night.shirtModel != nullptr &&
                       night.gunArmModels[5][1] != nullptr && night.hoodJacketPoints.size() == 36;
    night.models = nullptr;
    if (!built) {
      state.SkipWithError("the arms were not made");
      return;
    }
  }
}
BENCHMARK(BM_MakeArms)->Unit(benchmark::kMicrosecond);

}  // namespace
