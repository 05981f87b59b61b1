/*
 * Turns a package path into a stage that is read but not yet placed. ParseStage loads the package
 * and its companion, takes scripts and entity files from the companion, and gives the stage to the
 * result only once it has contents, so a null stage means failure. With a snapshot it then walks
 * the model records twice: first for models and their textures, then for geometry files, whose
 * triangle lists borrow vertex positions from those models. The result's maps are keyed by path,
 * and a null entry records a failed read so that the pre-read walks do not repeat it.
 */
#include "game/stages/stage_parse.h"

#include <fmt/format.h>

#include "formats/entity/zelk2.h"
#include "formats/model/fmdl.h"
#include "formats/texture/ftex.h"
#include "formats/texture/qar_texture_source.h"
#include "game/stages/level_edits.h"
#include "mods/gltf/load_gltf_model.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv::game {
namespace {

static_assert(sizeof(glm::vec3) == 3 * sizeof(float), "positions are handed on as packed float triples");

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An empty span has no front element to take an address from, so it becomes a null pointer with a
// count of 0.
bool ReadGeom(std::span<const std::uint8_t> bytes, std::span<const glm::vec3> positions, GeomTriangles& out,
              bool* needsPositions) {
  return ReadGeomFile(bytes.data(), bytes.size(), positions.empty() ? nullptr : &positions.front().x,
                      positions.size(), out, needsPositions);
}

std::shared_ptr<FmdlModel> ReadModel(Vfs& vfs, const std::string& path) {
  auto model = std::make_shared<FmdlModel>();
  // A mod's glTF model beside the game path replaces the game's model.
  if (!mods::LoadGltfModel(vfs, path, *model)) return nullptr;
  return model;
}

// Decodes the textures the model's meshes name that are neither loaded nor
// tried in this parse.
void PreReadTextures(ParsedStage& result, Vfs& vfs, const KnownAssets& known, const FmdlModel& model,
                     std::unordered_set<std::string>& tried) {
  const QarArchive* archive = vfs.TextureArchive();
  if (archive == nullptr) return;
  const QarTextureSource source(*archive);
  const std::shared_ptr<const AssetOverrides> overrides = vfs.Overrides();
  for (const FmdlMeshInfo& mesh : model.meshes) {
    // A mesh whose material index lies outside the table is skipped. Materials that no mesh uses
    // are not visited, so their textures are not read.
    if (mesh.material >= model.materials.size()) continue;
    for (const auto& [slot, path] : model.materials[mesh.material].textures) {
      if (path.empty()) continue;
      std::string name = StripExtension(path);
      // The name goes into `tried` before decoding, so a texture that fails is not attempted again
      // for the next mesh or model. The known check comes first because the insert moves `name`
      // away.
      if (known.textures.count(name) != 0 || !tried.insert(std::move(name)).second) continue;
      auto texture = std::make_shared<FtexTexture>();
      // The pair keeps the path with its extension, while the two sets compare names without it.
      if (LoadFtexTexture(source, overrides.get(), path, *texture)) result.textures.emplace_back(path, std::move(texture));
    }
  }
}

// Reads each model once, however many records name it, and shares one `tried` set so that models
// with common textures decode them once.
void PreReadModels(ParsedStage& result, Vfs& vfs, const KnownAssets& known) {
  std::unordered_set<std::string> tried;
  for (const auto& content : result.stage->contents) {
    for (const StageContent::Model& record : content->models) {
      if (record.modelFile.empty() || known.models.count(record.modelFile) != 0 ||
          result.models.count(record.modelFile) != 0) {
        continue;
      }
      std::shared_ptr<FmdlModel> model = ReadModel(vfs, record.modelFile);
      if (model != nullptr) PreReadTextures(result, vfs, known, *model, tried);
      // A null model is stored too: the count check above then skips the path on its next record.
      result.models[record.modelFile] = std::move(model);
    }
  }
}

// Reads every distinct geometry file, even one whose lists are already built. For those only the
// bytes and the position-free triangles are kept, and `built` stays false.
void PreReadGeoms(ParsedStage& result, Vfs& vfs, const KnownAssets& known) {
  for (const auto& content : result.stage->contents) {
    for (const StageContent::Model& record : content->models) {
      if (record.geomFile.empty() || result.geoms.count(record.geomFile) != 0) continue;
      std::shared_ptr<PreGeom> geom;
      if (std::optional<std::vector<std::uint8_t>> bytes = vfs.Read(record.geomFile)) {
        geom = std::make_shared<PreGeom>();
        geom->bytes = std::move(*bytes);
        if (!ReadGeom(geom->bytes, {}, geom->triangles, &geom->needsPositions)) geom = nullptr;
      }
      if (geom != nullptr && known.geoms.count(record.geomFile) == 0) {
        const FmdlModel* model = nullptr;
        if (!record.modelFile.empty()) {
          auto it = result.models.find(record.modelFile);
          // A model in the snapshot was skipped by PreReadModels, so it may be absent here
          // although it is loaded. It is read again for its positions, since this code touches
          // only the snapshot's keys, and its textures are not.
          if (it == result.models.end()) it = result.models.emplace(record.modelFile, ReadModel(vfs, record.modelFile)).first;
          model = it->second.get();
        }
        geom->materialSurfaces =
            BuildMaterialSurfaces(vfs, record.modelFile, geom->bytes, geom->triangles, geom->needsPositions, model);
        geom->lineTriangles = BuildLineCheckTriangles(
            geom->bytes, model != nullptr ? std::span<const glm::vec3>(model->streamPositions) : std::span<const glm::vec3>());
        geom->built = true;
      }
      result.geoms[record.geomFile] = std::move(geom);
    }
  }
}

}  // namespace

