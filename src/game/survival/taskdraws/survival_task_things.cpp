/*
 * Loads the models of the survival tasks' objects, draws and lights them, and can stage a single
 * task before the player for a look. LoadModels fills the model pointers and hands some of them to
 * the task code; where a model is missing, AddDraws falls back to the built-in meshes of the
 * armory. AddDraws and AddLights both read the current task in tasks_ and append to the lists they
 * are given, so they must place things by the same conditions or a light parts from its object.
 * Stage writes that task itself, along with the studio light's point and distance that AddLights
 * reads.
 */
#include "game/survival/taskdraws/survival_task_things.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "formats/model/mesh_data.h"
#include "game/session/game.h"
#include "game/session/street_house.h"
#include "game/stages/player_controller.h"
#include "game/survival/acts/night_acts.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/tasks/survival_tasks.h"
#include "game/survival/survival_draw_tags.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};
// The street house's door as the studio and the late night's doorway see it.
constexpr float kDoorX = SurvivalTasks::kHouseDoorX, kDoorZ = SurvivalTasks::kHouseDoorZ,
                kDoorOutZ = SurvivalTasks::kHouseDoorOutZ;
constexpr glm::vec3 kStudioStand{0.1f, 0.0f, 24.8f};  // the player's feet before the door (y the ground)
constexpr float kStudioHeading = -2.93257f;
constexpr float kDoorwayLevel = 0.02f;  // the late night's level (or a door's opening) that shows darkness

glm::mat4 Shift(const glm::vec3& v) { return glm::translate(glm::mat4(1.0f), v); }
glm::mat4 Scale(const glm::vec3& v) { return glm::scale(glm::mat4(1.0f), v); }

// Null both for a missing entry and for an entry without a mesh, so one test at the caller covers
// the two cases.
const GpuMesh* MeshOf(const ModelEntry* entry) { return entry != nullptr ? entry->mesh.get() : nullptr; }

// The night clock's place in its second: a running fuse's lamp and light are
// on for the first 0.55 s of every second.
bool BlinkOn(double clock) { return clock - std::floor(clock) < 0.55f; }

std::string_view Yes(bool found) { return found ? "yes" : "no"; }

}  // namespace

// ---- the frame helpers

SceneLight NightPointLight(std::uint64_t tag, const glm::vec3& position, const glm::vec3& intensity) {
  // Leaves outerRange and dimmer at the defaults of SceneLight; AddPointLight sets them. The cone
  // cosine of -1 is that of 180 degrees, a cone as wide as the full sphere, so the downward
  // direction favours no side.
  SceneLight light;
  light.classFlag = 0;
  light.spot = 0;
  light.tag = tag;
  light.position = position;
  light.direction = {0.0f, -1.0f, 0.0f};
  light.up = glm::vec3(0.0f);
  light.colour = intensity;
  light.sourceSize = 0.0f;
  light.innerRange = 0.0f;
  light.coneCosine = -1.0f;
  light.coneScale = 1.0f;
  light.attenuationExponent = 1.0f;
  light.shadowConeCosine = -1.0f;
  light.shadowConeScale = 1.0f;
  light.shadowConeAngle = 0.0f;
  light.shadowBias = 0.0f;
  light.viewBias = 0.0f;
  light.specular = 1.0f;
  light.diffuse = 1.0f;
  light.shadowDrawRate = 1.0f;
  light.castShadow = 0;
  light.shadowPriority = 64;
  return light;
}

// The list takes the finished light, so a caller has nothing to keep. The diffuse factor replaces
// the 1.0 that NightPointLight gives; the shorter overload keeps it at 1.0.
void AddPointLight(SceneLighting& lighting, std::uint64_t tag, const glm::vec3& position, const glm::vec3& intensity,
                   float outer, float diffuse) {
  SceneLight light = NightPointLight(tag, position, intensity);
  light.outerRange = outer;
  light.dimmer = 0.05f;
  light.diffuse = diffuse;
  lighting.lights.push_back(std::move(light));
}

void AddPointLight(SceneLighting& lighting, std::uint64_t tag, const glm::vec3& position, const glm::vec3& intensity,
                   float outer) {
  AddPointLight(lighting, tag, position, intensity, outer, 1.0f);
}

