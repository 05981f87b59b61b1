#include "render/models/model_cache.h"

#include <algorithm>

#include "core/log.h"
#include "core/name_hash.h"
#include "formats/texture/qar_texture_source.h"
#include "gpu/device.h"
#include "mods/gltf/load_gltf_model.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

constexpr float kFar = 1e30f;

const FmdlMaterial& DefaultMaterial() {
  static const FmdlMaterial kDefault;
  return kDefault;
}

const glm::vec4* FindParameter(const FmdlMaterial& material, std::string_view name) {
  for (const auto& [key, value] : material.parameters) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Drops every triangle with an index past its submesh's vertices and cuts
// ranges to the index list; warns once for the model when anything was
// wrong. `meshVertexCounts` limits each submesh to its file mesh's vertices.
void CheckRanges(FmdlModel& model, bool useMeshVertexCounts) {
  std::uint64_t dropped = 0;
  std::uint64_t badMaterials = 0;
  std::vector<std::uint32_t> kept;
  kept.reserve(model.indices.size());
  const std::uint64_t vertexCount = model.vertices.size();
  for (std::size_t i = 0; i < model.submeshes.size(); ++i) {
    SubMesh& s = model.submeshes[i];
    std::uint64_t limit = s.baseVertex < vertexCount ? vertexCount - s.baseVertex : 0;
    if (useMeshVertexCounts && model.meshes.size() == model.submeshes.size()) {
      limit = std::min<std::uint64_t>(limit, model.meshes[i].vertexCount);
    }
    const std::uint64_t begin = std::min<std::uint64_t>(s.firstIndex, model.indices.size());
    const std::uint64_t end = std::min<std::uint64_t>(begin + s.indexCount, model.indices.size());
    const std::uint64_t first = kept.size();
    for (std::uint64_t t = begin; t + 3 <= end; t += 3) {
      const std::uint32_t a = model.indices[t];
      const std::uint32_t b = model.indices[t + 1];
      const std::uint32_t c = model.indices[t + 2];
      if (a >= limit || b >= limit || c >= limit) {
        ++dropped;
        continue;
      }
      kept.insert(kept.end(), {a, b, c});
    }
    s.firstIndex = static_cast<std::uint32_t>(first);
    s.indexCount = static_cast<std::uint32_t>(kept.size() - first);
    if (s.material >= model.materials.size()) ++badMaterials;
  }
  model.indices = std::move(kept);
  if (dropped != 0 || badMaterials != 0) {
    LogWarn(
        "model cache: {}: {} triangles indexing past their vertices dropped, {} submeshes with a material past "
        "the model's {} drawn with the default material",
        model.name, dropped, badMaterials, model.materials.size());
  }
}

void ComputeBounds(const MeshData& mesh, glm::vec3& lo, glm::vec3& hi) {
  lo = glm::vec3(kFar);
  hi = glm::vec3(-kFar);
  for (const Vertex& v : mesh.vertices) {
    lo = glm::min(lo, v.position);
    hi = glm::max(hi, v.position);
  }
}

anim::Skeleton SkeletonOf(const FmdlModel& model) {
  anim::Skeleton s;
  const std::size_t n = std::min({model.boneNames.size(), model.boneParents.size(), model.bonePositions.size()});
  for (std::size_t i = 0; i < n; ++i) {
    s.names.push_back(model.boneNames[i]);
    s.parents.push_back(model.boneParents[i]);
    s.codes.push_back(HashName32(model.boneNames[i]));
    s.bindPositions.push_back(model.bonePositions[i]);
    const std::int16_t parent = model.boneParents[i];
    const bool hasParent = parent >= 0 && static_cast<std::size_t>(parent) < i;
    s.bindOffsets.push_back(hasParent ? model.bonePositions[i] - model.bonePositions[static_cast<std::size_t>(parent)]
                                      : model.bonePositions[i]);
  }
  return s;
}

}  // namespace

ModelCache::ModelCache(Vfs& vfs, SceneRenderer& scene, TextureManager& textures)
    : vfs_(vfs), scene_(scene), textures_(textures) {}

ModelCache::~ModelCache() {
  ReleaseGpu();
  for (auto& [key, entry] : entries_) {
    if (entry == nullptr) continue;
    for (std::uint32_t t : entry->textures) textures_.Release(t);
  }
}

bool ModelCache::ReadModel(std::string_view path, FmdlModel& out) const {
  FmdlModel model;
  if (path.empty() || !mods::LoadGltfModel(vfs_, path, model)) return false;
  out = std::move(model);
  return true;
}

