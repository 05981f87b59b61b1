// Loading one model for the model cache and the other readers of game models.
//
// The mods' glTF replacements are not built yet: this reads the game's own
// fmdl through the file system (which already serves a mod's replacement of
// that very file). Replaced by the mods' loader when it lands.
#pragma once

#include <string_view>

#include "formats/model/mesh_data.h"

namespace hv {
class Vfs;
}

namespace hv::mods {

// The model at `path` into `out`; false when the file is missing or is no
// fmdl model (the reader logs why).
bool LoadGltfModel(const Vfs& vfs, std::string_view path, FmdlModel& out);

}  // namespace hv::mods
