// The stages' collision: every collision piece converted into world space
// (again only when its world matrix changed), one named surface per piece in
// each of the three meshes so that an entity's geom switch only flips a flag,
// built at once or on a worker and taken over later. A mesh that already holds
// the same surfaces from the same conversions is kept instead of rebuilt.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "game/stages/stage_manager.h"

namespace hv::game {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never steps backwards, so an interval measured here cannot come out negative
// when the system time is changed.
double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Exact comparison of all sixteen values; a NaN is never equal.
bool SameMatrix(const glm::mat4& a, const glm::mat4& b) {
  // There is no tolerance: a difference in the last bit makes two matrices unequal, while 0 and -0
  // count as equal. A matrix holding a NaN therefore never matches its cached copy, so its piece
  // is converted again on every build and MatchesEntries refuses it.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(a[c][r] == b[c][r])) return false;
  return true;
}

// The piece's transform applies first and the stage's placement second, which takes a point from
// model to file to world coordinates. Swapping the factors would turn and shift the pieces of a
// placed stage wrongly.
glm::mat4 WorldOf(const StageManager::CollisionEntry& e) { return e.stage->placement * e.piece->transform; }

// The walk list counts only once the stage is marked as having its walk surfaces built; before
// that this is null even if the piece already holds a list. MatchesEntries also compares the
// returned pointer, so a build started before the walk surfaces were ready is recognised as
// outdated.
const std::vector<GeomTriangle>* WalkListOf(const StageManager::CollisionEntry& e) {
  return e.stage->walkSurfacesBuilt ? e.piece->walkSurfaces.get() : nullptr;
}

// Numbers the conversions of all pieces, so that no two share one.
std::atomic<std::uint64_t> lastConversion{0};

// The two masks are tested differently: one bit of kLineCheckBits is enough, but both bits of
// kReflectionBits must be set. Flags 0x100 give a line check triangle, 0x90 a reflection triangle,
// 0x190 both, and 0x80 neither.
constexpr std::uint64_t kLineCheckBits = 0x700;
constexpr std::uint64_t kReflectionBits = 0x90;

// Runs in parallel, one call per entry, and writes only to that entry's piece, so a piece may
// appear only once in a list of entries. The stage is only read.
void TransformCollisionPiece(const StageManager::CollisionEntry& entry) {
  Stage::CollisionPiece& piece = *entry.piece;
  const glm::mat4 world = WorldOf(entry);
  // Only the matrix decides whether the lists are kept. Code that replaces a piece's source
  // triangles or its walk surfaces under an unchanged matrix has to clear worldCached, or the old
  // lists stay in use.
  if (!(piece.worldCached && SameMatrix(piece.cachedWorld, world))) {
    piece.worldCached = true;
    piece.cachedWorld = world;
    // fetch_add returns the value before the addition, so the first conversion is number 1 and 0
    // keeps meaning "never converted". Relaxed order is enough because only uniqueness matters,
    // not which piece gets which number.
    piece.conversion = lastConversion.fetch_add(1, std::memory_order_relaxed) + 1;
    piece.collisionTriangles.clear();
    piece.lineCheckTriangles.clear();
    piece.reflectionTriangles.clear();
    piece.materialTriangles.clear();
    CollisionMesh::Triangle t;
    // The piece's own triangles supply block 0 and the walk list supplies block 1, both into the
    // same collision list. A triangle for which MakeCollisionTriangle returns false is left out,
    // so the list can be shorter than its source.
    for (const GeomTriangle& g : piece.triangles)
      if (g.block == 0 && MakeCollisionTriangle(g, world, t)) piece.collisionTriangles.push_back(t);
    if (const std::vector<GeomTriangle>* walk = WalkListOf(entry)) {
      for (const GeomTriangle& g : *walk)
        if (g.block == 1 && MakeCollisionTriangle(g, world, t)) piece.collisionTriangles.push_back(t);
    }
    if (piece.lineTriangles != nullptr) {
      for (const GeomTriangle& g : *piece.lineTriangles) {
        // A triangle can satisfy both tests; it is then converted once and stored in both lists.
        const bool line = (g.flags & kLineCheckBits) != 0;
        const bool reflection = (g.flags & kReflectionBits) == kReflectionBits;
        if ((line || reflection) && MakeCollisionTriangle(g, world, t)) {
          if (line) piece.lineCheckTriangles.push_back(t);
          if (reflection) piece.reflectionTriangles.push_back(t);
        }
      }
    }
    if (piece.materialSurfaces != nullptr) {
      // Material surfaces are transformed directly, without MakeCollisionTriangle, so none is
      // dropped. The fourth component of 1 makes the matrix's translation count.
      for (const GeomTriangle& g : *piece.materialSurfaces) {
        piece.materialTriangles.push_back(MaterialTriangle{glm::vec3(world * glm::vec4(g.a, 1.0f)),
                                                           glm::vec3(world * glm::vec4(g.b, 1.0f)),
                                                           glm::vec3(world * glm::vec4(g.c, 1.0f)),
                                                           static_cast<std::int32_t>(g.material)});
      }
    }
  }
  // The name is checked apart from the matrix because a stage can get a new label without moving.
  // The triangles and their conversion number then stay, but HoldsSurfaces sees the new name and
  // the mesh is built again.
  if (!piece.surfaceName.empty() && piece.cachedLabel == entry.label) return;
  piece.cachedLabel = entry.label;
  piece.surfaceName = entry.label;
  // An entity called "door" in the stage labelled "current" gives "current:door". If no content
  // holds the entity, the label alone is the name, so several surfaces can share one.
  if (const StageContent* content = entry.stage->FindContentOfEntity(piece.entity))
    piece.surfaceName += ":" + content->dataSet->EntityName(*piece.entity);
}

// One surface of a mesh to build: its name and the piece list it holds.
struct SurfacePlan {
  // Both pointers borrow from the piece, so the pieces must stay where they are until the mesh is
  // built.
  const std::string* name;
  const std::vector<CollisionMesh::Triangle>* triangles;
  std::uint64_t conversion;
};

// True when the mesh was built from exactly these surfaces, each from the
// same conversion of its piece: building it again would give the same mesh.
bool HoldsSurfaces(const CollisionMesh& mesh, const std::vector<SurfacePlan>& plan) {
  // A mesh has one surface more than the plan: surface 0 belongs to no piece and must be empty,
  // and plan entry k is surface k + 1. A plan of three pieces thus needs four names, sources and
  // counts.
  if (mesh.surfaceNames.size() != plan.size() + 1 || mesh.surfaceSources.size() != plan.size() + 1 ||
      mesh.surfaceTriangleCounts.size() != plan.size() + 1 || mesh.surfaceTriangleCounts[0] != 0 ||
      mesh.stamps.size() != mesh.triangles.size())
    return false;
  std::size_t total = 0;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const SurfacePlan& s = plan[k];
    // Conversion numbers stand in for comparing the triangles themselves, since a piece's lists
    // change only together with its number. A number of 0 never matches, as such a piece has no
    // converted lists.
    if (s.conversion == 0 || mesh.surfaceSources[k + 1] != s.conversion || mesh.surfaceNames[k + 1] != *s.name ||
        mesh.surfaceTriangleCounts[k + 1] != s.triangles->size())
      return false;
    total += s.triangles->size();
  }
  // The planned surfaces together must account for the whole mesh, so triangles beyond them also
  // force a new build.
  return total == mesh.triangles.size();
}

