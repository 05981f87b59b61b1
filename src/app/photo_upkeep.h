// The program's photo mode and free camera: CameraExtras over the running
// game, the extras keys read from SDL's keyboard, the photo panel's input
// and view, the input script's view requests, the free camera's flight, the
// photos taken into the game's shot queue with the panel's status text, and
// the photo lens on the frame's lighting.
// RunGame owns one and calls it from its frame phases; the rules live in
// app/loop.
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "app/app.h"
#include "app/loop/extras_keys.h"
#include "app/loop/photo_look.h"
#include "app/loop/photo_mode.h"
#include "game/input_script/input_script.h"
#include "input/state/input_state.h"
#include "render/scene/scene_lighting.h"

namespace hv {
namespace game {
class Game;
}

// What photo mode reaches of the game session.
class SessionExtrasGame final : public ExtrasGame {
 public:
  // `theaterRuns` answers whether the archive theater's session runs.
  SessionExtrasGame(game::Game& game, std::function<bool()> theaterRuns)
      : game_(game), theaterRuns_(std::move(theaterRuns)) {}
  Camera ViewCamera() override;
  void SetOverrideCamera(const Camera& camera) override;
  void ClearOverrideCamera() override;
  void SetViewFlags(bool first, bool second) override;
  void SetFreeCamera(bool on) override;
  bool Paused() override;
  void SetPaused(bool paused) override;
  void PostSound(std::string_view event) override;
  bool DemoHoldsCamera() override;
  bool EndingWithoutNight() override;
  bool PlayerFacing(glm::vec3& position, glm::vec3& flatForward) override;
  std::optional<float> Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance) override;
  bool DateRuns() override;
  bool TheaterRuns() override;

 private:
  game::Game& game_;
  std::function<bool()> theaterRuns_;
};

class PhotoUpkeep {
 public:
  PhotoUpkeep(App& app, game::Game& game, std::function<bool()> theaterRuns);

  // After input sampling: a pause press under the free camera is taken from
  // `frame`, and the frame input and its seconds are kept for the keys, the
  // panel and the flight, with whether the sample read the keyboard
  // (`keyboard`: it belongs to the game), which the flight's keys follow.
  void Sample(InputState& frame, double frameSeconds, bool keyboard);
  // The extras keys (a window's keyboard with the focus), the photo panel's
  // input while it shows, and the input script's requests. `menuUp`: the
  // game UI is up with its option menu not yet closed, which an extras
  // request waits for.
  void Extras(bool keysAllowed, game::InputScript* script, bool menuUp = false);
  // While the free camera flies, the ticks get the neutral input.
  void TickInput(InputState& copy) const;
  // After the per-frame services: the free camera's flight.
  void Fly(double frameSeconds);
  // The frame's flight input (movement, look, the fast and rise buttons),
  // which the archive theater's cameras fly by too.
  FreeCameraInput FlightInput() const;
  // Frame set-up: the notice counts down, a photo asked for is queued, the
  // panel's view of the frame is built (empty outside photo mode) and the
  // photo look goes into the scene renderer and the compositor.
  void Gather(double frameSeconds);
  // After the scene build: the panel's lens on the frame, in photo mode.
  void Lens(const Camera& camera, SceneLighting& lighting);
  // The frame renders at the photo's own size: the whole frame is the
  // photo, so the panel's view has no masks to draw.
  void PhotoSizeFrame() { view_.crop = {0.0f, 0.0f, 1.0f, 1.0f}; }

  CameraExtras& photo() { return photo_; }
  const CameraExtras& photo() const { return photo_; }
  // The photo panel's view of this frame, for the game UI.
  const PhotoPanelView& panelView() const { return view_; }

 private:
  // Queues the photo asked for and sets the status text.
  void TakePhoto();
  // Takes App's extras request and publishes the two modes to App. Under
  // the menu the request waits while the menu is asked to close.
  void TakeExtrasRequest(bool menuUp);

  App& app_;
  game::Game& game_;
  SessionExtrasGame extrasGame_;
  ExtrasOutputs outputs_;
  CameraExtras photo_;
  PhotoLookKeeper look_;
  ExtrasKeys keys_;
  InputState frame_;
  float frameSeconds_ = 0.0f;
  bool keyboard_ = false;
  PhotoPanelView view_;
};

}  // namespace hv
