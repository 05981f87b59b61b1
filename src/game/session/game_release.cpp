// Letting go of the models and textures no loaded stage uses any more, at the
// stage-unload steps of the game flow.
#include <cstdlib>

#include "core/log.h"
#include "game/session/game.h"
#include "gpu/device.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"

namespace hv::game {

namespace {

constexpr double kMiB = 1048576.0;

// Used device-local bytes and the budget; zeros without a device.
void DeviceMemory(const ModelCache* models, std::uint64_t& used, std::uint64_t& budget) {
  used = budget = 0;
  const gpu::Device* device = models != nullptr ? models->scene().Device() : nullptr;
  if (device != nullptr) device->MemoryBudget(used, budget);
}

}  // namespace

bool Game::VramTightForced() {
  static const bool forced = std::getenv("HV_TEST_VRAM_TIGHT") != nullptr;
  return forced;
}

void Game::ReleaseUnusedAssets(std::string_view reason) {
  // A theater replay shares the main game's cache: what the main game keeps
  // (its stages' tub ghost among them) is not the replay's to free. Its own
  // stages' models go at the main game's next release.
  if (theaterSession) {
    LogInfo("models: {}: a theater replay leaves the shared models to the main game", reason);
    return;
  }
  std::uint64_t usedBefore = 0, usedAfter = 0, budget = 0;
  DeviceMemory(models, usedBefore, budget);
  // The tub ghost belongs to no stage's content: it goes first so that no
  // stage keeps pointing at its model.
  if (tubGhostModel != nullptr) {
    stages->ForEachStage(
        [&](Stage& stage) {
          std::erase_if(stage.models, [&](const Stage::ModelInstance& m) {
            return m.entity == nullptr && m.model == tubGhostModel;
          });
        },
        true);
    ++stages->switchRevision;
    tubGhostModel = nullptr;
    LogInfo("game+: tub Nerith taken out of the stages before the unused models are released");
  }
  ReleaseResult released;
  if (models != nullptr) released = models->ReleaseUnused();
  DeviceMemory(models, usedAfter, budget);
  LogInfo("models: {}: released {} models ({:.0f} MB of meshes) and {} textures ({:.0f} MB); device local {:.0f} -> "
          "{:.0f} of {:.0f} MB",
          reason, released.models, static_cast<double>(released.meshBytes) / kMiB, released.textures,
          static_cast<double>(released.textureBytes) / kMiB, static_cast<double>(usedBefore) / kMiB,
          static_cast<double>(usedAfter) / kMiB, static_cast<double>(budget) / kMiB);
}

bool Game::IsVideoMemoryShort() const {
  if (vramTight) return true;
  std::uint64_t used = 0, budget = 0;
  DeviceMemory(models, used, budget);
  return budget > 0 && static_cast<long double>(used) > 0.8L * static_cast<long double>(budget);
}

}  // namespace hv::game
