#include "app/loop/vr_presentation.h"

#include <cstdlib>

#include "render/output/renderer.h"

namespace hv {
namespace {

// BeginFrame presenting when asked, falling back to not presenting; the
// frame's EndFrame presents only when its BeginFrame did.
enum class Began { kNo, kPresenting, kOffscreen };
Began Begin(VrFrameHost& host, bool present) {
  if (present && host.BeginFrame(true)) return Began::kPresenting;
  return host.BeginFrame(false) ? Began::kOffscreen : Began::kNo;
}

void ScreenFrame(VrFrameHost& host, bool window, double seconds) {
  if (!host.BeginScreenFrame()) {
    host.SkipFrame();
    return;
  }
  host.RequestRenderSize(1920, 1080);
  if (const Began began = Begin(host, window); began != Began::kNo) {
    host.BuildScene(false);
    host.Effects(16.0f / 9.0f);
    host.SetEyeIndex(-1);
    host.Render(-1, seconds);
    host.SetOutputInputs(-1, false, true);
    host.EndFrame(began == Began::kPresenting);
    host.ReseedExposureIfChanged();
    host.SaveShots("");
  }
  host.EndScreenFrame();
}

void StereoFrame(VrFrameHost& host, bool window, double seconds, bool menuOpen, bool trace) {
  if (!host.BeginStereoFrame(seconds, menuOpen)) {
    host.SkipFrame();
    return;
  }
  const auto [width, height] = host.EyeRenderSize();
  host.RequestRenderSize(width, height);
  host.BuildScene(true);
  host.Effects(static_cast<float>(width) / static_cast<float>(height == 0 ? 1 : height));
  for (int eye = 0; eye < 2; ++eye) {
    const Began began = Begin(host, eye == 0 && window);
    if (began == Began::kNo) continue;
    host.SetEyeIndex(eye);
    // Time-based effects advance once per frame: the right eye records 0 s.
    host.Render(eye, eye == 0 ? seconds : 0.0);
    host.SetOutputInputs(eye, eye == 0, false);
    host.EndFrame(began == Began::kPresenting);
    host.SaveShots(eye == 0 ? "_left" : "_right");
  }
  host.SetEyeIndex(-1);
  host.ReseedExposureIfChanged();
  host.EndStereoFrame();
  if (trace) host.TraceStereo();
}

}  // namespace

void PresentVrFrame(VrFrameHost& host, bool window, double seconds, bool menuOpen, bool trace) {
  if (host.UsesVirtualScreen()) {
    ScreenFrame(host, window, seconds);
  } else {
    StereoFrame(host, window, seconds, menuOpen, trace);
  }
}

void SetVrOutputInputs(Renderer& renderer, const xr::VrTarget* view, const xr::VrTarget* hud, bool ui) {
  renderer.vrEyeTarget = view;
  renderer.vrHudTarget = hud;
  renderer.vrCopyRequested = true;
  renderer.vrHudInPicture = ui;
}

bool VrTraceEnabled() {
  static const bool on = std::getenv("HV_VR_TRACE") != nullptr;
  return on;
}

}  // namespace hv
