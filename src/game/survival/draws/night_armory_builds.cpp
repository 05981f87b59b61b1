// The armory's builds of the shown items' models, once per game: one slot
// or all of them, timed and logged, and the range of the model cache's
// entries that are the night's own.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/log.h"
#include "game/survival/models/gun_models.h"
#include "game/survival/draws/night_arm_models.h"
#include "render/models/model_cache.h"

namespace hv::game {

namespace {

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

void NightArmModels::PrepareArmoryModels(int shownItem) {
  if (models == nullptr) return;  // built once a cache is there
  const bool oneSlot = shownItem >= 1 && shownItem <= kFlashlightSlot;
  if (oneSlot ? (armorySlotsReady & (1u << shownItem)) != 0 : armoryAllReady) return;
  const auto began = std::chrono::steady_clock::now();
  // The range begins at the first build (0 is also a place in the cache, so
  // it cannot mean "not yet").
  if (!ownModelsMarked_) ownModelsBegin = static_cast<std::int32_t>(models->size());
  ownModelsMarked_ = true;
  if (oneSlot) {
    armorySlotsReady |= 1u << shownItem;
    BuildArmorySlot(shownItem);
  } else {
    armoryAllReady = true;
    BuildArmoryModels();
  }
  ownModelsEnd = std::max(ownModelsEnd, static_cast<std::int32_t>(models->size()));
  if (oneSlot) {
    LogInfo("survival: armory slot {} ready in {:.1f} ms", shownItem, Milliseconds(began));
  } else {
    LogInfo("survival: armory models ready in {:.1f} ms", Milliseconds(began));
  }
}

void NightArmModels::BuildArmorySlot(int slot) {
  armoryBuilds.push_back(slot);
  hv::game::BuildArmorySlot(armory, *models, ArmorySourcesOf(*models, survivalFolder()), slot);
}

void NightArmModels::BuildArmoryModels() {
  armoryBuilds.push_back(0);
  hv::game::BuildArmoryModels(armory, *models, ArmorySourcesOf(*models, survivalFolder()));
}

}  // namespace hv::game
