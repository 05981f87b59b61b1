// The UI is laid out on a 1280 x 720 canvas; a frame places that canvas in
// its target, as large as fits, centred. A canvas point p lands on the
// target pixel offset + scale x p.
//
// Pure; any thread.
#pragma once

#include <cstdint>

#include <glm/vec2.hpp>

namespace hv::ui {

inline constexpr float kUiCanvasWidth = 1280.0f;
inline constexpr float kUiCanvasHeight = 720.0f;

// The canvas placed in a target.
struct UiCanvas {
  glm::vec2 size{0.0f};    // the target's width and height in pixels
  glm::vec2 offset{0.0f};  // target pixel of canvas point (0, 0)
  float scale = 0.0f;      // target pixels per canvas unit
};

}  // namespace hv::ui

namespace hv::game {

// The canvas in a target of width x height pixels: scale = min(width / 1280,
// height / 720), centred on the axis with room to spare. A zero extent gives
// scale 0.
ui::UiCanvas FitUiCanvas(std::uint32_t width, std::uint32_t height);

}  // namespace hv::game
