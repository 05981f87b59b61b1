/*
 * Turns a target's pixel size into the placement of the UI canvas.
 */
#include "ui/canvas/ui_canvas.h"

#include <algorithm>

namespace hv::game {

ui::UiCanvas FitUiCanvas(std::uint32_t width, std::uint32_t height) {
  ui::UiCanvas canvas;
  canvas.size = glm::vec2(static_cast<float>(width), static_cast<float>(height));
  // At 1920 x 1200 the ratios are 1.5 and 1.67; 1.5 wins, leaving 60 pixels above and below.
  canvas.scale = std::min(canvas.size.x / ui::kUiCanvasWidth, canvas.size.y / ui::kUiCanvasHeight);
  canvas.offset = (canvas.size - canvas.scale * glm::vec2(ui::kUiCanvasWidth, ui::kUiCanvasHeight)) * 0.5f;
  return canvas;
}

}  // namespace hv::game
