/*
 * Scales one table of positions by a tenth of the window height, and measures drags against that
 * height too, so the pad keeps its proportions at any size. An index into the array from
 * TouchControlsFor is the control's identity: TouchControlAt returns it and callers store it.
 * Reordering the table therefore changes which button a finger presses.
 */
#include "input/touch/touch_layout.h"

#include <cmath>

namespace hv {
namespace {

struct Place {
  std::string_view label;
  float x, y, radius;  // units
  bool fromRightBottom;
};
constexpr std::array<Place, kTouchControlCount> kPlaces = {{
    {"X", 1.9f, 2.0f, 0.95f, true},
    {"O", 3.9f, 1.3f, 0.7f, true},
    {"ZOOM", 1.6f, 4.3f, 0.75f, true},
    {"II", 1.2f, 1.0f, 0.55f, false},
    {"PC", 2.6f, 1.0f, 0.5f, false},
    {"TAB", 4.0f, 1.0f, 0.55f, false},
}};

}  // namespace

std::array<TouchControl, kTouchControlCount> TouchControlsFor(const SafeArea& safe, float windowHeight) {
  const float u = windowHeight / 10.0f;
  std::array<TouchControl, kTouchControlCount> out{};
  for (std::size_t i = 0; i < kPlaces.size(); ++i) {
    const Place& p = kPlaces[i];
    out[i].label = p.label;
    out[i].x = safe.x + (p.fromRightBottom ? safe.width - p.x * u : p.x * u);
    out[i].y = safe.y + (p.fromRightBottom ? safe.height - p.y * u : p.y * u);
    out[i].radius = p.radius * u;
  }
  return out;
}

std::optional<int> TouchControlAt(const std::array<TouchControl, kTouchControlCount>& controls, float x, float y,
                                  bool dpadMode) {
  std::optional<int> best;
  // The touch area reaches a quarter past the drawn edge: a radius of 80 pixels takes fingers
  // closer than 100.
  float bestRatio = 1.25f;
  const int count = dpadMode ? kTouchControlCount : kTouchTab;
  for (int i = 0; i < count; ++i) {
    const TouchControl& c = controls[static_cast<std::size_t>(i)];
    // Skipping empty circles keeps the division below from dividing by zero.
    if (!(c.radius > 0.0f)) continue;
    const float ratio = std::hypot(x - c.x, y - c.y) / c.radius;
    if (ratio < bestRatio) {
      bestRatio = ratio;
      best = i;
    }
  }
  return best;
}

std::array<float, 2> TouchStick(float dx, float dy, float windowHeight) {
  // At height 1000 the reach is 120 pixels: a drag of 60 to the right gives 0.5, one of 240 is cut
  // to 1.
  const float reach = 1.2f * windowHeight / 10.0f;
  if (!(reach > 0.0f)) return {0.0f, 0.0f};
  float sx = dx / reach, sy = dy / reach;
  const float length = std::hypot(sx, sy);
  if (length > 1.0f) {
    sx /= length;
    sy /= length;
  }
  return {sx, sy};
}

TouchDpad TouchDpadFor(float dx, float dy, float windowHeight) {
  // At height 1000 a drag must pass 40 pixels. The axes are tested apart, so a slanted drag
  // presses two directions.
  const float edge = 0.04f * windowHeight;
  return {dy < -edge, dy > edge, dx < -edge, dx > edge};
}

}  // namespace hv
