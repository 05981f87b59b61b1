// The enemies' bodies in their least form until they land: the world matrix
// of the feet, the yaw and the scale; posing that keeps the head point above
// the feet; a scream that rouses the enemies around; no flashlight; the
// giant's steps as a sound set; no point bodies to forget.
#include <glm/gtc/matrix_transform.hpp>

#include "game/survival/survival_night.h"

namespace hv::game {

glm::mat4 SurvivalNight::EnemyMatrix(const Enemy& enemy, bool withSink) const {
  glm::vec3 at = enemy.position;
  if (withSink) at.y -= 1.9f * enemy.sink;
  glm::mat4 m = glm::translate(glm::mat4(1.0f), at);
  m = glm::rotate(m, enemy.yaw, glm::vec3(0.0f, 1.0f, 0.0f));
  return glm::scale(m, glm::vec3(ScaleOf(enemy.kind)));
}

void SurvivalNight::PoseEnemy(Enemy& enemy, float /*dt*/) {
  enemy.headPoint = enemy.position + glm::vec3(0.0f, 1.6f * ScaleOf(enemy.kind), 0.0f);
}

void SurvivalNight::Scream(const Enemy& screamer) {
  for (Enemy& e : enemies) {
    if (e.id == screamer.id || e.state == static_cast<std::uint8_t>(EnemyState::Dead)) continue;
    if (glm::distance(e.position, screamer.position) <= 14.0f) e.rousedTime = 6.0f;
  }
}

bool SurvivalNight::LitByFlashlight(const Enemy& /*enemy*/) const { return false; }

void SurvivalNight::PlayGiantSteps(const glm::vec3& at, float gainDb) { PlayRandomVariant(0xFF, &at, gainDb, 1.0f); }

std::size_t SurvivalNight::ForgetBody(const Enemy& /*enemy*/) { return 0; }

}  // namespace hv::game
