/*
 * Draws one VR frame as either a flat screen or two eye views, and settles it with exactly one
 * submit or one cancel on whichever path it takes. The view picks the mode and hands out the
 * target images; the render calls then build the scene, record it and end each renderer frame with
 * the copy into those images. The targets are locals of the frame functions, so they outlive the
 * EndFrame that reads them.
 */
#include "app/loop/vr_presentation.h"

#include <cstdlib>

#include "render/output/renderer.h"

namespace hv {
namespace {

// BeginFrame presenting when asked, falling back to not presenting; the
// frame's EndFrame presents only when its BeginFrame did.
enum class Began { kNo, kPresenting, kOffscreen };
Began Begin(VrRenderCalls& calls, bool present) {
  // When presenting is refused, BeginFrame runs a second time without it, so a window that cannot
  // present does not cost the headset its picture. kNo means that the call without presenting
  // failed too.
  if (present && calls.BeginFrame(true)) return Began::kPresenting;
  return calls.BeginFrame(false) ? Began::kOffscreen : Began::kNo;
}

void ScreenFrame(VrView& view, VrRenderCalls& calls, bool window, double seconds) {
  xr::VrTarget target;
  if (!view.PrepareScreen(target)) {
    view.CancelFrame();
    return;
  }
  calls.RequestRenderSize(1920, 1080);
  const Began began = Begin(calls, window);
  if (began == Began::kNo) {
    // Nothing was drawn into the screen's image: it is not shown.
    view.CancelFrame();
    return;
  }
  calls.BuildScene(nullptr);
  calls.Effects(16.0f / 9.0f);
  calls.SetEyeIndex(-1);
  calls.Render(nullptr, seconds);
  // The output inputs must be set before EndFrame, which takes them.
  calls.SetOutputInputs(&target, nullptr, true);
  calls.EndFrame(began == Began::kPresenting);
  calls.ReseedExposureIfChanged();
  calls.SaveShots("");
  view.SubmitScreen();
}

void StereoFrame(VrView& view, game::Game& game, const glm::vec3& cameraPosition, VrRenderCalls& calls, bool window,
                 double seconds, bool menuOpen, bool theaterRuns, bool trace) {
  VrFrame frame;
  if (!view.PrepareEyes(game, cameraPosition, static_cast<float>(seconds), menuOpen, theaterRuns, frame)) {
    view.CancelFrame();
    return;
  }
  const int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
  calls.RequestRenderSize(width, height);
  calls.BuildScene(&frame.head);
  // A height of 0 is replaced by 1 to keep the division defined.
  calls.Effects(static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height));
  bool drawn[2] = {false, false};  // the HUD is drawn with the first eye
  for (int eye = 0; eye < 2; ++eye) {
    // The first eye alone may present, so the window gets one picture per VR frame and shows the
    // left eye.
    const Began began = Begin(calls, eye == 0 && window);
    // A failed eye does not stop the loop: the other is still recorded, and the check on drawn
    // below cancels the whole frame.
    if (began == Began::kNo) continue;
    drawn[eye] = true;
    calls.SetEyeIndex(eye);
    // Time-based effects advance once per frame: the right eye records 0 s.
    calls.Render(eye == 0 ? &frame.left : &frame.right, eye == 0 ? seconds : 0.0);
    calls.SetOutputInputs(eye == 0 ? &frame.leftTarget : &frame.rightTarget, eye == 0 ? &frame.hudTarget : nullptr,
                          false);
    calls.EndFrame(began == Began::kPresenting);
    calls.SaveShots(eye == 0 ? "_left" : "_right");
  }
  calls.SetEyeIndex(-1);
  // Run once after both eyes, outside the per-eye state, so a reseed cannot fall between the left
  // and the right picture.
  calls.ReseedExposureIfChanged();
  if (!drawn[0] || !drawn[1]) {
    // An image left undrawn would show stale contents in the headset.
    view.CancelFrame();
    return;
  }
  view.SubmitStereo(frame);
  if (trace) calls.TraceStereo(frame);
}

}  // namespace

void PresentVrFrame(VrView& view, game::Game& game, const glm::vec3& cameraPosition, VrRenderCalls& calls,
                    bool window, double seconds, bool menuOpen, bool theaterRuns, bool trace) {
  if (view.ChooseMode(game)) {
    ScreenFrame(view, calls, window, seconds);
  } else {
    StereoFrame(view, game, cameraPosition, calls, window, seconds, menuOpen, theaterRuns, trace);
  }
}

void SetVrOutputInputs(Renderer& renderer, const xr::VrTarget* view, const xr::VrTarget* hud, bool ui) {
  renderer.vrEyeTarget = view;
  renderer.vrHudTarget = hud;
  renderer.vrCopyRequested = true;
  renderer.vrHudInPicture = ui;
}

bool VrTraceEnabled() {
  // The static is set on the first call; a later change of the environment has no effect.
  static const bool on = std::getenv("HV_VR_TRACE") != nullptr;
  return on;
}

}  // namespace hv
