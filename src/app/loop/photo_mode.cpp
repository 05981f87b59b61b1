/*
 * Switches the free camera and photo mode on and off and moves the camera they share. Photo mode
 * is a layer over the free camera: entering turns the free camera on if needed, and leaving undoes
 * just what entering did, guided by freeCameraBeforePhoto_ and pausedByPhoto_. Fly then carries
 * input and panel settings into camera_, the override and the output look. Changes to the game go
 * through ExtrasGame, while the renderer and UI read ExtrasOutputs.
 */
#include "app/loop/photo_mode.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "app/loop/extras_rules.h"

namespace hv {
namespace {

// Degrees per radian: the camera's angles are in radians, the panel's in degrees.
constexpr float kDegrees = 57.29577951308232f;
constexpr float kLeashMetres = 15.0f;

}  // namespace

float PhotoStartDistance(std::optional<float> hit) {
  if (!hit) return 1.1f;
  // A hit at 0.8 puts the camera at 0.6; one at 0.4 would give 0.2 and is raised to 0.35.
  return std::clamp(*hit - 0.2f, 0.35f, 1.1f);
}

void CameraExtras::FreeCameraOn() {
  if (game_.DateRuns() || game_.TheaterRuns() || freeCamera_) return;
  freeCamera_ = true;
  out_.freeCameraActive = 1;
  game_.SetFreeCamera(true);
  // Starting from the view the game already renders avoids a jump in position; only the roll is
  // levelled.
  camera_ = game_.ViewCamera();
  camera_.roll = 0.0f;
  start_ = camera_.position;
  game_.SetOverrideCamera(camera_);
  game_.SetViewFlags(true, true);
  LogInfo("extras: free camera on at ({:.2f} {:.2f} {:.2f})", camera_.position.x, camera_.position.y,
          camera_.position.z);
}

void CameraExtras::FreeCameraOff() {
  if (!freeCamera_) return;
  freeCamera_ = false;
  out_.freeCameraActive = 0;
  game_.SetFreeCamera(false);
  game_.ClearOverrideCamera();
  game_.SetViewFlags(false, false);
  LogInfo("extras: free camera off");
}

void CameraExtras::EnterPhotoMode() {
  if (game_.DateRuns() || game_.TheaterRuns() || photoMode_) return;
  // 1. Photo mode flies through the free camera.
  freeCameraBeforePhoto_ = freeCamera_;
  // Whether the free camera was on has to be noted before this call, because FreeCameraOn sets the
  // flag itself.
  if (!freeCamera_) FreeCameraOn();
  // 2. A fresh photo camera faces the player, unless a cutscene holds the
  // camera, the ending floor frames its own view or the free camera already
  // flew somewhere.
  glm::vec3 eye(0.0f), forward(0.0f);
  // PlayerFacing stands last so that it runs only when the other conditions hold; its outputs are
  // used only when it returns true.
  if (!game_.DemoHoldsCamera() && !game_.EndingWithoutNight() && !freeCameraBeforePhoto_ &&
      game_.PlayerFacing(eye, forward)) {
    const glm::vec3 flat(forward.x, 0.0f, forward.z);
    const float length = glm::length(flat);
    // A forward vector pointing straight up or down flattens to almost nothing and cannot be
    // normalised, so the camera then stays at the view it was taken from.
    if (length > 1e-4f) {
      const glm::vec3 f = flat / length;
      // The ray's 1.3 is the largest distance, 1.1, plus the 0.2 kept clear of a wall.
      const float distance = PhotoStartDistance(game_.Raycast(eye, f, 1.3f));
      camera_.position = eye + f * distance;
      camera_.yaw = std::atan2(f.x, f.z);  // looks back at the player
      camera_.pitch = 0.0f;
      camera_.roll = 0.0f;
      game_.SetOverrideCamera(camera_);
    }
  }
  // 3. The entry's copies and the photo screen. The leash holds the photo
  // camera near where it began, wherever a free camera had flown before.
  start_ = camera_.position;
  // Both copies are taken after the placement above. With a free camera already flying, that step
  // was skipped and they hold its own pose.
  savedAtEntry_ = camera_;
  resetCopy_ = camera_;
  photoMode_ = true;
  out_.photoActive = 1;
  photoScreen = true;
  panelShown = true;
  takePhoto = false;
  notice.clear();
  noticeSeconds = 0.0f;
  // 4. The look of the graphics settings, given back on leaving.
  savedLook_ = out_.look;
  savedExposure_ = out_.photoExposure;
  // 5. The panel starts from the camera and the application's choices.
  PhotoSettings start;
  start.focalLength = FocalLengthForFov(camera_.fieldOfView * kDegrees);
  // Rounds to the panel's steps of 5 degrees: a roll of 12 gives 2.4 steps, rounds to 2 and
  // becomes 10.
  start.roll = std::clamp(static_cast<std::int32_t>(std::lround(camera_.roll * kDegrees / 5.0f)) * 5, -90, 90);
  start.speed = 1;
  start.depthOfField = savedLook_.depthOfField;
  start.bloom = savedLook_.bloom;
  start.lensEffect = savedLook_.lensEffect;
  start.filmGrain = savedLook_.filmGrain;
  start.grading = savedLook_.grading;
  start.focus = 0;
  start.aperture = 0;
  start.exposure = 6;
  start.aspect = std::clamp(out_.photoAspect, 0, 2);
  start.resolution = 0;
  start.filter = 0;
  start.bodyShown = true;
  start.flashlight = true;
  start.grid = 0;
  // Begin adopts these values as the current settings only the first time; later entries keep what
  // the panel held and use them for its reset row. The look is therefore taken from the panel, not
  // from `start`.
  panel.Begin(start);
  out_.look = PanelLook();
  // 6. The game waits while the photo is framed.
  if (!game_.Paused()) {
    game_.SetPaused(true);
    pausedByPhoto_ = true;
    game_.PostSound("Pause_All");
  }
  const PhotoSettings& s = panel.settings;
  LogInfo("extras: photo mode on, lens {} mm, roll {}, exposure {}, aspect {}, resolution {}, filter {}",
          s.focalLength, s.roll, s.exposure, s.aspect, s.resolution, s.filter);
}

void CameraExtras::LeavePhotoMode() {
  if (!photoMode_) return;
  photoMode_ = false;
  out_.photoActive = 0;
  photoScreen = false;
  takePhoto = false;
  out_.look = savedLook_;
  out_.photoExposure = savedExposure_;
  game_.SetViewFlags(true, freeCamera_);
  if (pausedByPhoto_) {
    pausedByPhoto_ = false;
    game_.SetPaused(false);
    game_.PostSound("Resume_All");
  }
  // A free camera that was flying before gets its entry pose back, without the photo's lens and
  // roll; one that photo mode switched on goes off again.
  if (freeCameraBeforePhoto_) {
    camera_ = savedAtEntry_;
    game_.SetOverrideCamera(camera_);
  } else {
    FreeCameraOff();
  }
  LogInfo("extras: photo mode off");
}

void CameraExtras::LeaveForSession() {
  // Photo mode goes first: in the other order it could set the override camera again after
  // FreeCameraOff had cleared it.
  LeavePhotoMode();
  FreeCameraOff();
}

void CameraExtras::Fly(const FreeCameraInput& input, float seconds, bool invertYaw, bool invertPitch) {
  if (!freeCamera_) return;
  const PhotoSettings& s = panel.settings;
  MoveFreeCamera(camera_, input, seconds, invertYaw, invertPitch, photoMode_ ? panel.SpeedFactor() : 1.0f);
  if (photoMode_) {
    // The leash follows the move, so the override receives the held position.
    camera_.position = LeashCamera(camera_.position, start_, kLeashMetres);
    const float fov = FovForFocalLength(s.focalLength);
    // A field of view of 0 is no usable lens, and the camera keeps the one it had.
    if (fov > 0.0f) camera_.fieldOfView = fov / kDegrees;
    camera_.roll = static_cast<float>(s.roll) / kDegrees;
    out_.look = PanelLook();
    game_.SetViewFlags(s.bodyShown, true);
  }
  game_.SetOverrideCamera(camera_);
}

PhotoLook CameraExtras::PanelLook() const {
  const PhotoSettings& s = panel.settings;
  // Starting from the saved look carries over the settings' grain strength, which has no row in
  // the panel.
  PhotoLook look = savedLook_;
  look.depthOfField = s.depthOfField;
  look.bloom = s.bloom;
  look.lensEffect = s.lensEffect;
  look.filmGrain = s.filmGrain;
  look.grading = s.grading;
  if (s.filmGrain && !(look.grainStrength > 0.0f)) look.grainStrength = 1.0f;
  look.filter = s.filter <= 4 ? s.filter : 0;
  return look;
}

void CameraExtras::ResetCamera() {
  if (!freeCamera_) return;
  camera_ = resetCopy_;
  game_.SetOverrideCamera(camera_);
}

void CameraExtras::PlaceCamera(const glm::vec3& position, float yaw, float pitch) {
  if (!photoMode_) return;
  camera_.position = position;
  camera_.yaw = yaw;
  camera_.pitch = pitch;
  // Lasts until the next Fly, which writes the panel's roll again.
  camera_.roll = 0.0f;
  // Without this the next Fly would hold the camera to the leash around the old start.
  start_ = position;
  game_.SetOverrideCamera(camera_);
}

void CameraExtras::TickNotice(float seconds) {
  if (noticeSeconds <= 0.0f) return;
  // The clamp yields exactly 0 at the end, which makes the equality test below reliable.
  noticeSeconds = std::max(0.0f, noticeSeconds - seconds);
  if (noticeSeconds == 0.0f) notice.clear();
}

std::optional<PhotoSize> CameraExtras::PhotoRenderSize(std::uint32_t outputWidth, std::uint32_t outputHeight) const {
  if (!photoMode_) return std::nullopt;
  const PhotoSettings& s = panel.settings;
  const bool fourK = s.resolution == 1;
  // Native resolution without a preset needs no special size. With 4K and no preset the full image
  // is scaled: 2560x1440 becomes 3840x2160.
  if (!fourK && !(s.aspect >= 1 && s.aspect <= 5)) return std::nullopt;
  const PhotoSize size = PhotoOutputSize(outputWidth, outputHeight, s.aspect, fourK);
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

CropRect CameraExtras::FrameCrop(float outputAspect) const {
  if (!photoMode_) return CropRect{};
  return LetterboxRect(outputAspect, panel.AspectRatio(outputAspect));
}

}  // namespace hv
