// The touch controls' overlay, drawn through Dear ImGui's draw list.
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "input/touch/touch_controls.h"

namespace hv {
namespace {

constexpr ImU32 kFill = IM_COL32(20, 20, 20, 70);
constexpr ImU32 kFillHeld = IM_COL32(170, 120, 120, 120);
constexpr ImU32 kOutline = IM_COL32(255, 255, 255, 110);
constexpr ImU32 kLabel = IM_COL32(255, 255, 255, 200);
constexpr ImU32 kKnob = IM_COL32(200, 200, 200, 110);
constexpr ImU32 kLookRing = IM_COL32(255, 255, 255, 60);
constexpr ImU32 kHint = IM_COL32(255, 255, 255, 40);

}  // namespace

void TouchControls::DrawOverlay(ImDrawList* list, float width, float height) {
  // The new size is taken over before the early return, so the layout follows the window even
  // while the overlay is hidden and the next finger down is tested against current positions.
  if (width > 0.0f && height > 0.0f && (width != width_ || height != height_)) {
    width_ = width;
    height_ = height;
    Layout();
  }
  if (list == nullptr || !IsActive()) return;
  const float u = height_ * 0.1f;
  // The line width scales with the window but stays at 2 pixels or more, which is the case up to a
  // height of 500.
  const float thickness = std::max(0.04f * u, 2.0f);
  const auto controls = TouchControlsFor(safe_, height_);
  ImFont* font = ImGui::GetFont();
  for (int i = 0; i < kTouchControlCount; ++i) {
    if (i == kTouchTab && !dpad_) continue;
    const TouchControl& c = controls[static_cast<std::size_t>(i)];
    const bool held = std::any_of(fingers_.begin(), fingers_.end(), [i](const auto& f) {
      return f.second.role == Role::kControl && f.second.control == i;
    });
    const ImVec2 centre(c.x, c.y);
    list->AddCircleFilled(centre, c.radius, held ? kFillHeld : kFill, 40);
    list->AddCircle(centre, c.radius, kOutline, 40, thickness);
    if (font != nullptr) {
      // Labels of one or two characters get larger text; longer ones such as ZOOM are set smaller
      // to fit their circle.
      const float size = c.radius * (c.label.size() <= 2 ? 0.7f : 0.45f);
      const char* begin = c.label.data();
      const char* end = begin + c.label.size();
      // The huge width limit and the zero wrap width measure the label as one uncut line, so that
      // half its extent centres it.
      const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, begin, end);
      list->AddText(font, size, ImVec2(c.x - extent.x * 0.5f, c.y - extent.y * 0.5f), kLabel, begin, end);
    }
  }
  bool stickDown = false;
  for (const auto& [id, f] : fingers_) {
    if (f.role == Role::kStick) {
      stickDown = true;
      const ImVec2 start(f.startX, f.startY);
      list->AddCircleFilled(start, 1.2f * u, kFill, 48);
      list->AddCircle(start, 1.2f * u, kOutline, 48, thickness);
      const float dx = f.x - f.startX, dy = f.y - f.startY;
      // Holds the knob within the ring, as TouchStick limits the stick. With u = 100, a drag of
      // 300 pixels gives 120 / 300 = 0.4 and puts the knob 120 out; a drag under 120 gives 1 and
      // the knob sits under the finger.
      const float scale = 1.2f * u / std::max(std::hypot(dx, dy), 1.2f * u);
      list->AddCircleFilled(ImVec2(f.startX + dx * scale, f.startY + dy * scale), 0.45f * u, kKnob, 32);
    } else if (f.role == Role::kLook) {
      list->AddCircle(ImVec2(f.x, f.y), 0.6f * u, kLookRing, 32, 2.0f);
    }
  }
  // The hint is placed from the window's bottom left corner and does not use the safe area.
  if (!stickDown) list->AddCircle(ImVec2(2.8f * u, height_ - 2.8f * u), 1.2f * u, kHint, 48, 2.0f);
}

}  // namespace hv
