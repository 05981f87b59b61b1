#include "game/survival/dressing/survival_dressing.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include <glm/vec3.hpp>

#include "core/log.h"
#include "formats/model/fmdl.h"
#include "formats/texture/qar_texture_source.h"
#include "game/survival/street/survival_street.h"
#include "gpu/device.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_renderer.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// The street map's two road meshes, counted from 0 in the GPU mesh's order.
constexpr std::size_t kCrossStreetRange = 4;
constexpr std::size_t kStreetRange = 15;

// The road rises by this much per metre north of z = -14 and starts 1 mm
// lower there, so that it meets the street's far end level and stays clear
// of the kerbs' joints near its start.
constexpr float kRoadRise = 9.267092e-6f;
constexpr float kRoadSouthEnd = -14.0f;
constexpr float kRoadDrop = 0.001f;

struct Lift {
  const char* model;
  glm::vec3 offset;  // metres
};
constexpr std::array<Lift, 2> kLifts = {{
    {"/Assets/qorv/environ/object/qorvsb/garbage/qorvsb_grbg004/scenes/qorvsb_grbg004.fmdl", {0.0f, 0.003f, 0.0f}},
    {"/Assets/qorv/environ/object/qorvsb/wall/qorvsb_wall001/scenes/qorvsb_wall001_vrtn001.fmdl",
     {0.0f, 0.0f, -0.003f}},
}};

constexpr char kCanTextures[] = "/Assets/qorv/environ/object/qorvsb/can/qorvsb_cann001/sourceimages/qorvsb_cann001";
constexpr char kPlantModel[] = "/Assets/qorv/environ/object/qorvsb/foliage_plant/qorvsb_flpl001/scenes/qorvsb_flpl001.fmdl";

struct Dress {
  const char* model;
  std::string_view prefix;  // of the mesh names dressed; empty: every mesh
  std::string_view textures;  // the texture names' common start
  const char* baseSuffix;
};
constexpr std::array<Dress, 5> kDresses = {{
    {"/Assets/qorv/environ/object/qorvsb/case/qorvsb_case001/scenes/qorvsb_case001_vrtn001.fmdl", "", kCanTextures,
     "_bsm"},
    {"/Assets/qorv/environ/object/qorvsb/cat_walk/qorvsb_ctwk001/scenes/qorvsb_ctwk001.fmdl", "", kCanTextures, "_bsm"},
    {kPlantModel, "leaf", "/Assets/qorv/environ/object/qorvsb/tree/qorvsb_tree001/sourceimages/qorvsb_tree001_le_02",
     "_bsm_alp"},
    {kPlantModel, "adobe", "/Assets/qorv/environ/object/qorvsb/carton/qorvsb_crto001/sourceimages/qorvsb_crto001_002",
     "_bsm"},
    {kPlantModel, "iron", kCanTextures, "_bsm"},
}};

// The texture indices of a record that stand for no normal map: the flat
// default normal and the built-in that reads the same.
constexpr std::uint32_t kNoNormalMap = 4;
// The built-in default base colour. The model cache leaves a material
// without a base texture at 0 (none); both mean the mesh has no texture of
// its own.
constexpr std::uint32_t kDefaultBaseColour = 5;

bool HasOwnBaseColour(const MaterialRecord& record) {
  return record.baseTexture != TextureManager::kWhite && record.baseTexture != kDefaultBaseColour;
}

bool Saved(const std::vector<MaterialSave>& saves, std::uint32_t index) {
  return std::any_of(saves.begin(), saves.end(), [&](const MaterialSave& s) { return s.index == index; });
}

// Uploads a whole vertex list into a cached mesh's vertex buffer; nothing
// without a GPU device. The upload refuses a list longer than the buffer.
void UploadVertices(ModelCache& cache, const GpuMesh& mesh, std::span<const Vertex> vertices) {
  gpu::Device* device = cache.scene().Device();
  if (device == nullptr) return;
  gpu::UploadBuffer(*device, mesh.vertexBuffer, vertices.data(), vertices.size_bytes());
}

// Decodes a model file the way the night reads it again, named `name`.
std::optional<FmdlModel> ReadAgain(const std::optional<std::vector<std::uint8_t>>& bytes, std::string_view name) {
  if (!bytes) return std::nullopt;
  FmdlModel model;
  if (!FmdlReader::Read(*bytes, name, model)) return std::nullopt;
  return model;
}

