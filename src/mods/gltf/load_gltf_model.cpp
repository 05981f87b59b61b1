#include "mods/gltf/load_gltf_model.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/log.h"
#include "formats/model/fmdl.h"
#include "mods/gltf/gltf_import.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "vfs/vfs.h"

namespace hv::mods {
namespace {

bool LoadGameModel(const Vfs& vfs, std::string_view path, FmdlModel& out) {
  const auto bytes = vfs.Read(path);
  if (!bytes) return false;
  return FmdlReader::Read(*bytes, path, out);
}

}  // namespace

bool LoadGltfModel(const Vfs& vfs, std::string_view path, FmdlModel& out) {
  if (CurrentModSet() == nullptr) return LoadGameModel(vfs, path, out);
  const std::string lowered = ToLowerAscii(path);
  const bool gltfPath = lowered.ends_with(".glb") || lowered.ends_with(".gltf");
  std::vector<std::string> candidates;
  std::optional<std::vector<std::uint8_t>> gameBytes;
  std::int32_t gameStrength = kNoOverrideStrength;
  if (gltfPath) {
    candidates.emplace_back(path);
  } else {
    const std::string stem = StripExtension(path);
    candidates.push_back(stem + ".glb");
    candidates.push_back(stem + ".gltf");
    // The stronger mod's model wins whichever kind it is; the .glb first only
    // of one mod's two.
    std::stable_sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
      return OverrideStrength(a) < OverrideStrength(b);
    });
    // A stronger mod's own game model (its .fmdl) wins over a weaker mod's
    // glTF the same way, also when it is a file of that mod's repacked
    // package: the file system tells where the bytes it found came from.
    gameBytes = vfs.Read(path, gameStrength);
    if (gameStrength < OverrideStrength(candidates.front())) {
      return gameBytes && FmdlReader::Read(*gameBytes, path, out);
    }
  }
  for (const std::string& candidate : candidates) {
    const auto bytes = FindOverride(candidate);
    if (!bytes) continue;
    // The game model read above is the glTF's reference: its skeleton and
    // groups.
    std::unique_ptr<FmdlModel> reference;
    if (gameBytes) {
      reference = std::make_unique<FmdlModel>();
      if (!FmdlReader::Read(*gameBytes, path, *reference)) reference.reset();
    }
    // The mod whose file this is reads its buffers and images from its own
    // files; a registered file is no mod's.
    const std::int32_t strength = OverrideStrength(candidate);
    const std::int32_t mod = strength >= 0 && strength != kNoOverrideStrength ? strength : -1;
    std::string error;
    if (ImportGltf(*bytes, candidate, reference.get(), out, &error, {}, mod)) {
      LogInfo("mods: model {} from {} ({} vertices, {} meshes{})", path, candidate, out.vertices.size(),
              out.submeshes.size(), reference ? ", the original's skeleton and groups" : "");
      return true;
    }
    LogWarn("mods: {} refused: {}{}", candidate, error, gltfPath ? "" : "; the game's model is used");
    if (gltfPath) return false;
    break;
  }
  if (gltfPath) return false;
  return gameBytes && FmdlReader::Read(*gameBytes, path, out);
}

}  // namespace hv::mods