// Eases from 0 to 1 with no speed at either end: 0.25 gives 0.0625 * 2.5 = 0.156, 0.5 gives 0.5.
// The clamp comes first because the cubic leaves the range outside 0..1; an unclamped 2 would give
// -4.
float SurvivalTaskThings::SmoothStep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// The angle is in radians; callers with degrees convert first.
glm::mat4 SurvivalTaskThings::RotationMatrix(float angle, const glm::vec3& axis) {
  return glm::rotate(glm::mat4(1.0f), angle, axis);
}

// Columns are the side, up, the facing and the point, so local +z looks out of the thing's front
// and local y stays world up. The facing must be a level unit vector: it goes in as given, so a
// longer one would stretch the model and a tilted one would shear it. Facing (0, 0, 1) gives the
// side (1, 0, 0), a frame without any turn.
glm::mat4 SurvivalTaskThings::ThingFrame(const glm::vec3& point, const glm::vec3& facing) {
  glm::vec3 x = glm::cross(kUp, facing);
  const float length = glm::length(x);
  // A facing straight up or down has no cross product with up; the world's x stands in and the
  // division by zero is avoided.
  x = length > 1e-6f ? x / length : glm::vec3(1.0f, 0.0f, 0.0f);
  return glm::mat4(glm::vec4(x, 0.0f), glm::vec4(kUp, 0.0f), glm::vec4(facing, 0.0f), glm::vec4(point, 1.0f));
}

// Returns null, and adds nothing, for a null mesh. The pointer goes into the vector and is good
// just until the next draw is appended, so callers change the item at once. The index goes into
// the draw's tag; draws of one frame should not share one.
DrawItem* SurvivalTaskThings::AddThingDraw(std::vector<DrawItem>& out, const GpuMesh* mesh, const glm::mat4& world,
                                           std::uint32_t index) {
  if (mesh == nullptr) return nullptr;
  DrawItem& d = out.emplace_back();
  d.mesh = mesh;
  d.world = world;
  d.tag = NightDrawTag(DrawGroup::kTask, index);
  return &d;
}

DrawItem* SurvivalTaskThings::AddThingDraw(std::vector<DrawItem>& out, const ModelEntry* model, const glm::mat4& world,
                                           std::uint32_t index) {
  return AddThingDraw(out, MeshOf(model), world, index);
}

// ---- the lookup

SurvivalTaskThings::SurvivalTaskThings(Game& game, const NightRulesState& rules, const NightArmsState& arms,
                                       const NightStageQueries& stage, SurvivalTasks& tasks, const float& lateNight,
                                       NightActs& acts, Calls calls)
    : game_(game),
      rules_(rules),
      arms_(arms),
      stage_(stage),
      tasks_(tasks),
      lateNight_(lateNight),
      acts_(acts),
      calls_(std::move(calls)) {}

// Gives back one reference for each key that Hold took, so the cache must outlive this object.
// With nothing held, heldIn_ is null and there is nothing to release.
SurvivalTaskThings::~SurvivalTaskThings() {
  if (heldIn_ != nullptr)
    for (const std::string& key : heldKeys_) heldIn_->Release(key);
}

// The number counts from 1 and is padded to three digits, so 7 ends in mapc007; slot n of
// labelModels holds number n + 1.
std::string SurvivalTaskThings::LabelPath(int number) {
  return fmt::format("/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/scenes/qorvsb_labl001_mapc{:03}.fmdl",
                     number);
}

// A failed load passes through as null and takes no reference, which keeps heldKeys_ matched to
// the references taken. The key must be the one the cache knows the entry by. One cache is
// remembered for all keys, so they must all come from the same one.
const ModelEntry* SurvivalTaskThings::Hold(ModelCache& cache, const ModelEntry* entry, const std::string& key) {
  if (entry == nullptr) return nullptr;
  // A release of unused models (a stage change) must not free what the
  // night keeps pointers to.
  cache.AddRef(key);
  heldIn_ = &cache;
  heldKeys_.push_back(key);
  return entry;
}

