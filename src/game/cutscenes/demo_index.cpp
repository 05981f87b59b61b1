// The demo index, the stream loader and the caches of skeletons, help bones
// and simulation rigs.
#include <fmt/format.h>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/anim/fmdl_skeleton.h"
#include "formats/anim/help_bones.h"
#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "formats/entity/zelk2.h"
#include "formats/sim/sim_rig.h"
#include "game/cutscenes/demo_player.h"
#include "game/stages/stage.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

// Fills `index` with demo records read from "DemoData" entities, either for every content of a
// stage or for one named demo out of a package, and notes which stage owns each record so it can
// be dropped with that stage. The same passes fill hash-to-name tables that later turn 48-bit
// hashes back into text. LoadStream hangs the parsed stream on its record, so a record must be
// indexed and found first. The remaining loaders each keep a map from path to result that also
// stores null, which makes a failed file cost one attempt.
constexpr std::string_view kDemoDataClass = "DemoData";

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
  // than the tail, and compare throws on a position past the end.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A new record read from a "DemoData" entity; null when the entity has no
// demo id.
std::shared_ptr<DemoInfo> ReadRecord(const zelk2::DataSetFile& data, const zelk2::Entity& entity) {
  auto info = std::make_shared<DemoInfo>();
  // ReadDemoInfo fills the record in place, so a half-filled one is released here when it reports
  // failure.
  if (!ReadDemoInfo(data, entity, *info)) return nullptr;
  return info;
}

// The start frame of an event: its first section's start, 0 without one.
std::int32_t StartFrame(const DemoEvent& e) { return e.sections.empty() ? 0 : e.sections[0].start; }

}  // namespace

// Maps name hashes back to names for ActorNameOf. A later entry with the same hash replaces an
// earlier one, so file parameters win over lights, and lights over models.
void DemoPlayer::RegisterDemoNames(const DemoInfo& info) {
  for (const auto& [key, value] : info.modelFiles) demoNames[HashName48(key)] = key;
  for (const auto& [key, value] : info.setupLights) demoNames[HashName48(key)] = key;
  // Unlike the two loops above, this stores the value under the hash of the key: a parameter "A"
  // with value "B" makes the hash of "A" resolve to "B".
  for (const auto& [key, value] : info.fileParams) demoNames[HashName48(key)] = value;
}

// Goes over each data set twice: once to record the names of entities of every class for
// NameOfHash, once to pick out the demo records.
void DemoPlayer::IndexStageDemos(const Stage& stage) {
  for (const auto& content : stage.contents) {
    if (content == nullptr || content->dataSet == nullptr) continue;
    const zelk2::DataSetFile& data = *content->dataSet;
    for (const zelk2::Entity& entity : data.entities) {
      const std::string name = data.EntityName(entity);
      if (!name.empty()) eventNames[HashName48(name)] = name;
    }
    for (const zelk2::Entity& entity : data.entities) {
      if (entity.className != kDemoDataClass) continue;
      std::shared_ptr<DemoInfo> info = ReadRecord(data, entity);
      if (info == nullptr) continue;
      // ForgetStage compares this value, cast the same way, to find the records to erase.
      info->ownerValue = static_cast<std::int32_t>(stage.id);
      RegisterDemoNames(*info);
      // std::move is only a cast here; the pointer is emptied inside the assignment, after the id
      // has been read. A demo id already in the index gets the new record, and the old one's
      // loaded stream and failure flag go with it.
      index[info->demoId] = std::move(info);
    }
  }
}

// Erases the stage's records only; names registered in demoNames and eventNames stay. A raw
// pointer from FindDemoInfo dangles afterwards unless something else shares the record.
void DemoPlayer::ForgetStage(const Stage& stage) {
  const auto id = static_cast<std::int32_t>(stage.id);
  std::erase_if(index, [id](const auto& entry) { return entry.second->ownerValue == id; });
}

