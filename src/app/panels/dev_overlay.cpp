/*
 * Turns one frame's switches and callbacks into Dear ImGui draw data, keeping nothing between
 * frames except the navigation flag in ImGui's IO.
 */
#include "app/panels/dev_overlay.h"

#include <fmt/format.h>
#include <imgui.h>

namespace hv {

std::string ViewWindowDrawsText(std::size_t draws) { return fmt::format("{} draws, Tab hides this panel", draws); }

bool DrawViewWindow(float* exposure, std::size_t draws) {
  bool changed = false;
  if (ImGui::Begin("View")) {
    if (exposure != nullptr)
      changed = ImGui::SliderFloat("exposure", exposure, 0.05f, 8.0f, "%.2f", ImGuiSliderFlags_Logarithmic);
    const std::string text = ViewWindowDrawsText(draws);
    ImGui::TextUnformatted(text.c_str());
  }
  // Begin returns false for a collapsed window, yet ImGui still requires the matching End, so it
  // stays outside the if.
  ImGui::End();
  return changed;
}

void LayOutDevOverlay(const DevOverlayFrame& frame, DevOverlayBackend& backend) {
  if (ImGui::GetCurrentContext() == nullptr) return;
  ImGuiIO& io = ImGui::GetIO();
  // The flag persists across frames, so it is cleared as well as set, before NewFrame reads it.
  if (frame.settingsShown) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  } else {
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  }
  backend.NewFrame();
  ImGui::NewFrame();

  if (frame.touchControls)
    frame.touchControls(frame.settingsShown || frame.gameMenuUp, io.DisplaySize.x, io.DisplaySize.y);
  if (frame.debugPanelShown) {
    if (frame.gameWindow) frame.gameWindow();
    // The result can be dropped: the slider writes straight through the pointer.
    DrawViewWindow(frame.manualExposure, frame.drawCount);
    if (frame.rendererWindow) frame.rendererWindow();
  }
  if (frame.settingsShown && frame.settingsWindow) frame.settingsWindow();

  ImGui::Render();
}

}  // namespace hv
