// Companion files of demo models (parts, help bones, simulation), the preload
// of a stream's models and the player character's default parts.
#include <optional>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/anim/help_bones.h"
#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "formats/entity/zelk2.h"
#include "formats/sim/sim_rig.h"
#include "game/cutscenes/demo_player.h"
#include "render/models/model_cache.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

// Turns the actor names in a demo into model, parts, help bone and simulation files, asking the
// demo's own maps first and the "ModelDescription" entity of a parts file where needed.
// PreloadModels runs this for each create-model event and pushes the results through the shared
// caches. The player character's data is read once by LoadPlayerParts, which the player methods
// call before they touch its fields. Of the two hidden-mesh sets it fills, one follows the events
// of demos and the other keeps the defaults.
constexpr std::uint64_t kHash48Mask = 0xFFFFFFFFFFFFull;

// The value of `key` in `map`, or null.
const std::string* Find(const std::map<std::string, std::string>& map, const std::string& key) {
  // The pointer refers into the map, so it is good only while that entry exists.
  const auto it = map.find(key);
  return it != map.end() ? &it->second : nullptr;
}

// The parts file at `path` read as entity data, or no value when it is
// missing or does not load.
std::optional<zelk2::DataSetFile> ReadPartsFile(Vfs* vfs, const std::string& path) {
  if (vfs == nullptr || path.empty()) return std::nullopt;
  const auto bytes = vfs->Read(path);
  if (!bytes) return std::nullopt;
  zelk2::DataSetFile data;
  if (!data.Load(path, *bytes)) return std::nullopt;
  return data;
}

const zelk2::Entity* ModelDescription(const zelk2::DataSetFile& data) {
  // The first match wins. The result points into `data`, which the caller must keep alive while
  // using it.
  for (const zelk2::Entity& e : data.entities)
    if (e.className == "ModelDescription") return &e;
  return nullptr;
}

}  // namespace

// Resolves in two steps, model to parts name and parts name to file. A model in the dictionary
// whose parts name has no file yields an empty path and does not fall through to the player's
// default.
std::string DemoPlayer::PartsFileOf(const RunningDemo& demo, const std::string& model) {
  if (demo.info != nullptr) {
    if (const std::string* parts = Find(demo.info->modelPartsDictionary, model)) {
      const std::string* file = Find(demo.info->partsFiles, *parts);
      return file != nullptr ? *file : std::string();
    }
  }
  if (!model.empty() && model == demo.playerCharacterId) return kPlayerPartsFile;
  return {};
}

// An entry in the demo's own map wins, even an empty one. Otherwise the parts file is read and
// parsed on each call, as only the resulting tables are cached.
std::string DemoPlayer::HelpBoneFileOf(const RunningDemo& demo, const std::string& model) {
  if (demo.info != nullptr)
    if (const std::string* file = Find(demo.info->helpBoneFiles, model)) return *file;
  const std::optional<zelk2::DataSetFile> parts = ReadPartsFile(vfs_, PartsFileOf(demo, model));
  if (!parts) return {};
  const zelk2::Entity* description = ModelDescription(*parts);
  return description != nullptr ? parts->GetString(*description, "helpBoneFile", 0) : std::string();
}

// The event carries the name only as a hash in its first string, so the registered names are tried
// first and then the hashes of the track names. With several matching tracks the last one counts;
// with none the result is empty.
std::string DemoPlayer::ActorNameOf(const RunningDemo& demo, const DemoEvent& node) const {
  const std::uint64_t id = node.strings.empty() ? 0 : node.strings[0];
  const auto it = demoNames.find(id);
  if (it != demoNames.end() && !it->second.empty()) return it->second;
  std::string name;
  if (demo.stream != nullptr)
    for (const DemoTrack& track : demo.stream->file.tracks)
      if (HashName48(track.name) == id) name = track.name;
  return name;
}

// `fallback` is used only for a name in neither map. Once the dictionary lists the name, a missing
// or unreadable parts file gives an empty path.
std::string DemoPlayer::ModelFileFromParts(const RunningDemo& demo, const std::string& name,
                                           const std::string& fallback) {
  if (demo.info == nullptr) return fallback;
  if (const std::string* parts = Find(demo.info->modelPartsDictionary, name)) {
    const std::string* file = Find(demo.info->partsFiles, *parts);
    if (file == nullptr) return {};
    const std::optional<zelk2::DataSetFile> data = ReadPartsFile(vfs_, *file);
    if (!data) return {};
    const zelk2::Entity* description = ModelDescription(*data);
    return description != nullptr ? data->GetString(*description, "modelFile", 0) : std::string();
  }
  if (const std::string* file = Find(demo.info->modelFiles, name)) return *file;
  return fallback;
}

