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

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/models/model_cache.h"

namespace hv {
class ModelCache;
class Vfs;
struct DrawItem;
struct ModelEntry;
}

namespace hv::game {

class Game;
class GimmickAnim;
class PlayerController;
class StageManager;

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
  std::string modelPath;
  const ModelEntry* model = nullptr;  // the model cache's entry, held by the set; null: never drawn
  std::string simPath;                // the model's .sim file (may not exist); empty: none
  std::uint32_t locatorStage = 0;  // id of the stage that placed it
  glm::mat4 locator{1.0f};
  glm::vec3 position{0.0f};
  glm::mat4 world{1.0f};
  std::string motionKey;
  float motionTime = 0.0f;
  bool returnToIdle = false;
  bool registeredMotionStarted = false;
  float motionSpeed = 1.0f;
  std::string logicStateName = "None";
  std::array<std::uint8_t, 3> effectFlags{};  // part-enable bytes: a part is on at exactly 1
  bool lightOn = false;
  bool lightRed = false;
  bool strong = false;
  float freezerTimer = 0.0f;
  std::uint8_t views = 0;
  std::set<std::uint64_t> hiddenMeshes;      // name codes (48 bits) of meshes not drawn
  std::set<std::uint64_t> baseHiddenMeshes;  // the parts file's "invisibleMeshNames"
  std::string connectPoint;
  std::vector<std::uint32_t> playingSounds;
  bool watchedBefore = false;    // the Bag was in the zoomed view last tick
  float freezerInterval = 0.0f;  // seconds until the Freezer's next one-shot effect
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

    // What the per-tick update reads from and hands to the game.
    // Zoom held: input bit 0 and not locked by pad-lock table 'A'.
    std::function<bool()> zoomHeld;
    // In the middle of the screen: (world position, extent).
    std::function<bool(const glm::vec3& position, float extent)> isOnScreen;
    std::function<bool()> ghostKilled;
    std::function<float()> playerPitch;
    std::function<glm::vec3()> playerPosition;
    std::function<void(const std::string& entry)> markArchive;
    std::function<bool()> hasAudio;  // unset or false: no sound bookkeeping
    std::function<bool(std::uint32_t playing)> isPlaying;
    std::function<void(int slot, const glm::vec3& position)> placeSound;
    // Appends a root-motion step to the ghost's transform (which moves her
    // record); unset: the record's world takes it.
    std::function<void(const glm::vec3& move, const glm::quat& turn)> applyGhostRootDelta;
    // Ticks the ghost's logic, after the records and before their posing.
    std::function<void(float dt)> tickGhostLogic;
    // Whether the ghost's logic is in Chase or KillChase (her draw's chase flag).
    std::function<bool()> ghostChasing;
    // Whether the named demo plays.
    std::function<bool(std::string_view demo)> demoPlaying;
    // A trace line's tail: " on {floor} loop {loop} step {step}".
    std::function<std::string()> traceWhere;
  };

  explicit GameObjects(Game* game);

  // Rebuilds the records, keeping each one's parts path, model and base hidden meshes.
  void ResetRecords();
  void SetPartsPath(std::string_view name, std::string_view path);
  void SetMotionPath(std::string_view motion, std::string_view path);
  // The registered path of a motion, or null.
  const std::string* MotionPath(std::string_view motion) const;
  // Reads the parts file of every record that has one: its model and the
  // meshes it never draws. Without a cache no model is loaded.
  void LoadParts(Vfs& vfs, ModelCache* models);
  // One draw per visible record (the ghost not while her entrance demo plays).
  // A posed record's bone matrices go into its draw palette under its world
  // matrix (the renderer skins in the world); the draws point into those
  // palettes until the next call.
  void CollectDraws(std::vector<DrawItem>& out);
  // The ghost's position for the third-person camera, when she is drawn there.
  void CharacterPositions(std::vector<glm::vec3>& out) const;
  // One game tick: motions, the watch step, sounds, the Freezer, archive
  // marks, the gimmick animation and the ghost's root motion, the trace.
  void Update(float dt);
  void Tick(float tickLength) { Update(tickLength); }
  // Uniform 32-bit numbers of the object set's own generator.
  std::uint32_t NextRandom();
  // Visible (IsVisible) by record name; false for a name no record has.
  bool IsVisibleByName(std::string_view name) const;
  // Unplaces every record that no loaded stage but the resident one places.
  void HideRecordsWithoutLocator(StageManager& stages);
  GimmickRecord* FindRecord(std::string_view name);
  // Sets part-enable byte `part` (0..2) of gimmick `slot`; other parts and
  // slots are ignored.
  void SetPartEnabled(int slot, int part, bool on);
  // The ghost's movement mode by name; an unknown name is mode 0 ("None").
  void SetOchoMode(int index, std::string_view mode);
  // Places the records on the "QorvGimmick" entities of the stage "next",
  // then of "current": the first locator found for a record wins.
  void PlaceFromStages(const StageManager& stages);
  // Places the records and shows the placed, enabled ones on their idle
  // motion; the caller places the ghost's logic afterwards.
  void Relocate(const StageManager& stages);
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
  // Enabled, shown, with a model, and placed (the ghost places herself).
  bool IsVisible(const GimmickRecord& record) const;

  std::array<GimmickRecord, 5> records;
  std::uint64_t ticks = 0;
  int ochoMode = 0;
  std::vector<std::string> ochoModes;  // every mode name sent, in order
  std::vector<Motion> motions;
  Hooks hooks;
  GimmickAnim* anim = nullptr;  // the game's; null: no motion lengths or root motion
  // The gimmick motion archive the placed gimmicks name ("mtarFile" of the
  // first placed one that has it); empty: the default archive.
  std::string motionArchiveFile;
  std::uint8_t archiveMarks = 0;  // one bit per record; kept across record resets
  bool trace = false;             // HV_GIMMICK_TRACE was set when the set was made
  // Per record, the last draw's bone matrices: the animation's skin matrices
  // under the record's world matrix.
  std::array<std::vector<glm::mat4>, 5> drawPalettes;

 private:
  bool PlayerCommand(const ObjectCommand& command);
  bool RecordCommand(GimmickRecord& record, const ObjectCommand& command);
  void PostSound(GimmickRecord& record, const std::string& event);
  void StepMotion(GimmickRecord& record, float dt);
  void Watch(GimmickRecord& record, float dt);
  void StepSounds(GimmickRecord& record);
  void StepFreezer(GimmickRecord& record, float dt);
  void MarkArchive(GimmickRecord& record);
  void ApplyRootMotion();
  void Trace();

  struct RootMemory {
    bool valid = false;
    std::string motion;
    float time = 0.0f;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  };
  RootMemory root_;
  std::uint32_t random_ = 0x6C078965u;
  std::array<std::string, 5> traceLines_;

  Game* game_;
  // Per record, the reference that keeps its model through releases: the
  // records are drawn from the entry they fetched once.
  std::array<ModelHolds, 5> modelHolds_;
  std::map<std::string, std::string, std::less<>> partsPaths_;
  std::map<std::string, std::string, std::less<>> motionPaths_;
};

// Queues a motion for a gimmick object.
void PlayGimmickMotion(GameObjects& objects, int index, std::string_view motion, bool returnToIdle);

}  // namespace hv::game
