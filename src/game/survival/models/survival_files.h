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
//   survival/<file>           glTF node files (.glb, or .gltf with its
//                             buffers embedded as data URIs)
//
// Without a readable guns.json no other file is opened. The mods' overrides
// never replace these files. A value of the wrong shape leaves its field as
// it was. A node file is read only when its path, made canonical (links
// resolved), lies inside the canonical survival folder: a downloaded
// guns.json cannot reach any other file of the machine.
//
// This is the guns pass (guns, chest flashlight, carried poses); pickups,
// hand presses and reload keys belong to the pickups pass.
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

// Reads guns.json's guns (`guns`: the chest flashlight, the guns and their
// carried poses) for armory slot `slot` (0 every slot, 1-5 one gun, 6 the
// chest flashlight) into `armory`. `pickups` is the pickups pass, which is
// not part of this reader yet.
void ReadSurvivalFiles(ModelCache& models, ArmoryModels& armory, bool guns, bool pickups, int slot);
void ReadSurvivalFiles(const SurvivalFolder& source, ModelCache& models, ArmoryModels& armory, bool guns,
                       bool pickups, int slot);

// The skin channel of a material name: 1 for wood or grip (names of at least
// four characters), 2 for hammer or plain, else 0; case-sensitive.
std::uint8_t SkinChannel(const std::string& materialName);

}  // namespace hv::game::survival_files
