/*
 * Maps two photo-mode settings to framing numbers with plain switches, where an unlisted value
 * means nothing is drawn.
 */
#include "game/ui/photo_panel_view.h"

namespace hv {
namespace {

constexpr float kThirds[] = {1.0f / 3.0f, 2.0f / 3.0f};
constexpr float kGolden[] = {0.381966f, 0.618034f};
constexpr float kCentre[] = {0.5f};

}  // namespace

// The span views constants with static storage, so it stays valid after the return.
std::span<const float> PhotoGridLines(std::int32_t grid) {
  switch (grid) {
    case 1:
      return kThirds;
    case 2:
      return kGolden;
    case 3:
      return kCentre;
    default:
      return {};
  }
}

float LetterboxAspect(std::int32_t letterbox) {
  switch (letterbox) {
    case 1:
      return 2.39f;
    case 2:
      return 1.85f;
    default:
      return 0.0f;
  }
}

}  // namespace hv