// Returns true if the demo is in the index on return. One that is already there is left as it is,
// including its owner, even when `stage` differs.
bool DemoPlayer::IndexDemo(std::string_view packPath, std::string_view name, std::int32_t stage) {
  if (index.find(name) != index.end()) return true;
  std::shared_ptr<ZelkPackage> package;
  if (vfs_ != nullptr) {
    // Both packages are loaded, but only the second, whose path is the first plus "d", is searched
    // below: "x" leads to "xd".
    vfs_->LoadPackage(packPath);
    package = vfs_->LoadPackage(std::string(packPath) + "d");
  }
  if (package == nullptr) {
    LogWarn("demo: {} for {} not readable", packPath, name);
    return false;
  }
  for (const ZelkEntry& entry : package->Entries()) {
    if (!EndsWith(entry.name, ".zelk2")) continue;
    const std::vector<std::uint8_t> bytes = package->ReadEntry(entry);
    zelk2::DataSetFile data;
    // An entry that does not load is skipped, so one bad file does not end the search.
    if (!data.Load(entry.name, bytes)) continue;
    for (const zelk2::Entity& entity : data.entities) {
      if (entity.className != kDemoDataClass) continue;
      std::shared_ptr<DemoInfo> info = ReadRecord(data, entity);
      // Other demos in the package are passed over without being indexed; the first record with
      // the wanted id ends the search.
      if (info == nullptr || info->demoId != name) continue;
      info->ownerValue = stage;
      RegisterDemoNames(*info);
      LogInfo("demo: {} indexed from {} ({}) for stage {}", name, packPath, entry.name, stage);
      index[info->demoId] = std::move(info);
      return true;
    }
  }
  LogWarn("demo: {} not found in {}", name, packPath);
  return false;
}

// The pointer is not owning. Adding other demos leaves it valid, since the map holds shared
// pointers to the records.
DemoInfo* DemoPlayer::FindDemoInfo(std::string_view name) {
  const auto it = index.find(name);
  return it != index.end() ? it->second.get() : nullptr;
}

std::string DemoPlayer::NameOfHash(std::uint64_t hash) const {
  const auto it = eventNames.find(hash);
  if (it != eventNames.end()) return it->second;
  // An unknown hash is written in hex, so 255 becomes "0xff".
  return fmt::format("{:#x}", hash);
}

// Loads the stream once per record. Success is remembered in `stream` and failure in
// `streamFailed`, so later calls return at the first line, with null after a failure or for an
// empty path.
std::shared_ptr<DemoStream> DemoPlayer::LoadStream(DemoInfo& info) {
  if (info.stream != nullptr || info.streamFailed || info.streamPath.empty()) return info.stream;
  std::string used = info.streamPath;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (vfs_ != nullptr) {
    const std::size_t slash = info.streamPath.rfind('/');
    if (slash != std::string::npos) {
      // The "#Eng/" folder goes in front of the file name: for "a/b/c" the slash is at 3, which
      // gives "a/b/" + "#Eng/" + "c". A path without a slash has no such variant.
      std::string localised = info.streamPath.substr(0, slash + 1) + "#Eng/" + info.streamPath.substr(slash + 1);
      bytes = vfs_->Read(localised);
      if (bytes) used = std::move(localised);
    }
    // The plain path is read only when the localised file is absent; a localised file that is
    // found but fails to parse is not replaced by it.
    if (!bytes) bytes = vfs_->Read(info.streamPath);
  }
  // A null file system ends here too and sets the flag, so the record is not tried again.
  if (!bytes) {
    LogWarn("demo: stream {} not found", info.streamPath);
    info.streamFailed = true;
    return nullptr;
  }
  auto stream = std::make_shared<DemoStream>();
  std::string error;
  if (!stream->Load(std::move(*bytes), &error)) {
    LogWarn("demo: stream {} unreadable: {}", used, error);
    info.streamFailed = true;
    return nullptr;
  }
  std::string messages;
  for (const DemoEvent* e : stream->orderedEvents) {
    if (!e->functor || e->functorCode != kMessageFunctor) continue;
    // Each message adds its name and start frame to the log line, such as " Open@120".
    messages += fmt::format(" {}@{}", NameOfHash(e->GetU64(HashName32("message"), 0)), StartFrame(*e));
  }
  if (messages.empty()) messages = " none";
  const std::string sound =
      stream->audio.empty() ? std::string() : fmt::format(", {} byte sound stream", stream->audio.size());
  LogInfo("demo: {} stream {} ({} frames, DemoData {}, {} actors, {} tracks, {} events{}), messages:{}", info.demoId,
          used, stream->frameLimit, info.length, stream->file.tracks.size(), stream->curves.size(),
          stream->orderedEvents.size(), sound, messages);
  // Stored only after a full load, so a partly read stream is never seen through the record.
  info.stream = std::move(stream);
  return info.stream;
}