const ModelEntry* ModelCache::Lookup(std::string_view key, bool& known) {
  const auto it = entries_.find(key);
  known = it != entries_.end();
  if (!known || it->second == nullptr) return nullptr;
  if (hold == 0) it->second->usedFrame = frame_ + 1;
  return it->second.get();
}

const ModelEntry* ModelCache::Get(std::string_view path, std::shared_ptr<const FmdlModel> decoded) {
  if (path.empty()) return nullptr;
  bool known = false;
  if (const ModelEntry* entry = Lookup(path, known); known) return entry;
  const std::string key(path);
  auto model = std::make_shared<FmdlModel>();
  if (decoded != nullptr) {
    *model = *decoded;
  } else if (!ReadModel(path, *model)) {
    ++failed;
    entries_.emplace(key, nullptr);
    return nullptr;
  }
  CheckRanges(*model, true);
  return Build(key, std::move(model), false);
}

std::shared_ptr<FmdlModel> ModelCache::ReadFresh(std::string_view path, const std::string& key) {
  auto model = std::make_shared<FmdlModel>();
  if (!ReadModel(path, *model)) {
    ++failed;
    entries_.emplace(key, nullptr);
    return nullptr;
  }
  CheckRanges(*model, true);
  return model;
}

const ModelEntry* ModelCache::GetEdited(std::string_view path, std::string_view key, const Edit& edit) {
  const std::string k(key);
  bool known = false;
  if (const ModelEntry* entry = Lookup(k, known); known) return entry;
  std::shared_ptr<FmdlModel> model = ReadFresh(path, k);
  if (model == nullptr) return nullptr;
  const std::size_t submeshes = model->submeshes.size();
  if (edit) edit(*model);
  if (model->submeshes.size() != submeshes) {
    LogWarn("model cache: {} rebuilt with {} submeshes for its {}", k, model->submeshes.size(), submeshes);
    ++failed;
    entries_.emplace(k, nullptr);
    return nullptr;
  }
  // The edit may have changed anything: check the ranges again against the
  // vertices that are there now.
  CheckRanges(*model, false);
  return Build(k, std::move(model), true);
}

const ModelEntry* ModelCache::GetSubset(std::string_view path, std::string_view key, const VertexFilter& filter,
                                        const VertexEdit& edit, std::shared_ptr<const FmdlModel> decoded) {
  const std::string k(key);
  bool known = false;
  if (const ModelEntry* entry = Lookup(k, known); known) return entry;
  std::shared_ptr<FmdlModel> model;
  if (decoded != nullptr) {
    model = std::make_shared<FmdlModel>(*decoded);
    CheckRanges(*model, true);
  } else {
    model = ReadFresh(path, k);
  }
  if (model == nullptr) return nullptr;
  auto materialOf = [&](const SubMesh& s) -> const FmdlMaterial& {
    return s.material < model->materials.size() ? model->materials[s.material] : DefaultMaterial();
  };
  if (filter) {
    std::vector<std::uint32_t> kept;
    kept.reserve(model->indices.size());
    for (SubMesh& s : model->submeshes) {
      const FmdlMaterial& material = materialOf(s);
      const std::uint32_t first = static_cast<std::uint32_t>(kept.size());
      for (std::uint32_t t = 0; t + 3 <= s.indexCount; t += 3) {
        const std::uint32_t* tri = &model->indices[s.firstIndex + t];
        bool keep = true;
        for (int j = 0; j < 3 && keep; ++j) keep = filter(model->vertices[s.baseVertex + tri[j]], material);
        if (keep) kept.insert(kept.end(), tri, tri + 3);
      }
      s.firstIndex = first;
      s.indexCount = static_cast<std::uint32_t>(kept.size()) - first;
    }
    model->indices = std::move(kept);
  }
  if (edit) {
    // Each vertex takes the material of the first submesh that draws it.
    std::vector<const FmdlMaterial*> owner(model->vertices.size(), nullptr);
    for (const SubMesh& s : model->submeshes) {
      for (std::uint32_t t = 0; t < s.indexCount; ++t) {
        const std::size_t v = std::size_t{s.baseVertex} + model->indices[s.firstIndex + t];
        if (owner[v] == nullptr) owner[v] = &materialOf(s);
      }
    }
    for (std::size_t v = 0; v < model->vertices.size(); ++v) {
      edit(model->vertices[v], owner[v] != nullptr ? *owner[v] : DefaultMaterial());
    }
  }
  return Build(k, std::move(model), static_cast<bool>(edit));
}

