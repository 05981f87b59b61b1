// Stand-ins for what the waves call in the parts of the mode that are not
// built yet: the wave's task, the lamp's supply, the door's spawn point, the
// radio offer's card.
// Each does the least that keeps the wave start and the rise whole.
#include "game/survival/survival_night.h"

namespace hv::game {

void SurvivalNight::StartWaveTask() {}

bool SurvivalNight::PlaceLampSupply() { return false; }

float SurvivalNight::DoorSpawnPoint(glm::vec3& /*out*/) { return 0.0f; }

void SurvivalNight::TakeCard(std::int32_t card) {
  if (card < 0 || card >= offerCards) return;
  offerCards = 0;
}

}  // namespace hv::game
