// The armory's guns: per armory slot, the model that survival/guns.json
// gives, else the handgun, shotgun or revolver built in code with the mesh
// kit, the lever and double guns drawn as the shotgun; and the small glowing
// meshes shared by the slots (the chest flashlight's lens glow, the mote and
// bar of the mythic skins).
//
// Gun space: metres, +Z toward the muzzle, +Y up, X across the gun, the
// trigger near the origin. The revolver's cylinder is modelled about its own
// axis (local +Z) and its hammer about its pivot; the gun's cylinder_axis and
// hammer_pivot anchors place them.
//
// Each slot is built at most once per ArmoryModels: the slot's read flag
// stops later calls. Without a readable guns.json no flag is set, so a later
// call repeats the file lookup (and its warning) but builds nothing new.
// Every gun built in code appends a fresh survival material set (46
// records) to the material table, and its metal and grip materials become
// its skin slots.
//
// Threads: main thread (uploads through the scene renderer).
#pragma once

#include <memory>
#include <vector>

#include "game/survival/models/armory_models.h"
#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/survival_files.h"
#include "game/survival/models/survival_materials.h"

namespace hv {
class ModelCache;
}

namespace hv::game {

// Where the armory's builders read the survival files and how they hand
// finished meshes to the GPU.
struct ArmorySources {
  survival_files::SurvivalFolder folder;
  MeshUpload upload;
};

// The survival folder beside the game and the cache's scene renderer.
ArmorySources DefaultArmorySources(ModelCache& cache);
// `folder` with the cache's scene renderer.
ArmorySources ArmorySourcesOf(ModelCache& cache, survival_files::SurvivalFolder folder);

// Builds slots 1 to 6 in order, once per record (armory_built). Always true.
bool BuildArmoryModels(ArmoryModels& armory, ModelCache& cache);
bool BuildArmoryModels(ArmoryModels& armory, ModelCache& cache, const ArmorySources& sources);

// Builds the shared glow meshes when they are missing and the slot `slot`
// (clamped to 1..6) unless its read flag is set. Always true.
bool BuildArmorySlot(ArmoryModels& armory, ModelCache& cache, int slot);
bool BuildArmorySlot(ArmoryModels& armory, ModelCache& cache, const ArmorySources& sources, int slot);

using GunMeshes = std::vector<std::unique_ptr<GpuMesh>>;

// One built-in gun into `gun`: its meshes (moved into `meshes`, the rig
// pointing at them; a mesh that does not upload leaves its pointer null) and
// its anchors. No other field of `gun` changes.
void BuildHandgun(const MeshUpload& upload, const SurvivalMaterials& materials, GunRig& gun, GunMeshes& meshes);
void BuildShotgun(const MeshUpload& upload, const SurvivalMaterials& materials, GunRig& gun, GunMeshes& meshes);
void BuildRevolver(const MeshUpload& upload, const SurvivalMaterials& materials, GunRig& gun, GunMeshes& meshes);

// The skin slots of a gun built in code, so that a skin shows on it as on a
// gun read from a node file: one slot per material of `materials` that the
// gun's meshes (body, moving part, hammer, magazine) draw with among the
// metals and polymer shells (nitride, steel, stainless, polymer: channel 0)
// and the grips (grip, rubber: channel 1), in the order the meshes first use
// them, each with a copy of its record in `table` and no bake source (the
// skin's painted textures go on them). The sights' glows, the dark cuts, the
// bores and the rounds keep their own look. Replaces `gun.skin_slots`; a
// material index outside `table` gets no slot. BuildArmorySlot calls it
// after each built-in gun.
void AddBuiltInSkinSlots(const std::vector<MaterialRecord>& table, const SurvivalMaterials& materials, GunRig& gun);

}  // namespace hv::game
