/*
 * Decides frame by frame whether the game or the desktop pointer has the mouse.
 * GameplayCaptureAllowed gives the answer MouseCapture::Update expects as `allowed`; whether that
 * capture succeeded then feeds SamplingMode and MenuCursor::Update, so the capture has to be
 * updated before them. Both classes reach the window system only through MouseCaptureSystem and
 * remember what they last set, to act on changes.
 */
#include "app/loop/mouse_capture.h"

#include <cmath>

#include "core/log.h"
#include "input/state/input_state.h"

namespace hv {

bool MenuLikeScreen(const MouseFrameState& state) { return state.date || (state.menuOpen && !state.theaterRuns); }

bool GameplayCaptureAllowed(const MouseFrameState& state) {
  // True outside photo mode and free look whatever the button does; inside either one it is true
  // only while the button is held.
  const bool rightButtonRule = !(state.photoMode || state.theaterFreeLook) || state.rightButton;
  return !state.debugPanel && !state.settingsWindow && !state.vrView && !MenuLikeScreen(state) && rightButtonRule;
}

int SamplingMode(const MouseFrameState& state, bool captureSucceeded) {
  if (MenuLikeScreen(state)) return state.settingsWindow ? 0 : captureSucceeded ? 1 : 2;
  return captureSucceeded || !state.window ? 1 : 0;
}

void MouseCapture::Update(bool allowed, bool focused) {
  // Losing the focus is enough to release; getting it back captures anew, which also gives a
  // failed capture its next try.
  const bool want = allowed && focused;
  if (want == captured_) return;
  if (want) {
    Capture();
  } else {
    Release();
  }
}

void MouseCapture::Capture() {
  std::string relativeError;
  std::string grabError;
  if (system_.SetRelativeMode(true, relativeError)) {
    LogInfo("input: mouse captured with relative mode (SDL driver {})", system_.VideoDriver());
    succeeded_ = true;
    system_.Note("gameplay mouse captured");
  } else if (system_.SetGrab(true, grabError)) {
    LogWarn("input: relative mouse mode unavailable ({}); cursor confined with SDL mouse grab (driver {})",
            relativeError, system_.VideoDriver());
    succeeded_ = true;
    system_.Note("gameplay mouse captured");
  } else {
    LogWarn("input: cannot capture mouse with relative mode ({}) or SDL mouse grab ({}) (driver {})", relativeError,
            grabError, system_.VideoDriver());
    succeeded_ = false;
    system_.Note("gameplay mouse capture failed");
  }
  captured_ = true;
}

void MouseCapture::Release() {
  if (!captured_) return;
  captured_ = false;
  std::string ignored;
  // Which of the two modes took is not remembered, so both are switched off.
  system_.SetRelativeMode(false, ignored);
  system_.SetGrab(false, ignored);
  system_.Note("gameplay mouse capture released");
  succeeded_ = false;
}

void MenuCursor::Update(const MouseFrameState& state, bool captureSucceeded, const InputState& frame) {
  float x = 0.0f, y = 0.0f;
  system_.MousePosition(x, y);
  // The first reading has nothing to compare with. The distance is from the previous call: (100,
  // 100) to (102, 102) is about 2.8 and does not count, and a slow drift of 2 pixels per call
  // never does.
  const bool moved = lastX_ >= 0.0f && std::hypot(x - lastX_, y - lastY_) > 3.0f;
  lastX_ = x;
  lastY_ = y;
  const auto length = [](const std::array<float, 2>& v) { return std::hypot(v[0], v[1]); };
  const bool controller = (frame.device_used != 0 && frame.pad_active != 0) ||
                          (frame.stick_move != 0 && length(frame.move) > 0.5f) ||
                          (frame.pad_active != 0 && length(frame.look) > 0.5f);
  const bool allowed = MenuLikeScreen(state) && !state.settingsWindow && !state.debugPanel && !captureSucceeded;
  // Hiding is sticky: a pad that goes idle leaves the pointer hidden until one of the tests below
  // clears it.
  bool hide = controller || hidden_;
  // The mouse or a key takes the pointer back.
  if (moved || frame.left_click != 0 || frame.right_click != 0 || (frame.device_used != 0 && frame.pad_active == 0))
    hide = false;
  if (!allowed) hide = false;
  // Still held in the call that shows the pointer again; the hold ends one call later, when
  // `hidden_` is false too.
  system_.HoldCursorFromImGui(hide || hidden_);
  // Something else may have shown the cursor since it was hidden; the change test below would not
  // notice that.
  if (hide && hidden_ && system_.CursorShown()) system_.ShowCursor(false);
  if (hide != hidden_) {
    system_.ShowCursor(!hide);
    LogInfo("input: menu cursor {}", hide ? "hidden for the controller" : "shown");
    hidden_ = hide;
  }
}

}  // namespace hv
