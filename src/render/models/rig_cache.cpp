#include "render/models/rig_cache.h"

#include "core/log.h"
#include "formats/anim/fmdl_skeleton.h"
#include "vfs/vfs.h"

namespace hv::anim {

std::shared_ptr<const Skeleton> RigCache::Get(std::string_view path) {
  if (path.empty()) return nullptr;
  if (const auto it = rigs_.find(path); it != rigs_.end()) return it->second;
  std::shared_ptr<Skeleton> skeleton;
  if (const std::optional<std::vector<std::uint8_t>> bytes = vfs_.Read(path); !bytes) {
    LogWarn("rig cache: {} not found", path);
  } else {
    skeleton = std::make_shared<Skeleton>();
    if (!ReadFmdlSkeleton(*skeleton, *bytes)) {
      LogWarn("rig cache: {} is not a readable model file", path);
      skeleton.reset();
    }
  }
  rigs_.emplace(std::string(path), skeleton);
  return skeleton;
}

}  // namespace hv::anim
