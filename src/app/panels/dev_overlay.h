// The developer overlay of windowed runs, laid out with Dear ImGui once the
// frame's camera is settled and before the presentation: the touch
// controls' overlay, the debug panel (the game's window, "View" and
// "Renderer") and the "Settings (F10)" window. The renderer draws what was
// laid out over the frame at its end.
//
// The overlay needs a Dear ImGui context (the renderer's, made with the
// window) and the backends' frames (the renderer's and the platform's,
// behind DevOverlayBackend). Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace hv {

// Starts the backends' part of an overlay frame: the renderer's backend
// frame, then the platform backend's frame (before Dear ImGui's NewFrame).
class DevOverlayBackend {
 public:
  virtual ~DevOverlayBackend() = default;
  virtual void NewFrame() = 0;
};

// One frame of the overlay: the loop's switches and what each part draws.
struct DevOverlayFrame {
  bool settingsShown = false;    // F10, or a pad's View/Share/Create
  bool debugPanelShown = false;  // --debug, Tab under --dev-ui
  bool gameMenuUp = false;
  float* manualExposure = nullptr;  // the renderer's; null: no "View" slider
  std::size_t drawCount = 0;        // the draw items handed to the scene builder
  // Each may be empty: that part is not drawn.
  std::function<void(bool hidden, float width, float height)> touchControls;  // into the foreground list
  std::function<void()> gameWindow;      // the game's debug window
  std::function<void()> rendererWindow;  // the scene renderer's "Renderer" window
  std::function<void()> settingsWindow;  // "Settings (F10)"
};

// "%zu draws, Tab hides this panel".
std::string ViewWindowDrawsText(std::size_t draws);

// The "View" window: the logarithmic "exposure" slider over `exposure`
// (0.05 to 8) and the draw count. True when the exposure changed.
bool DrawViewWindow(float* exposure, std::size_t draws);

// Lays out one overlay frame: gamepad navigation exactly while the settings
// window is shown, the backends' frame and Dear ImGui's NewFrame, the parts
// in order, then Dear ImGui's Render (the draw data the renderer draws).
// Nothing without a current Dear ImGui context.
void LayOutDevOverlay(const DevOverlayFrame& frame, DevOverlayBackend& backend);

}  // namespace hv
