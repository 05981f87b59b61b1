/*
 * Entities are traced to the content that holds them by address, and their switch records are
 * seeded from that content's data set on first request, then kept, so later calls return the
 * stored state.
 */
#include "game/stages/stage.h"

#include <atomic>

namespace hv::game {

// The first serial is 1, leaving 0 free; relaxed order is enough because only uniqueness matters.
std::uint64_t NewStageSerial() {
  static std::atomic<std::uint64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Matches by address range, so a copy of an entity finds nothing.
const StageContent* Stage::FindContentOfEntity(const zelk2::Entity* entity) const {
  if (entity == nullptr) return nullptr;
  for (const auto& content : contents) {
    if (content->dataSet == nullptr) continue;
    const std::vector<zelk2::Entity>& list = content->dataSet->entities;
    if (!list.empty() && entity >= list.data() && entity < list.data() + list.size()) return content.get();
  }
  return nullptr;
}

// A null or unowned entity still gets a stored record, with default values.
EntitySwitchRecord& Stage::EntitySwitches(const zelk2::Entity* entity) {
  const auto found = switches.find(entity);
  if (found != switches.end()) return found->second;
  EntitySwitchRecord record;
  if (const StageContent* content = FindContentOfEntity(entity)) {
    const zelk2::DataSetFile& set = *content->dataSet;
    record.enable = set.GetBool(*entity, "enable", 0, true);
    if (entity->className == "FxLocatorData") {
      // Only bit 0 counts: flags 6 hides, 7 shows.
      record.visible = (set.GetUInt(*entity, "flags", 0, 7) & 1u) != 0;
    } else if (entity->className == "StaticModel") {
      record.visible = record.geom = (set.GetUInt(*entity, "flags", 0, 7) & 1u) != 0;
    }
  }
  return switches.emplace(entity, record).first->second;
}

// Never creates a record, unlike EntitySwitches.
EntitySwitchRecord* Stage::FindEntitySwitches(const zelk2::Entity* entity) {
  const auto found = switches.find(entity);
  return found == switches.end() ? nullptr : &found->second;
}

std::optional<glm::mat4> Stage::FindConnector(std::string_view name) const {
  if (mainContent == nullptr) return std::nullopt;
  const auto found = mainContent->connectors.find(std::string(name));
  if (found == mainContent->connectors.end()) return std::nullopt;
  // The connector's matrix applies first, then the stage's placement.
  return placement * found->second;
}

}  // namespace hv::game
