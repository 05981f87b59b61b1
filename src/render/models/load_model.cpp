/*
 * Reads the whole file, then parses it; a failed read returns before `out` is touched.
 */
#include "render/models/load_model.h"

#include "formats/model/fmdl.h"
#include "vfs/vfs.h"

namespace hv::mods {

bool LoadGltfModel(const Vfs& vfs, std::string_view path, FmdlModel& out) {
  const auto bytes = vfs.Read(path);
  if (!bytes) return false;
  return FmdlReader::Read(*bytes, path, out);
}

}  // namespace hv::mods
