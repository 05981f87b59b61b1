#include "game/scripts/game_objects.h"

#include "app/core/log.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {
constexpr std::array<std::string_view, 5> kRecordNames = {"Baby", "Ocho", "CeilLamp", "Freezer", "Bag"};
constexpr std::array<std::string_view, 6> kOchoModes = {"None", "Warp", "Chase", "KillChase", "Dash", "Kill"};
}  // namespace

void GameObjects::SetEnabled(int index, bool enabled) {
  if (index < 0 || index >= static_cast<int>(records.size())) return;
  records[static_cast<std::size_t>(index)].enabled = enabled;
}

void GameObjects::SetOchoMode(int, std::string_view mode) {
  ochoMode = 0;
  for (std::size_t i = 0; i < kOchoModes.size(); ++i)
    if (kOchoModes[i] == mode) ochoMode = static_cast<int>(i);
  ochoModes.emplace_back(mode);
}

void PlayGimmickMotion(GameObjects& objects, int index, std::string_view motion, bool returnToIdle) {
  objects.motions.push_back({index, std::string(motion), returnToIdle});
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
