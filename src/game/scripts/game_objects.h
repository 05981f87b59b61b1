// The five scripted gimmick records of the hallway ("Baby", "Ocho",
// "CeilLamp", "Freezer", "Bag").
// Least form until the scripts subsystem lands: records with their state, parts path and position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // Enables or disables one record (0..4; others are ignored).
  void SetEnabled(int index, bool enabled);
  // The ghost's movement mode by name; an unknown name is mode 0 ("None").
  void SetOchoMode(int index, std::string_view mode);
  // Places the gimmicks on the locators of the stages "current" and "next".
  void PlaceOnStages() { ++placements; }
  // Rebuilds the five records by name.
  void Reset() { ResetRecords(); }

  struct Motion {
    int index;
    std::string name;
    bool returnToIdle;
  };

  std::array<GimmickRecord, 5> records;
  std::uint64_t ticks = 0;
  int ochoMode = 0;
  std::vector<std::string> ochoModes;  // every mode name sent, in order
  std::vector<Motion> motions;
  int placements = 0;

 private:
  Game* game_;
};

// Queues a motion for a gimmick object.
void PlayGimmickMotion(GameObjects& objects, int index, std::string_view motion, bool returnToIdle);

// The ghost's logic: motion state, placement and loop sounds.
struct OchoLogic {
  void Reset() { ++resets; }
  void ResetSession() { ++sessionResets; }
  int resets = 0;
  int sessionResets = 0;
};

// The five gimmick animation slots.
struct GimmickAnimations {
  void ResetAll() { ++resets; }
  int resets = 0;
};

}  // namespace hv::game
