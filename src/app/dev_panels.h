// The program's developer overlay (app/panels/dev_overlay.h) over the running
// objects: the settings window's changes go to the App record, the gamepad
// manager, the game and the scene renderer; the upscaling section asks the
// upscale host and the scene renderer.
//
// The overlay is laid out only in windowed runs whose renderer gives Dear
// ImGui a backend. This build's renderer has no Dear ImGui backend yet (and
// the start-up makes no context), so Frame lays nothing out until it has.
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>

#include "app/app.h"

namespace hv {
namespace game {
class Game;
}
class GamepadManager;
class DevOverlayBackend;

class ProgramDevPanels {
 public:
  // `pads`: null when the input devices take no part.
  ProgramDevPanels(App& app, game::Game& game, GamepadManager* pads);
  ~ProgramDevPanels();
  ProgramDevPanels(const ProgramDevPanels&) = delete;
  ProgramDevPanels& operator=(const ProgramDevPanels&) = delete;

  // The overlay of this frame; `drawCount` is the number of draw items the
  // frame hands to the scene builder.
  void Frame(std::size_t drawCount);

  bool settingsShown = false;
  bool debugPanelShown = false;

 private:
  class Targets;
  App& app_;
  game::Game& game_;
  std::unique_ptr<Targets> targets_;
  DevOverlayBackend* backend_ = nullptr;  // the renderer's and SDL's Dear ImGui frames: none yet
};

}  // namespace hv