// Calls `visit(name, material)` for every mesh of the entry that has a
// material of its own, with the mesh's name (its mesh group's) and its
// material-table index, in the model's order.
template <class Visit>
void ForEachMaterialMesh(const ModelEntry& entry, Visit&& visit) {
  if (entry.model == nullptr) return;
  const FmdlModel& model = *entry.model;
  for (const SubMesh& sub : model.submeshes) {
    if (sub.material >= entry.materialIndices.size()) continue;
    const std::string_view name = sub.group < model.groupNames.size() ? std::string_view(model.groupNames[sub.group])
                                                                      : std::string_view();
    visit(name, entry.materialIndices[sub.material]);
  }
}

}  // namespace

void SurvivalDressing::PaveStreet(ModelCache& cache, bool on) {
  if (!on) {
    UnpaveStreet(cache);
    return;
  }
  if (crossMaterial_ != -1) return;
  const ModelEntry* street = cache.Get(kStreetMapModel);
  if (street == nullptr || street->mesh == nullptr || street->mesh->submeshes.size() <= kStreetRange) return;
  const GpuMesh& mesh = *street->mesh;

  TextureManager& textures = cache.textures();
  const std::uint32_t cross = mesh.submeshes[kCrossStreetRange].material;
  const std::uint32_t road = mesh.submeshes[kStreetRange].material;
  const std::size_t tableSize = textures.Materials().size();
  // The cross street's normal map is the street's detail normal map in the
  // game's street; a table whose street record has no detail normal map
  // (the model cache fills none) leaves that part of the check out.
  const auto differentRoads = [&] {
    const MaterialRecord& c = textures.Materials()[cross];
    const MaterialRecord& s = textures.Materials()[road];
    return s.texture4 != 0 && c.normalTexture != s.texture4;
  };
  if (cross >= tableSize || road >= tableSize || cross == road || differentRoads()) {
    LogWarn("survival: the street map's cross street and street are not its meshes {} and {}; the cross street "
            "keeps its asphalt",
            kCrossStreetRange, kStreetRange);
    return;
  }

  crossSaved_ = textures.Materials()[cross];
  crossMaterial_ = static_cast<std::int32_t>(cross);
  textures.SetMaterial(cross, textures.Materials()[road]);
  LogInfo("survival: the cross street (material {}) shows the street's asphalt", cross);

  std::optional<FmdlModel> decoded = ReadAgain(cache.vfs().Read(kStreetMapModel), "survival road");
  if (!decoded || decoded->submeshes.size() != mesh.submeshes.size()) {
    LogWarn("survival: the street map could not be read again, its road keeps the joints of its strips");
    return;
  }
  roadVertices_ = decoded->vertices;

  // Both roads mapped from above; a vertex the two share is changed once.
  std::vector<Vertex>& vertices = decoded->vertices;
  std::vector<bool> visited(vertices.size(), false);
  std::uint32_t mapped = 0;
  for (const std::size_t range : {kCrossStreetRange, kStreetRange}) {
    const SubMesh& sub = decoded->submeshes[range];
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{sub.firstIndex} + sub.indexCount,
                                                      decoded->indices.size());
    for (std::uint64_t k = sub.firstIndex; k < end; ++k) {
      const std::uint64_t v = std::uint64_t{decoded->indices[k]} + sub.baseVertex;
      if (v >= vertices.size() || visited[v]) continue;
      visited[v] = true;
      Vertex& vertex = vertices[v];
      vertex.uv0 = {vertex.position.x / kRoadTile, vertex.position.z / kRoadTile};
      vertex.position.y += (vertex.position.z - kRoadSouthEnd) * kRoadRise - kRoadDrop;
      vertex.tangent = {1.0f, 0.0f, 0.0f, 1.0f};
      ++mapped;
    }
  }
  UploadVertices(cache, mesh, vertices);

  streetMaterial_ = static_cast<std::int32_t>(road);
  streetSaved_ = textures.Materials()[road];
  MaterialRecord asphalt = streetSaved_;
  asphalt.flags |= kMaterialRoadAsphalt;
  textures.SetMaterial(road, asphalt);
  textures.SetMaterial(cross, asphalt);
  LogInfo("survival: the road's {} vertices mapped from above, one tile every {:.1f} m", mapped, kRoadTile);

  for (const SubMesh& sub : mesh.submeshes) KeepHighlights(textures, sub.material);
  for (const char* car : {kStreetCarModel, kStreetCarVariantModel}) {
    if (!cache.vfs().Read(car)) continue;
    const ModelEntry* entry = cache.Get(car);
    if (entry == nullptr) continue;
    ForEachMaterialMesh(*entry, [&](std::string_view, std::uint32_t material) { KeepHighlights(textures, material); });
  }
  LogInfo("survival: {} of the street's materials keep their highlights to the pixel", highlightSaves_.size());
}

