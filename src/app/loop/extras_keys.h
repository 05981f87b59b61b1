// When the extras act: the keys of the free camera and photo mode (F6, F7,
// P, H and the pad's face buttons), the pause press that ends them, the
// photo panel's input, and the input script's photo and camera requests.
// The operations themselves are CameraExtras's and PhotoMode's.
//
// Main thread only.
#pragma once

#include "app/loop/photo_mode.h"
#include "game/input_script/input_script.h"
#include "input/state/input_state.h"

namespace hv {

// The extras keys held down this frame.
struct ExtrasKeysDown {
  bool f6 = false;  // free camera
  bool f7 = false;  // photo mode
  bool p = false;   // take a photo
  bool h = false;   // photo panel
  bool enter = false;  // Return or keypad Enter: the panel's confirm
  // Space, Return, keypad Enter or E: keys that may stand behind the pad's
  // cross, which then does not confirm on the panel.
  bool confirmKeys = false;
};

// Whose the keyboard is for the extras keys this frame.
struct ExtrasKeysOwner {
  bool keyboard = false;        // the window has the focus and the developer windows leave the keyboard
  bool uiUp = false;            // the game UI is up
  bool menuOpen = false;        // its option menu, also while it opens or fades out
  bool requestPending = false;  // an extras request of the option menu waits
};
// The extras keys may act: the keyboard is the game's and, with the game UI
// up, its option menu is closed and none of the menu's extras requests
// waits. A key pressed over the menu is the menu's only: the binding page
// captures F7 as a binding, never as a photo-mode toggle too.
bool ExtrasKeysAllowed(const ExtrasKeysOwner& owner);

class ExtrasKeys {
 public:
  // With the free camera on, a pause press leaves photo mode (or turns the
  // free camera off) instead of opening the pause menu: the press is
  // removed from `frame`. True when it was taken.
  bool TakePause(InputState& frame, CameraExtras& photo);
  // One frame of the keys, acting on their press edges. `allowed`: the
  // keyboard and the pad belong to the game (no developer panel or menu has
  // them). `supportNotice`: the UI shows "pc_notice_updated_support", which
  // keeps P from taking a photo.
  void Frame(const ExtrasKeysDown& down, bool allowed, const InputState& frame, bool supportNotice,
             CameraExtras& photo);
  // The photo panel's input of the last Frame: the d-pad directions of
  // `frame.raw`, and a confirm on the Return or keypad Enter press, or on
  // cross pressed while none of the confirm keys nor the left mouse button
  // is held.
  PhotoPanelInput PanelInput(const InputState& frame) const;

 private:
  ExtrasKeysDown previous_;
  bool enterPressed_ = false;
  bool confirmKeysHeld_ = false;
};

// The free camera's keys held down this frame.
struct FlightKeysDown {
  bool shift = false;     // left or right Shift: fast
  bool space = false;     // rise
  bool leftCtrl = false;  // sink
};
// The free camera's flight input of a frame: the frame input's move, mouse
// motion and look stick; fast on Shift or l3, rise on Space or r2, sink on
// Left Ctrl or l2 (no vertical motion when both). The keys count only while
// `keyboard` (the keyboard belongs to the game), as the walk's keys do:
// typing into a developer window steers nothing.
FreeCameraInput FlightInputFor(const InputState& frame, const FlightKeysDown& keys, bool keyboard);

// The photo panel's settings from an input script's list of 7 or 8 values
// (field of view in degrees, roll, focus distance in metres (0 automatic),
// aperture choice, aspect, exposure in half stops around 0, body shown and
// the 4K switch); other lengths change nothing. Values out of range are
// held within the panel's ranges (an unusable field of view keeps the
// lens), never stored as given.
void ApplyScriptPhotoSettings(const std::vector<int>& values, PhotoSettings& settings);
// The focus choice nearest to a distance in metres; 0 (automatic) for 0 or less.
std::int32_t FocusChoiceFor(float metres);

// The input script's photo and camera requests, each taken once: settings,
// grid, take, the camera relative to the player (facing and eye) or at a
// point, the free camera and photo mode. Those that need photo mode are
// dropped outside it. The third-person and body-view requests stay for the
// caller.
void ApplyViewRequests(game::InputScript::ViewRequests& requests, CameraExtras& photo, const glm::vec3& facing,
                       const glm::vec3& eye);

}  // namespace hv
