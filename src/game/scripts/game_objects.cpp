#include "game/scripts/game_objects.h"

#include "app/core/log.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {
constexpr std::array<std::string_view, 5> kRecordNames = {"Baby", "Ocho", "CeilLamp", "Freezer", "Bag"};
}

void GameObjects::ResetRecords() {
  for (std::size_t i = 0; i < records.size(); ++i) {
    GimmickRecord fresh;
    fresh.name = kRecordNames[i];
    fresh.partsPath = records[i].partsPath;
    fresh.hasModel = records[i].hasModel;
    records[i] = fresh;
  }
}

GimmickRecord* GameObjects::FindRecord(std::string_view name) {
  for (GimmickRecord& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

void GameObjects::SetPartsPath(std::string_view name, std::string_view path) {
  if (GimmickRecord* r = FindRecord(name)) r->partsPath = path;
}

void GameObjects::LoadRecordModels(Vfs& vfs) {
  for (GimmickRecord& r : records)
    if (!r.partsPath.empty()) r.hasModel = vfs.Read(r.partsPath).has_value();
}

void GameObjects::Tick(float) { ++ticks; }

bool GameObjects::IsShown(std::string_view name) const {
  for (const GimmickRecord& r : records)
    if (r.name == name) return r.enabled && r.shown && r.hasModel && (r.active || r.placed);
  return false;
}

void GameObjects::HideRecordsWithoutLocator() {
  for (GimmickRecord& r : records) {
    if (r.hasLocator || !r.shown) continue;
    r.shown = false;
    r.active = false;
    LogInfo("gimmick: {} deactivated (no locator)", r.name);
  }
}

}  // namespace hv::game
