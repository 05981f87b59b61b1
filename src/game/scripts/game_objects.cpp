/*
 * Keeps a small fixed set of gimmick records, one of them a moving ghost, and turns script
 * commands into changes of their state. LoadParts gives records their models, PlaceFromStages and
 * Relocate put them where the loaded stages want them, and SendCommand routes a command by id to
 * the player or to one record. Update then advances motion times, sounds and timers before the
 * animation, whose root motion finally moves the ghost. CollectDraws reads the result, and
 * IsVisible decides for drawing, character positions and archive marks alike. Hooks carry effects
 * out to the game and are tested before each call, so an unset hook skips its step.
 */
#include "game/scripts/game_objects.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "core/log.h"
#include "core/math/mat4_product.h"
#include "core/name_hash.h"
#include "formats/entity/zelk2.h"
#include "formats/model/submesh_mask.h"
#include "formats/sim/sim_rig.h"
#include "game/scripts/gimmick_anim.h"
#include "game/scripts/random_seed.h"
#include "game/stages/player_controller.h"
#include "game/stages/stage.h"
#include "game/stages/stage_manager.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

// The order is the record index: ResetRecords names records[i] from it, ObjectId adds i to
// kFirstGimmickId, and kOcho, kCeilLamp, kFreezer and kBag must match it.
constexpr std::array<std::string_view, 5> kRecordNames = {"Baby", "Ocho", "CeilLamp", "Freezer", "Bag"};
// A mode's position is its number, and LogicControl's kStates has the same order, so ochoMode and
// the value given to ghostControl agree.
constexpr std::array<std::string_view, 6> kOchoModes = {"None", "Warp", "Chase", "KillChase", "Dash", "Kill"};
constexpr int kOcho = 1;
constexpr int kCeilLamp = 2;
constexpr int kBag = 4;
constexpr int kFreezer = 3;

// A script number as a float, or none when it is not finite as a float: a
// double beyond float's range (1e300) is finite but has no float value.
std::optional<float> FiniteFloat(std::optional<double> value) {
  // The comparison is negated so that NaN, which fails every ordered comparison, is rejected
  // together with infinities and values such as 1e300.
  if (!value || !(std::fabs(*value) <= static_cast<double>(std::numeric_limits<float>::max()))) return std::nullopt;
  return static_cast<float>(*value);
}

// A command's angle in radians: absent or not finite reads as 0 (an
// infinite angle would turn the view and the matrices NaN).
float FiniteAngle(std::optional<double> radians) { return FiniteFloat(radians).value_or(0.0f); }

}  // namespace

// Builds log text such as "Warp { rotY=1.5 }"; a command without parameters gives "Warp { }".
std::string ObjectCommand::Describe() const {
  std::string out = name + " {";
  bool first = true;
  for (const auto& [key, value] : parameters) {
    out += first ? " " : ", ";
    first = false;
    out += key;
    out += '=';
    if (const bool* b = std::get_if<bool>(&value)) {
      out += *b ? "true" : "false";
    } else if (const double* d = std::get_if<double>(&value)) {
      out += fmt::format("{}", *d);
    } else {
      out += std::get<std::string>(value);
    }
  }
  return out + " }";
}

// Numbers are accepted as switches, so 0 reads as false and 2 as true. A string gives none, even
// "true", and the caller's default then applies.
std::optional<bool> ObjectCommand::GetBool(std::string_view key) const {
  const auto it = parameters.find(key);
  if (it == parameters.end()) return std::nullopt;
  if (const bool* b = std::get_if<bool>(&it->second)) return *b;
  if (const double* d = std::get_if<double>(&it->second)) return *d != 0.0;
  return std::nullopt;
}

// Strict, unlike GetBool: a bool or a numeric string is not converted and reads as none.
std::optional<double> ObjectCommand::GetNumber(std::string_view key) const {
  const auto it = parameters.find(key);
  if (it == parameters.end()) return std::nullopt;
  if (const double* d = std::get_if<double>(&it->second)) return *d;
  return std::nullopt;
}

