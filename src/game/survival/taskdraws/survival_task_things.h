// What the wave's task looks like, and the studio that shows it. The task
// things are drawn with the game's own models where the player's copy holds
// them (a radio on its carton, eight map labels as the photograph's pieces,
// two street-lamp variants as the hell lanterns, the house's front door, and
// a meter box cut out of the utility pole model), and with the built-in
// meshes of the night's prop set where it does not. The lookup runs once per
// night object; a model missing then stays missing for the object's life.
// Each frame the night asks for the current task's draws and point lights.
//
// The studio is a set-up for stills and screenshot runs: a quiet night with
// one task's thing in front of the camera (or the player before the street
// house's door) and a light of its own on it.
//
// Tags: the draws are the night's task group ("SURV", DrawGroup::kTask of
// survival_draw_tags.h) with a small index; the lights carry the upper half
// "TASK" with an index of their own.
//
// It owns the models' lookup and the studio's state; it reads the game, the
// night's rules, the arms' model cache and armory, the stage queries, the
// late night, and writes the wave's task (tasks/survival_tasks.h); the
// studio starts the night through its Calls and applies its "quiet" act
// through the acts (acts/night_acts.h). The night's media loading, the acts,
// the night's draws and lights, the grade and the lights call it. Street
// world space, metres, seconds.
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {
class ModelCache;
struct DrawItem;
struct GpuMesh;
struct ModelEntry;
struct SceneLight;
struct SceneLighting;
}  // namespace hv

namespace hv::game {

class Game;
class NightActs;
class NightStageQueries;
class SurvivalTasks;
enum class NightStart : std::uint8_t;
struct NightArmsState;
struct NightRulesState;

// A light of the night's own: a point light with no shadow, cone or bias,
// specular, diffuse and strength 1, shadow priority 64 and no name; the
// caller makes it a spot and fills its range, dimmer and the rest.
SceneLight NightPointLight(std::uint64_t tag, const glm::vec3& position, const glm::vec3& intensity);

// Appends the night's default point light (no shadow, dimmer 0.05, no cone,
// shadow priority 64, specular 1, no name) with these values and the given
// diffuse factor to the frame's lights; without one the diffuse factor is 1.
void AddPointLight(SceneLighting& lighting, std::uint64_t tag, const glm::vec3& position, const glm::vec3& intensity,
                   float outer, float diffuse);
void AddPointLight(SceneLighting& lighting, std::uint64_t tag, const glm::vec3& position, const glm::vec3& intensity,
                   float outer);

class SurvivalTaskThings {
 public:
  // The lights' tags: "TASK" in the upper half.
  static constexpr std::uint64_t kTags = 0x5441534Bull << 32;
  // Only the first lights of a many-thing task are lit.
  static constexpr std::size_t kMostThingLights = 6;
  // Draw indices: a lantern's glass draw (plus its number), the house
  // doorway's darkness. Light tags: the task lights (plus the piece or
  // lantern number), the doorway's light and the studio's. The task lights
  // take 0x20 up to 0x20 + kMostThingLights - 1, and the doorway's and the
  // studio's lie past them: the renderer follows a light from frame to frame
  // by its tag, so no two lights of a frame may share one.
  static constexpr std::uint32_t kGlassIndex = 0x10, kDoorwayIndex = 0x3c;
  static constexpr std::uint64_t kThingLightTag = kTags | 0x20, kDoorwayLightTag = kTags | 0x27,
                                 kStudioLightTag = kTags | 0x28;
  static_assert(kThingLightTag + kMostThingLights <= kDoorwayLightTag);
  // No glass subset found in the lantern model.
  static constexpr std::uint32_t kNoSubset = 256;
  static constexpr std::size_t kLabelCount = 8;

  static constexpr const char* kHallwayPackage = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk";
  static constexpr const char* kRadioPath =
      "/Assets/qorv/environ/object/qorvsb/radio/qorvsb_radi001/scenes/qorvsb_radi001.fmdl";
  static constexpr const char* kPolePath =
      "/Assets/qorv/environ/object/qorvsb/utility_pole/qorvsb_utpl001/scenes/qorvsb_utpl001.fmdl";
  static constexpr const char* kMeterBoxSuffix = "#survival_fuse_box";
  static constexpr const char* kCartonPath =
      "/Assets/qorv/environ/object/qorvsb/carton/qorvsb_crto001/scenes/qorvsb_crto001_crto002.fmdl";
  static constexpr const char* kLanternPath =
      "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght003/scenes/qorvsb_lght003_vrtn002.fmdl";
  static constexpr const char* kLampPath =
      "/Assets/qorv/environ/object/qorvsb/light/qorvsb_lght003/scenes/qorvsb_lght003.fmdl";
  static constexpr const char* kDoorPath =
      "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_door001.fmdl";
  // With the label's number 1 to 8.
  static std::string LabelPath(int number);

