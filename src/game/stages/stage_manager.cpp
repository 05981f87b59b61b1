/*
 * Owns the labelled stages and the resident stage and carries out what scripts ask of them.
 * Requests wait in single slots, and Update performs at most one of them per call, after any
 * postponed unload-all and deferred prefetch. A loaded stage goes through PlaceStage and
 * StoreStage, and leaves through DestroyStage, which tells the game and releases its models.
 * Changes raise switchRevision and, when stages move, go or change label, layoutRevision too. A
 * pending collision build points into the stages, so it is dropped before a stage it covers is
 * moved or freed.
 */
#include "game/stages/stage_manager.h"

#include <utility>

#include "core/log.h"
#include "render/models/model_cache.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace hv::game {

StageManager::StageManager(Vfs& fileSystem, ModelCache* models) : vfs(fileSystem), modelCache(models) {}

StageManager::~StageManager() {
  // The order matters: the collision worker reads the stages and the prefetch worker uses the file
  // system, so both must have ended before the stages are released.
  pendingCollision.reset();
  CancelPrefetch();
  auto release = [this](Stage& stage) {
    if (modelCache == nullptr) return;
    for (const std::string& path : stage.modelPaths) modelCache->Release(path);
  };
  for (auto& [label, stage] : stages) release(*stage);
  if (residentStage) release(*residentStage);
}

// There is one slot, so a second request before the next Update replaces the first. Update checks
// the label again because it may have been taken in the meantime.
void StageManager::LoadStage(const std::string& path, const std::string& label, const std::string& connector,
                             const std::string& baseLabel, const std::string& baseConnector) {
  if (stages.count(label) != 0) {
    LogWarn("stage: LoadStage({}) ignored, label {} exists", path, label);
    return;
  }
  loadRequest = LoadRequest{path, label, connector, baseLabel, baseConnector};
}

bool StageManager::ActivateStage(const std::string& label) {
  Stage* stage = FindStage(label);
  if (stage == nullptr) {
    LogWarn("stage: ActivateStage({}) without such stage", label);
    return false;
  }
  stage->active = true;
  ++switchRevision;
  LogInfo("stage: {} (id {}) activated", label, stage->id);
  // Must follow the activation: a swap is only prepared for a hijacker that is already active.
  CheckStageSwaps();
  return true;
}

bool StageManager::DeactivateStage(const std::string& label) {
  Stage* stage = FindStage(label);
  if (stage == nullptr) return false;
  stage->active = false;
  ++switchRevision;
  return true;
}

bool StageManager::UnloadStage(const std::string& label) {
  const auto it = stages.find(label);
  if (it == stages.end()) return false;
  std::unique_ptr<Stage> stage = std::move(it->second);
  // Taken out of the map before DestroyStage, so the unload callback no longer finds the label and
  // may itself change the map.
  stages.erase(it);
  DestroyStage(std::move(stage));
  return true;
}

void StageManager::UnloadAll() {
  // Starts again from begin() each time instead of keeping an iterator, since the unload callback
  // may add or remove stages.
  while (!stages.empty()) {
    std::unique_ptr<Stage> stage = std::move(stages.begin()->second);
    stages.erase(stages.begin());
    DestroyStage(std::move(stage));
  }
}

void StageManager::UnloadAllFromScript() {
  if (stageLoadedDepth > 0) {
    LogInfo("stage: UnloadStageAll while a stage's scripts load: carried out at the next update");
    unloadAllRequest = true;
    return;
  }
  UnloadAll();
}

bool StageManager::ChangeStageId(const std::string& oldLabel, const std::string& newLabel) {
  // The entries of a regular build carry the old label. It is dropped even if the rename is
  // refused below.
  if (IsRegularBuildPending()) DropPendingCollision();
  const auto it = stages.find(oldLabel);
  if (it == stages.end()) {
    LogWarn("stage: ChangeStageId({}, {}) without such stage", oldLabel, newLabel);
    return false;
  }
  // This also refuses renaming a stage to its own label, as that label is in use.
  if (stages.count(newLabel) != 0) {
    LogWarn("stage: ChangeStageId({}, {}) refused, label in use", oldLabel, newLabel);
    return false;
  }
  std::unique_ptr<Stage> stage = std::move(it->second);
  stages.erase(it);
  stage->label = newLabel;
  stage->name = newLabel;
  stages[newLabel] = std::move(stage);
  ++switchRevision;
  ++layoutRevision;
  collisionDeferred = false;
  LogInfo("stage: {} renamed to {}", oldLabel, newLabel);
  return true;
}

// The build goes first because its worker may still be reading the stage whose matrices change
// here. Each call counts as a new layout, even with an unchanged matrix.
void StageManager::PlaceStage(Stage& stage, const glm::mat4& world) {
  DropPendingCollision();
  stage.world = world;
  // Takes the stage's origin out before applying the world matrix: with the origin at x = 10 and
  // the world at x = 30, a model at x = 12 ends up at 32.
  stage.placement = world * glm::inverse(stage.origin);
  ++switchRevision;
  ++layoutRevision;
  collisionDeferred = false;
}

