// The gimmick transform table: where each scripted gimmick stands and faces,
// read from its record. The sound's gimmick dialogue follows it.
#include "game/session/game.h"

namespace hv::game {

Game::GimmickTransform Game::GimmickTransformAt(std::uint8_t index) const {
  if (objects == nullptr) return {};
  for (const GimmickRecord& record : objects->records) {
    if (record.index != index) continue;
    return {glm::vec3(record.world[3]), glm::vec3(record.world[2])};
  }
  return {};
}

}  // namespace hv::game
