// The model cache: each model is read, decoded and uploaded once and then
// shared. An entry holds the GPU mesh (one per entry, shared by every draw of
// the model), the model's materials with their material-table indices, the
// skeleton, and the bounds and positions the game reads.
//
// Keys: Get caches under the model path; GetEdited and GetSubset under a key
// of the caller's, built once from the model at the path. A key whose build
// failed is remembered: later calls give null without reading again.
//
// Checks before upload: an index past its submesh's vertices drops its
// triangle, and a material number past the model's list takes the default
// material; one warning per model tells how many.
//
// Lifetime: entries stay until ReleaseUnused frees those that nothing uses
// (no reference, not fetched in the current frame) or the cache dies. The
// program starts a new frame each frame, so a model fetched once and kept by
// pointer is freed at the next release unless its keeper holds a reference
// (AddRef, or a ModelHolds) for as long as it keeps it. Stage loading raises
// `hold` around its fetches so that they do not count as use. Meshes go
// through the scene renderer's ReleaseMesh; ReleaseGpu frees them all at
// shutdown.
//
// Threads: main thread only (uploads and the texture manager are).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"
#include "formats/model/mesh_data.h"
#include "render/scene/gpu_mesh.h"

namespace hv {

class Vfs;
class SceneRenderer;
class TextureManager;

struct ModelEntry {
  std::unique_ptr<GpuMesh> mesh;  // null when the model has no geometry
  std::vector<FmdlMaterial> materials;
  std::vector<std::uint32_t> materialIndices;  // material-table index of each material
  std::shared_ptr<const FmdlModel> model;      // the decoded model as built (edits applied)
  glm::vec3 boundsMin{0.0f};
  glm::vec3 boundsMax{0.0f};
  std::vector<glm::vec3> positions;  // vertex positions, model space
  anim::Skeleton skeleton;
  bool skinned = false;  // has bones and a skinned submesh
  // Bit g: mesh group g (of the first 256) is marked invisible. A model
  // file's group record names a group and its parent only, so a read model
  // marks none; a draw of the entry leaves the marked groups out
  // (`DrawItem::visibleGroups`, see VisibleGroups).
  std::array<std::uint64_t, 4> invisibleGroups{};

  // The cache's bookkeeping.
  std::vector<std::uint32_t> textures;  // texture indices this entry holds a reference on
  std::int32_t stageRefs = 0;
  std::uint64_t usedFrame = 0;  // frame of the last counted Get + 1; 0 never
};

// The visibility bits of a draw of `entry`: one per mesh group of its first
// 256, set unless the entry marks the group invisible.
std::array<std::uint64_t, 4> VisibleGroups(const ModelEntry& entry);

// Result of ModelCache::ReleaseUnused.
struct ReleaseResult {
  std::int32_t models = 0;
  std::int32_t textures = 0;
  std::uint64_t meshBytes = 0;
  std::uint64_t textureBytes = 0;
};

class ModelCache {
 public:
  using Edit = std::function<void(MeshData&)>;
  // Keep test on an unedited vertex with its submesh's material.
  using VertexFilter = std::function<bool(const Vertex&, const FmdlMaterial&)>;
  // Change of a vertex with the material of the first submesh using it.
  using VertexEdit = std::function<void(Vertex&, const FmdlMaterial&)>;

  ModelCache(Vfs& vfs, SceneRenderer& scene, TextureManager& textures);
  ~ModelCache();
  ModelCache(const ModelCache&) = delete;
  ModelCache& operator=(const ModelCache&) = delete;

