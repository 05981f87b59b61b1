// Traps: the stages' "GeoTrap" boxes turned into per-callback-set events
// (enter, inside, out) that test their checks and run their execs: trap
// scripts, demos, door sounds and the doors' big-zoom hint, puzzle conditions
// and mirror viewport switches.
//
// Records live in three maps keyed by (stage id, entity) and survive while the
// stage stays registered; ForgetStage drops a stage's records so that a stage
// loaded again starts idle. Main thread only, inside the game's tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "game/stages/stage_content.h"

namespace hv::game {

class Game;
class Stage;

using TrapCallbackSet = StageContent::TrapCondition;

// What a check or an exec receives.
struct TrapContext {
  Stage* stage = nullptr;
  const StageContent* content = nullptr;
  const StageContent::Trap* trap = nullptr;
  const TrapCallbackSet* set = nullptr;
  int flag = 0;  // 0 idle, 1 enter, 2 out, 4 inside
  float seconds = 0.0f;
};

struct TrapEvent {
  std::uint32_t stageId = 0;
  TrapContext context;
};

class TrapSystem {
 public:
  explicit TrapSystem(Game* game) : game_(game) {}

  // One evaluation over the active stages; `seconds` is the tick time since
  // the previous one.
  void Update(float seconds);
  // Drops every record of the stage's id.
  void ForgetStage(Stage& stage);
  // One info line per trap box of the stage.
  void LogTrapBoxes(Stage& stage);

  // The steps of Update, open to tests.
  bool PlayerInBox(const Stage& stage, const StageContent::Trap& trap) const;
  bool ConditionsHold(const TrapContext& context);
  bool CheckCondition(const TrapContext& context, const StageContent::EntityRef& element);
  bool ButtonDown(std::string_view button) const;
  bool AnyActionButton() const;
  bool LocatorInView(const TrapContext& context, const zelk2::Entity* locator, float size,
                     glm::vec3* position = nullptr) const;
  float TrapHeading(const TrapContext& context) const;
  int ExecAll(const TrapContext& context);
  int ExecDemoPlay(const TrapContext& context, const zelk2::Entity& element);
  int ExecDoor(const TrapContext& context, const zelk2::Entity& element);
  int ExecNazo(const TrapContext& context, const zelk2::Entity& element);

  bool trace = false;
  bool bigZoom = false;    // written by door execs; the player's zoom goes deeper
  std::uint64_t runs = 0;  // updates run so far
  float lastSeconds = 0.0f;

  struct Key {
    std::uint32_t stageId = 0;
    const void* entity = nullptr;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct TrapRecord {
    bool inside = false;
  };
  struct SetRecord {
    int state = 0;
    bool fired = false;
  };
  struct ElementRecord {
    std::uint8_t seen = 0;
    std::uint8_t lastView = 0;
    float time = 0.0f;
    bool played = false;
  };
  std::unordered_map<Key, TrapRecord, KeyHash> trapRecords;
  std::unordered_map<Key, SetRecord, KeyHash> setRecords;
  std::unordered_map<Key, ElementRecord, KeyHash> elementRecords;

 private:
  ElementRecord& ElementOf(const TrapContext& context, const zelk2::Entity& element);
  const zelk2::DataSetFile& Set(const TrapContext& context) const { return *context.content->dataSet; }
  void TraceMirror(const StageContent::Trap& trap, bool inside, const glm::vec3& point);

  Game* game_;
  std::vector<std::uint32_t> activeIds_;
  std::vector<TrapEvent> out_, enter_, inside_;
  bool mirrorLogged_ = false;
  bool mirrorInside_ = false;
  glm::vec3 mirrorPoint_{0.0f};
};

}  // namespace hv::game