// Builds the mesh from the plan, or keeps it when it already holds the plan
// (with every surface switched on, as a new build has them).
void BuildMesh(CollisionMesh& mesh, const std::vector<SurfacePlan>& plan, std::uint64_t chunkLimit) {
  // ApplyCollisionSwitches may have switched surfaces off in the kept mesh, so the flags are reset
  // here to match a fresh build.
  if (HoldsSurfaces(mesh, plan)) {
    std::fill(mesh.surfaceEnabled.begin(), mesh.surfaceEnabled.end(), std::uint8_t{1});
    return;
  }
  mesh.Clear();
  std::vector<CollisionMesh::TriangleList> lists;
  lists.reserve(plan.size());
  // Surfaces must be added in plan order: BuildCollisionMeshes has already derived the numbers in
  // its parts from the plan positions.
  for (const SurfacePlan& s : plan) lists.push_back({s.triangles, mesh.AddSurface(*s.name, s.conversion)});
  mesh.AppendTriangleLists(lists, chunkLimit);
  mesh.BuildGrid(chunkLimit);
}

}  // namespace

// The task goes first because its job works through `this` on the entries, meshes and parts, which
// must still exist while it can run.
StageManager::PendingCollision::~PendingCollision() { task.reset(); }

// The matrices and walk lists are recorded on the calling thread before the task starts, as the
// state that MatchesEntries later compares with. The job captures `this`, so the object must keep
// its address. It also writes into the stages' pieces, which must neither be destroyed nor changed
// while it runs.
void StageManager::PendingCollision::Start(std::vector<CollisionEntry> list) {
  entries = std::move(list);
  worlds.reserve(entries.size());
  walkSnapshot.reserve(entries.size());
  for (const CollisionEntry& e : entries) {
    worlds.push_back(WorldOf(e));
    walkSnapshot.push_back(WalkListOf(e));
    stagesCovered.insert(e.stage);
  }
  task = std::make_unique<ParallelTask>([this] {
    const auto t0 = Clock::now();
    BuildCollisionMeshes(entries, collision, &lineCheck, &reflection, parts);
    // Written by the worker, so it is to be read only after waiting for the task, as are the
    // meshes and parts.
    workerMs = MsSince(t0);
  });
}

