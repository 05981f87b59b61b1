// The five scripted gimmick records of the hallway ("Baby", "Ocho",
// "CeilLamp", "Freezer", "Bag"), the object ids scripts address them by, and
// the commands scripts send to them and to the player.
// Placement and per-tick behaviour are kept to the least form: state, parts
// path and position; the commands change the records' state for them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {
class Vfs;
}

namespace hv::game {

class Game;
class PlayerController;

// What a script sends to an object: a name and named parameters.
struct ObjectCommand {
  using Value = std::variant<bool, double, std::string>;
  std::string name;
  std::map<std::string, Value, std::less<>> parameters;

  // "Warp { rotY=1.5 }": the name and the parameters in key order.
  std::string Describe() const;
  // A bool, or whether a number is not zero; none for strings and missing keys.
  std::optional<bool> GetBool(std::string_view key) const;
  std::optional<double> GetNumber(std::string_view key) const;
  std::optional<std::string> GetString(std::string_view key) const;
};

struct GimmickRecord {
  std::uint8_t index = 0;
  std::string name;
  std::string partsPath;
  bool enabled = false;
  bool shown = false;
  bool placed = false;
  bool active = false;
  bool hasModel = false;
  bool hasLocator = true;
  glm::vec3 position{0.0f};
  glm::mat4 world{1.0f};
  std::string motionKey;
  float motionTime = 0.0f;
  bool returnToIdle = false;
  bool registeredMotionStarted = false;
  float motionSpeed = 1.0f;
  std::string logicStateName = "None";
  std::array<bool, 3> effectFlags{};
  bool lightOn = false;
  bool lightRed = false;
  bool strong = false;
  float freezerTimer = 0.0f;
  std::uint8_t views = 0;
  std::set<std::uint64_t> hiddenMeshes;      // name codes (48 bits) of meshes not drawn
  std::set<std::uint64_t> baseHiddenMeshes;  // the parts file's "invisibleMeshNames"
  std::string connectPoint;
  std::vector<std::uint32_t> playingSounds;
};

class GameObjects {
 public:
  static constexpr std::uint16_t kNullId = 0xFFFF;
  static constexpr std::uint16_t kPlayerId = 0x0200;
  static constexpr std::uint16_t kFirstGimmickId = 0x0A00;

  // What the commands reach in the game; unset members are skipped.
  struct Hooks {
    PlayerController* player = nullptr;
    // Posts an event on the record's sound object at a position; the playing id or 0.
    std::function<std::uint32_t(int slot, std::string_view event, const glm::vec3& position)> postSound;
    std::function<void(std::uint32_t playing)> stopSound;
    // The ghost's logic takes a new state (0 None .. 5 Kill).
    std::function<void(int state)> ghostControl;
  };

  explicit GameObjects(Game* game) : game_(game) { ResetRecords(); }

  // Rebuilds the records, keeping each one's parts path, model and base hidden meshes.
  void ResetRecords();
  void SetPartsPath(std::string_view name, std::string_view path);
  void SetMotionPath(std::string_view motion, std::string_view path);
  // The registered path of a motion, or null.
  const std::string* MotionPath(std::string_view motion) const;
  // Reads the parts file of every record that has one.
  void LoadRecordModels(Vfs& vfs);
  void Tick(float tickLength);
  bool IsShown(std::string_view name) const;
  void HideRecordsWithoutLocator();
  GimmickRecord* FindRecord(std::string_view name);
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

  // 0x0A00..0x0A04 for "QorvGimmick" and a record name, 0x0200 for
  // "QorvPlayer" "Player", else 0xFFFF. Exact names.
  static std::uint16_t ObjectId(std::string_view type, std::string_view name);
  // Runs the command on the player or a record; false, with a warn line, for
  // an unknown id or command.
  bool SendCommand(int id, const ObjectCommand& command);
  void SetEnabled(int index, bool on);
  void PlayMotion(int index, std::string_view name, bool returnToIdle);
  void LogicControl(int index, std::string_view state);
  glm::vec3 SoundPosition(const GimmickRecord& record) const;

  std::array<GimmickRecord, 5> records;
  std::uint64_t ticks = 0;
  int ochoMode = 0;
  std::vector<std::string> ochoModes;  // every mode name sent, in order
  std::vector<Motion> motions;
  int placements = 0;
  Hooks hooks;

 private:
  bool PlayerCommand(const ObjectCommand& command);
  bool RecordCommand(GimmickRecord& record, const ObjectCommand& command);
  void PostSound(GimmickRecord& record, const std::string& event);

  Game* game_;
  std::map<std::string, std::string, std::less<>> partsPaths_;
  std::map<std::string, std::string, std::less<>> motionPaths_;
};

// Queues a motion for a gimmick object.
void PlayGimmickMotion(GameObjects& objects, int index, std::string_view motion, bool returnToIdle);

// The five gimmick animation slots.
struct GimmickAnimations {
  void ResetAll() { ++resets; }
  int resets = 0;
};

}  // namespace hv::game