// Runs its work once. The flag is set before arms_.models is tested, so a call without a model
// cache counts as well: later calls return at once and the draws stay with the built-in meshes.
// Call it once the cache is there.
void SurvivalTaskThings::LoadModels() {
  if (taskModelsLoaded) return;
  taskModelsLoaded = true;
  if (ModelCache* models = arms_.models; models != nullptr) {
    ModelCache& cache = *models;
    Vfs& vfs = cache.vfs();
    // The radio lies in the hallway's package. Mounted only for the lookup,
    // and only when it is not loaded already: a package someone else loaded
    // must stay loaded.
    if (!vfs.Read(kRadioPath) && !vfs.HasPackage(kHallwayPackage)) {
      // Remembers that the package was mounted here, which decides below whether it is forgotten
      // again.
      hallwayPackageRead = vfs.LoadPackage(kHallwayPackage) != nullptr;
    }

    // The meter box: the box's corner of the pole, below and to the side of
    // its cross arm, moved to its own origin.
    if (auto pole = std::make_shared<FmdlModel>(); cache.ReadModel(kPolePath, *pole)) {
      // The suffix gives the cut piece a key of its own, apart from the whole pole's, which is
      // also the key its reference is held and released by.
      const std::string key = std::string(kPolePath) + kMeterBoxSuffix;
      const ModelCache::VertexFilter keep = [](const Vertex& v, const FmdlMaterial&) {
        return v.position.x < kMeterBoxMaxX && v.position.y < kMeterBoxMaxY;
      };
      const ModelCache::VertexEdit move = [](Vertex& v, const FmdlMaterial&) { v.position += kMeterBoxShift; };
      meterBoxModel = Hold(cache, cache.GetSubset(kPolePath, key, keep, move, std::move(pole)), key);
    }
    radioModel = Hold(cache, cache.Get(kRadioPath), kRadioPath);
    cartonModel = Hold(cache, cache.Get(kCartonPath), kCartonPath);
    for (std::size_t n = 0; n < kLabelCount; ++n) {
      const std::string path = LabelPath(static_cast<int>(n + 1));
      labelModels[n] = Hold(cache, cache.Get(path), path);
    }

    // The lantern's glass: the subset drawn in a "...Constant..." material
    // (the last such wins), and a red glowing copy of that material. The
    // decoded model names its materials; the uploaded mesh's subsets name
    // material-table entries.
    lanternModel = Hold(cache, cache.Get(kLanternPath), kLanternPath);
    if (const ModelEntry* lantern = lanternModel; lantern != nullptr && lantern->model != nullptr) {
      for (const SubMesh& mesh : lantern->model->submeshes) {
        // A submesh's material number indexes both the list of names and the list of table
        // entries, so it is checked against both.
        if (mesh.material >= lantern->materials.size() || mesh.material >= lantern->materialIndices.size()) continue;
        if (lantern->materials[mesh.material].name.find("Constant") == std::string::npos) continue;
        const std::uint32_t index = lantern->materialIndices[mesh.material];
        if (lantern->mesh != nullptr) {
          const std::vector<SubMesh>& subsets = lantern->mesh->submeshes;
          // The bound keeps a found subset below kNoSubset, the mark for none that AddDraws tests.
          // AddDraws uses the number as a bit position in hiddenSubmeshes.
          for (std::size_t i = 0; i < subsets.size() && i < kNoSubset; ++i)
            if (subsets[i].material == index) lanternGlassSubset = static_cast<std::uint32_t>(i);
        }
        TextureManager& textures = cache.textures();
        if (index < textures.Materials().size()) {
          // A copy by value: the changes below touch the new record, while the lantern's own
          // material keeps its look for whatever else is drawn with it.
          MaterialRecord glow = textures.Materials()[index];
          glow.shadingKind = 1;
          glow.color = {1.0f, 0.09f, 0.06f, 1.0f};
          glow.selfIntensity = kLanternGlow;
          lanternGlowMaterial = static_cast<std::int32_t>(textures.AddMaterial(glow));
        }
      }
    }
    lampModel = Hold(cache, cache.Get(kLampPath), kLampPath);

    // The door's wood: the material of its last mesh drawn in a "wood..."
    // material, as a material-table index.
    doorModel = Hold(cache, cache.Get(kDoorPath), kDoorPath);
    if (const ModelEntry* door = doorModel; door != nullptr && door->model != nullptr) {
      for (const SubMesh& mesh : door->model->submeshes) {
        if (mesh.material >= door->materials.size() || mesh.material >= door->materialIndices.size()) continue;
        if (door->materials[mesh.material].name.starts_with("wood"))
          doorWoodMaterial = static_cast<std::int32_t>(door->materialIndices[mesh.material]);
      }
    }

    // Comes after the last Get, since the radio is read from this package. A package that was
    // mounted before the call is left alone.
    if (hallwayPackageRead) vfs.ForgetPackage(kHallwayPackage);
  }
  // The wave's task reads the sizes these models give.
  tasks_.radioModel = radioModel;
  tasks_.cartonModel = cartonModel;
  tasks_.lanternModel = lanternModel;

  // Counted for the log line alone; a missing piece is replaced by the built-in photo piece when
  // drawn.
  const auto pieces = std::count_if(labelModels.begin(), labelModels.end(), [](const ModelEntry* m) { return m != nullptr; });
  LogInfo("survival: Halvane's things for the tasks: the meter box {}, the radio {}, the carton {}, {} pieces, the lamps "
          "{}/{}, the door {} (wood {}){}",
          Yes(meterBoxModel != nullptr), Yes(radioModel != nullptr), Yes(cartonModel != nullptr), pieces,
          Yes(lanternModel != nullptr), Yes(lampModel != nullptr), Yes(doorModel != nullptr), doorWoodMaterial,
          hallwayPackageRead ? ", the hallway's package read for them" : "");
}

