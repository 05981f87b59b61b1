// The presentation of a VR frame: the virtual screen (the game's framed
// camera as a flat 1920 x 1080 picture in the headset) or the stereo view
// (the scene built once from the head camera and recorded once per eye).
// The VR view (app/vr/vr_view.h) decides, acquires and submits; the
// renderer and the scene renderer are reached through VrRenderCalls.
//
// Every frame that the runtime begins is ended: a frame the view does not
// let draw, or one with an image left undrawn (a view whose BeginFrame
// failed), ends through CancelFrame with its images released. Main thread
// only.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include <glm/vec3.hpp>

#include "app/loop/frame_loop.h"
#include "app/vr/vr_view.h"
#include "render/scene/camera.h"
#include "xr/target/vr_target.h"

namespace hv {

class Renderer;

namespace game {
class Game;
}

class VrRenderCalls {
 public:
  virtual ~VrRenderCalls() = default;
  virtual void RequestRenderSize(int width, int height) = 0;
  virtual bool BeginFrame(bool present) = 0;
  // The scene from `camera` (the head camera of a stereo frame), or from
  // the frame camera when null.
  virtual void BuildScene(const Camera* camera) = 0;
  virtual void Effects(float aspect) = 0;
  virtual void SetEyeIndex(int eye) = 0;  // -1 outside the eyes
  // Records the view from `camera` (an eye), or from the frame camera when
  // null (the virtual screen).
  virtual void Render(const Camera* camera, double seconds) = 0;
  // The renderer's output inputs of the view: its runtime image, the HUD
  // layer's image (the first eye only) and the UI flag (the virtual screen
  // only). A host on hv::Renderer hands them over with SetVrOutputInputs.
  virtual void SetOutputInputs(const xr::VrTarget* view, const xr::VrTarget* hud, bool ui) = 0;
  virtual void EndFrame(bool present) = 0;
  virtual void ReseedExposureIfChanged() = 0;
  // The frame's captures of the view: "" for the virtual screen (with the
  // date's selfie), "_left" and "_right" for the eyes.
  virtual void SaveShots(std::string_view suffix) = 0;
  virtual void TraceStereo(const VrFrame& frame) = 0;  // the "vr frame ..." line
};

// The renderer's inputs for ending one VR view: the frame ends with a VR
// copy, of its picture into `view` and, with `hud`, of the game UI alone
// into the HUD layer's image; with `ui` the game UI is also drawn into the
// picture (the virtual screen). Either target may be null. The renderer
// takes all four at its EndFrame; the targets must live until then.
void SetVrOutputInputs(Renderer& renderer, const xr::VrTarget* view, const xr::VrTarget* hud, bool ui);

// Presents one VR frame. `cameraPosition`: the game camera's position;
// `theaterRuns`: the archive theater shows over the game;
// `trace`: HV_VR_TRACE is set or a capture is pending.
void PresentVrFrame(VrView& view, game::Game& game, const glm::vec3& cameraPosition, VrRenderCalls& calls,
                    bool window, double seconds, bool menuOpen, bool theaterRuns, bool trace);

// HV_VR_TRACE, read once: set turns the stereo frame's trace line on.
bool VrTraceEnabled();

// The presentation step of a frame: with a VR view (`vr` not null) the
// frame is presented through it and counts as shown; the normal view, its
// capture warm-up and its screenshot step (`normal`) do not run. Without one
// `normal` presents the frame and its result is the frame's.
template <class Normal>
FramePresent PresentThroughVrOr(VrView* vr, game::Game& game, const glm::vec3& cameraPosition, VrRenderCalls& calls,
                                bool window, double seconds, bool menuOpen, bool theaterRuns, bool capturePending,
                                Normal&& normal) {
  if (vr == nullptr) return normal();
  PresentVrFrame(*vr, game, cameraPosition, calls, window, seconds, menuOpen, theaterRuns,
                 capturePending || VrTraceEnabled());
  return FramePresent::kShown;
}

}  // namespace hv
