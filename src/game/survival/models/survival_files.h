// Survival data files: the optional folder "survival" beside the game
// replaces the built-in guns.
//
//   survival/guns.json        the root file: per gun ("handgun", "shotgun",
//                             "revolver", "lever", "double") and for the
//                             "flashlight" an entry {"file": node file,
//                             "parts": {part: node name}} with the anchors,
//                             poses and travels of a gun (see the reader)
//   survival/carry_poses.json per gun name {"ready"|"run": {"gun": 16
//                             numbers, "right_pole": 3, "left_pole": 3}}
//   survival/hand_press.json  per gun name {"right"|"left": [[t, 5 values],
//                             ...]}, timed hand-press keys
//   survival/reloads.json     per gun name {"keys": [key objects],
//                             "item_at", "item_turn", "eject"} and
//                             "shapes": {name: five finger arrays}, the
//                             keyed reload (see ReadReloadKeys)
//   survival/<file>           glTF node files (.glb, or .gltf with its
//                             buffers embedded as data URIs)
//
// Without a readable guns.json no other file is opened. The mods' overrides
// never replace these files. A value of the wrong shape leaves its field as
// it was. A node file is read only when its path, made canonical (links
// resolved), lies inside the canonical survival folder: a downloaded
// guns.json cannot reach any other file of the machine.
//
// Two passes: the guns pass (guns, chest flashlight, carried poses) runs at
// most once per armory slot; the pickups pass (the "pickups" entry's
// meshes, reloads.json, hand_press.json) runs on every call that asks for
// it and appends to the key lists.
//
// Threads: main thread (model cache and texture manager).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>

#include "core/json.h"
#include "formats/model/mesh_data.h"
#include "game/survival/models/armory_models.h"

namespace hv {
class ModelCache;
}

namespace hv::game::survival_files {

using FileBytes = std::optional<std::vector<std::uint8_t>>;
using FileReader = std::function<FileBytes(const std::filesystem::path&)>;

// Where the survival files are and how they are read.
struct SurvivalFolder {
  std::filesystem::path folder;
  FileReader read;
};

// The current path joined with "survival", read whole through the mods'
// file reader (more than 1 GiB counts as unreadable).
SurvivalFolder DefaultSurvivalFolder();

// The node file of the last load that read one; one per ReadSurvivalFiles.
struct NodeFileCache {
  explicit NodeFileCache(SurvivalFolder source) : source(std::move(source)) {}
  SurvivalFolder source;
  std::string name;
  FileBytes bytes;
  std::string failure = "missing";  // why bytes is empty
};

// One part of a guns.json entry as a model-cache mesh ("/Assets/hv_zeda/
// survival/<file>#<node>"). With `slots`, the node's material slots are
// added (a material already there gains the triangles). Null without a
// "file" or node name (silently) or when the node cannot be read (a
// warning naming the reason). The cache entry is held with one reference so
// that releasing unused models never frees a mesh the armory points at.
const GpuMesh* LoadNode(NodeFileCache& files, ModelCache& models, const json::Value& entry, const char* part,
                        std::vector<SkinSlot>* slots);

// The triangles of each submesh of a decoded node, in submesh order: the
// corners' positions, normals and first texture coordinates, and the image
// of the submesh's material (none for a plain colour). A triangle with a
// corner outside the vertex list is dropped; vertex numbers are summed in 64
// bits.
std::vector<std::shared_ptr<SkinBakeSource>> GatherBakeSources(const FmdlModel& decoded);

// Reads the survival files into `armory`. `guns`: the chest flashlight,
// the guns and their carried poses, for armory slot `slot` (0 every slot,
// 1-5 one gun, 6 the chest flashlight). `pickups`: the eleven pickup meshes
// (a part that does not load keeps the pointer it had), then the reload
// keys and the hand-press keys; `slot` does not limit it.
void ReadSurvivalFiles(ModelCache& models, ArmoryModels& armory, bool guns, bool pickups, int slot);
void ReadSurvivalFiles(const SurvivalFolder& source, ModelCache& models, ArmoryModels& armory, bool guns, bool pickups,
                       int slot);

// survival/reloads.json into the guns' reload keys, item_at, item_turn and
// eject. Per gun a running key starts at palm identity, elbow 0.2, the
// gun's support fingers and 0 elsewhere; each element of "keys" updates it
// (an absent or malformed value keeps the previous key's) and appends a
// copy. "fingers" names a shape whose five elements replace the first one to
// four values of each finger; "fingers_to" with "palm_to" turns the palm;
// "item_to" places the left hand so that the item lands there. A missing or
// broken file is one warning and changes nothing. Keys are appended, never
// cleared.
void ReadReloadKeys(const SurvivalFolder& source, ArmoryModels& armory);

// The unit quaternion of a rotation matrix, from the largest of the four
// trace terms (steady near half turns).
glm::quat QuatFromRotation(const glm::mat3& rotation);

// The skin channel of a material name: 1 for wood or grip (names of at least
// four characters), 2 for hammer or plain, else 0; case-sensitive.
std::uint8_t SkinChannel(const std::string& materialName);

}  // namespace hv::game::survival_files