std::optional<std::string> ObjectCommand::GetString(std::string_view key) const {
  const auto it = parameters.find(key);
  if (it == parameters.end()) return std::nullopt;
  if (const std::string* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

// An unknown mode counts as 0, yet its text is still added to ochoModes as given. The mode fields
// change for any index, while LogicControl goes on to the ghost hook only for index 1.
void GameObjects::SetOchoMode(int index, std::string_view mode) {
  ochoMode = 0;
  for (std::size_t i = 0; i < kOchoModes.size(); ++i)
    if (kOchoModes[i] == mode) ochoMode = static_cast<int>(i);
  ochoModes.emplace_back(mode);
  LogicControl(index, mode);
}

// Logs the request in objects.motions before playing it, so an index that PlayMotion ignores still
// leaves an entry.
void PlayGimmickMotion(GameObjects& objects, int index, std::string_view motion, bool returnToIdle) {
  objects.motions.push_back({index, std::string(motion), returnToIdle});
  objects.PlayMotion(index, motion, returnToIdle);
}

GameObjects::GameObjects(Game* game) : game_(game) {
  // Read once per process; the variable's mere presence turns tracing on, whatever its value.
  static const bool traceWanted = std::getenv("HV_GIMMICK_TRACE") != nullptr;
  trace = traceWanted;
  ResetRecords();
}

// Puts script-driven state back to its defaults but carries over the parts path and the loaded
// model, so no reload is needed. Hidden meshes restart from the parts file's own set, which undoes
// what StageLight changed.
void GameObjects::ResetRecords() {
  for (std::size_t i = 0; i < records.size(); ++i) {
    GimmickRecord fresh;
    fresh.index = static_cast<std::uint8_t>(i);
    fresh.name = kRecordNames[i];
    fresh.partsPath = records[i].partsPath;
    fresh.hasModel = records[i].hasModel;
    fresh.modelPath = records[i].modelPath;
    fresh.model = records[i].model;
    fresh.baseHiddenMeshes = records[i].baseHiddenMeshes;
    fresh.hiddenMeshes = fresh.baseHiddenMeshes;
    records[i] = std::move(fresh);
  }
  // With no valid last sample, the next ApplyRootMotion only stores one and does not move the
  // ghost.
  root_ = {};
}

GimmickRecord* GameObjects::FindRecord(std::string_view name) {
  for (GimmickRecord& r : records)
    if (r.name == name) return &r;
  return nullptr;
}

// The path is remembered even when no record has that name. A matching record only gets the new
// path here; its model changes at the next LoadParts.
void GameObjects::SetPartsPath(std::string_view name, std::string_view path) {
  partsPaths_.insert_or_assign(std::string(name), std::string(path));
  if (GimmickRecord* r = FindRecord(name)) r->partsPath = path;
}

void GameObjects::SetMotionPath(std::string_view motion, std::string_view path) {
  motionPaths_.insert_or_assign(std::string(motion), std::string(path));
}

// Null means SetMotionPath never registered the motion, which PlayMotion uses to decide whether
// registeredMotionStarted is set.
const std::string* GameObjects::MotionPath(std::string_view motion) const {
  const auto it = motionPaths_.find(motion);
  return it == motionPaths_.end() ? nullptr : &it->second;
}

// Reloads the records that have a parts path and leaves the others as they are. Any failure along
// the way leaves hasModel false, so IsVisible keeps that record out of the draws.
void GameObjects::LoadParts(Vfs& vfs, ModelCache* models) {
  for (GimmickRecord& r : records) {
    if (r.partsPath.empty()) continue;
    // The pointer is dropped before the hold behind it, so the record does not keep pointing at a
    // model it no longer holds.
    r.model = nullptr;
    modelHolds_[r.index].Clear();
    r.hasModel = false;
    r.modelPath.clear();
    r.simPath.clear();
    r.baseHiddenMeshes.clear();
    const auto bytes = vfs.Read(r.partsPath);
    if (!bytes) {
      LogWarn("gimmick: parts {} not found", r.partsPath);
      continue;
    }
    zelk2::DataSetFile parts;
    if (!parts.Load(r.partsPath, *bytes)) continue;
    for (const zelk2::Entity& e : parts.entities) {
      // Only the first ModelDescription counts; the break below ends the search after it.
      if (e.className != "ModelDescription") continue;
      r.modelPath = parts.GetString(e, "modelFile", 0);
      const zelk2::Property* hidden = e.FindStaticProperty("invisibleMeshNames");
      for (std::size_t i = 0, n = hidden != nullptr ? hidden->Count() : 0; i < n; ++i)
        r.baseHiddenMeshes.insert(HashName48(parts.StringElement(*hidden, i)));
      break;
    }
    r.hiddenMeshes = r.baseHiddenMeshes;
    r.simPath = r.modelPath.empty() ? std::string() : anim::SimulationFileFor(&parts, r.modelPath);
    // Without a model cache the paths and hidden meshes are still filled in, but the record stays
    // without a model.
    if (models != nullptr && !r.modelPath.empty())
      r.model = modelHolds_[r.index].Take(*models, r.modelPath, models->Get(r.modelPath));
    r.hasModel = r.model != nullptr;
    LogInfo("gimmick: {} parts {} model {} {}", r.name, r.partsPath, r.modelPath, r.hasModel ? "loaded" : "missing");
  }
}

// Adds one item for each visible record with a model. The ghost is also left out while the demo
// gc_p00_020 plays.
void GameObjects::CollectDraws(std::vector<DrawItem>& out) {
  const bool entrance = hooks.demoPlaying && hooks.demoPlaying("gc_p00_020");
  for (const GimmickRecord& r : records) {
    if (!IsVisible(r) || r.model == nullptr || (r.index == kOcho && entrance)) continue;
    DrawItem& item = out.emplace_back();
    item.flags = r.index == kCeilLamp ? 3u : 0u;  // the lamp's own draw kind
    item.mesh = r.model->mesh.get();
    item.world = r.world;
    item.tint = glm::vec4(1.0f);
    item.hideMask = r.views;
    item.chase = r.index == kOcho && hooks.ghostChasing && hooks.ghostChasing();
    if (!r.hiddenMeshes.empty() && r.model->model != nullptr) {
      const std::vector<std::uint64_t> codes(r.hiddenMeshes.begin(), r.hiddenMeshes.end());
      // Hidden meshes are kept as name hashes and turned into a submesh mask here, so a StageLight
      // command shows in the next collected draw.
      item.hiddenSubmeshes = SubmeshMaskUnderBones(*r.model->model, codes);
    }
    if (anim != nullptr) {
      // The animation keeps its matrices in the model's space (the effects'
      // connections read them so); the draw takes them into the world.
      const std::span<const glm::mat4> bones = SlotBoneMatrices(*anim, r.index);
      // The item stores a raw pointer to the bones, so each record has its own palette that
      // outlives this call. The next CollectDraws may resize and does overwrite it, so items must
      // be used before then.
      std::vector<glm::mat4>& palette = drawPalettes[static_cast<std::size_t>(&r - records.data())];
      palette.resize(bones.size());
      for (std::size_t b = 0; b < bones.size(); ++b) palette[b] = MulMat4(r.world, bones[b]);
      item.bones = palette.empty() ? nullptr : palette.data();
      item.boneCount = static_cast<std::uint32_t>(palette.size());
    }
  }
}

// Reports the ghost alone, and nothing while she is invisible, while bit 0 of her views is set, or
// during the demo that also keeps her out of CollectDraws.
void GameObjects::CharacterPositions(std::vector<glm::vec3>& out) const {
  const GimmickRecord& ghost = records[kOcho];
  if (!IsVisible(ghost) || (ghost.views & 1) != 0) return;
  if (hooks.demoPlaying && hooks.demoPlaying("gc_p00_020")) return;
  out.push_back(glm::vec3(ghost.world[3]));
}

bool GameObjects::IsVisibleByName(std::string_view name) const {
  for (const GimmickRecord& r : records)
    if (r.name == name) return IsVisible(r);
  return false;
}

// Rebuilds each placement from scratch. "next" is searched before "current" and a placed record is
// skipped, so when both stages have a locator for the same record, the one in the next stage wins.
void GameObjects::PlaceFromStages(const StageManager& stages) {
  for (GimmickRecord& r : records) r.placed = false;
  motionArchiveFile.clear();
  for (const char* label : {"next", "current"}) {
    const Stage* stage = stages.FindStage(label);
    if (stage == nullptr) continue;
    for (const auto& content : stage->contents) {
      for (const StageContent::Gimmick& gimmick : content->gimmicks) {
        GimmickRecord* r = FindRecord(gimmick.partsType);
        if (r == nullptr || r->placed) continue;
        // The motion archive comes from the first gimmick placed that names one; later ones do not
        // replace it.
        if (motionArchiveFile.empty()) motionArchiveFile = gimmick.mtarFile;
        r->placed = true;
        r->locatorStage = stage->id;
        // Entity transforms are in the stage file's coordinates.
        r->locator = stage->placement * gimmick.transform;
        // The ghost's world matrix is left alone because root motion and the ghost hooks move her;
        // only her locator is updated.
        if (r->index != kOcho) r->world = r->locator;
      }
    }
  }
}

// Disabled records get a new placement but are not activated or shown. The ghost becomes active
// without being shown, so showing her is left to SetEnabled.
void GameObjects::Relocate(const StageManager& stages) {
  PlaceFromStages(stages);
  for (GimmickRecord& r : records) {
    if (!r.enabled) continue;
    if (r.placed) {
      r.active = true;
      if (r.index != kOcho) r.shown = true;
    }
    // A record's idle motion bears its own name. The Bag gets none and stays still until a motion
    // is asked for.
    if (r.motionKey.empty() && r.index != kBag) r.motionKey = r.name;
  }
}

// Switches off records, the ghost included, that none of the visited stages has a gimmick for.
// StepMotion then stops for them until Relocate places them again.
void GameObjects::HideRecordsWithoutLocator(StageManager& stages) {
  std::array<bool, 5> found{};
  stages.ForEachStage(
      [&](Stage& stage) {
        for (const auto& content : stage.contents)
          for (const StageContent::Gimmick& gimmick : content->gimmicks)
            if (const GimmickRecord* r = FindRecord(gimmick.partsType)) found[r->index] = true;
      },
      false);
  for (GimmickRecord& r : records) {
    if (found[r.index]) continue;
    if (r.active) LogDebug("gimmick: {} deactivated (no locator)", r.name);
    r.shown = r.placed = r.active = false;
  }
}

// Names must match exactly. For example, type "QorvGimmick" with name "Freezer" gives
// kFirstGimmickId + 3; an unknown pair gives kNullId.
std::uint16_t GameObjects::ObjectId(std::string_view type, std::string_view name) {
  if (type == "QorvGimmick") {
    for (std::size_t i = 0; i < kRecordNames.size(); ++i) {
      if (kRecordNames[i] == name) return static_cast<std::uint16_t>(kFirstGimmickId + i);
    }
  } else if (type == "QorvPlayer" && name == "Player") {
    return kPlayerId;
  }
  return kNullId;
}

bool GameObjects::SendCommand(int id, const ObjectCommand& command) {
  if (id == kPlayerId) return PlayerCommand(command);
  // The low nine bits are the record index and the bits in 0xFE00 mark the group. The id
  // kFirstGimmickId + 3 leaves 3 after the mask and goes to the Freezer; an index past the last
  // record falls through to the warning.
  if ((id & 0xFE00) == kFirstGimmickId && (id & 0x1FF) < static_cast<int>(records.size())) {
    return RecordCommand(records[static_cast<std::size_t>(id & 0x1FF)], command);
  }
  LogWarn("gameobject: command {} to unknown id {:#x}", command.Describe(), id);
  return false;
}

// The result says whether the command is known, not whether it had an effect: with no player set,
// a known command still returns true.
bool GameObjects::PlayerCommand(const ObjectCommand& command) {
  LogInfo("gameobject: Player {}", command.Describe());
  PlayerController* player = hooks.player;
  if (command.name == "Warp") {
    // The player's Warp only turns: it passes the body's present position and takes just the angle
    // from the command.
    if (player) player->Warp(player->body.position, FiniteAngle(command.GetNumber("rotY")));
  } else if (command.name == "SetHandyLight") {
    if (player) {
      // Each setting is changed only when given and usable, so a command with only "lumen" leaves
      // the switch as it was.
      if (const auto on = command.GetBool("enable")) player->handyLightEnabled = *on ? 1 : 0;
      if (const auto lumen = FiniteFloat(command.GetNumber("lumen"))) player->handyLightLumen = *lumen;
    }
  } else if (command.name == "SetDisableLeftStick" || command.name == "UnsetDisableLeftStick") {
    if (player) player->SetLeftStickDisabled(command.name == "SetDisableLeftStick");
  } else {
    LogWarn("gameobject: unhandled player command {}", command.name);
    return false;
  }
  return true;
}

glm::vec3 GameObjects::SoundPosition(const GimmickRecord& record) const {
  glm::vec3 p(record.world[3]);
  // The connect point a "CallSound" named, where the record's rig has it.
  if (!record.connectPoint.empty() && anim != nullptr) anim->ConnectPointPosition(record.index, record.connectPoint, p);
  return p;
}

// A zero id means nothing is playing and is not kept. The others are kept so that StepSounds can
// move the sounds along and SetEnabled can stop them.
void GameObjects::PostSound(GimmickRecord& record, const std::string& event) {
  if (!hooks.postSound) return;
  if (const std::uint32_t playing = hooks.postSound(record.index, event, SoundPosition(record))) {
    record.playingSounds.push_back(playing);
  }
}

bool GameObjects::RecordCommand(GimmickRecord& record, const ObjectCommand& command) {
  LogInfo("gameobject: {} {}", record.name, command.Describe());
  const std::string& name = command.name;
  if (name == "CallSound" || name == "PostSoundEvent") {
    if (name == "CallSound") {
      const std::string cnp = command.GetString("cnp").value_or("");
      // The connect point stays with the record: a CallSound without one, and any later
      // PostSoundEvent, still sound from the last point named.
      if (!cnp.empty()) record.connectPoint = cnp;
    }
    const std::string sound = command.GetString("soundId").value_or("");
    const glm::vec3 p = SoundPosition(record);
    if (name == "CallSound") {
      LogInfo("sound: {} at ({:.2f} {:.2f} {:.2f}) on {} {}", sound, p.x, p.y, p.z, record.name, record.connectPoint);
    } else {
      LogInfo("sound: {} at ({:.2f} {:.2f} {:.2f}) on {}", sound, p.x, p.y, p.z, record.name);
    }
    PostSound(record, sound);
  } else if (name == "SetEnabled") {
    // A missing "enabled" switches off, not on.
    const bool on = command.GetBool("enabled").value_or(false);
    if (command.GetBool("isAll").value_or(false)) {
      for (int i = 0; i < static_cast<int>(records.size()); ++i) SetEnabled(i, on);
    } else {
      SetEnabled(record.index, on);
    }
  } else if (name == "PlayMotion") {
    // Writes the fields directly, so the Freezer's strong flag and registeredMotionStarted stay as
    // they are, unlike through PlayMotion. A missing key empties motionKey, and StepMotion then
    // does nothing.
    record.motionKey = command.GetString("motionKey").value_or("");
    record.motionTime = 0.0f;
    record.returnToIdle = command.GetBool("returnToIdle").value_or(true);
  } else if (name == "StageLight") {
    const bool on = command.GetBool("switch").value_or(true);
    const bool red = command.GetBool("isRed").value_or(false);
    record.lightOn = on;
    record.lightRed = red;
    if (record.index == kCeilLamp) {
      record.effectFlags[1] = on && !red;
      record.effectFlags[2] = on && red;
      const std::uint64_t off = HashName48("MESH_off");
      const std::uint64_t white = HashName48("MESH_on_ST");
      const std::uint64_t redMesh = HashName48("MESH_on_red_ST");
      // All three lamp meshes are shown again first, so repeated commands do not pile up, and then
      // the two that do not fit are hidden. With switch and isRed both true, MESH_off and
      // MESH_on_ST are hidden, MESH_on_red_ST stays, and of effect flags 1 and 2 only 2 is on.
      for (const std::uint64_t code : {off, white, redMesh}) record.hiddenMeshes.erase(code);
      if (!on) {
        record.hiddenMeshes.insert({white, redMesh});
      } else if (!red) {
        record.hiddenMeshes.insert({off, redMesh});
      } else {
        record.hiddenMeshes.insert({off, white});
      }
    }
  } else if (name == "LogicControl") {
    LogicControl(record.index, command.GetString("state").value_or("None"));
  } else if (name == "Warp") {
    const glm::vec3 at(record.world[3]);
    const float rotY = FiniteAngle(command.GetNumber("rotY"));
    // Position is kept while the rest of the matrix is rebuilt, so earlier rotation and scale are
    // lost; rotY is an absolute angle about the Y axis, not a further turn.
    record.world = glm::rotate(glm::translate(glm::mat4(1.0f), at), rotY, glm::vec3(0.0f, 1.0f, 0.0f));
  } else {
    LogWarn("gameobject: unhandled gimmick command {}", name);
    return false;
  }
  return true;
}

void GameObjects::SetPartEnabled(int slot, int part, bool on) {
  if (slot < 0 || slot >= static_cast<int>(records.size()) || part < 0 || part > 2) return;
  records[static_cast<std::size_t>(slot)].effectFlags[static_cast<std::size_t>(part)] = on;
}

// Turning a record on or off sets enabled and shown together and clears its view mask. The lamp
// and the Freezer also have their effect flags tied to the switch.
void GameObjects::SetEnabled(int index, bool on) {
  if (index < 0 || index >= static_cast<int>(records.size())) return;
  GimmickRecord& r = records[static_cast<std::size_t>(index)];
  if (index == kCeilLamp && on) r.effectFlags[0] = r.effectFlags[1] = true;
  // A Freezer in its strong motion keeps its flags and timer; otherwise the first effect starts at
  // once and the timer that StepFreezer counts begins again.
  if (index == kFreezer && on && !r.strong) {
    r.effectFlags[0] = true;
    r.freezerTimer = 0.0f;
  }
  if ((index == kCeilLamp || index == kFreezer) && !on) r.effectFlags = {};
  r.enabled = r.shown = on;
  if (!on) {
    if (hooks.stopSound) {
      for (const std::uint32_t playing : r.playingSounds) hooks.stopSound(playing);
    }
    // The ids are forgotten even without a stopSound hook, so StepSounds no longer places them.
    r.playingSounds.clear();
  }
  r.views = 0;
}

void GameObjects::PlayMotion(int index, std::string_view name, bool returnToIdle) {
  if (index < 0 || index >= static_cast<int>(records.size())) return;
  GimmickRecord& r = records[static_cast<std::size_t>(index)];
  r.motionKey = name;
  r.returnToIdle = returnToIdle;
  r.motionTime = 0.0f;
  // Set only for motions known to SetMotionPath and not cleared here. Watch relies on it to let
  // the Bag talk only once.
  if (MotionPath(name)) r.registeredMotionStarted = true;
  if (index == kFreezer) {
    // Only these two names change the strong flag; any other motion on the Freezer leaves it.
    if (name == "FreezerStrong") r.strong = true;
    if (name == "Freezer") r.strong = false;
  }
  LogDebug("gimmick: {} motion {} (return to idle {})", r.name, name, returnToIdle);
}

// An unknown state becomes 0, "None", and is still sent to the ghost, so a misspelt name stops her
// logic state instead of keeping the old one. "Chase" gives 2.
void GameObjects::LogicControl(int index, std::string_view state) {
  static constexpr std::array<std::string_view, 6> kStates = {"None", "Warp", "Chase", "KillChase", "Dash", "Kill"};
  int value = 0;
  for (int i = 1; i < static_cast<int>(kStates.size()); ++i) {
    if (kStates[static_cast<std::size_t>(i)] == state) value = i;
  }
  if (index != 1) return;  // only the ghost has a logic
  records[1].logicStateName = kStates[static_cast<std::size_t>(value)];
  if (hooks.ghostControl) hooks.ghostControl(value);
}

// Mixes the last result with a fresh seed and stores the new value, so each call changes the
// state. The full 32-bit range is returned, and StepFreezer scales it down.
std::uint32_t GameObjects::NextRandom() {
  const std::uint32_t t = random_ ^ static_cast<std::uint32_t>(NextSeed());
  std::uint32_t r = t ^ (t << 13);
  r ^= r >> 7;
  r ^= r << 5;
  random_ = r;
  return r;
}

// The order matters: motion times advance before the animation updates, and root motion is read
// after it, so that time and pose belong to the same tick. Watch runs after StepMotion, so a new
// ghost speed takes effect on the next tick.
void GameObjects::Update(float dt) {
  ++ticks;
  for (GimmickRecord& record : records) {
    StepMotion(record, dt);
    if (record.index == kBag || record.index == kOcho) Watch(record, dt);
    StepSounds(record);
    if (record.index == kFreezer) StepFreezer(record, dt);
    MarkArchive(record);
  }
  if (hooks.tickGhostLogic) hooks.tickGhostLogic(dt);
  if (anim != nullptr) {
    anim->Update(dt);
    ApplyRootMotion();
  }
  if (trace) Trace();
}

void GameObjects::StepMotion(GimmickRecord& record, float dt) {
  if (record.motionKey.empty() || !record.active || !record.enabled) return;
  record.motionTime += record.motionSpeed * dt;
  const float length = anim != nullptr ? anim->MotionLength(record.motionKey) : 0.0f;
  // A motion of unknown length still ends, after 4 s.
  const float limit = length > 0.0f ? length : 4.0f;
  if (record.motionTime <= limit) return;
  // The flag is cleared with the switch to idle, so the idle motion is not restarted through this
  // branch when it reaches its own end.
  if (record.returnToIdle) {
    record.motionKey = record.name;
    record.returnToIdle = false;
    record.motionTime = 0.0f;
  } else if (length > 0.0f && !anim->IsLooping(record.motionKey)) {
    record.motionTime = length;  // holds its last frame
  }
}

void GameObjects::Watch(GimmickRecord& record, float dt) {
  if (!record.enabled) return;
  const bool zoom = hooks.zoomHeld && hooks.zoomHeld();
  const bool watched = zoom && hooks.isOnScreen && hooks.isOnScreen(glm::vec3(record.world[3]), 0.5f);
  if (record.index == kBag) {
    if (!watched) {
      record.watchedBefore = false;
      return;
    }
    const bool killed = hooks.ghostKilled && hooks.ghostKilled();
    // The Bag talks when it is watched under zoom after the kill and no registered motion of its
    // has started yet.
    if (killed && !record.registeredMotionStarted) {
      LogInfo("gimmick: Bag talks (zoom after Nerith's kill)");
      PlayGimmickMotion(*this, kBag, "BagTalk", false);
    } else if (killed && !record.watchedBefore) {
      LogInfo("gimmick: Bag in view with zoom, stays silent (already talked this session)");
    }
    // Set in the same tick as the talk, so the "stays silent" line appears only after looking away
    // and back, and then once per look.
    record.watchedBefore = record.registeredMotionStarted;
    return;
  }
  // The ghost moves up to three times faster while the player zooms at her.
  const float target = watched ? 3.0f : 1.0f;
  // Speed changes by 3 per second, so at a dt of 1/60 each step is 0.05 and going from 1 to 3
  // takes about 40 ticks. The clamp below keeps it between 1 and the target.
  const float speed = record.motionSpeed + dt * (record.motionSpeed >= target ? -3.0f : 3.0f);
  record.motionSpeed = std::min(target, std::max(1.0f, speed));
}

void GameObjects::StepSounds(GimmickRecord& record) {
  if (record.playingSounds.empty() || !hooks.hasAudio || !hooks.hasAudio() || !hooks.isPlaying) return;
  // Finished sounds are dropped first, so placeSound is called only while one of the record's
  // sounds still plays.
  std::erase_if(record.playingSounds, [this](std::uint32_t playing) { return !hooks.isPlaying(playing); });
  if (!record.playingSounds.empty() && hooks.placeSound) hooks.placeSound(record.index, SoundPosition(record));
}

void GameObjects::StepFreezer(GimmickRecord& record, float dt) {
  if (!record.shown) return;
  record.freezerTimer += dt;
  constexpr float kLookDown = 0.6632251f;  // 38 degrees
  // The second effect can start only from 0.4 to 0.7 s after the timer's last reset, with the
  // player looking down far enough and close by.
  if (record.freezerTimer >= 0.4f && record.freezerTimer <= 0.7f && hooks.playerPitch && hooks.playerPosition &&
      hooks.playerPitch() >= kLookDown) {
    glm::vec3 p(record.world[3]);
    if (anim != nullptr) anim->ConnectPointPosition(kFreezer, "CNP_FRZ_OPEN", p);
    const glm::vec3 player = hooks.playerPosition();
    const float dx = player.x - p.x;
    const float dz = player.z - p.z;
    // Distance is measured on the ground plane, ignoring height; 0.16 is 0.4 squared, which saves
    // a square root.
    if (dx * dx + dz * dz <= 0.16f && record.effectFlags[0] && !record.effectFlags[1]) record.effectFlags[1] = true;
  }
  if (record.freezerTimer > record.freezerInterval) {
    // Picks the next wait between 2 and 5 s: a random value of 2147483648 gives 0.5 and so 3.5 s.
    // The division is done in double because a float cannot hold all 32-bit values.
    record.freezerInterval = 2.0f + 3.0f * static_cast<float>(static_cast<double>(NextRandom()) / 4294967296.0);
    record.freezerTimer = 0.0f;
    if (!record.strong) record.effectFlags[0] = true;
  }
}

// Marks each record once, at the first tick it is visible with an empty view mask. Each has its
// own bit, 8 for the Freezer at index 3, and the bit is set even when no hook is there to receive
// the mark.
void GameObjects::MarkArchive(GimmickRecord& record) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << record.index);
  if ((archiveMarks & bit) != 0 || !IsVisible(record) || record.views != 0) return;
  archiveMarks |= bit;
  if (hooks.markArchive) hooks.markArchive("gimmick:" + record.name);
}