void StageManager::DropCollisionOf(const Stage& stage) {
  if (pendingCollision != nullptr && pendingCollision->stagesCovered.count(&stage) != 0) DropPendingCollision();
}

// The worker is stopped before the callback, and the callback runs while the stage is still whole.
// The stage must already be out of `stages`, since this function does not remove it.
void StageManager::DestroyStage(std::unique_ptr<Stage> stage) {
  if (stage == nullptr) return;
  DropCollisionOf(*stage);
  if (onStageUnloaded) onStageUnloaded(*stage);
  LogInfo("stage: {} (id {}, {}) unloaded", stage->label, stage->id, stage->path);
  if (modelCache != nullptr) {
    for (const std::string& path : stage->modelPaths) modelCache->Release(path);
  }
  stage.reset();
  ++switchRevision;
  ++layoutRevision;
  collisionDeferred = false;
}

// For a stage that was loaded but never placed or stored: only its model references are given
// back, with no unload callback and no new revision.
void StageManager::DiscardStage(std::unique_ptr<Stage> stage) {
  if (stage == nullptr || modelCache == nullptr) return;
  for (const std::string& path : stage->modelPaths) modelCache->Release(path);
}

// Replaces a stage already under the label, destroying the old one first. The returned pointer
// stays valid when the map changes, because the map holds the stage through a unique_ptr. The
// kMaxStages limit is tested in Update, not here.
Stage* StageManager::StoreStage(std::unique_ptr<Stage> stage, std::string label) {
  const auto it = stages.find(label);
  if (it != stages.end()) {
    std::unique_ptr<Stage> old = std::move(it->second);
    stages.erase(it);
    DestroyStage(std::move(old));
  }
  Stage* stored = stage.get();
  stages[std::move(label)] = std::move(stage);
  return stored;
}

void StageManager::CheckStageSwaps() {
  // Works ahead only when the built collision matches the current layout and no other build is
  // running.
  if (pendingCollision != nullptr || layoutRevision != collisionLayoutRevision) return;
  for (const auto& [label, owner] : stages) {
    for (const Stage::Swap& swap : owner->swaps) {
      Stage* target = FindStage(swap.target);
      Stage* hijacker = FindStage(swap.hijacker);
      if (target == nullptr || hijacker == nullptr || !hijacker->active) continue;
      std::map<std::string, Stage*> labels;
      for (const auto& [other, stage] : stages) {
        if (other != swap.target && other != swap.hijacker) labels[other] = stage.get();
      }
      // Lays out the labels as they will be after the swap. With current, next and side stored and
      // next replacing current, the build covers next as "current" and side as "side"; the old
      // current is left out.
      labels[swap.target] = hijacker;
      std::vector<CollisionEntry> entries;
      for (const auto& [as, stage] : labels) {
        // The entries hold addresses into collisionPieces, so those vectors must not grow or
        // shrink while the build exists.
        for (Stage::CollisionPiece& piece : stage->collisionPieces) entries.push_back({stage, as, &piece});
      }
      pendingCollision = std::make_unique<PendingCollision>();
      // Kind 1 keeps IsRegularBuildPending false, so this build does not hold back a deferred
      // prefetch.
      pendingCollision->kind = 1;
      pendingCollision->text = swap.hijacker + " into " + swap.target;
      pendingCollision->Start(std::move(entries));
      LogDebug("stage: collision after the swap of {} built on a worker", pendingCollision->text);
      // Only one build can be pending, so the first swap that is ready is the one prepared.
      return;
    }
  }
}

void StageManager::Update() {
  if (unloadAllRequest) {
    // Cleared before the work, as the other requests are, so that one made from a callback during
    // the work is kept for the next update.
    unloadAllRequest = false;
    UnloadAll();
  }
  if (!deferredPrefetchPath.empty() && !IsRegularBuildPending() && prefetchAllowed) {
    const std::string path = std::move(deferredPrefetchPath);
    deferredPrefetchPath.clear();
    StartPrefetch(path);
  }
  if (nextPath) {
    const std::string path = std::move(*nextPath);
    nextPath.reset();
    // The old stages go before the new one loads, so a failed load leaves no labelled stage. The
    // resident stage is outside the map and stays.
    UnloadAll();
    LoadCurrentStage(path);
  } else if (loadRequest) {
    const LoadRequest request = std::move(*loadRequest);
    loadRequest.reset();
    // A load that finds no free slot or a taken label is dropped, not retried. The resident stage
    // does not count towards the three.
    if (stages.size() >= kMaxStages || stages.count(request.label) != 0) {
      LogWarn("stage: load of {} as {} dropped ({} slots used)", request.path, request.label, stages.size());
      return;
    }
    LoadConnectedStage(request.path, request.label, request.connector, request.baseLabel, request.baseConnector);
  } else if (activation) {
    const std::string label = std::move(*activation);
    activation.reset();
    ActivateStage(label);
  } else if (unloadRequest) {
    const std::string label = std::move(*unloadRequest);
    unloadRequest.reset();
    UnloadStage(label);
  }
}

