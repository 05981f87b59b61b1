// Skins: each glTF joint bound to the game bone of the same name, so the
// game's own skeleton and animations drive the mod's mesh.
#include <fmt/format.h>

#include "core/log.h"
#include "mods/gltf/gltf_import.h"
#include "mods/gltf/gltf_numbers.h"

namespace hv::mods {

// Each skin adds one map to jointMaps_, in file order and even when it has no joints array. Entry
// k of a map is the bone index for joint k, so a map must stay as long as its joint list.
bool GltfImport::ReadSkins(FmdlModel& out, std::string& error) {
  const json::Value* skins = ArrayMember(root_, "skins");
  if (skins == nullptr) return true;
  for (const json::Value& skin : skins->array) {
    std::vector<std::uint32_t> map;
    std::vector<std::string> unmatched;
    if (const json::Value* joints = ArrayMember(skin, "joints")) {
      map.reserve(joints->array.size());
      for (std::size_t k = 0; k < joints->array.size(); ++k) {
        const json::Value& joint = joints->array[k];
        const json::Value* node =
            joint.kind == json::Kind::Number ? Item(root_, "nodes", joint.number) : nullptr;
        const std::string name = node != nullptr ? node->String("name", "") : std::string();
        // The first bone of that name is taken. A joint that is not a number, or whose node is
        // null, is looked up under an empty name.
        std::size_t bone = 0;
        while (bone < out.boneNames.size() && out.boneNames[bone] != name) ++bone;
        if (bone < out.boneNames.size()) {
          map.push_back(static_cast<std::uint32_t>(bone));
        } else {
          // Bone 0 holds the place: without an entry here the later joints would shift onto their
          // neighbours' bones.
          map.push_back(0);
          unmatched.push_back(name.empty() ? fmt::format("joint {}", k) : name);
        }
      }
    }
    if (!unmatched.empty()) {
      if (out.boneNames.empty()) {
        error = "a skinned glTF replaces a game model that has bones (a character); this path has none";
        return false;
      }
      std::string names;
      // At most 8 names are listed; the count logged beside them is the full number.
      for (std::size_t i = 0; i < unmatched.size() && i < 8; ++i) {
        if (i > 0) names += ", ";
        names += unmatched[i];
      }
      LogWarn("mods: {}: {} joint(s) have no bone of that name in the original skeleton (weighted to its root): {}{}",
              modelPath_, unmatched.size(), names, unmatched.size() > 8 ? ", ..." : "");
    }
    jointMaps_.push_back(std::move(map));
  }
  return true;
}

}  // namespace hv::mods