// Compares with the state recorded in Start: the same stages and pieces in the same order, with
// unchanged labels, matrices and walk lists. It reads only values that the build does not write,
// so it can be called before the task has finished. Triangle contents are not compared.
bool StageManager::PendingCollision::MatchesEntries(const std::vector<CollisionEntry>& list) const {
  if (list.size() != entries.size()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CollisionEntry& now = list[i];
    const CollisionEntry& then = entries[i];
    if (now.stage != then.stage || now.piece != then.piece || now.label != then.label) return false;
    if (!SameMatrix(WorldOf(now), worlds[i]) || WalkListOf(now) != walkSnapshot[i]) return false;
  }
  return true;
}

// The order of the entries fixes the surface numbers and is part of what MatchesEntries checks.
// Each entry points into its stage's collisionPieces, so adding or removing pieces there makes
// earlier entries invalid.
std::vector<StageManager::CollisionEntry> StageManager::CollectCollisionEntries() const {
  std::vector<CollisionEntry> entries;
  for (const auto& [label, stage] : stages)
    for (Stage::CollisionPiece& piece : stage->collisionPieces) entries.push_back({stage.get(), label, &piece});
  return entries;
}

void StageManager::BuildCollisionMeshes(const std::vector<CollisionEntry>& entries, CollisionMesh& collision,
                                        CollisionMesh* lineCheck, CollisionMesh* reflection,
                                        std::vector<CollisionPart>& parts, std::uint64_t chunkLimit) {
  std::uint64_t work = 0;
  for (const CollisionEntry& e : entries)
    work += e.piece->triangles.size() + (e.piece->lineTriangles != nullptr ? e.piece->lineTriangles->size() : 0);
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  const std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
  // One chunk is used per full 32768 source triangles, capped by the threads, the limits and the
  // number of pieces. With 100000 triangles, 8 threads, 20 pieces and no lower limit this gives 3;
  // 20000 triangles give 0, which the next line raises to 1. An empty list also ends at 1.
  std::uint64_t chunks = std::min({threads, chunkLimit, CollisionMesh::kMaxChunks, work / 32768});
  chunks = std::max<std::uint64_t>(1, std::min<std::uint64_t>(chunks, entries.size()));
  // Every piece must be converted before the plans are made, because they copy the conversion
  // numbers.
  ParallelFor(entries.size(), chunks, [&](std::uint64_t i) { TransformCollisionPiece(entries[i]); });

  // Surfaces are numbered in entry order, one per piece in the collision mesh
  // and one per piece with line triangles in each of the other two.
  parts.clear();
  std::vector<SurfacePlan> collisionPlan, linePlan, reflectionPlan;
  for (const CollisionEntry& e : entries) {
    Stage::CollisionPiece& piece = *e.piece;
    CollisionPart part{e.stage, &piece, 0, 0, 0};
    collisionPlan.push_back({&piece.surfaceName, &piece.collisionTriangles, piece.conversion});
    // The size after the push is the surface number, since surface 0 is the mesh's own. A piece
    // without triangles still takes a number here.
    part.collisionSurface = static_cast<std::int32_t>(collisionPlan.size());
    // The numbers can differ between the meshes: if the first piece has no line triangles and the
    // second has, the second is collision surface 2 but line check surface 1.
    if (piece.lineTriangles != nullptr) {
      if (lineCheck != nullptr) {
        linePlan.push_back({&piece.surfaceName, &piece.lineCheckTriangles, piece.conversion});
        part.lineCheckSurface = static_cast<std::int32_t>(linePlan.size());
      }
      if (reflection != nullptr) {
        reflectionPlan.push_back({&piece.surfaceName, &piece.reflectionTriangles, piece.conversion});
        part.reflectionSurface = static_cast<std::int32_t>(reflectionPlan.size());
      }
    }
    parts.push_back(part);
  }
  BuildMesh(collision, collisionPlan, chunkLimit);
  if (lineCheck != nullptr) BuildMesh(*lineCheck, linePlan, chunkLimit);
  if (reflection != nullptr) BuildMesh(*reflection, reflectionPlan, chunkLimit);
}

