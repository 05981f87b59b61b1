/*
 * Copies the crosshair settings one by one into a fresh style, clamping each number as an integer
 * before any scaling, so an out-of-range value lands on the nearest bound instead of being
 * rejected.
 */
#include "app/loop/crosshair_style.h"

#include <algorithm>

namespace hv {

ui::CrosshairStyle CrosshairStyleFromSettings(const Settings& settings) {
  const Settings::Crosshair& c = settings.crosshair;
  ui::CrosshairStyle style;
  style.shape = std::clamp(c.shape, 0, 6);
  style.colour = std::clamp(c.color, 0, 6);
  style.length = static_cast<float>(std::clamp(c.length, 1, 20));
  // Clamping comes before halving: a stored 0 becomes 1 and gives 0.5, while 3 gives 1.5.
  style.thickness = static_cast<float>(std::clamp(c.thickness, 1, 10)) * 0.5f;
  // Unlike length and thickness, the gap may be 0.
  style.gap = static_cast<float>(std::clamp(c.gap, 0, 20));
  style.dynamic = c.dynamic ? 1 : 0;
  style.dot = c.dot ? 1 : 0;
  style.outline = c.outline ? 1 : 0;
  // Never fully transparent through the opacity key.
  style.opacity = static_cast<float>(std::clamp(c.opacity, 1, 10)) * 0.1f;
  style.hitMarker = c.hit_marker ? 1 : 0;
  style.behindSights = c.behind_sights ? 1 : 0;
  return style;
}

}  // namespace hv