std::array<std::uint64_t, 4> VisibleGroups(const ModelEntry& entry) {
  std::array<std::uint64_t, 4> bits{};
  const std::size_t groups = entry.model != nullptr ? std::min<std::size_t>(entry.model->groups.size(), 256) : 0;
  for (std::size_t g = 0; g < groups; ++g) bits[g / 64] |= std::uint64_t{1} << (g % 64);
  for (std::size_t w = 0; w < bits.size(); ++w) bits[w] &= ~entry.invisibleGroups[w];
  return bits;
}

const ModelEntry* ModelCache::Build(const std::string& key, std::shared_ptr<FmdlModel> model, bool recomputeBounds) {
  auto entry = std::make_unique<ModelEntry>();
  if (recomputeBounds) ComputeBounds(*model, model->boundsMin, model->boundsMax);

  // Materials into the material table, with their textures held by the entry.
  const QarTextureSource source(vfs_.TextureArchive());
  ++textures_.releasableCreations;
  auto texture = [&](const std::string& name) -> std::uint32_t {
    if (name.empty()) return 0;
    std::uint8_t found = 0;
    const std::uint32_t index = textures_.Load(source, name, found, 0);
    if (found == 0) {
      ++texturesMissing;
      return 0;
    }
    entry->textures.push_back(textures_.AddRef(index));
    return index;
  };
  for (const FmdlMaterial& m : model->materials) {
    MaterialRecord record;
    record.baseTexture = texture(m.baseTexture);
    record.normalTexture = TextureManager::kFlatNormal;
    if (const std::uint32_t normal = texture(m.normalTexture); normal != 0) {
      record.normalTexture = normal;
      record.flags |= kMaterialNormalTexture;
    }
    record.specularTexture = texture(m.specularTexture);
    record.color = glm::vec4(1.0f);
    if (FindParameter(m, "Incidence_Color") != nullptr) record.flags |= kMaterialIncidenceColor;
    if (const glm::vec4* color = FindParameter(m, "TempolaryBaseColor")) {
      record.flags |= kMaterialTemporaryBaseColor;
      record.color = *color;
    }
    if (const glm::vec4* roughness = FindParameter(m, "Incidence_Roughness")) record.incidenceRoughness = roughness->x;
    std::uint32_t index = 0;
    if (!freeMaterials_.empty()) {
      index = freeMaterials_.back();
      freeMaterials_.pop_back();
      textures_.SetMaterial(index, record);
    } else {
      index = textures_.AddMaterial(record);
    }
    entry->materialIndices.push_back(index);
  }
  --textures_.releasableCreations;

  // The uploaded mesh names material-table entries; a material past the
  // model's list takes the default material 0.
  MeshData mesh = *model;
  const bool meshInfo = model->meshes.size() == mesh.submeshes.size();
  for (std::size_t i = 0; i < mesh.submeshes.size(); ++i) {
    SubMesh& s = mesh.submeshes[i];
    s.material = s.material < entry->materialIndices.size() ? entry->materialIndices[s.material] : 0;
    if (meshInfo) s.layer = static_cast<std::uint8_t>((model->meshes[i].flags >> 20) & 0xF);  // decal layer
  }
  if (!mesh.vertices.empty() && !mesh.indices.empty()) {
    entry->mesh = scene_.UploadMesh(mesh);
    if (entry->mesh == nullptr) LogWarn("model cache: {}: mesh upload failed", key);
  }

  entry->materials = model->materials;
  entry->boundsMin = model->boundsMin;
  entry->boundsMax = model->boundsMax;
  entry->positions.reserve(model->vertices.size());
  for (const Vertex& v : model->vertices) entry->positions.push_back(v.position);
  entry->skeleton = SkeletonOf(*model);
  entry->skinned = entry->skeleton.BoneCount() != 0 && std::any_of(model->submeshes.begin(), model->submeshes.end(),
                                                                   [](const SubMesh& s) { return s.skinned != 0; });
  entry->model = std::move(model);
  if (hold == 0) entry->usedFrame = frame_ + 1;
  ++built;
  const ModelEntry* result = entry.get();
  entries_[key] = std::move(entry);
  return result;
}

void ModelCache::AddRef(std::string_view path) {
  const auto it = entries_.find(path);
  if (it != entries_.end() && it->second != nullptr) ++it->second->stageRefs;
}

