/*
 * Loads the renderer's resources on the first call that finds it running, then again whenever the
 * mod-set pointer, compared by address, differs.
 */
#include "app/loop/scene_resources.h"

#include "core/log.h"
#include "render/scene/scene_renderer.h"

namespace hv {

bool SceneResourceStep::Frame(const void* modSet) {
  if (!scene_.Running()) return false;
  if (loaded_ && modSet == modSet_) return false;
  if (loaded_) LogInfo("scene renderer: the mod set changed, its resources load again");
  scene_.LoadResources(source_, overrides_);
  loaded_ = true;
  modSet_ = modSet;
  return true;
}

}  // namespace hv