// ---- the studio

bool SurvivalTaskThings::HouseStands() const {
  return game_.streetHouse != nullptr && game_.streetHouse->built;
}

// Asks for the ground at the outer side of the door, starting 2 m over the given height. The
// doorway's darkness and its light both pass the player's height, so they rest on the same ground.
float SurvivalTaskThings::HouseGround(float above) const {
  return stage_.GroundHeight({kDoorX, above + 2.0f, kDoorOutZ}, above);
}

// Starts a night, quiets it and clears its task before setting up its own, so nothing the start
// gave the task remains. A kind below 0 is taken as 0 and one beyond Door as Door. Past the None
// return a player must exist.
void SurvivalTaskThings::Stage(std::int32_t kind) {
  calls_.start(rules_.bestWave, rules_.difficulty, NightStart::FirstWave);
  // ApplyAct wants a variable to write to; its value is not used here.
  std::uint32_t presses = 0;
  acts_.ApplyAct("quiet", presses);
  studioOn = true;
  tasks_.Clear();
  SurvivalTask& task = tasks_.task;
  task = SurvivalTask{};
  task.kind = static_cast<TaskKind>(std::clamp(kind, 0, static_cast<std::int32_t>(TaskKind::Door)));
  if (task.kind == TaskKind::None) return;

  PlayerController& player = *game_.player;
  // The view is levelled before the camera is taken, so the drop below is measured from a level
  // view.
  player.viewPitch = player.targetPitch = 0.0f;
  Camera camera;
  game_.ViewCamera(camera, true);
  glm::vec3 f = camera.Forward();
  f.y = 0.0f;
  const float flat = glm::length(f);
  // A forward vector without a level part has no heading to keep; +z is used then.
  f = flat > 1e-6f ? f / flat : glm::vec3(0.0f, 0.0f, 1.0f);

  // Metres ahead of the eye and metres below it. The lamps' lantern stands 1.15 m ahead and 0.36 m
  // below; the fragments keep the defaults, 1 m ahead at eye height.
  float distance = 1.0f, drop = 0.0f;
  switch (task.kind) {
    case TaskKind::Fuse: distance = 1.3f; break;
    case TaskKind::Radio:
      distance = 0.62f;
      drop = 0.17f;
      task.onPerch = true;  // on a perch of its own, no carton under it
      break;
    case TaskKind::Lamps:
      distance = 1.15f;
      drop = 0.36f;
      break;
    case TaskKind::Door:
      distance = 3.6f;
      drop = 1.05f;
      break;
    default: break;
  }

  // The street house's own door is used when the house stands; otherwise the task goes on below
  // with a free-standing door 3.6 m ahead.
  if (task.kind == TaskKind::Door && HouseStands()) {
    const float g = stage_.GroundHeight({kDoorX, camera.position.y + 1.0f, kDoorOutZ}, camera.position.y - 1.6f);
    const glm::vec3 feet(kStudioStand.x, g, kStudioStand.z);
    player.Warp(feet, kStudioHeading);
    // From the eye, 1.6 m over the feet, to a point 1.05 m up the door. Feet and door share the
    // ground height g, so the height part is -0.55 wherever the ground lies and the view tips
    // slightly down.
    const glm::vec3 to = glm::vec3(kDoorX, g + 1.05f, kDoorZ) - (feet + glm::vec3(0.0f, 1.6f, 0.0f));
    const float pitch = std::clamp(std::asin(glm::normalize(to).y), PlayerController::kPitchMin,
                                   PlayerController::kPitchMax);
    // Both parts are negated because heading 0 looks along -z: a direction of (0, 0, -1) gives
    // atan2(0, 1) = 0.
    player.SetView(std::atan2(-to.x, -to.z), pitch);
    const glm::vec3 thing(kDoorX, g, kDoorZ);
    task.things.push_back(thing);
    task.facing = {0.0f, 0.0f, 1.0f};
    // Tells AddDraws to leave frame and leaf to the street house, and AddLights to put the glow
    // behind the door.
    task.houseDoor = true;
    task.taken.assign(1, false);
    // The same offset from the eye as in the general case below: 0.1 + 0.22 = 0.32 to the side and
    // 1.6 + 0.08 = 1.68 up.
    studioPoint = {0.32f, g + 1.68f, kStudioStand.z};
    studioDistance = glm::distance(feet, thing);
    LogInfo("survival: studio, the house's door {:.2f} m ahead", studioDistance);
    return;
  }

  task.things.push_back(camera.position + distance * f - glm::vec3(0.0f, drop, 0.0f));
  // The thing's front is turned back towards the player.
  task.facing = -f;
  task.taken.assign(1, false);
  // The player's right: looking along (0, 0, -1) gives (1, 0, 0). The studio light sits a little
  // right of the eye and above it, so it shines on the side the player sees.
  const glm::vec3 side(-f.z, 0.0f, f.x);
  studioPoint = camera.position + 0.22f * side + glm::vec3(0.0f, 0.08f, 0.0f);
  studioDistance = distance;
  LogInfo("survival: studio, the task {}'s thing {:.2f} m ahead", static_cast<int>(task.kind), distance);
}