void ModelCache::Release(std::string_view path) {
  const auto it = entries_.find(path);
  if (it != entries_.end() && it->second != nullptr && it->second->stageRefs > 0) --it->second->stageRefs;
}

void ModelCache::FreeEntry(ModelEntry& entry, ReleaseResult* result) {
  if (entry.mesh != nullptr) {
    if (result != nullptr) result->meshBytes += entry.mesh->Bytes();
    scene_.ReleaseMeshAfterIdle(*entry.mesh);
    entry.mesh.reset();
  }
  for (std::uint32_t t : entry.textures) {
    const std::uint64_t bytes = textures_.Release(t);
    if (bytes != 0 && result != nullptr) {
      ++result->textures;
      result->textureBytes += bytes;
    }
  }
  entry.textures.clear();
  // 0 is the shared default material (what a full table hands out).
  for (const std::uint32_t m : entry.materialIndices) {
    if (m != 0) freeMaterials_.push_back(m);
  }
  entry.materialIndices.clear();
}

ReleaseResult ModelCache::ReleaseUnused() {
  ReleaseResult result;
  std::vector<std::string> unused;
  for (const auto& [key, entry] : entries_) {
    if (entry != nullptr && entry->stageRefs == 0 && entry->usedFrame != frame_ + 1) unused.push_back(key);
  }
  if (unused.empty()) return result;
  if (gpu::Device* device = scene_.Device()) device->WaitIdle();
  for (const std::string& key : unused) {
    const auto it = entries_.find(key);
    FreeEntry(*it->second, &result);
    entries_.erase(it);
    ++result.models;
  }
  textures_.DestroyRetired();
  return result;
}

ModelHolds::ModelHolds(const ModelHolds& other) : cache_(other.cache_), keys_(other.keys_) {
  if (cache_ != nullptr)
    for (const std::string& key : keys_) cache_->AddRef(key);
}

ModelHolds& ModelHolds::operator=(const ModelHolds& other) {
  if (this != &other) {
    ModelHolds copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ModelHolds::ModelHolds(ModelHolds&& other) noexcept : cache_(other.cache_), keys_(std::move(other.keys_)) {
  other.cache_ = nullptr;
  other.keys_.clear();
}

ModelHolds& ModelHolds::operator=(ModelHolds&& other) noexcept {
  if (this != &other) {
    Clear();
    cache_ = other.cache_;
    keys_ = std::move(other.keys_);
    other.cache_ = nullptr;
    other.keys_.clear();
  }
  return *this;
}

const ModelEntry* ModelHolds::Take(ModelCache& cache, std::string_view key, const ModelEntry* entry) {
  if (entry == nullptr) return nullptr;
  // One cache per holder: the references are given back to the cache they were taken from.
  if (cache_ != nullptr && cache_ != &cache) Clear();
  cache_ = &cache;
  cache.AddRef(key);
  keys_.emplace_back(key);
  return entry;
}

const ModelEntry* ModelHolds::Take(ModelCache& cache, const ModelEntry* entry) {
  const std::string key = cache.KeyOf(entry);
  return key.empty() ? entry : Take(cache, key, entry);
}

void ModelHolds::Clear() {
  if (cache_ != nullptr)
    for (const std::string& key : keys_) cache_->Release(key);
  keys_.clear();
  cache_ = nullptr;
}

bool ModelCache::Holds(const ModelEntry* entry) const {
  if (entry == nullptr) return false;
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.second.get() == entry; });
}

std::string ModelCache::KeyOf(const ModelEntry* entry) const {
  if (entry == nullptr) return {};
  for (const auto& [key, e] : entries_)
    if (e.get() == entry) return key;
  return {};
}

std::set<std::string> ModelCache::CachedKeys() const {
  std::set<std::string> keys;
  for (const auto& [key, entry] : entries_) {
    if (entry != nullptr) keys.insert(key);
  }
  return keys;
}

void ModelCache::ReleaseGpu() {
  const bool any = std::any_of(entries_.begin(), entries_.end(),
                               [](const auto& e) { return e.second != nullptr && e.second->mesh != nullptr; });
  if (!any) return;
  if (gpu::Device* device = scene_.Device()) device->WaitIdle();
  for (auto& [key, entry] : entries_) {
    if (entry == nullptr || entry->mesh == nullptr) continue;
    scene_.ReleaseMeshAfterIdle(*entry->mesh);
    entry->mesh.reset();
  }
}

}  // namespace hv