// The ghost needs no locator to be visible because she moves on her own; the others must be placed
// in a loaded stage.
bool GameObjects::IsVisible(const GimmickRecord& record) const {
  return record.enabled && record.shown && record.hasModel && (record.index == kOcho || record.placed);
}

// Moves the ghost by how far the animation's root travelled since the last sample in root_. Needs
// anim set, which Update checks. A lost root or a changed motion gives no movement for that tick,
// which avoids a jump between unrelated poses.
void GameObjects::ApplyRootMotion() {
  glm::vec3 now{0.0f};
  glm::quat nowRotation{1.0f, 0.0f, 0.0f, 0.0f};
  if (!anim->RootTransform(kOcho, now, nowRotation)) {
    root_.valid = false;
    return;
  }
  GimmickRecord& ghost = records[kOcho];
  const float length = anim->MotionLength(ghost.motionKey);
  const float t = ghost.motionTime;
  bool advanced = false;
  bool wrapped = false;
  if (root_.valid && ghost.motionKey == root_.motion) {
    const float t0 = root_.time;
    if (length > 0.0f && t0 <= t) {
      advanced = true;
      // Whole loops are counted on both sides: with a length of 2, going from 1.9 to 2.1 takes the
      // floor from 0 to 1, which is a wrap.
      wrapped = std::floor(t0 / length) < std::floor(t / length);
    } else {
      advanced = t >= t0;
    }
  }
  glm::vec3 endPosition{0.0f}, startPosition{0.0f};
  glm::quat endRotation{1.0f, 0.0f, 0.0f, 0.0f}, startRotation{1.0f, 0.0f, 0.0f, 0.0f};
  const bool loopKnown =
      wrapped && anim->LoopRootTransforms(kOcho, endPosition, endRotation, startPosition, startRotation);
  if (advanced && ghost.enabled && (!wrapped || loopKnown)) {
    // Across a wrap the path is the rest of the old loop plus the start of the new one. With the
    // last sample at 3.8, the end at 4, the start at 0 and now at 0.1, that is 0.2 + 0.1 = 0.3,
    // where a plain difference would throw her back by 3.7.
    glm::vec3 move = wrapped ? (endPosition - root_.position) + (now - startPosition) : now - root_.position;
    glm::quat turn = wrapped ? (glm::inverse(root_.rotation) * endRotation) * (glm::inverse(startRotation) * nowRotation)
                             : glm::inverse(root_.rotation) * nowRotation;
    // Rounding lets the product drift from unit length, which would scale the matrix; a zero
    // quaternion becomes no turn instead of a division by zero.
    const float n = glm::length(turn);
    turn = n > 0.0f ? turn / n : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    move = glm::inverse(root_.rotation) * move;  // into the frame of the last root rotation
    // With the hook set, its receiver gets the step and ghost.world is not written here; otherwise
    // the step is applied on the right, along the ghost's own axes.
    if (hooks.applyGhostRootDelta) {
      hooks.applyGhostRootDelta(move, turn);
    } else {
      ghost.world = ghost.world * glm::translate(glm::mat4(1.0f), move) * glm::mat4_cast(turn);
    }
  }
  // Stored even when no movement was applied, so time spent disabled is not made up in one leap
  // later.
  root_ = {true, ghost.motionKey, t, now, nowRotation};
}

void GameObjects::Trace() {
  const std::string where = hooks.traceWhere ? hooks.traceWhere() : std::string();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const GimmickRecord& r = records[i];
    std::string line = fmt::format("enabled {:d} shown {:d} placed {:d} active {:d} mesh {:d} views {} hidden meshes {}",
                                   r.enabled, r.shown, r.placed, r.active, r.hasModel, r.views, r.hiddenMeshes.size());
    // A record is logged only when its own state changed; the text from traceWhere is not
    // compared, so a change of place alone logs nothing.
    if (line == traceLines_[i]) continue;
    LogInfo("gimmick trace: {} {}{}", r.name, line, where);
    traceLines_[i] = std::move(line);
  }
}

}  // namespace hv::game
