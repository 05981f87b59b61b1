// The frame loop's hand-over of the game's files to the scene renderer: once
// the renderer runs it gets the game's texture archive (its fixed resource
// textures load from it at once, the colour tables and reflection cube maps
// later), and it loads again whenever the current mod set, and so what the
// asset overrides answer, has changed since the last load.
//
// The renderer keeps the source and the overrides for as long as it lives:
// both must outlive it (the program keeps the source in its application
// record, the overrides in its file system).
//
// Main thread only, outside frame recording (the loads wait for the GPU).
#pragma once

namespace hv {

class AssetOverrides;
class SceneRenderer;
class TextureSource;

class SceneResourceStep {
 public:
  SceneResourceStep(SceneRenderer& scene, const TextureSource& source, const AssetOverrides* overrides)
      : scene_(scene), source_(source), overrides_(overrides) {}

  // `modSet` identifies the current mod set (null: none). Loads when the
  // renderer runs and has not loaded yet, or loaded under another mod set;
  // true when it loaded now. A renderer that does not run yet is tried again
  // at the next call.
  bool Frame(const void* modSet);

 private:
  SceneRenderer& scene_;
  const TextureSource& source_;
  const AssetOverrides* overrides_;
  bool loaded_ = false;
  const void* modSet_ = nullptr;  // of the last load
};

}  // namespace hv
