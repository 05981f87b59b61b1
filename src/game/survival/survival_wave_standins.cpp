// The waves in their least form, until the wave planning and spawning land:
// a wave starts empty (so it is cleared at once) and nothing spawns; the
// pickup line and the clock's tolls they share with the tick.
#include <algorithm>

#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

std::int32_t CycleWave(std::int32_t wave) { return wave <= 100 ? wave : (wave - 101) % 25 + 1; }

bool IsFinalBossWave(std::int32_t wave) { return wave == 100 || (wave > 100 && CycleWave(wave) == 25); }

void SurvivalNight::StartWave() {
  ++wave;
  pendingBestWave = std::max(pendingBestWave, wave);
  wavePlan = WavePlan{};
  wavePlan.wave = wave;
  waveState = WaveState::Fighting;
  events = 0;
  enemiesLeft = 0;
  spawned = 0;
  atOnce = 0;
  spawnTimer = 0.3f;
  waveTime = 0.0f;
  blackoutAt = -1.0f;
}

std::uint8_t SurvivalNight::ChooseEnemyKind() { return 0; }

SurvivalNight::Enemy* SurvivalNight::SpawnWaveEnemy(std::uint8_t /*kind*/) { return nullptr; }

bool SurvivalNight::WallAhead(const glm::vec3& position, const glm::vec3& direction, float distance) const {
  for (const float lift : {0.45f, 1.2f}) {
    RayHit hit;
    if (game.walkCollision.Raycast(position + glm::vec3(0.0f, lift, 0.0f), direction, distance, hit, false) &&
        std::abs(hit.normal.y) < 0.6f)
      return true;
  }
  return false;
}

std::int32_t SurvivalNight::LivingEnemies() const {
  return static_cast<std::int32_t>(std::count_if(enemies.begin(), enemies.end(), [](const Enemy& e) {
    return e.state != static_cast<std::uint8_t>(EnemyState::Dead);
  }));
}

void SurvivalNight::ShowPickupLine(std::string_view key, std::int32_t value, float seconds) {
  hud.pickupLineKey = std::string(key);
  hud.pickupLineValue = value;
  hud.pickupLineTime = seconds;
}

void SurvivalNight::ScheduleTolls(std::int32_t count) { tollsScheduled += count; }

}  // namespace hv::game
