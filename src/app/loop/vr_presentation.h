// The presentation of a VR frame: the virtual screen (the game's framed
// camera as a flat 1920 x 1080 picture in the headset) or the stereo view
// (the scene built once from the head pose and recorded once per eye). The
// VR view, renderer and scene renderer are reached through VrFrameHost.
//
// Every frame that the runtime begins is ended: a frame it does not let
// render ends through SkipFrame, a failed eye is skipped and the stereo
// frame still ends. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "app/loop/frame_loop.h"
#include "xr/target/vr_target.h"

namespace hv {

class Renderer;

class VrFrameHost {
 public:
  virtual ~VrFrameHost() = default;
  virtual bool UsesVirtualScreen() = 0;  // logs the mode on each change
  virtual bool BeginScreenFrame() = 0;
  virtual void EndScreenFrame() = 0;
  virtual bool BeginStereoFrame(double seconds, bool menuOpen) = 0;
  virtual void EndStereoFrame() = 0;
  virtual void SkipFrame() = 0;
  virtual std::pair<int, int> EyeRenderSize() = 0;

  virtual void RequestRenderSize(int width, int height) = 0;
  virtual bool BeginFrame(bool present) = 0;
  // The scene from the frame camera, or from the head camera for stereo.
  virtual void BuildScene(bool headCamera) = 0;
  virtual void Effects(float aspect) = 0;
  virtual void SetEyeIndex(int eye) = 0;  // -1 outside the eyes
  // Records the view: -1 the virtual screen, 0 or 1 an eye.
  virtual void Render(int view, double seconds) = 0;
  // The renderer's output inputs of the view: its target, the mirror (left
  // eye only), the VR-view flag and the UI flag (the virtual screen only).
  // A host on hv::Renderer hands them over with SetVrOutputInputs: the
  // view's runtime image, the HUD layer's image with the mirror (the first
  // eye only), and the UI flag.
  virtual void SetOutputInputs(int view, bool mirror, bool ui) = 0;
  virtual void EndFrame(bool present) = 0;
  virtual void ReseedExposureIfChanged() = 0;
  // The frame's captures of the view: "" for the virtual screen (with the
  // date's selfie), "_left" and "_right" for the eyes.
  virtual void SaveShots(std::string_view suffix) = 0;
  virtual void TraceStereo() = 0;  // the "vr frame ..." line
};

// The renderer's inputs for ending one VR view: the frame ends with a VR
// copy, of its picture into `view` and, with `hud`, of the game UI alone
// into the HUD layer's image; with `ui` the game UI is also drawn into the
// picture (the virtual screen). Either target may be null. The renderer
// takes all four at its EndFrame; the targets must live until then.
void SetVrOutputInputs(Renderer& renderer, const xr::VrTarget* view, const xr::VrTarget* hud, bool ui);

// Presents one VR frame. `trace`: HV_VR_TRACE is set or a capture is pending.
void PresentVrFrame(VrFrameHost& host, bool window, double seconds, bool menuOpen, bool trace);

// HV_VR_TRACE, read once: set turns the stereo frame's trace line on.
bool VrTraceEnabled();

// The presentation step of a frame: with a VR view (`vr` not null) the
// frame is presented through it and counts as shown; the normal view, its
// capture warm-up and its screenshot step (`normal`) do not run. Without one
// `normal` presents the frame and its result is the frame's.
template <class Normal>
FramePresent PresentThroughVrOr(VrFrameHost* vr, bool window, double seconds, bool menuOpen, bool capturePending,
                                Normal&& normal) {
  if (vr == nullptr) return normal();
  PresentVrFrame(*vr, window, seconds, menuOpen, capturePending || VrTraceEnabled());
  return FramePresent::kShown;
}

}  // namespace hv
