// The five scripted gimmick records of the hallway ("Baby", "Ocho",
// "CeilLamp", "Freezer", "Bag").
// Least form until the scripts subsystem lands: records with their state, parts path and position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

namespace hv {
class Vfs;
}

namespace hv::game {

class Game;

struct GimmickRecord {
  std::string name;
  std::string partsPath;
  bool enabled = false;
  bool shown = false;
  bool placed = false;
  bool active = false;
  bool hasModel = false;
  bool hasLocator = true;
  glm::vec3 position{0.0f};
};

class GameObjects {
 public:
  explicit GameObjects(Game* game) : game_(game) { ResetRecords(); }

  void ResetRecords();
  void SetPartsPath(std::string_view name, std::string_view path);
  // Reads the parts file of every record that has one.
  void LoadRecordModels(Vfs& vfs);
  void Tick(float tickLength);
  bool IsShown(std::string_view name) const;
  void HideRecordsWithoutLocator();
  GimmickRecord* FindRecord(std::string_view name);

  std::array<GimmickRecord, 5> records;
  std::uint64_t ticks = 0;

 private:
  Game* game_;
};

}  // namespace hv::game
