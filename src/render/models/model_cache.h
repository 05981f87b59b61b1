// The model cache as the start-up makes it and the shutdown releases it: it
// refers to the program's file system, the scene renderer and the texture
// manager (never owning them) and holds the models loaded so far.
//
// Model loading is not built yet: the cache stays empty. Replaced whole when
// model loading lands.
#pragma once

#include <cstddef>

namespace hv {

class Vfs;
class SceneRenderer;
class TextureManager;

class ModelCache {
 public:
  ModelCache(Vfs& vfs, SceneRenderer& scene, TextureManager& textures)
      : vfs_(vfs), scene_(scene), textures_(textures) {}

  // Releases the GPU meshes of every cached model.
  void ReleaseGpu() {}
  std::size_t size() const { return 0; }

  Vfs& vfs() const { return vfs_; }
  SceneRenderer& scene() const { return scene_; }
  TextureManager& textures() const { return textures_; }

 private:
  Vfs& vfs_;
  SceneRenderer& scene_;
  TextureManager& textures_;
};

}  // namespace hv
