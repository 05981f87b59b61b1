// The CPU half of the UI draw list: the frame's arrays, the caps and the
// stamping of the frame values. The GPU half is in ui_draw_list_gpu.cpp.
#include "ui/draw/ui_draw_list.h"

#include <cstddef>
#include <cstring>

namespace hv::ui {

UiDrawState::UiDrawState(std::uint32_t image)
    : images{image, 0, 0, 0},
      parameters{0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f,
                 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f},
      blends{1.0f, 0.0f, 0.0f, 0.0f},
      canvasOffset{0.0f, 0.0f},
      inverseCanvasHeight(0.0f),
      effect(0.0f),
      effectParameters{} {}

UiDrawList::UiDrawList() = default;

UiDrawList::~UiDrawList() { Shutdown(); }

void UiDrawList::BeginFrame(gpu::Extent2D extent) {
  extent_ = extent;
  vertices_.clear();
  states_.clear();
  commands_.clear();
  splitIndex = kNoSplit;
  uploaded_ = false;
}

void UiDrawList::AddTriangles(std::span<const UiVertex> vertices, const UiDrawState& state, std::uint32_t effect,
                              std::uint8_t additive) {
  UiVertex* v = BeginDraw(vertices.size(), state, effect, additive);
  if (v != nullptr) std::memcpy(static_cast<void*>(v), vertices.data(), vertices.size_bytes());
}

// The six vertices go straight into the array: the same draw as AddTriangles
// with them, without a copy through a temporary.
void UiDrawList::AddQuad(glm::vec2 p0, glm::vec2 p1, glm::vec2 t0, glm::vec2 t1, glm::vec4 colour,
                         const UiDrawState& state, std::uint32_t effect, std::uint8_t additive) {
  UiVertex* v = BeginDraw(6, state, effect, additive);
  if (v == nullptr) return;
  v[0] = {{p0.x, p0.y}, {t0.x, t0.y}, colour};
  v[1] = {{p1.x, p0.y}, {t1.x, t0.y}, colour};
  v[2] = {{p1.x, p1.y}, {t1.x, t1.y}, colour};
  v[3] = {{p0.x, p0.y}, {t0.x, t0.y}, colour};
  v[4] = {{p1.x, p1.y}, {t1.x, t1.y}, colour};
  v[5] = {{p0.x, p1.y}, {t0.x, t1.y}, colour};
}

}  // namespace hv::ui
