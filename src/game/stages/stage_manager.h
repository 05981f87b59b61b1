// The hallway's stages: every stage the level scripts load under a label
// ("current" and the scripts' labels, at most three), and the resident stage
// that holds the game's always-present assets. The manager takes the scripts'
// requests, carries out the queued ones one per tick, keeps the revision
// counters the game rebuilds its draw list and collision from, and answers
// queries. Main thread only; a parse run ahead of time reaches workers only
// through its own result.
//
// The collision build (stage_collision.cpp) turns the stored stages' collision
// pieces into the game's three collision meshes and its material triangles,
// at once or on a worker while the game goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/worker_pool.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/stage.h"
#include "game/stages/stage_parse.h"
#include "render/scene/scene_lighting.h"  // DrawItem

namespace hv {
class Vfs;
class ModelCache;
}  // namespace hv

namespace hv::game {

// Leaves and one parked car keep their walk records off: they would block the street.
bool HasNoWalkSurfaces(std::string_view entityName);

class StageManager {
 public:
  using StageCallback = std::function<void(Stage&)>;
  using ParsedStage = game::ParsedStage;
  using PreGeom = game::PreGeom;
  using KnownAssets = game::KnownAssets;

  struct LoadRequest {
    std::string path, label, connector, baseLabel, baseConnector;
  };

  // The unit handed to a collision build.
  struct CollisionEntry {
    Stage* stage = nullptr;
    std::string label;  // the label the stage counts under for this build
    Stage::CollisionPiece* piece = nullptr;
  };

  // Ties a piece to its surfaces in the three meshes after a build (0 when
  // the piece has no surface there).
  struct CollisionPart {
    Stage* stage = nullptr;
    Stage::CollisionPiece* piece = nullptr;
    std::int32_t collisionSurface = 0;
    std::int32_t lineCheckSurface = 0;
    std::int32_t reflectionSurface = 0;
  };

  // A collision build on a worker. Its worker reads the entries' stages and
  // writes the pieces' world lists and the build's own meshes; the main thread
  // touches neither until the build is taken or destroyed (the destructor
  // waits for the worker).
  struct PendingCollision {
    std::int32_t kind = 0;  // 0 regular background build, 1 built ahead of a swap
    std::vector<CollisionEntry> entries;
    std::vector<glm::mat4> worlds;  // per entry, at the start
    std::vector<const std::vector<GeomTriangle>*> walkSnapshot;
    std::unordered_set<const Stage*> stagesCovered;
    std::string text;
    CollisionMesh collision, lineCheck, reflection;
    std::vector<CollisionPart> parts;
    double workerMs = 0.0;
    std::unique_ptr<ParallelTask> task;

    ~PendingCollision();
    void Start(std::vector<CollisionEntry> list);
    bool MatchesEntries(const std::vector<CollisionEntry>& list) const;
  };

  // A parse run ahead on a worker; `parsed` is read only after the task ended.
  struct Prefetch {
    ParsedStage parsed;
    std::unique_ptr<ParallelTask> task;
  };

  static constexpr const char* kResidentLabel = "_resident_";
  static constexpr std::size_t kMaxStages = 3;

  StageManager(Vfs& vfs, ModelCache* models);
  // Frees every stage without calling onStageUnloaded.
  ~StageManager();
  StageManager(const StageManager&) = delete;
  StageManager& operator=(const StageManager&) = delete;

  StageCallback onStageLoaded;    // a stage was placed and stored
  StageCallback onStageUnloaded;  // a stage is about to be destroyed

  // Script requests, carried out by Update.
  void LoadStage(const std::string& path, const std::string& label, const std::string& connector,
                 const std::string& baseLabel, const std::string& baseConnector);
  void QueueActivation(const std::string& label) { activation = label; }
  void QueueUnload(const std::string& label) { unloadRequest = label; }
  void SetNextStageByPath(const std::string& path) { nextPath = path; }
  // A script's UnloadStageAll: at once, except while a loaded stage's scripts
  // run (the stage being registered would be freed under its own loop); then
  // at the next Update, before its other requests.
  void UnloadAllFromScript();

  // At once.
  bool ActivateStage(const std::string& label);
  bool DeactivateStage(const std::string& label);
  bool UnloadStage(const std::string& label);
  void UnloadAll();
  bool ChangeStageId(const std::string& oldLabel, const std::string& newLabel);
  void PlaceStage(Stage& stage, const glm::mat4& world);
  void DestroyStage(std::unique_ptr<Stage> stage);
  void DropPendingCollision() { pendingCollision.reset(); }
  void DropCollisionOf(const Stage& stage);
  bool IsRegularBuildPending() const { return pendingCollision != nullptr && pendingCollision->kind == 0; }
  void CheckStageSwaps();

  // Code outside the manager changed an entity's switch (`kind` 0 enable,
  // 1 visible, 2 geom, as in EntitySwitchRecord): the first two may change
  // what is drawn, the third the collision flags.
  void EntitySwitchChanged(int kind) { ++(kind == 2 ? geomSwitchRevision : switchRevision); }

  // One queued request per tick, in the order next path, load, activation, unload.
  void Update();

