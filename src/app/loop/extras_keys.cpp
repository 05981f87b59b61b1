/*
 * Turns held keys, pad buttons and script requests into calls on the camera extras. ExtrasKeys
 * remembers the last frame's keys to find press edges, and its Frame must run before PanelInput,
 * which reads the Enter edge and held confirm keys stored there. The script requests take a
 * separate path: ApplyViewRequests works through them in a fixed order and clears each one it
 * handles, whether or not it could act on it.
 */
#include "app/loop/extras_keys.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "app/loop/extras_rules.h"
#include "app/loop/photo_lens.h"

namespace hv {

bool ExtrasKeysAllowed(const ExtrasKeysOwner& owner) {
  return owner.keyboard && !(owner.uiUp && (owner.menuOpen || owner.requestPending));
}

bool ExtrasKeys::TakePause(InputState& frame, CameraExtras& photo) {
  if (!photo.freeCamera() || frame.pause_pressed == 0) return false;
  // Zeroed so that code reading this frame later does not see the same press.
  frame.pause_pressed = 0;
  if (photo.photoMode()) {
    photo.LeavePhotoMode();
  } else {
    photo.FreeCameraOff();
  }
  return true;
}

void ExtrasKeys::Frame(const ExtrasKeysDown& down, bool allowed, const InputState& frame, bool supportNotice,
                       CameraExtras& photo) {
  const bool f6 = down.f6 && !previous_.f6;
  const bool f7 = down.f7 && !previous_.f7;
  const bool p = down.p && !previous_.p;
  const bool h = down.h && !previous_.h;
  enterPressed_ = down.enter && !previous_.enter;
  confirmKeysHeld_ = down.confirmKeys;
  // Stored before the allowed check, so a key pressed while the keys are blocked and still held
  // when they are allowed again gives no late edge.
  previous_ = down;
  if (!allowed) return;
  if (f7) {
    if (photo.photoMode()) {
      photo.LeavePhotoMode();
    } else {
      photo.EnterPhotoMode();
    }
  } else if (f6 && !photo.photoMode()) {
    if (photo.freeCamera()) {
      photo.FreeCameraOff();
    } else {
      photo.FreeCameraOn();
    }
  }
  // Asks for the mode again after the F6 and F7 handling, so the state F7 leaves decides whether
  // P, H and the face buttons act in this frame.
  if (!photo.photoMode()) return;
  if ((p && !supportNotice) || (frame.raw_pressed & raw_button::kSquare) != 0) photo.takePhoto = true;
  if (h || (frame.raw_pressed & raw_button::kTriangle) != 0) photo.panelShown = !photo.panelShown;
  if ((frame.raw_pressed & raw_button::kCircle) != 0 || frame.back_pressed != 0) photo.LeavePhotoMode();
}

PhotoPanelInput ExtrasKeys::PanelInput(const InputState& frame) const {
  PhotoPanelInput input;
  // Taken from raw rather than raw_pressed, so a direction stays set for as long as it is held.
  input.directions = frame.raw & 0xF000u;
  const bool cross = (frame.raw_pressed & raw_button::kCross) != 0;
  input.confirm = enterPressed_ || (cross && !confirmKeysHeld_ && frame.left_button == 0);
  return input;
}

FreeCameraInput FlightInputFor(const InputState& frame, const FlightKeysDown& keys, bool keyboard) {
  FreeCameraInput in;
  in.moveSideways = frame.move[0];
  in.moveForward = frame.move[1];
  in.lookYaw = frame.mouse[0];
  in.lookPitch = frame.mouse[1];
  in.stickX = frame.look[0];
  in.stickY = frame.look[1];
  in.fast = (keyboard && keys.shift) || (frame.raw & raw_button::kL3) != 0;
  const bool up = (keyboard && keys.space) || (frame.raw & raw_button::kR2) != 0;
  const bool down = (keyboard && keys.leftCtrl) || (frame.raw & raw_button::kL2) != 0;
  // Equal flags cancel out, so neither key and both keys give 0.
  in.rise = up == down ? 0.0f : up ? 1.0f : -1.0f;
  return in;
}

std::int32_t FocusChoiceFor(float metres) {
  // Written as a negated comparison so that NaN also ends up as automatic.
  if (!(metres > 0.0f)) return 0;
  std::int32_t best = 1;
  for (std::int32_t choice = 2; choice <= 14; ++choice) {
    // The strict comparison keeps the lower choice when two are equally near.
    if (std::fabs(PhotoFocusDistance(choice) - metres) < std::fabs(PhotoFocusDistance(best) - metres)) best = choice;
  }
  return best;
}

void ApplyScriptPhotoSettings(const std::vector<int>& v, PhotoSettings& s) {
  // The indices below rely on this check: v[0] to v[6] exist from here on, v[7] only in a list of
  // 8.
  if (v.size() != 7 && v.size() != 8) return;
  // A field of view outside 0..180 degrees keeps the lens; any other is
  // held within the panel's focal lengths.
  if (const float focal = FocalLengthForFov(static_cast<float>(v[0])); focal > 0.0f)
    s.focalLength = std::clamp(focal, kStandardFocalLengths[0], kStandardFocalLengths[11]);
  s.roll = std::clamp(v[1], -90, 90);
  s.focus = static_cast<std::uint32_t>(FocusChoiceFor(static_cast<float>(v[2])));
  s.aperture = static_cast<std::uint32_t>(std::clamp(v[3], 0, 8));
  // Off only when both values are 0; focus 0 with aperture 3 keeps automatic focus and turns depth
  // of field on.
  s.depthOfField = v[2] != 0 || v[3] != 0;
  s.aspect = std::clamp(v[4], 0, 5);
  // Half stops around 0 become an index with 6 in the middle: -2 is stored as 4, and 9 gives 15,
  // which is held at 12.
  s.exposure = std::clamp(v[5] + 6, 0, 12);
  s.bodyShown = v[6] != 0;
  // A list of 7 leaves the resolution as it was.
  if (v.size() == 8) s.resolution = v[7] == 1 ? 1 : 0;
}

// The mode switches come last, so requests that need photo mode are judged by the mode in force
// when the call begins. Settings that arrive together with a request to enter photo mode are
// therefore dropped, not kept for the next frame.
void ApplyViewRequests(game::InputScript::ViewRequests& r, CameraExtras& photo, const glm::vec3& facing,
                       const glm::vec3& eye) {
  // 1. The settings list.
  if (r.photoSettingsSet) {
    if (photo.photoMode()) ApplyScriptPhotoSettings(r.photoSettings, photo.panel.settings);
    r.photoSettings.clear();
    r.photoSettingsSet = false;
  }
  // 2. The grid.
  if (const std::optional<int> grid = r.photoGrid ? PhotoGridRequest(*r.photoGrid) : std::nullopt;
      grid && photo.photoMode()) {
    photo.panel.settings.grid = *grid;
    LogInfo("extras: photo grid {}", *grid);
  }
  r.photoGrid.reset();
  // 3. A photo.
  if (r.photoTake && photo.photoMode()) photo.takePhoto = true;
  r.photoTake = false;
  // 4. The camera relative to the player.
  if (r.photoCameraSet && photo.photoMode()) {
    // Handled before the point view below, so when both are set the point view places the camera
    // last.
    const PhotoPose pose = PhotoPoseRelative(facing, eye, r.photoCamera);
    photo.PlaceCamera(pose.position, pose.yaw, pose.pitch);
  }
  r.photoCameraSet = false;
  // 5. The camera at a point looking at another.
  if (r.photoViewSet && photo.photoMode()) {
    const glm::vec3 from(r.photoView[0], r.photoView[1], r.photoView[2]);
    const glm::vec3 to(r.photoView[3], r.photoView[4], r.photoView[5]);
    const PhotoPose pose = LookFrom(from, to);
    photo.PlaceCamera(pose.position, pose.yaw, pose.pitch);
    LogInfo("extras: photo camera at ({:.2f} {:.2f} {:.2f}) looking at ({:.2f} {:.2f} {:.2f})", from.x, from.y,
            from.z, to.x, to.y, to.z);
  }
  r.photoViewSet = false;
  // 7. The free camera: 1 on, any other value off (photo mode first).
  if (r.freeCamera == 1) {
    photo.FreeCameraOn();
  } else if (r.freeCamera != 0) {
    photo.LeavePhotoMode();
    photo.FreeCameraOff();
  }
  r.freeCamera = 0;
  // 8. Photo mode: 1 with the panel, 2 without, 3 or more off.
  if (r.photo == 1 || r.photo == 2) {
    photo.EnterPhotoMode();
    // Set after entering, so the request decides the panel whatever EnterPhotoMode leaves there.
    photo.panelShown = r.photo == 1;
  } else if (r.photo >= 3) {
    photo.LeavePhotoMode();
  }
  r.photo = 0;
}

}  // namespace hv
