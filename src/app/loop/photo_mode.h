// The extras that take the view from the game: the free camera (a camera
// that flies while the player stands still) and photo mode (a photo camera
// with its panel, flown through the free camera). CameraExtras holds the
// run's one photo panel (PhotoMode, photo_panel.h). These operations switch
// the states on and off and keep them consistent with each other and with
// the game's camera override, view flags and pause; the frame loop decides
// when to call them.
//
// The game is reached through ExtrasGame (the program's session in the
// program, a recorder in tests). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "app/loop/photo_panel.h"
#include "app/loop/photo_framing.h"
#include "game/extras/free_camera.h"
#include "render/scene/camera.h"

namespace hv {

// What the extras read and change of the game.
class ExtrasGame {
 public:
  virtual ~ExtrasGame() = default;
  // The camera the game renders (view 0).
  virtual Camera ViewCamera() = 0;
  // The game's camera override: set (in use) to `camera`, or cleared.
  virtual void SetOverrideCamera(const Camera& camera) = 0;
  virtual void ClearOverrideCamera() = 0;
  // The game's two view flags of a detached camera: the first draws the
  // player's body, the second takes the view and the listener from the
  // override.
  virtual void SetViewFlags(bool first, bool second) = 0;
  // The game's own free-camera flag: the game poses the body seen from
  // outside (no first-person arms, the chest light moved) while it is set.
  virtual void SetFreeCamera(bool on) = 0;
  virtual bool Paused() = 0;
  virtual void SetPaused(bool paused) = 0;
  // Posts a sound event ("Pause_All", "Resume_All"); nothing without sound.
  virtual void PostSound(std::string_view event) = 0;
  // A cutscene holds the camera.
  virtual bool DemoHoldsCamera() = 0;
  // The current floor is "ending" and no survival night runs.
  virtual bool EndingWithoutNight() = 0;
  // The player's eye position and flat forward vector; false without a player.
  virtual bool PlayerFacing(glm::vec3& position, glm::vec3& flatForward) = 0;
  // The stage collision's nearest hit along a unit direction within
  // `maxDistance` (back faces count); empty for none.
  virtual std::optional<float> Raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance) = 0;
  virtual bool DateRuns() = 0;
  // The archive theater's replay session runs: its camera takes the view,
  // so a photo or free camera over it would move nothing.
  virtual bool TheaterRuns() = 0;
};

// The graphics settings that photo mode's Lens and Image rows replace while
// it runs, and the compositor's colour filter.
struct PhotoLook {
  bool depthOfField = true;
  bool bloom = true;
  bool lensEffect = true;  // lens distortion and colour fringing
  bool filmGrain = true;
  bool grading = true;  // the game's colour look
  float grainStrength = 1.0f;  // the film grain's strength
  std::int32_t filter = 0;     // 0 off (always outside photo mode), 1..4 the panel's filters
  bool operator==(const PhotoLook&) const = default;
};

// The renderer's and the UI's view of the extras (the application's bytes)
// and the look the frame renders with: outside photo mode the graphics
// settings' (the frame loop keeps it current, photo_look.h), in photo mode
// the panel's; leaving photo mode gives back the look it found.
struct ExtrasOutputs {
  std::uint8_t freeCameraActive = 0;
  std::uint8_t photoActive = 0;
  std::int32_t photoAspect = 0;  // the settings' photo aspect choice
  PhotoLook look;
  float photoExposure = 0.0f;
};

// The photo camera's distance ahead of the player facing it: the hit
// distance less 0.2 within 0.35..1.1 m, or 1.1 m without a hit within 1.3 m.
float PhotoStartDistance(std::optional<float> hit);

class CameraExtras {
 public:
  CameraExtras(ExtrasGame& game, ExtrasOutputs& outputs) : game_(game), out_(outputs) {}

  void FreeCameraOn();
  void FreeCameraOff();
  void EnterPhotoMode();
  void LeavePhotoMode();
  // Before a date or the theater takes the view: leaves photo mode (its
  // pause and sound given back), then turns the free camera off, which
  // photo mode leaves on when it found it on.
  void LeaveForSession();
  // The free camera's frame: flies the camera, keeps the photo camera on its
  // leash around where it began, applies the panel's lens, roll, look and
  // body, and sets the override to the camera. Nothing while the free
  // camera is off.
  void Fly(const FreeCameraInput& input, float seconds, bool invertYaw, bool invertPitch);
  // The camera goes back to where photo mode began.
  void ResetCamera();
  // Places the photo camera at a pose (the input script); its start moves there.
  void PlaceCamera(const glm::vec3& position, float yaw, float pitch);
  // Counts the notice down by `seconds` (not below 0), clearing its text at 0.
  void TickNotice(float seconds);
  // The panel's look: its Lens and Image rows and filter over the look
  // photo mode found (film grain on without a strength takes strength 1).
  PhotoLook PanelLook() const;

  // The size a photo is rendered at while photo mode is on with a photo
  // aspect or 4K chosen (the preset's crop of the output, 4K on its longer
  // side with the 4K choice); empty outside photo mode or without either.
  std::optional<PhotoSize> PhotoRenderSize(std::uint32_t outputWidth, std::uint32_t outputHeight) const;
  // The photo crop of the frame: the panel's aspect inside the output's.
  CropRect FrameCrop(float outputAspect) const;

  bool freeCamera() const { return freeCamera_; }
  bool photoMode() const { return photoMode_; }
  bool pausedByPhoto() const { return pausedByPhoto_; }
  const Camera& camera() const { return camera_; }
  const glm::vec3& start() const { return start_; }

  PhotoMode panel;  // the run's one photo panel
  bool panelShown = true;      // the panel is drawn
  bool photoScreen = false;    // the photo-mode screen is up in the UI
  bool takePhoto = false;      // a photo is asked for this frame
  std::string notice;          // the panel's notice and its seconds left
  float noticeSeconds = 0.0f;

 private:
  ExtrasGame& game_;
  ExtrasOutputs& out_;
  bool freeCamera_ = false;
  bool freeCameraBeforePhoto_ = false;
  bool photoMode_ = false;
  bool pausedByPhoto_ = false;
  Camera camera_;
  glm::vec3 start_{0.0f};
  Camera savedAtEntry_;
  Camera resetCopy_;
  PhotoLook savedLook_;
  float savedExposure_ = 0.0f;
};

}  // namespace hv