// ---- the draws

std::int32_t SurvivalTaskThings::FallbackGlow() const {
  // The built-in lantern's red glow, once the prop set is built.
  return arms_.armory.props_built != 0 ? static_cast<std::int32_t>(arms_.armory.red_lamp_material) : -1;
}

// Appends the draws of one frame and changes no state. The doorway's darkness comes before the
// test for a task, because it belongs to the late night and must show between tasks too.
void SurvivalTaskThings::AddDraws(std::vector<DrawItem>& out) const {
  const ArmoryModels& a = arms_.armory;
  const SurvivalTask& task = tasks_.task;
  const bool houseDoorTask = task.kind == TaskKind::Door && task.houseDoor;
  const float playerY = game_.player != nullptr ? game_.player->body.position.y : 0.0f;

  // The house's doorway stands open into darkness while the late night
  // rises (a house-door task draws its own).
  if (lateNight_ > kDoorwayLevel && !houseDoorTask && HouseStands()) {
    // The dark sheet is set 1.5 m behind the door and widened to 2.2 times its size, so that it
    // still fills the opening when seen at an angle.
    const glm::vec3 doorway(kDoorX, HouseGround(playerY), kDoorZ);
    AddThingDraw(out, a.door_dark_mesh.get(),
                 ThingFrame(doorway, {0.0f, 0.0f, 1.0f}) * Shift({0.0f, 0.0f, -1.5f}) * Scale({2.2f, 1.2f, 1.0f}),
                 kDoorwayIndex);
  }
  // The frame below is built from the first thing, so an empty list must leave here.
  if (task.kind == TaskKind::None || task.things.empty()) return;
  // Used by the fuse, the radio and the door, which have one thing; fragments and lamps place each
  // of theirs on its own.
  const glm::mat4 m = ThingFrame(task.things.front(), task.facing);

  switch (task.kind) {
    case TaskKind::Fuse: {
      // The box cut from the pole has its lever and lamp elsewhere than the
      // built-in box.
      const bool meterBox = MeshOf(meterBoxModel) != nullptr;
      if (meterBox)
        AddThingDraw(out, meterBoxModel, m, 0);
      else
        AddThingDraw(out, a.fuse_box_mesh.get(), m, 0);
      // The lever swings half a turn about its hinge as the progress goes from 0 to 1; at 0.5 it
      // stands at -90 degrees. A done task pins it at the end, whatever the progress says.
      const float angle = task.done ? -kPi : -kPi * SmoothStep(tasks_.progress);
      const glm::vec3 hinge = meterBox ? glm::vec3(0.255f, 0.0f, 0.2f) : glm::vec3(0.215f, 0.0f, 0.09f);
      AddThingDraw(out, a.fuse_lever_mesh.get(), m * Shift(hinge) * RotationMatrix(angle, {1.0f, 0.0f, 0.0f}), 1);
      const glm::mat4 lamp = meterBox ? m * Shift({0.03f, 0.01f, 0.178f}) : m;
      // Steady once done, blinking before. AddLights asks BlinkOn with the same clock, so lamp and
      // light go on and off together; in the dark part of the second no lamp is drawn.
      if (task.done)
        AddThingDraw(out, a.fuse_lamp_on_mesh.get(), lamp, 2);
      else if (BlinkOn(rules_.clock))
        AddThingDraw(out, a.fuse_lamp_out_mesh.get(), lamp, 2);
      break;
    }
    case TaskKind::Radio: {
      if (MeshOf(radioModel) == nullptr) {
        AddThingDraw(out, a.radio_mesh.get(), m, 0);
        break;
      }
      glm::mat4 at = m;
      // A lift above 0 means the radio stands on the carton. The carton is drawn first, at the
      // ground frame, and then the frame is raised for the radio; the other order would lift both.
      if (const float lift = tasks_.RadioLift(); lift > 0.0f) {
        AddThingDraw(out, cartonModel, at, 1);
        at[3] += glm::vec4(0.0f, lift, 0.0f, 0.0f);
      }
      AddThingDraw(out, radioModel, at * RotationMatrix(glm::radians(-90.0f), kUp), 0);
      break;
    }
    case TaskKind::Fragments:
      for (std::size_t i = 0; i < task.things.size(); ++i) {
        // A missing entry in taken counts as not taken. The index stays that of the thing, so the
        // remaining pieces keep their tags when one is picked up.
        if (i < task.taken.size() && task.taken[i]) continue;
        const auto index = static_cast<std::uint32_t>(i);
        // The turn depends on the index alone (0.4, 2.3, 4.2 radians and so on), so pieces look
        // scattered but do not move between frames.
        const glm::mat4 piece = Shift(task.things[i]) * RotationMatrix(1.9f * static_cast<float>(i) + 0.4f, kUp);
        // Steps through the labels by three, from 1: 1, 4, 7 for the first pieces, wrapped at
        // kLabelCount.
        if (const ModelEntry* label = labelModels[(3 * i + 1) % kLabelCount]; MeshOf(label) != nullptr)
          AddThingDraw(out, label,
                       piece * Shift({0.0f, 0.004f, 0.0f}) * RotationMatrix(glm::radians(90.0f), {1.0f, 0.0f, 0.0f}),
                       index);
        else
          AddThingDraw(out, a.photo_piece_mesh.get(), piece, index);
      }
      break;
    case TaskKind::Lamps: {
      // Both models are needed, since a broken lantern may use the second one; with one missing,
      // all lanterns take the built-in pair and the set stays alike.
      const bool models = MeshOf(lanternModel) != nullptr && MeshOf(lampModel) != nullptr;
      const bool glass = lanternGlassSubset < kNoSubset;
      // The glass subset's place in the hidden bits, 64 to a word: subset 70 is word 1, bit 6.
      // Without a known glass these two values are not used.
      const std::uint32_t glassWord = lanternGlassSubset / 64;
      const std::uint64_t glassBit = std::uint64_t{1} << (lanternGlassSubset % 64);
      for (std::size_t i = 0; i < task.things.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const bool broken = i < task.taken.size() && task.taken[i];
        const glm::mat4 lantern = Shift(task.things[i]) * RotationMatrix(0.7f * static_cast<float>(i), kUp);
        if (!models) {
          AddThingDraw(out, a.lantern_mesh[broken ? 1 : 0].get(), lantern, index);
          continue;
        }
        if (broken) {
          // Lying on its side, its glass gone.
          const glm::mat4 fallen =
              lantern * Shift({0.0f, 0.1f, 0.0f}) * RotationMatrix(glm::radians(90.0f), {0.0f, 0.0f, 1.0f});
          // Without a known glass subset there is nothing to hide, so the other lamp model shows
          // the broken state.
          if (!glass) {
            AddThingDraw(out, lampModel, fallen, index);
          } else if (DrawItem* d = AddThingDraw(out, lanternModel, fallen, index); d != nullptr) {
            d->hiddenSubmeshes[glassWord] |= glassBit;
          }
          continue;
        }
        if (!glass) {
          AddThingDraw(out, lanternModel, lantern, index);
          continue;
        }
        // Burning: the lamp without its glass, then the glass alone in the
        // red glow.
        if (DrawItem* d = AddThingDraw(out, lanternModel, lantern, index); d != nullptr)
          d->hiddenSubmeshes[glassWord] |= glassBit;
        if (DrawItem* d = AddThingDraw(out, lanternModel, lantern, kGlassIndex + index); d != nullptr) {
          // All subsets are hidden and the glass alone is shown again, the reverse of the draw
          // above; the two together make one whole lantern. kGlassIndex gives this second draw a
          // tag of its own.
          d->hiddenSubmeshes.fill(~std::uint64_t{0});
          d->hiddenSubmeshes[glassWord] &= ~glassBit;
          // Falls back to the built-in lantern's red when no glow material was made, and to -1
          // when the prop set is not built either.
          d->materialOverride = lanternGlowMaterial >= 0 ? lanternGlowMaterial : FallbackGlow();
        }
      }
      break;
    }
    case TaskKind::Door: {
      const float opening = task.doorOpening;
      if (task.houseDoor) {
        // The street house moves its own door; the darkness behind it is ours.
        if (opening > kDoorwayLevel)
          AddThingDraw(out, a.door_dark_mesh.get(), m * Shift({0.0f, 0.0f, -1.5f}) * Scale({2.2f, 1.2f, 1.0f}), 1);
        break;
      }
      if (DrawItem* frame = AddThingDraw(out, a.door_frame_mesh.get(), m, 0);
          frame != nullptr && doorModel != nullptr && doorWoodMaterial >= 0)
        frame->materialOverride = doorWoodMaterial;
      if (opening > kDoorwayLevel) AddThingDraw(out, a.door_dark_mesh.get(), m, 1);
      // The loaded leaf hangs 0.4 m to one side and the built-in one 0.4 m to the other, so they
      // turn in opposite senses. An opening of 1 is 1.05 radians, about 60 degrees.
      if (MeshOf(doorModel) != nullptr)
        AddThingDraw(out, doorModel, m * Shift({0.4f, 0.0f, 0.0f}) * RotationMatrix(1.05f * opening, kUp), 2);
      else
        AddThingDraw(out, a.door_leaf_mesh.get(), m * Shift({-0.4f, 0.0f, 0.0f}) * RotationMatrix(-1.05f * opening, kUp),
                     2);
      break;
    }
    case TaskKind::None: break;
  }
}

