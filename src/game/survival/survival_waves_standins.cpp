// Stand-ins for what the waves call in the parts of the mode that are not
// built yet: the wave's task, the lamp's supply and the door's spawn point.
// Each does the least that keeps the wave start and the rise whole.
#include "game/survival/survival_night.h"

namespace hv::game {

void SurvivalNight::StartWaveTask() {}

bool SurvivalNight::PlaceLampSupply() { return false; }

float SurvivalNight::DoorSpawnPoint(glm::vec3& /*out*/) { return 0.0f; }

}  // namespace hv::game