// Null means missing, unreadable or without bones; it is cached and no warning is logged.
std::shared_ptr<anim::Skeleton> DemoPlayer::LoadSkeleton(const std::string& path) {
  const auto it = skeletonCache.find(path);
  if (it != skeletonCache.end()) return it->second;
  std::shared_ptr<anim::Skeleton> skeleton;
  if (const auto bytes = vfs_ != nullptr ? vfs_->Read(path) : std::nullopt) {
    auto read = std::make_shared<anim::Skeleton>();
    if (anim::ReadFmdlSkeleton(*read, *bytes) && read->BoneCount() > 0) skeleton = std::move(read);
  }
  skeletonCache[path] = skeleton;
  return skeleton;
}

std::shared_ptr<anim::HelpBones> DemoPlayer::LoadHelpBones(const std::string& path) {
  // An empty path means no help bones, so it gives no warning and no cache entry.
  if (path.empty()) return nullptr;
  const auto it = helpBoneCache.find(path);
  if (it != helpBoneCache.end()) return it->second;
  std::shared_ptr<anim::HelpBones> table;
  const auto bytes = vfs_ != nullptr ? vfs_->Read(path) : std::nullopt;
  if (!bytes) {
    LogWarn("demo: help bones {} unusable {}", path, "(not found)");
  } else {
    auto read = std::make_shared<anim::HelpBones>();
    std::string error;
    if (read->Read(ByteSpan(*bytes), &error)) {
      table = std::move(read);
    } else {
      LogWarn("demo: help bones {} unusable {}", path, error);
    }
  }
  // Null is stored as well, so the warning appears once per path.
  helpBoneCache[path] = table;
  return table;
}

std::shared_ptr<anim::SimRig> DemoPlayer::LoadSimulation(const std::string& partsPath, const std::string& modelPath) {
  // Returns before the cache is touched, so switching simulation on later still loads the rig.
  if (!simulationEnabled || modelPath.empty()) return nullptr;
  // Both paths form the key because both take part in choosing the simulation file.
  const std::string key = partsPath + "|" + modelPath;
  const auto it = simulationCache.find(key);
  if (it != simulationCache.end()) return it->second;

  std::string simPath;
  {
    zelk2::DataSetFile parts;
    bool partsLoaded = false;
    if (!partsPath.empty() && vfs_ != nullptr) {
      if (const auto bytes = vfs_->Read(partsPath)) partsLoaded = parts.Load(partsPath, *bytes);
    }
    // Without a readable parts file the choice rests on the model path alone.
    simPath = anim::SimulationFileFor(partsLoaded ? &parts : nullptr, modelPath);
  }
  std::shared_ptr<anim::SimRig> rig;
  if (!simPath.empty() && vfs_ != nullptr) {
    if (const auto bytes = vfs_->Read(simPath)) {
      auto built = std::make_shared<anim::SimRig>();
      std::string error;
      if (anim::ReadSimRig(*built, simPath, *bytes, &error)) {
        rig = std::move(built);
      } else {
        LogWarn("demo: simulation {} unusable ({})", simPath, error);
      }
    }
  }
  // Also reached with a null rig when no simulation file was named, found or readable, so that
  // pair is not looked up again.
  simulationCache[key] = rig;
  return rig;
}

}  // namespace hv::game
