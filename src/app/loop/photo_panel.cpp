#include "app/loop/photo_panel.h"

#include <algorithm>

#include "app/loop/photo_framing.h"

namespace hv {

float PhotoSpeedScale(std::int32_t speed) {
  switch (speed) {
    case 0:
      return 0.35f;
    case 2:
      return 2.5f;
    default:
      return 1.0f;
  }
}

void PhotoPanel::Begin(const PhotoSettings& start) {
  PhotoSettings s = start;
  s.focalLength = StandardFocalLength(NearestStandardFocalIndex(start.focalLength));
  s.roll = std::clamp(start.roll, -90, 90);
  s.speed = std::clamp(start.speed, 0, 2);
  s.depthOfField = start.depthOfField != 0 ? 1 : 0;
  s.focus = std::clamp(start.focus, 0, 14);
  s.aperture = std::clamp(start.aperture, 0, 8);
  s.exposure = std::clamp(start.exposure, 0, 12);
  s.aspect = std::clamp(start.aspect, 0, 5);
  s.grid = std::clamp(start.grid, 0, 3);
  s.resolution = std::clamp(start.resolution, 0, 1);
  s.filter = std::max(start.filter, 0);
  settings = s;
  if (!hasDefaults_) {
    defaults_ = s;
    hasDefaults_ = true;
  }
}

}  // namespace hv
