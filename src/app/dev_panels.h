// The program's developer overlay (app/panels/dev_overlay.h) over the running
// objects: the settings window's changes go to the App record, the gamepad
// manager, the game and the scene renderer; the upscaling section asks the
// upscale host and the scene renderer.
//
// The overlay is laid out only in runs with a window, whose renderer owns the
// Dear ImGui context and its SDL2 and Vulkan backends; the renderer draws the
// laid-out frame over the picture it presents. The switches of the windows
// (app/loop/dev_windows.h) live here: Tab and the debug panel, the panel
// toggle (F10, a pad's Back button) and the settings window.
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "app/app.h"
#include "app/loop/dev_windows.h"

union SDL_Event;

namespace hv {

class TouchControls;
namespace game {
class Game;
}
class GamepadManager;
class DevOverlayBackend;
class UpscalePanelSource;
struct InputState;

// The settings window's upscaling section as the program answers it: the
// upscale host (backends, frame generations, the DLSS Frame Generation gate)
// and the scene renderer's running state.
std::unique_ptr<UpscalePanelSource> MakeProgramUpscaleSource(App& app);

class ProgramDevPanels {
 public:
  // `pads`: null when the input devices take no part.
  ProgramDevPanels(App& app, game::Game& game, GamepadManager* pads);
  ~ProgramDevPanels();
  ProgramDevPanels(const ProgramDevPanels&) = delete;
  ProgramDevPanels& operator=(const ProgramDevPanels&) = delete;

  // A window event for the overlay (Dear ImGui's platform backend).
  void Event(const SDL_Event& event);
  // Before the frame's input is sampled: Tab shows or hides the debug panel
  // (under --dev-ui, read from SDL's keyboard state).
  void BeforeSample();
  // After the sample: the frame input's panel toggle opens or closes the
  // settings window (under --dev-ui, unless the free camera flies).
  void AfterSample(const InputState& frame, bool freeCamera);
  // What the open windows leave to the game this frame.
  bool GameKeyboardFocus() const;
  bool PadsForGame() const { return switches_.PadsForGame(); }
  bool ExtrasKeys() const { return switches_.ExtrasKeys(); }

  // The overlay of this frame; `drawCount` is the number of draw items the
  // frame hands to the scene builder. Nothing without a window or without
  // the renderer's Dear ImGui.
  void Frame(std::size_t drawCount);

  bool settingsShown() const { return switches_.settingsShown(); }
  bool debugPanelShown() const { return switches_.debugPanelShown(); }

  // The touch controls whose pad the overlay draws; null: none.
  void SetTouchControls(TouchControls* touch) { touch_ = touch; }

 private:
  class Targets;
  App& app_;
  game::Game& game_;
  std::unique_ptr<Targets> targets_;
  std::unique_ptr<DevOverlayBackend> backend_;  // the renderer's and SDL's Dear ImGui frames
  DevWindowSwitches switches_;
  TouchControls* touch_ = nullptr;
};

}  // namespace hv