  // The meter box's cut out of the pole: the vertices kept (x and y below,
  // strictly) and the shift that takes the box to its own origin.
  static constexpr float kMeterBoxMaxX = -0.085f, kMeterBoxMaxY = 1.12f;
  static constexpr glm::vec3 kMeterBoxShift{0.3514f, -0.657f, -0.0025f};
  // The lanterns' glowing copy of their glass.
  static constexpr float kLanternGlow = 700.0f;

  // The night's own step the studio calls.
  struct Calls {
    std::function<void(std::int32_t, std::int32_t, NightStart)> start;  // the night started afresh
  };

  SurvivalTaskThings(Game& game, const NightRulesState& rules, const NightArmsState& arms,
                     const NightStageQueries& stage, SurvivalTasks& tasks, const float& lateNight, NightActs& acts,
                     Calls calls);
  // Gives back the model references the lookup holds.
  ~SurvivalTaskThings();
  SurvivalTaskThings(const SurvivalTaskThings&) = delete;
  SurvivalTaskThings& operator=(const SurvivalTaskThings&) = delete;

  // Looks the models up, once per object, through the night's model cache
  // (nothing without one), mounting the hallway's package for the time of
  // the lookup when the radio cannot be read otherwise and the package is not
  // loaded already, and makes the lanterns' glowing material. Each model
  // found is held in the cache for this object's life. Logs one line with
  // what was found; a missing model is reported there and nowhere else.
  void LoadModels();
  // The studio: a quiet night started afresh with a task of `kind`
  // (clamped to 0..5; below 1 no task) whose one thing stands before the
  // camera, or, for the door with the street house built, the player
  // moved before the house's door and looking at it. Logged.
  void Stage(std::int32_t kind);

  // The current task's draws and lights for this frame, appended; the house
  // doorway's darkness and light while the late night opens it.
  void AddDraws(std::vector<DrawItem>& out) const;
  void AddLights(SceneLighting& lighting) const;

  // One draw of `mesh` at `world` tagged with `index`; null (and nothing
  // appended) for a null mesh. The returned item stays valid until `out`
  // grows again.
  static DrawItem* AddThingDraw(std::vector<DrawItem>& out, const GpuMesh* mesh, const glm::mat4& world,
                                std::uint32_t index);
  // The same with a model of the cache: its mesh, nothing without one.
  static DrawItem* AddThingDraw(std::vector<DrawItem>& out, const ModelEntry* model, const glm::mat4& world,
                                std::uint32_t index);
  // x clamped to 0..1, then x * x * (3 - 2x).
  static float SmoothStep(float x);
  // The identity turned by `angle` (radians) about `axis`.
  static glm::mat4 RotationMatrix(float angle, const glm::vec3& axis);
  // A thing's frame: x = up × facing (+x where facing is vertical or zero),
  // y up, z the facing, the origin at the point.
  static glm::mat4 ThingFrame(const glm::vec3& point, const glm::vec3& facing);

  // ---- what the lookup found (null or the marks of none when missing)
  bool taskModelsLoaded = false;
  const ModelEntry* meterBoxModel = nullptr;
  const ModelEntry* radioModel = nullptr;
  const ModelEntry* cartonModel = nullptr;
  std::array<const ModelEntry*, kLabelCount> labelModels{};  // mapc001 to mapc008
  const ModelEntry* lanternModel = nullptr;  // the lamp variant
  const ModelEntry* lampModel = nullptr;     // the plain lamp
  std::uint32_t lanternGlassSubset = kNoSubset;  // subset of the lantern's glass
  std::int32_t lanternGlowMaterial = -1;         // material-table index of its glowing copy
  const ModelEntry* doorModel = nullptr;
  std::int32_t doorWoodMaterial = -1;  // material-table index of the door's wood
  bool hallwayPackageRead = false;      // the lookup mounted the hallway's package for itself

  // ---- the studio (Stage); the night's stop and a new night's set-up turn it off
  bool studioOn = false;
  glm::vec3 studioPoint{0.0f};
  float studioDistance = 0.0f;

 private:
  // The entry of `key`, held for this object's life when found.
  const ModelEntry* Hold(ModelCache& cache, const ModelEntry* entry, const std::string& key);
  // The glowing material the night falls back to for a lantern's glass
  // without a copy of its own; -1 for none.
  std::int32_t FallbackGlow() const;
  // The street house stands on the street; the house door's ground height.
  bool HouseStands() const;
  float HouseGround(float above) const;

  Game& game_;
  const NightRulesState& rules_;
  const NightArmsState& arms_;      // the model cache and the armory's built-in props
  const NightStageQueries& stage_;  // the street's floor, the night's stage queries
  SurvivalTasks& tasks_;
  const float& lateNight_;
  NightActs& acts_;  // the studio's "quiet" act
  Calls calls_;
  ModelCache* heldIn_ = nullptr;
  std::vector<std::string> heldKeys_;
};

}  // namespace hv::game