// ---- the lights

void SurvivalTaskThings::AddLights(SceneLighting& lighting) const {
  const SurvivalTask& task = tasks_.task;
  const bool houseDoorTask = task.kind == TaskKind::Door && task.houseDoor;
  const float playerY = game_.player != nullptr ? game_.player->body.position.y : 0.0f;

  // The same condition as for the darkness in AddDraws; change the two together.
  if (lateNight_ > kDoorwayLevel && !houseDoorTask && HouseStands()) {
    const float level = 260.0f * lateNight_;
    AddPointLight(lighting, kDoorwayLightTag, {kDoorX, HouseGround(playerY) + 1.1f, 21.15f},
                  level * glm::vec3(1.0f, 0.08f, 0.05f), 6.0f);
  }
  if (task.kind == TaskKind::None || task.things.empty()) return;
  if (studioOn) {
    const float d = studioDistance;
    // Strength grows with the square of the distance, which offsets an inverse-square falloff so
    // that near and far things look equally bright: 37 * 0.62 * 0.62 = 14.2 for the radio, 37 *
    // 1.15 * 1.15 = 48.9 for the lamps. The range reaches 1.5 m past the thing.
    const float c = (task.kind == TaskKind::Door ? 80.0f : 37.0f) * d * d;
    AddPointLight(lighting, kStudioLightTag, studioPoint, c * glm::vec3(1.0f, 0.86f, 0.68f), 1.5f + d);
  }

  const glm::vec3& thing = task.things.front();
  const glm::vec3& facing = task.facing;
  switch (task.kind) {
    case TaskKind::Fuse: {
      // The box cut from the pole has its lamp further forward than the built-in one, so its light
      // stands further out too.
      const float out = MeshOf(meterBoxModel) != nullptr ? 0.45f : 0.25f;
      const glm::vec3 at = thing + out * facing + glm::vec3(0.0f, 0.2f, 0.0f);
      if (task.done)
        AddPointLight(lighting, kThingLightTag, at, {7.5f, 25.0f, 10.0f}, 2.0f);
      else if (BlinkOn(rules_.clock))
        AddPointLight(lighting, kThingLightTag, at, {60.0f, 9.0f, 4.8f}, 3.0f);
      break;
    }
    case TaskKind::Radio: {
      // Twice as strong while the radio is tuned in and the task is still open; it drops back once
      // done.
      const float level = task.tunedIn && !task.done ? 70.0f : 35.0f;
      AddPointLight(lighting, kThingLightTag,
                    thing + 0.3f * facing + glm::vec3(0.0f, tasks_.RadioLift() + 0.25f, 0.0f),
                    level * glm::vec3(1.0f, 0.55f, 0.2f), 3.0f);
      break;
    }
    case TaskKind::Fragments:
      // Things beyond kMostThingLights are still drawn but get no light. The tag follows the
      // index, so a light keeps its tag when others go out.
      for (std::size_t i = 0; i < task.things.size() && i < kMostThingLights; ++i) {
        if (i < task.taken.size() && task.taken[i]) continue;
        AddPointLight(lighting, kThingLightTag + i, task.things[i] + glm::vec3(0.0f, 0.3f, 0.0f), {30.0f, 6.0f, 7.5f},
                      2.2f);
      }
      break;
    case TaskKind::Lamps: {
      const double t = rules_.clock;
      const float lift = tasks_.LanternHeight();
      for (std::size_t i = 0; i < task.things.size() && i < kMostThingLights; ++i) {
        if (i < task.taken.size() && task.taken[i]) continue;
        const auto k = static_cast<float>(i);
        // Two sines of different speed make the flicker: the factor runs between 0.7 and 1.0, so
        // the strength stays within 294 and 420. The index shifts the phases, so the lanterns do
        // not flicker in step.
        const float b = 420.0f * (0.85f + 0.1f * std::sin(19.0f * t + 2.0f * k) + 0.05f * std::sin(31.0f * t + k));
        AddPointLight(lighting, kThingLightTag + i, task.things[i] + glm::vec3(0.0f, lift, 0.0f),
                      b * glm::vec3(1.0f, 0.06f, 0.04f), 8.0f);
      }
      break;
    }
    case TaskKind::Door: {
      // The same threshold as the darkness in AddDraws, so no glow falls from a door that still
      // looks shut.
      if (!(task.doorOpening > kDoorwayLevel)) break;
      const glm::vec3 level = 260.0f * task.doorOpening * glm::vec3(1.0f, 0.08f, 0.05f);
      // The house's door is lit from 0.35 m behind it, a free-standing one from 0.5 m in front and
      // with a shorter range. The strength follows the opening: half open gives 130.
      if (task.houseDoor)
        AddPointLight(lighting, kThingLightTag, thing - 0.35f * facing + glm::vec3(0.0f, 1.1f, 0.0f), level, 6.0f);
      else
        AddPointLight(lighting, kThingLightTag, thing + 0.5f * facing + glm::vec3(0.0f, 1.1f, 0.0f), level, 5.0f);
      break;
    }
    case TaskKind::None: break;
  }
}

}  // namespace hv::game
