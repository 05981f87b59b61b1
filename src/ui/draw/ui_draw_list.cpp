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

bool UiDrawList::BeginDraw(std::size_t vertexCount, const UiDrawState& state, std::uint32_t effect,
                           std::uint8_t additive) {
  if (vertexCount == 0) return false;
  if (commands_.size() >= kMaxDraws) return false;
  // The sum in 64 bits: a span's count is not bounded by anything here.
  if (std::uint64_t{vertices_.size()} + vertexCount > kMaxVertices) return false;

  UiDrawCommand& command = *commands_.Append(1);
  command.firstVertex = static_cast<std::uint32_t>(vertices_.size());
  command.vertexCount = static_cast<std::uint32_t>(vertexCount);
  command.drawIndex = static_cast<std::uint32_t>(states_.size());
  command.additive = additive;
  // Bytes 128-143 are written once, with the frame values and the effect.
  constexpr std::size_t kStamp = offsetof(UiDrawState, canvasOffset);
  constexpr std::size_t kRest = offsetof(UiDrawState, effectParameters);
  auto* stored = reinterpret_cast<std::uint8_t*>(states_.Append(1));
  std::memcpy(stored, &state, kStamp);
  const float stamp[4] = {canvasOffset.x, canvasOffset.y, inverseCanvasHeight, static_cast<float>(effect)};
  std::memcpy(stored + kStamp, stamp, sizeof stamp);
  std::memcpy(stored + kRest, reinterpret_cast<const std::uint8_t*>(&state) + kRest, sizeof state - kRest);
  return true;
}

void UiDrawList::AddTriangles(std::span<const UiVertex> vertices, const UiDrawState& state, std::uint32_t effect,
                              std::uint8_t additive) {
  if (!BeginDraw(vertices.size(), state, effect, additive)) return;
  std::memcpy(static_cast<void*>(vertices_.Append(vertices.size())), vertices.data(), vertices.size_bytes());
}

// The six vertices go straight into the array: the same draw as AddTriangles
// with them, without a copy through a temporary.
void UiDrawList::AddQuad(glm::vec2 p0, glm::vec2 p1, glm::vec2 t0, glm::vec2 t1, glm::vec4 colour,
                         const UiDrawState& state, std::uint32_t effect, std::uint8_t additive) {
  if (!BeginDraw(6, state, effect, additive)) return;
  UiVertex* v = vertices_.Append(6);
  v[0] = {{p0.x, p0.y}, {t0.x, t0.y}, colour};
  v[1] = {{p1.x, p0.y}, {t1.x, t0.y}, colour};
  v[2] = {{p1.x, p1.y}, {t1.x, t1.y}, colour};
  v[3] = {{p0.x, p0.y}, {t0.x, t0.y}, colour};
  v[4] = {{p1.x, p1.y}, {t1.x, t1.y}, colour};
  v[5] = {{p0.x, p1.y}, {t0.x, t1.y}, colour};
}

}  // namespace hv::ui