  // The entry of the path, built on first use from `decoded` when given, else
  // read through the file system; an existing entry ignores `decoded`. Null
  // for an empty path or when the model cannot be loaded. Marks the entry
  // used in the current frame while `hold` is 0.
  const ModelEntry* Get(std::string_view path, std::shared_ptr<const FmdlModel> decoded = nullptr);
  // Like Get under `key`: the first time, `edit` runs once on the decoded
  // mesh before the entry is built. An edit that changes the number of
  // submeshes is refused (logged; null, and null again for the key later).
  const ModelEntry* GetEdited(std::string_view path, std::string_view key, const Edit& edit);
  // Like Get under `key`: with a filter, each submesh keeps only triangles
  // whose three vertices pass it (asked in order, stopping at the first
  // refusal); with an edit, every vertex is changed once and the bounds are
  // recomputed from the edited positions. A first build starts from a copy
  // of `decoded` when given (its ranges checked), else reads the path.
  const ModelEntry* GetSubset(std::string_view path, std::string_view key, const VertexFilter& filter,
                              const VertexEdit& edit, std::shared_ptr<const FmdlModel> decoded = nullptr);
  // Reads and decodes a model without caching it.
  bool ReadModel(std::string_view path, FmdlModel& out) const;

  // Stage references; no effect without an entry; never below 0.
  void AddRef(std::string_view path);
  void Release(std::string_view path);
  // While above 0, Get does not mark entries as used.
  int hold = 0;
  // Starts a new frame for the use marks.
  void NextFrame() { ++frame_; }

  // Frees every entry with no stage reference that was not fetched in the
  // current frame, with its mesh and its textures, after one wait for the GPU
  // to be idle; zeros and no wait when there is none.
  ReleaseResult ReleaseUnused();
  // True while the cache lists the entry; false for null.
  bool Holds(const ModelEntry* entry) const;
  // The key the cache lists the entry under; empty when it does not list it.
  std::string KeyOf(const ModelEntry* entry) const;
  std::set<std::string> CachedKeys() const;
  // Releases the GPU meshes of every entry (shutdown).
  void ReleaseGpu();

  std::size_t size() const { return entries_.size(); }
  std::uint32_t built = 0;            // entries built
  std::uint32_t failed = 0;           // models that could not be loaded
  std::uint32_t texturesMissing = 0;  // material textures not found

  Vfs& vfs() const { return vfs_; }
  SceneRenderer& scene() const { return scene_; }
  TextureManager& textures() const { return textures_; }

 private:
  const ModelEntry* Lookup(std::string_view key, bool& known);
  const ModelEntry* Build(const std::string& key, std::shared_ptr<FmdlModel> model, bool recomputeBounds);
  // Reads `path` for a new entry under `key`, its ranges checked; a model
  // that cannot be read is remembered under the key as failed (null).
  std::shared_ptr<FmdlModel> ReadFresh(std::string_view path, const std::string& key);
  void FreeEntry(ModelEntry& entry, ReleaseResult* result);

  Vfs& vfs_;
  SceneRenderer& scene_;
  TextureManager& textures_;
  // Looked up by string_view without making a string.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, std::unique_ptr<ModelEntry>, KeyHash, std::equal_to<>> entries_;  // null: failed
  // Material-table records of freed entries, taken again by the next builds:
  // the table never shrinks, so a cache that only appended would fill it
  // after enough stage changes and draw every later model with the default.
  std::vector<std::uint32_t> freeMaterials_;
  std::uint64_t frame_ = 0;
};

// A keeper's references on cache entries: each entry taken stays through
// ReleaseUnused until Clear or the holder's end. A copy is another keeper
// and takes references of its own. The cache must outlive it.
class ModelHolds {
 public:
  ModelHolds() = default;
  ~ModelHolds() { Clear(); }
  ModelHolds(const ModelHolds& other);
  ModelHolds& operator=(const ModelHolds& other);
  ModelHolds(ModelHolds&& other) noexcept;
  ModelHolds& operator=(ModelHolds&& other) noexcept;

  // Takes a reference on the entry under `key` when `entry` is not null and
  // gives `entry` back, so that a fetch reads `holds.Take(cache, key, cache.Get(key))`.
  const ModelEntry* Take(ModelCache& cache, std::string_view key, const ModelEntry* entry);
  // The same for an entry handed over without its key; one the cache does not
  // list is given back unheld.
  const ModelEntry* Take(ModelCache& cache, const ModelEntry* entry);
  // Gives every reference back.
  void Clear();
  bool empty() const { return keys_.empty(); }
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  ModelCache* cache_ = nullptr;
  std::vector<std::string> keys_;
};

}  // namespace hv