// Sets each part's surfaces from its entity's geom switch without rebuilding anything. The meshes
// passed must be the ones collisionParts was made with, and the stages and pieces it points at
// must still exist. The material list has no such flags, so it is filled anew from the parts that
// are on.
void StageManager::ApplyCollisionSwitches(CollisionMesh& collision, std::vector<MaterialTriangle>* materials,
                                          CollisionMesh* lineCheck, CollisionMesh* reflection) {
  if (materials != nullptr) materials->clear();
  const auto set = [](CollisionMesh* mesh, std::int32_t surface, bool on) {
    if (mesh != nullptr && surface >= 0 && static_cast<std::size_t>(surface) < mesh->surfaceEnabled.size())
      mesh->surfaceEnabled[static_cast<std::size_t>(surface)] = on ? 1 : 0;
  };
  for (const CollisionPart& part : collisionParts) {
    // The lookup creates no record; an entity without one counts as switched on.
    const EntitySwitchRecord* record = part.stage->FindEntitySwitches(part.piece->entity);
    const bool on = record == nullptr || record->geom;
    set(&collision, part.collisionSurface, on);
    // Without line triangles the part's other two surface numbers are 0, which would address the
    // surface that belongs to no piece.
    if (part.piece->lineTriangles != nullptr) {
      set(lineCheck, part.lineCheckSurface, on);
      set(reflection, part.reflectionSurface, on);
    }
    if (on && materials != nullptr && part.piece->materialSurfaces != nullptr)
      materials->insert(materials->end(), part.piece->materialTriangles.begin(), part.piece->materialTriangles.end());
  }
}

