// The rig cache: the skeleton of each model path, read once and then shared.
//
// Get reads the model file through the file system and keeps only its
// skeleton (bone names, parents, name codes and bind transforms); no mesh or
// texture is built, so game code can ask for the bones of a model it does
// not draw. A path that could not be read is remembered too: later calls
// give null without reading again.
//
// Threads: main thread only. The skeletons themselves are immutable and may
// be read from any thread once handed out.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/anim/skeleton.h"

namespace hv {
class Vfs;
}

namespace hv::anim {

class RigCache {
 public:
  explicit RigCache(Vfs& vfs) : vfs_(vfs) {}
  RigCache(const RigCache&) = delete;
  RigCache& operator=(const RigCache&) = delete;

  // The skeleton of the model at `path` (a game path such as
  // "/Assets/qorv/chara/x.fmdl"), the same pointer on every call. Null for
  // an empty path, and null after one warning when the file cannot be read
  // or is not a model file. Bones are looked up with Skeleton::FindBone and
  // FindBoneByCode, which give -1 for a bone the rig lacks.
  std::shared_ptr<const Skeleton> Get(std::string_view path);

  // Paths asked so far, those that failed included.
  std::size_t size() const { return rigs_.size(); }

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  Vfs& vfs_;
  std::unordered_map<std::string, std::shared_ptr<const Skeleton>, KeyHash, std::equal_to<>> rigs_;  // null: failed
};

}  // namespace hv::anim
