// Survival mode's props built in code: the pickups (ammunition can, medkit,
// pipe and its broken halves, flare, casing, shell, speed loaders), the
// muzzle flash and tracer, blood pools, droplet and wound, bullet hole and
// spark, the fuse box with its lever and lamps, the radio, the photo piece,
// the lanterns, the door and the street's backdrop.
//
// Metres, +Y up. Each prop is one mesh of the armory record; the pickups
// that survival/guns.json gives take precedence over the built ones (the
// record's read-only pickup pointers keep the file's meshes and fall back to
// the built ones). The build runs once per record (props_built); the gun
// models are built first when they are not yet. The prop set's 46 material
// records stay in the material table.
//
// Threads: main thread (uploads through the scene renderer).
#pragma once

#include "game/survival/models/armory_models.h"
#include "game/survival/models/gun_models.h"

namespace hv {
class ModelCache;
}

namespace hv::game::survival_props {

// Always true.
bool BuildProps(ArmoryModels& armory, ModelCache& cache);
bool BuildProps(ArmoryModels& armory, ModelCache& cache, const ArmorySources& sources);

}  // namespace hv::game::survival_props
