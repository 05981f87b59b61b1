// The CPU half of the UI draw list: the frame's arrays, the caps and the
// stamping of the frame values. The GPU half is in ui_draw_list_gpu.cpp.
#include "ui/draw/ui_draw_list.h"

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
  if (vertices.empty()) return;
  if (commands_.size() >= kMaxDraws) return;
  // The sum in 64 bits: a span's count is not bounded by anything here.
  if (std::uint64_t{vertices_.size()} + vertices.size() > kMaxVertices) return;

  UiDrawCommand command;
  command.firstVertex = static_cast<std::uint32_t>(vertices_.size());
  command.vertexCount = static_cast<std::uint32_t>(vertices.size());
  command.drawIndex = static_cast<std::uint32_t>(states_.size());
  command.additive = additive;

  vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
  UiDrawState& stored = states_.emplace_back(state);
  stored.canvasOffset[0] = canvasOffset.x;
  stored.canvasOffset[1] = canvasOffset.y;
  stored.inverseCanvasHeight = inverseCanvasHeight;
  stored.effect = static_cast<float>(effect);
  commands_.push_back(command);
}

void UiDrawList::AddQuad(glm::vec2 p0, glm::vec2 p1, glm::vec2 t0, glm::vec2 t1, glm::vec4 colour,
                         const UiDrawState& state, std::uint32_t effect, std::uint8_t additive) {
  const UiVertex quad[6] = {
      {{p0.x, p0.y}, {t0.x, t0.y}, colour}, {{p1.x, p0.y}, {t1.x, t0.y}, colour},
      {{p1.x, p1.y}, {t1.x, t1.y}, colour}, {{p0.x, p0.y}, {t0.x, t0.y}, colour},
      {{p1.x, p1.y}, {t1.x, t1.y}, colour}, {{p0.x, p1.y}, {t0.x, t1.y}, colour},
  };
  AddTriangles(quad, state, effect, additive);
}

}  // namespace hv::ui
