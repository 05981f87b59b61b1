// The gameplay mouse capture of a windowed run: relative mouse mode, else the
// cursor confined with a mouse grab, else no capture; each outcome logged.
// A failed capture counts as captured until the mouse was released once, so
// it is not retried every frame. Beside it the frame's rules of when the
// mouse may be captured and which mode the devices are sampled in, and the
// menu cursor that hides while a pad drives a menu-like screen. Main thread
// only.
#pragma once

#include <string>

namespace hv {

struct InputState;

class MouseCaptureSystem {
 public:
  virtual ~MouseCaptureSystem() = default;
  // False with SDL's reason in `error`.
  virtual bool SetRelativeMode(bool on, std::string& error) = 0;
  virtual bool SetGrab(bool on, std::string& error) = 0;
  virtual std::string VideoDriver() = 0;  // "none" without video
  // A note for the window-input log ("gameplay mouse captured", ...).
  virtual void Note(const std::string& text) = 0;
  // The mouse position in the window.
  virtual void MousePosition(float& x, float& y) = 0;
  // SDL's cursor: shown or hidden, and whether it shows now.
  virtual void ShowCursor(bool shown) = 0;
  virtual bool CursorShown() = 0;
  // While held, Dear ImGui leaves the cursor alone (its platform backend
  // would show it again on every frame).
  virtual void HoldCursorFromImGui(bool held) = 0;
};

// What the frame's mouse rules look at.
struct MouseFrameState {
  bool window = false;          // the run has a game window
  bool debugPanel = false;      // the debug panel is shown
  bool settingsWindow = false;  // the F10 settings window is open
  bool vrView = false;          // a VR view runs
  bool date = false;            // the date mini-game runs
  bool menuOpen = false;        // the game UI's option menu, also while it opens or fades out
  bool theaterRuns = false;     // an archive theater session runs
  // The mouse turns the camera only while the right button is held: photo
  // mode's mouse-look and a theater session's free look.
  bool photoMode = false;
  bool theaterFreeLook = false;
  bool rightButton = false;  // held in the game window
};

// A menu-like screen with a free cursor: the date, or a menu open over no
// theater session (a menu over a theater keeps the theater's mouse).
bool MenuLikeScreen(const MouseFrameState& state);
// The gameplay mouse may be captured: no developer window, VR view or date,
// no menu-like screen, and the right button held where the mouse-look asks
// for it. Otherwise the mouse is released.
bool GameplayCaptureAllowed(const MouseFrameState& state);
// The sampler's mode (GamepadManager::Sample) after the frame's capture: on
// a menu-like screen 2 (cursor mode; 1 if the capture took, 0 while the
// settings window is open), otherwise 1 while the capture took or without a
// window, else 0.
int SamplingMode(const MouseFrameState& state, bool captureSucceeded);

class MouseCapture {
 public:
  explicit MouseCapture(MouseCaptureSystem& system) : system_(system) {}

  // Once per frame: `allowed` when nothing asks for a free cursor, `focused`
  // whether the window has the focus.
  void Update(bool allowed, bool focused);
  void Release();

  bool captured() const { return captured_; }
  // The capture took (relative mode or grab).
  bool succeeded() const { return succeeded_; }

 private:
  void Capture();

  MouseCaptureSystem& system_;
  bool captured_ = false;
  bool succeeded_ = false;
};

// The pointer of a menu-like screen, hidden while a pad drives the screen
// and shown again when the mouse moves more than 3 pixels, a mouse button
// clicks or a key goes down. Only where the pointer is free: not under the
// settings window or the debug panel, nor while the capture took.
class MenuCursor {
 public:
  explicit MenuCursor(MouseCaptureSystem& system) : system_(system) {}

  // Once per frame with a window, after the frame's sample (`frame`).
  void Update(const MouseFrameState& state, bool captureSucceeded, const InputState& frame);

  bool hidden() const { return hidden_; }

 private:
  MouseCaptureSystem& system_;
  float lastX_ = -1.0f;  // negative until the first reading
  float lastY_ = 0.0f;
  bool hidden_ = false;
};

}  // namespace hv