ParsedStage& ParsedStage::operator=(ParsedStage&& other) noexcept {
  if (this != &other) {
    stage = std::move(other.stage);
    errors = std::move(other.errors);
    modMessages = std::move(other.modMessages);
    geoms = std::move(other.geoms);
    models = std::move(other.models);
    textures = std::move(other.textures);
    // Moved-from containers hold unspecified contents, so the source is cleared to leave it a
    // plain empty result that can be filled again.
    other.Clear();
  }
  return *this;
}

void ParsedStage::Clear() {
  stage.reset();
  errors.clear();
  modMessages.clear();
  geoms.clear();
  models.clear();
  textures.clear();
}

std::string FpkdPathOf(std::string_view path) {
  std::string result(path);
  if (path.size() > 3 && EndsWith(path, ".fpk")) result += 'd';
  return result;
}

// Errors and success can go together: a bad entity file adds an error and is skipped, and the
// stage still comes out if another one loads.
void ParseStage(ParsedStage& result, Vfs& vfs, const std::string& path, const KnownAssets* known) {
  result.Clear();
  auto stage = std::make_unique<Stage>();
  stage->path = path;
  stage->package = vfs.LoadPackage(path);
  stage->dataPackage = vfs.LoadPackage(FpkdPathOf(path));
  if (stage->package == nullptr || stage->dataPackage == nullptr) {
    result.errors.push_back(fmt::format("stage: cannot load {}", path));
    return;
  }
  for (const ZelkEntry& entry : stage->dataPackage->Entries()) {
    if (EndsWith(entry.name, ".lua")) {
      Stage::Script& script = stage->scripts.emplace_back();
      script.name = entry.name;
      script.bytes = stage->dataPackage->ReadEntry(entry, script.sourceStrength);
    } else if (EndsWith(entry.name, ".zelk2")) {
      const std::vector<std::uint8_t> bytes = stage->dataPackage->ReadEntry(entry);
      auto set = std::make_shared<zelk2::DataSetFile>();
      if (!set->Load(entry.name, bytes)) {
        result.errors.push_back(fmt::format("stage: {} has a bad zelk2 {}", path, entry.name));
        continue;
      }
      stage->contents.push_back(BuildStageContent(std::move(set), path));
      StageContent* content = stage->contents.back().get();
      // The first content with a relative transform wins. The raw pointer stays good while
      // `contents` grows, because the vector holds pointers to the contents and not the objects
      // themselves.
      if (stage->mainContent == nullptr && content->hasRelativeTransform) stage->mainContent = content;
    }
  }
  if (stage->contents.empty()) {
    result.errors.push_back(fmt::format("stage: {} has no zelk2", path));
    return;
  }
  if (stage->mainContent == nullptr) stage->mainContent = stage->contents.front().get();
  ApplyLevelEdits(*stage, result.modMessages);
  // The origin is copied after the level edits, from the main content as they left it; without a
  // relative transform it keeps its default.
  if (stage->mainContent->hasRelativeTransform) stage->origin = stage->mainContent->relativeTransform;
  result.stage = std::move(stage);
  if (known != nullptr) {
    // Models must come before geometry. PreReadGeoms adds models to the same map without their
    // textures, and PreReadModels would then take them for done and skip those textures.
    PreReadModels(result, vfs, *known);
    PreReadGeoms(result, vfs, *known);
  }
}

std::shared_ptr<GeomTriangles> BuildMaterialSurfaces(Vfs& vfs, const std::string& modelPath,
                                                     std::span<const std::uint8_t> bytes,
                                                     const GeomTriangles& triangles, bool needsPositions,
                                                     const FmdlModel* model) {
  const GeomTriangles* source = &triangles;
  GeomTriangles reread;
  std::shared_ptr<FmdlModel> ownModel;
  if (needsPositions && !modelPath.empty()) {
    if (model == nullptr) {
      ownModel = ReadModel(vfs, modelPath);
      model = ownModel.get();
    }
    // When no model is available or the second read fails, `source` still points at the caller's
    // triangles, so the filter below runs on the position-free read.
    if (model != nullptr && ReadGeom(bytes, model->streamPositions, reread, nullptr)) source = &reread;
  }
  auto out = std::make_shared<GeomTriangles>();
  for (const GeomTriangle& t : *source) {
    if (t.material != 0) out->push_back(t);
  }
  return out->empty() ? nullptr : out;
}

std::shared_ptr<GeomTriangles> BuildLineCheckTriangles(std::span<const std::uint8_t> bytes,
                                                       std::span<const glm::vec3> positions) {
  GeomTriangles all;
  if (!ReadGeom(bytes, positions, all, nullptr)) return nullptr;
  auto out = std::make_shared<GeomTriangles>();
  for (const GeomTriangle& t : all) {
    // For example, flags 0x200 pass by the first test and 0x90 by the second, while 0x80 alone
    // fails both.
    if ((t.flags & 0x700u) != 0 || (t.flags & 0x90u) == 0x90u) out->push_back(t);
  }
  return out->empty() ? nullptr : out;
}

}  // namespace hv::game