  // Loading and placement.
  std::unique_ptr<Stage> LoadStageRecord(const std::string& path, const std::string& label);
  Stage* LoadCurrentStage(const std::string& path);
  Stage* LoadResidentStage(const std::string& path);
  // onStageLoaded, counted so that a script's unload-all waits until it ends.
  void NotifyStageLoaded(Stage& stage);
  Stage* LoadConnectedStage(const std::string& path, const std::string& label, const std::string& connector,
                            const std::string& baseLabel, const std::string& baseConnector);
  std::shared_ptr<GeomTriangles> MaterialSurfacesFor(const std::string& geomPath, const std::string& modelPath,
                                                     std::span<const std::uint8_t> bytes,
                                                     const GeomTriangles& triangles, bool needsPositions);
  std::shared_ptr<GeomTriangles> LineTrianglesFor(const std::string& geomPath, std::span<const std::uint8_t> bytes,
                                                  const ModelEntry* entry);

  // Switches the stage's walk surfaces on: each collision piece with an entity
  // gets its geometry file's whole triangle list (read once per file, kept in
  // `walkSurfaceCache`; an unreadable file gives an empty list), pieces
  // without an entity leave the stage, and `extra` (world space, block 0)
  // becomes one new piece. The collision is rebuilt in the same tick.
  void AddWalkSurfaces(Stage& stage, std::vector<GeomTriangle> extra);

  // Parsing ahead: one prefetch at a time, taken by the load of its path.
  void StartPrefetch(const std::string& path);
  void CancelPrefetch();
  // Prefetches the package that a "nextMazeFloor" entity of the stored stages
  // names for this floor, unless it is loaded or being prefetched already or
  // prefetching is not allowed.
  void PrefetchNextMazeFloor(const std::string& floorName);

  // Queries.
  Stage* FindStage(const std::string& label) const;
  bool IsStageActive(const std::string& label) const;
  bool IsStageInactive(const std::string& label) const;
  Stage* FindStageById(std::uint32_t id) const;
  void ForEachStage(const std::function<void(Stage&)>& callback, bool includeResident);
  void CollectModelDraws(std::vector<DrawItem>& out) const;

  std::int32_t loadCount = 0;
  std::string deferredPrefetchPath;
  Vfs& vfs;
  ModelCache* modelCache;
  std::optional<std::string> nextPath;
  std::optional<LoadRequest> loadRequest;
  std::optional<std::string> activation;
  std::optional<std::string> unloadRequest;
  bool unloadAllRequest = false;
  std::int32_t stageLoadedDepth = 0;  // inside onStageLoaded
  std::map<std::string, std::unique_ptr<Stage>> stages;
  std::unordered_map<std::string, std::shared_ptr<GeomTriangles>> materialSurfaceCache;
  std::unordered_map<std::string, std::shared_ptr<GeomTriangles>> lineTriangleCache;
  std::unordered_map<std::string, std::shared_ptr<GeomTriangles>> walkSurfaceCache;
  std::unique_ptr<Stage> residentStage;
  std::uint32_t nextStageId = 1;
  std::uint64_t switchRevision = 1;
  std::uint64_t layoutRevision = 1;
  std::uint64_t geomSwitchRevision = 0;
  std::uint64_t collisionLayoutRevision = 0;
  std::vector<CollisionPart> collisionParts;
  std::unique_ptr<PendingCollision> pendingCollision;
  bool collisionDeferred = false;
  std::string prefetchPath;
  std::unique_ptr<Prefetch> prefetch;
  // False while memory is low (the frame loop's back-off): the maze floor
  // check starts nothing and a deferred path waits until it is true again.
  bool prefetchAllowed = true;

  // Collision build.
  std::vector<CollisionEntry> CollectCollisionEntries() const;
  // Builds the given meshes (line-check and reflection may be null) from the
  // entries on the calling thread; `chunkLimit` caps the parallel chunks. A
  // mesh last built from the same pieces, unmoved and with the same surface
  // names, is kept as it is (its surfaces all switched on).
  static void BuildCollisionMeshes(const std::vector<CollisionEntry>& entries, CollisionMesh& collision,
                                   CollisionMesh* lineCheck, CollisionMesh* reflection, std::vector<CollisionPart>& parts,
                                   std::uint64_t chunkLimit = CollisionMesh::kMaxChunks);
  void ApplyCollisionSwitches(CollisionMesh& collision, std::vector<MaterialTriangle>* materials,
                              CollisionMesh* lineCheck, CollisionMesh* reflection);
  void RebuildCollision(CollisionMesh& collision, std::vector<MaterialTriangle>& materials, CollisionMesh& lineCheck,
                        CollisionMesh& reflection);
  void StartCollisionBuild();
  void TakeCollisionBuild(CollisionMesh& collision, std::vector<MaterialTriangle>& materials,
                          CollisionMesh& lineCheck, CollisionMesh& reflection);

 private:
  Stage* StoreStage(std::unique_ptr<Stage> stage, std::string label);
  void DiscardStage(std::unique_ptr<Stage> stage);
  // The cached whole triangle list of the piece's geometry file; the first
  // read makes the stage hold the piece's model.
  std::shared_ptr<GeomTriangles> WalkSurfacesFor(Stage& stage, const Stage::CollisionPiece& piece);
};

}  // namespace hv::game