void SurvivalDressing::KeepHighlights(TextureManager& textures, std::uint32_t material) {
  if (static_cast<std::int32_t>(material) == crossMaterial_ || static_cast<std::int32_t>(material) == streetMaterial_)
    return;
  if (material >= textures.Materials().size() || Saved(highlightSaves_, material)) return;
  MaterialRecord record = textures.Materials()[material];
  highlightSaves_.push_back({material, record});
  record.flags |= kMaterialSharpHighlights;
  textures.SetMaterial(material, record);
}

void SurvivalDressing::UnpaveStreet(ModelCache& cache) {
  TextureManager& textures = cache.textures();
  if (crossMaterial_ != -1) {
    textures.SetMaterial(static_cast<std::uint32_t>(crossMaterial_), crossSaved_);
    crossMaterial_ = -1;
  }
  if (streetMaterial_ != -1) {
    textures.SetMaterial(static_cast<std::uint32_t>(streetMaterial_), streetSaved_);
    streetMaterial_ = -1;
  }
  for (const MaterialSave& save : highlightSaves_) textures.SetMaterial(save.index, save.record);
  highlightSaves_.clear();
  if (!roadVertices_.empty()) {
    const ModelEntry* street = cache.Get(kStreetMapModel);
    if (street != nullptr && street->mesh != nullptr) UploadVertices(cache, *street->mesh, roadVertices_);
    roadVertices_.clear();
  }
}

void SurvivalDressing::LiftProps(ModelCache& cache, bool on) {
  if (!on) {
    for (const LiftedProp& prop : liftedProps_) {
      const ModelEntry* entry = cache.Get(prop.path);
      if (entry != nullptr && entry->mesh != nullptr) UploadVertices(cache, *entry->mesh, prop.vertices);
    }
    liftedProps_.clear();
    return;
  }
  if (!liftedProps_.empty()) return;
  for (const Lift& lift : kLifts) {
    const ModelEntry* entry = cache.Get(lift.model);
    const std::optional<std::vector<std::uint8_t>> bytes = cache.vfs().Read(lift.model);
    std::optional<FmdlModel> decoded;
    if (entry != nullptr && entry->mesh != nullptr) decoded = ReadAgain(bytes, "survival street");
    if (!decoded) {
      LogWarn("survival: {} could not be moved off what it stands on", lift.model);
      continue;
    }
    liftedProps_.push_back({lift.model, decoded->vertices});
    for (Vertex& vertex : decoded->vertices) vertex.position += lift.offset;
    UploadVertices(cache, *entry->mesh, decoded->vertices);
  }
}

void SurvivalDressing::DressProps(ModelCache& cache, bool on) {
  TextureManager& textures = cache.textures();
  if (!on) {
    for (const MaterialSave& save : dressSaves_) textures.SetMaterial(save.index, save.record);
    dressSaves_.clear();
    return;
  }
  if (!dressSaves_.empty()) return;
  const QarTextureSource archive(cache.vfs().TextureArchive());
  const auto load = [&](std::string_view base, std::string_view suffix, std::uint32_t& slot) {
    std::string name(base);
    name += suffix;
    std::uint8_t found = 0;
    const std::uint32_t index = textures.Load(archive, name, found, 0);
    if (found != 0) slot = index;
  };
  for (const Dress& dress : kDresses) {
    if (!cache.vfs().Read(dress.model)) continue;
    const ModelEntry* entry = cache.Get(dress.model);
    if (entry == nullptr) continue;
    ForEachMaterialMesh(*entry, [&](std::string_view mesh, std::uint32_t material) {
      if (!mesh.starts_with(dress.prefix)) return;
      if (material >= textures.Materials().size() || Saved(dressSaves_, material)) return;
      const MaterialRecord own = textures.Materials()[material];
      if (HasOwnBaseColour(own)) return;
      MaterialRecord dressed = own;
      load(dress.textures, dress.baseSuffix, dressed.baseTexture);
      load(dress.textures, dress.textures == kCanTextures ? "_hnm" : "_nrm", dressed.normalTexture);
      if (dressed.normalTexture != TextureManager::kFlatNormal && dressed.normalTexture != kNoNormalMap)
        dressed.flags |= kMaterialNormalTexture;
      load(dress.textures, "_srm", dressed.specularTexture);
      dressSaves_.push_back({material, own});
      textures.SetMaterial(material, dressed);
      LogInfo("survival: {}'s {} dressed in {}", dress.model, mesh, dress.textures);
    });
  }
}

}  // namespace hv::game
