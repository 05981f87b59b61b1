// Loading effect definitions, their models and lens flares, once per name and
// per model.
#include <chrono>
#include <span>

#include "core/log.h"
#include "formats/effect/vfx_file.h"
#include "render/effects/effect_runtime.h"

namespace hv::vfx {

EffectRuntime::EffectRuntime() = default;
EffectRuntime::~EffectRuntime() = default;

// A name already tried is answered from the cache, and that answer may be null for a file that
// could not be parsed. Without a fileReader the call returns null and caches nothing, so the same
// name can still load once a reader is set.
std::shared_ptr<const EffectDef> EffectRuntime::LoadEffect(const std::string& name) {
  if (const auto it = effects_.find(name); it != effects_.end()) return it->second;
  if (!fileReader) return nullptr;

  const auto began = std::chrono::steady_clock::now();
  auto logTime = [&] {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (ms > 5.0) LogInfo("vfx: effect {} loaded in {:.1f} ms", name, ms);
  };
  const std::optional<std::vector<unsigned char>> bytes = fileReader(name);
  if (!bytes) {
    // Not cached: the file may appear later (a package mounted afterwards).
    if (missingEffects_.insert(name).second) LogWarn("vfx: {} not found", name);
    logTime();
    return nullptr;
  }
  VfxFile file;
  std::string error;
  if (!ReadVfxFile(std::span<const std::uint8_t>(bytes->data(), bytes->size()), file, &error)) {
    LogWarn("vfx: {}: {}", name, error);
    // A file that fails to parse is cached as null, unlike a missing one, so it is read and warned
    // about once until ClearCaches empties the map.
    effects_.emplace(name, nullptr);
    logTime();
    return nullptr;
  }
  const std::size_t slash = name.rfind('/');
  // The definition is named after the last path part, so "a/b/c" becomes "c" and a name without a
  // slash is passed whole.
  std::shared_ptr<const EffectDef> def =
      BuildEffectDef(file, slash == std::string::npos ? std::string_view(name) : std::string_view(name).substr(slash + 1));
  for (const ShapeDef& shape : def->shapes) {
    // Models are keyed by file across effects, so a second effect using the same model skips the
    // lookup.
    if (shape.kind != kShapeModelPrimitive || models_.count(shape.modelFile)) continue;
    std::shared_ptr<const ModelMesh> mesh = modelLookup ? modelLookup(shape.modelFile) : nullptr;
    if (mesh) {
      LogDebug("vfx: {} model {:#x}: {} vertices, {} triangles", def->name, shape.modelFile, mesh->positions.size(),
               mesh->indices.size() / 3);
    } else {
      LogWarn("vfx: {} model {:#x} not found", def->name, shape.modelFile);
    }
    // A null mesh is stored too, which stops repeated lookups; PrepareQuads skips nodes whose
    // model is null.
    models_.emplace(shape.modelFile, std::move(mesh));
  }
  ReserveEvaluation(def->programs.size());
  effects_.emplace(name, def);
  logTime();
  return def;
}

// The returned pointer belongs to the cache and ends with ClearCaches. Here a missing file is
// cached as null as well, so a later call does not read again.
const LensFlareData* EffectRuntime::LoadLensFlare(const std::string& name) {
  if (const auto it = lensFlares_.find(name); it != lensFlares_.end()) return it->second.get();
  if (!fileReader) return nullptr;
  const std::string path = "/Assets/qorv/effect/vfx_data/lensflare/" + name + ".vfxlf";
  std::unique_ptr<LensFlareData> flare;
  const std::optional<std::vector<unsigned char>> bytes = fileReader(path);
  if (!bytes) {
    LogWarn("vfx: lens flare {} not found", path);
  } else {
    flare = std::make_unique<LensFlareData>();
    if (!ReadLensFlare(std::span<const std::uint8_t>(bytes->data(), bytes->size()), path, *flare)) {
      LogWarn("vfx: lens flare {} has no shapes", path);
      flare.reset();
    } else {
      flare->name = name;
    }
  }
  return lensFlares_.emplace(name, std::move(flare)).first->second.get();
}

// Definitions that callers still share stay alive, but pointers from LoadLensFlare do not.
// missingEffects_ is kept, so a name already reported missing is not warned about again.
void EffectRuntime::ClearCaches() {
  effects_.clear();
  lensFlares_.clear();
  models_.clear();
}

// Loads through the same caches as drawing and hands each texture name to its callback. Either
// callback may be empty, and a name used by several shapes is handed over several times.
void EffectRuntime::PreloadTextures(const std::string& name, const TextureCallback& textures,
                                    const TextureCallback& cubeMaps) {
  const std::shared_ptr<const EffectDef> def = LoadEffect(name);
  if (!def) return;
  for (const ShapeDef& shape : def->shapes) {
    if (textures && !shape.textureFile.empty()) textures(shape.textureFile);
    if (textures && !shape.spotLightText.empty()) textures(shape.spotLightText);
    if (textures && shape.materialKind == kMaterialScroll && !shape.scrollTexture.empty()) {
      textures(shape.scrollTexture);
    }
    // PrepareQuads asks for the cube map under the same liquidParams[3] test, so a map that would
    // not be used is not requested.
    if (cubeMaps && shape.materialKind == kMaterialLiquid && shape.liquidParams[3] > 0.0f &&
        !shape.liquidCubeMap.empty()) {
      cubeMaps(shape.liquidCubeMap);
    }
  }
  // Flares report to the texture callback alone, so without it their files need not be read.
  if (!textures) return;
  for (const LensFlareDef& ref : def->lensFlares) {
    const LensFlareData* flare = LoadLensFlare(ref.name);
    if (flare == nullptr) continue;
    for (const LensFlareShape& shape : flare->shapes) {
      if (!shape.texture.empty()) textures(shape.texture);
    }
  }
}

}  // namespace hv::vfx
