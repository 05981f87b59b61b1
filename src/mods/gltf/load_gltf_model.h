// Loading a game model, or a mod's glTF model in its place.
//
// With a mod set current, a game path such as /Assets/qorv/chara/p01.fmdl is
// first looked for as p01.glb, then p01.gltf, beside it among the mods' files
// (and the run-time registry), keeping the path's letter case. The first one
// found is imported with the game's own model as reference (its skeleton and
// groups are kept); when it is refused the game's model is loaded and the
// other candidate is not tried. The stronger mod's model is used whichever
// kind it is: a stronger mod's .fmdl, loose or a file of its repacked
// package, wins over a weaker mod's glTF. A .glb or .gltf path names only
// that file.
// Without a current set the game's fmdl is read and nothing is looked up.
//
// Log lines: "mods: model <path> from <candidate> (<n> vertices, <m> meshes,
// the original's skeleton and groups)" on a replacement (the ending only with
// a reference), "mods: <candidate> refused: <reason>; the game's model is
// used" (the ending only for a game path). Any thread; keeps no state.
#pragma once

#include <string_view>

#include "formats/model/mesh_data.h"

namespace hv {
class Vfs;
}

namespace hv::mods {

// The model at `path` into `out`; false when neither a replacement nor the
// game's model could be loaded.
bool LoadGltfModel(const Vfs& vfs, std::string_view path, FmdlModel& out);

}  // namespace hv::mods