DemoActorModel DemoPlayer::ResolveActorModel(const RunningDemo& demo, const std::string& name, bool skinned) {
  std::string listed;
  bool inDictionary = false;
  if (demo.info != nullptr) {
    if (const std::string* file = Find(demo.info->modelFiles, name)) listed = *file;
    inDictionary = demo.info->modelPartsDictionary.count(name) != 0;
  }
  DemoActorModel out;
  out.path = ModelFileFromParts(demo, name, listed);
  out.drawn = !out.path.empty() && (!listed.empty() || inDictionary);
  if (skinned && !name.empty() && name == demo.playerCharacterId) {
    LoadPlayerParts();
    // The player's own body replaces whatever the demo listed, also when that leaves the path
    // empty and the actor undrawn.
    out.path = playerModelFile;
    out.drawn = out.playerBody = !playerModelFile.empty();
  }
  return out;
}

void DemoPlayer::PreloadModels(RunningDemo& demo) {
  if (demo.stream == nullptr) return;
  for (const DemoEvent* node : demo.stream->orderedEvents) {
    if (node->type != kEventCreateModel) continue;
    const std::string name = ActorNameOf(demo, *node);
    if (name.empty()) continue;
    // The size is checked before the second integer is read; an event with fewer than two counts
    // as not skinned.
    const bool skinned = node->ints.size() >= 2 && node->ints[1] == 1;
    const DemoActorModel model = ResolveActorModel(demo, name, skinned);
    if (model.drawn && models_ != nullptr) demo.heldModels.Take(*models_, model.path, models_->Get(model.path));
    if (!skinned || model.path.empty()) continue;
    // The returned pointers are dropped from here on: the calls are made to fill the caches, so
    // that later loads of the same paths are plain lookups.
    if (LoadSkeleton(model.path) == nullptr || !model.drawn) continue;
    LoadHelpBones(HelpBoneFileOf(demo, name));
    LoadSimulation(PartsFileOf(demo, name), model.path);
  }
}

void DemoPlayer::LoadPlayerParts() {
  if (playerPartsLoaded) return;
  // Set before the work starts, so a failed read is not repeated and the player fields stay empty.
  playerPartsLoaded = true;
  if (vfs_ != nullptr) {
    vfs_->LoadPackage(kPlayerPartsPackage);
    vfs_->LoadPackage(kPlayerPartsDataPackage);
  }
  const std::optional<zelk2::DataSetFile> parts = ReadPartsFile(vfs_, kPlayerPartsFile);
  if (!parts) {
    LogWarn("demo: player parts {} unreadable", kPlayerPartsFile);
    return;
  }
  const zelk2::Entity* description = ModelDescription(*parts);
  if (description == nullptr) return;
  playerModelFile = parts->GetString(*description, "modelFile", 0);
  playerHelpBoneFile = parts->GetString(*description, "helpBoneFile", 0);
  if (const zelk2::Property* names = parts->FindProperty(*description, "invisibleMeshNames")) {
    for (std::size_t i = 0, n = names->Count(); i < n; ++i)
      hiddenMeshes.insert(HashName48(parts->StringElement(*names, i)));
  }
  // Copied once the set is complete; SetPlayerMeshVisible later edits `hiddenMeshes` and leaves
  // this copy alone.
  defaultHiddenMeshes = hiddenMeshes;
}

const std::string& DemoPlayer::PlayerModelFile() {
  LoadPlayerParts();
  return playerModelFile;
}

const std::set<std::uint64_t>& DemoPlayer::PlayerInvisibleMeshes() {
  LoadPlayerParts();
  return defaultHiddenMeshes;
}

std::shared_ptr<anim::HelpBones> DemoPlayer::PlayerHelpBones() {
  LoadPlayerParts();
  // With no help bone file known the path is empty and the result is null.
  return LoadHelpBones(playerHelpBoneFile);
}

std::shared_ptr<anim::SimRig> DemoPlayer::PlayerSimulation() {
  LoadPlayerParts();
  return LoadSimulation(kPlayerPartsFile, playerModelFile);
}

void DemoPlayer::SetPlayerMeshVisible(RunningDemo& demo, std::uint64_t meshHash, bool visible, bool fromMeshFunctor) {
  // The defaults must be in place first. Loaded later, they would be inserted on top of this
  // change and could hide a mesh just shown.
  LoadPlayerParts();
  // The set holds 48-bit hashes, so higher bits would prevent a match: 0x1000000000005 becomes
  // 0x5.
  meshHash &= kHash48Mask;
  // Happens for hiding as well as showing, and before the next test, so it applies even when the
  // demo keeps its meshes.
  if (fromMeshFunctor) demo.bodyVisible = true;
  if (demo.keepPlayerMeshes) return;
  if (visible) {
    // The set belongs to the player object and not to `demo`, so the change outlasts this call for
    // other demos too.
    hiddenMeshes.erase(meshHash);
  } else {
    hiddenMeshes.insert(meshHash);
  }
  LogInfo("demo: {} player mesh {:#x} {}{}", demo.name, meshHash, visible ? "shown" : "hidden",
          fromMeshFunctor ? " (mesh functor, body visible)" : " (VisibleMesh)");
}

}  // namespace hv::game