void StageManager::StartPrefetch(const std::string& path) {
  CancelPrefetch();
  prefetchPath = path;
  // A snapshot made on the main thread and shared with the task, so the worker can tell what is
  // already loaded without touching the caches.
  auto known = std::make_shared<KnownAssets>();
  if (modelCache != nullptr) {
    for (const std::string& key : modelCache->CachedKeys()) known->models.insert(key);
    for (const std::string& name : modelCache->textures().LoadedTextureNames()) known->textures.insert(name);
  }
  for (const auto& [geomPath, triangles] : lineTriangleCache) known->geoms.insert(geomPath);
  prefetch = std::make_unique<Prefetch>();
  // The task keeps this bare pointer, so the Prefetch must outlive the task; CancelPrefetch
  // therefore destroys the task first.
  Prefetch* target = prefetch.get();
  Vfs* fileSystem = &vfs;
  prefetch->task = std::make_unique<ParallelTask>([target, fileSystem, path, known] {
    // Parses into a local and hands it over in one move at the end; the main thread reads `parsed`
    // only after the task has ended.
    ParsedStage local;
    ParseStage(local, *fileSystem, path, known.get());
    target->parsed = std::move(local);
  });
}

void StageManager::CancelPrefetch() {
  std::unique_ptr<Prefetch> taken = std::move(prefetch);
  if (taken != nullptr) taken->task.reset();  // waits for a running parse; drops one not begun
  taken.reset();
  prefetchPath.clear();
}

void StageManager::PrefetchNextMazeFloor(const std::string& floorName) {
  if (stages.empty() || !prefetchAllowed) return;
  std::string target;
  bool found = false;
  for (const auto& [label, stage] : stages) {
    for (const auto& content : stage->contents) {
      if (content->dataSet == nullptr) continue;  // its data file did not read
      const zelk2::DataSetFile& set = *content->dataSet;
      for (const zelk2::Entity& e : set.entities) {
        if (e.FindDynamicProperty("nextMazeFloor") == nullptr) continue;
        if (set.GetString(e, "nextMazeFloor", 0) != floorName) continue;
        target = set.GetString(e, "targetMazeFpk", 0);
        found = true;
        // The first entity naming the floor, in label order, ends the search even if its target is
        // empty; nothing is prefetched then.
        break;
      }
      if (found) break;
    }
    if (found) break;
  }
  if (!found || target.empty()) return;
  for (const auto& [label, stage] : stages) {
    if (stage->path == target) return;
  }
  if (prefetchPath == target) return;
  LogDebug("stage: floor {} loads {} next, parsed ahead", floorName, target);
  // Otherwise Update would start the deferred path and cancel the prefetch begun here.
  deferredPrefetchPath.clear();
  StartPrefetch(target);
}

Stage* StageManager::FindStage(const std::string& label) const {
  const auto it = stages.find(label);
  return it == stages.end() ? nullptr : it->second.get();
}

bool StageManager::IsStageActive(const std::string& label) const {
  const Stage* stage = FindStage(label);
  return stage != nullptr && stage->active;
}

bool StageManager::IsStageInactive(const std::string& label) const {
  const Stage* stage = FindStage(label);
  return stage != nullptr && !stage->active;
}

Stage* StageManager::FindStageById(std::uint32_t id) const {
  if (residentStage != nullptr && residentStage->id == id) return residentStage.get();
  for (const auto& [label, stage] : stages) {
    if (stage->id == id) return stage.get();
  }
  return nullptr;
}

void StageManager::ForEachStage(const std::function<void(Stage&)>& callback, bool includeResident) {
  // Goes through a copy of the pointers, so the callback may add or rename stages. It must not
  // destroy one that is still to be visited.
  std::vector<Stage*> snapshot;
  if (includeResident && residentStage != nullptr) snapshot.push_back(residentStage.get());
  for (const auto& [label, stage] : stages) snapshot.push_back(stage.get());
  for (Stage* stage : snapshot) callback(*stage);
}

void StageManager::CollectModelDraws(std::vector<DrawItem>& out) const {
  for (const auto& [label, stage] : stages) {
    if (!stage->active) continue;
    for (const Stage::ModelInstance& instance : stage->models) {
      const auto sw = stage->switches.find(instance.entity);
      // An entity without a switch record counts as visible.
      if (sw != stage->switches.end() && !sw->second.visible) continue;
      DrawItem item;
      item.mesh = instance.model != nullptr ? instance.model->mesh.get() : nullptr;
      item.world = stage->placement * instance.transform;
      // Mixes the low 16 bits of the stage id into the top of the instance's address: id 3
      // contributes 0x0003000000000000. The tag stays the same between calls as long as the
      // stage's model list is not reallocated.
      item.tag = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&instance)) ^
                 (static_cast<std::uint64_t>(stage->id) << 48);
      out.push_back(item);
    }
  }
}

}  // namespace hv::game
