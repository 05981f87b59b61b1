/*
 * Compares floor names across calls; a change seen outside step 15 still counts at the next step
 * 15 call if the name still differs.
 */
#include "app/loop/stage_change_guard.h"

#include "render/scene/scene_renderer.h"

namespace hv {

bool StageChangeGuard::operator()(SceneRenderer& scene, int step, std::string_view floor) {
  if (!floor_) {
    floor_ = std::string(floor);
    return false;
  }
  if (step != 15 || *floor_ == floor) return false;
  scene.CalmAdaptationClock();
  *floor_ = floor;
  return true;
}

}  // namespace hv
