// Stand-ins for what the waves call in the parts of the mode that are not
// built yet: the wave's task, the lamp's supply, the door's spawn point and
// the pickup line.
// Each does the least that keeps the wave start and the rise whole.
#include "game/survival/survival_night.h"

namespace hv::game {

void SurvivalNight::StartWaveTask() {}

bool SurvivalNight::PlaceLampSupply() { return false; }

float SurvivalNight::DoorSpawnPoint(glm::vec3& /*out*/) { return 0.0f; }

void SurvivalNight::ShowPickupLine(std::string_view key, std::int32_t value, float seconds) {
  hud.pickupLineKey = std::string(key);
  hud.pickupLineValue = value;
  hud.pickupLineTime = seconds;
}

}  // namespace hv::game
