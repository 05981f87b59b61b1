#include "app/loop/mouse_capture.h"

#include "core/log.h"

namespace hv {

bool MenuLikeScreen(const MouseFrameState& state) { return state.date || (state.menuOpen && !state.theaterRuns); }

bool GameplayCaptureAllowed(const MouseFrameState& state) {
  const bool rightButtonRule = !(state.photoMode || state.theaterFreeLook) || state.rightButton;
  return !state.debugPanel && !state.settingsWindow && !state.vrView && !MenuLikeScreen(state) && rightButtonRule;
}

int SamplingMode(const MouseFrameState& state, bool captureSucceeded) {
  if (MenuLikeScreen(state)) return state.settingsWindow ? 0 : captureSucceeded ? 1 : 2;
  return captureSucceeded || !state.window ? 1 : 0;
}

void MouseCapture::Update(bool allowed, bool focused) {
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
  system_.SetRelativeMode(false, ignored);
  system_.SetGrab(false, ignored);
  system_.Note("gameplay mouse capture released");
  succeeded_ = false;
}

}  // namespace hv