// Takes over the pending build of kind 1 if the stages still match it, waiting for the worker if
// needed; otherwise it builds on the spot. Either way the switches are applied to the new parts
// before CheckStageSwaps runs.
void StageManager::RebuildCollision(CollisionMesh& collision, std::vector<MaterialTriangle>& materials,
                                    CollisionMesh& lineCheck, CollisionMesh& reflection) {
  const auto t0 = Clock::now();
  if (pendingCollision != nullptr && pendingCollision->kind == 1) {
    const std::vector<CollisionEntry> entries = CollectCollisionEntries();
    if (pendingCollision->MatchesEntries(entries)) {
      pendingCollision->task->Wait();
      collisionDeferred = false;
      collisionLayoutRevision = layoutRevision;
      collision = std::move(pendingCollision->collision);
      lineCheck = std::move(pendingCollision->lineCheck);
      reflection = std::move(pendingCollision->reflection);
      collisionParts.swap(pendingCollision->parts);
      // The text and the time are copied for the log line because the reset below destroys the
      // pending build.
      const std::string text = pendingCollision->text;
      const double workerMs = pendingCollision->workerMs;
      pendingCollision.reset();
      ApplyCollisionSwitches(collision, &materials, &lineCheck, &reflection);
      LogDebug("stage: collision {} triangles, {} material surfaces, {} line check triangles (swap of {}, worker "
               "{:.1f} ms, taken in {:.2f} ms)",
               collision.ActiveTriangleCount(), materials.size(), lineCheck.ActiveTriangleCount(), text, workerMs,
               MsSince(t0));
      CheckStageSwaps();
      return;
    }
    LogDebug("stage: collision after the swap of {} not taken, the stages changed otherwise", pendingCollision->text);
  }
  // A pending build writes to the same pieces' cached lists, so it has to go before this thread
  // converts them.
  DropPendingCollision();
  collisionDeferred = false;
  collisionLayoutRevision = layoutRevision;
  // The caller's meshes are passed in directly, so one that already holds the same surfaces is
  // kept.
  BuildCollisionMeshes(CollectCollisionEntries(), collision, &lineCheck, &reflection, collisionParts);
  ApplyCollisionSwitches(collision, &materials, &lineCheck, &reflection);
  LogDebug("stage: collision {} triangles, {} material surfaces, {} line check triangles ({:.1f} ms)",
           collision.ActiveTriangleCount(), materials.size(), lineCheck.ActiveTriangleCount(), MsSince(t0));
  CheckStageSwaps();
}

// The layout revision is recorded at the start, not on taking the result, so a layout change made
// while the worker runs still shows as a difference.
void StageManager::StartCollisionBuild() {
  DropPendingCollision();
  collisionDeferred = false;
  collisionLayoutRevision = layoutRevision;
  pendingCollision = std::make_unique<PendingCollision>();
  pendingCollision->Start(CollectCollisionEntries());
}

// Does nothing unless a regular build is pending, and blocks until the worker is done. Unlike
// RebuildCollision it does not compare the stages with the build's entries. The switches are
// applied here rather than by the worker, so a geom switch changed during the build still counts.
void StageManager::TakeCollisionBuild(CollisionMesh& collision, std::vector<MaterialTriangle>& materials,
                                      CollisionMesh& lineCheck, CollisionMesh& reflection) {
  if (!IsRegularBuildPending()) return;
  const auto t0 = Clock::now();
  pendingCollision->task->Wait();
  collision = std::move(pendingCollision->collision);
  lineCheck = std::move(pendingCollision->lineCheck);
  reflection = std::move(pendingCollision->reflection);
  collisionParts.swap(pendingCollision->parts);
  const double workerMs = pendingCollision->workerMs;
  pendingCollision.reset();
  ApplyCollisionSwitches(collision, &materials, &lineCheck, &reflection);
  LogDebug("stage: collision {} triangles, {} material surfaces, {} line check triangles (worker {:.1f} ms, taken in "
           "{:.2f} ms)",
           collision.ActiveTriangleCount(), materials.size(), lineCheck.ActiveTriangleCount(), workerMs, MsSince(t0));
  CheckStageSwaps();
}

}  // namespace hv::game
