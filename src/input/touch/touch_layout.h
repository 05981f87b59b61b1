// The on-screen pad of the touch controls: where its six controls sit in
// the window's safe area, which control a finger lands on, the stick of a
// drag and the d-pad directions of a drag in d-pad mode.
//
// Sizes are in pixels; the unit u is a tenth of the window height. The
// first three controls are placed from the safe area's right and bottom
// edges, the others from its left and top edges. Pure functions.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace hv {

struct SafeArea {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct TouchControl {
  std::string_view label;
  float x = 0.0f, y = 0.0f;  // centre, pixels
  float radius = 0.0f;       // pixels
};

inline constexpr int kTouchControlCount = 6;  // X, O, ZOOM, II, PC, TAB
inline constexpr int kTouchTab = 5;

// The six controls for a window of `windowHeight` pixels and its safe area.
std::array<TouchControl, kTouchControlCount> TouchControlsFor(const SafeArea& safe, float windowHeight);

// The control a finger down at (x, y) lands on: the smallest distance /
// radius below 1.25 (a tie keeps the lower index); TAB competes only in
// d-pad mode. Empty: the finger is a stick or look finger.
std::optional<int> TouchControlAt(const std::array<TouchControl, kTouchControlCount>& controls, float x, float y,
                                  bool dpadMode);

// The stick of a drag (dx, dy pixels): the drag over 1.2 u, scaled down to
// length 1 when longer.
std::array<float, 2> TouchStick(float dx, float dy, float windowHeight);

// The d-pad of a drag in d-pad mode: a direction is pressed beyond 0.04 of
// the window height.
struct TouchDpad {
  bool up = false, down = false, left = false, right = false;
  bool operator==(const TouchDpad&) const = default;
};
TouchDpad TouchDpadFor(float dx, float dy, float windowHeight);

}  // namespace hv
