// The presentation rules of a frame that need no renderer: whether a
// windowed frame presents while the game UI's bug screen holds still, the
// render size a window asks for (the exclusive-mode check), the photo-size
// frame (a 4K photo renders at the photo's own size, its render
// settings put back at the end of the frame) and the view-distortion state
// that the effects switch on. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/loop/photo_framing.h"
#include "render/scene/camera.h"
#include "upscale/selection/upscale_selection.h"

namespace hv {
namespace vfx {
class EffectRuntime;
}  // namespace vfx

// The bug screen's still state as the loop follows it: a change is logged
// as "ui: bug screen {} at frame {}" ("still, presenting stops" or
// "released") with the frame counter before this frame's increment. Without
// the game UI there is no bug screen and nothing changes.
class BugScreenWatch {
 public:
  void Update(bool uiPresent, bool still, std::uint64_t frameBefore);
  bool still() const { return logged_; }

 private:
  bool logged_ = false;
};

// What a windowed frame's present depends on.
struct WindowedFrame {
  bool bugScreenStill = false;
  bool vr = false;
  bool capturePending = false;
  // What the program draws over the game: photo mode, the free camera, a
  // game menu, the settings window, the debug panel.
  bool photoMode = false;
  bool freeCamera = false;
  bool menuOpen = false;
  bool settingsShown = false;
  bool debugPanelShown = false;
};

// A windowed frame presents unless the bug screen holds still outside VR
// (the last picture stays on screen; the frame waits 4 ms instead). A frame
// with a capture pending presents all the same: it shows the same still
// picture, and a skipped frame would drop the capture. So does a frame with
// anything the program draws over the game: the pause photo mode or a menu
// makes keeps the bug screen still, and its panel would never be seen.
bool WindowedFramePresents(const WindowedFrame& frame);
inline constexpr std::uint32_t kStillFrameWaitMs = 4;

// The crop of a capture: the full frame unless photo mode is on, then the
// rectangle of the photo aspect `photoAspect` centred in an output of aspect
// `outputAspect` (the full frame when either is 0).
CropRect CaptureCrop(bool photoMode, float outputAspect, float photoAspect);

// The render size a photo-size frame overrides.
struct RenderOverrides {
  std::uint32_t width = 0;  // the render size request; 0 x 0: the output size
  std::uint32_t height = 0;
  bool operator==(const RenderOverrides&) const = default;
};

// What the exclusive-mode check reads of the window each frame.
struct WindowRenderState {
  int mode = 0;  // the window mode of the run: 0 window, 1 borderless, 2 exclusive fullscreen
  int width = 0;  // the window's size in pixels
  int height = 0;
  bool minimised = false;
  bool fullscreenFlag = false;  // the window has SDL's fullscreen flag
  int exclusiveWidth = 0;       // the settings' exclusive mode size
  int exclusiveHeight = 0;
};

// The render size request of a windowed frame outside VR: the window's size
// in pixels. In exclusive fullscreen a minimised or sizeless window asks for
// the exclusive mode's size, so that the targets do not follow the minimise;
// otherwise a zero side asks for 0 x 0 (the output size). An exclusive
// window that did not get its mode (shown at another size) renders at its
// own size and logs "display: the window did not get the exclusive mode
// {}x{} ({}x{} pixels{}): frames render at the window's size" once per
// window size; the size logged is forgotten when the sizes agree again.
class ExclusiveModeCheck {
 public:
  RenderOverrides Check(const WindowRenderState& window);

 private:
  int loggedWidth_ = 0;  // the window size of the last line; 0 x 0 after a match
  int loggedHeight_ = 0;
};

// What photo mode asks of a frame.
struct PhotoSizeRequest {
  bool photoMode = false;
  bool capturePending = false;
  bool fourK = false;          // the photo panel's resolution choice is 4K
  float photoAspect = 0.0f;    // the photo panel's aspect; 0: the output's
};

// A frame rendered at the photo size: Begin turns the request into the
// crop's pixel size scaled to a longer side of 3840 (rounded), switches the
// upscaler and frame generation of the running selection (the one the scene
// renderer reads each frame) off, so that the photo is rendered natively at
// its size, narrows the camera's vertical field of view to the crop
// (2 atan(tan(fov / 2) x crop height)) and makes the crop the full frame;
// End puts the saved settings back.
class PhotoSizeFrame {
 public:
  // True when this frame renders at the photo size. `crop` is the frame's
  // capture crop (CaptureCrop) on entry.
  bool Begin(const PhotoSizeRequest& request, bool vr, std::uint32_t outputWidth, std::uint32_t outputHeight,
             RenderOverrides& settings, UpscaleSelection& upscale, Camera& camera, CropRect& crop);
  // The end of every frame.
  void End(RenderOverrides& settings, UpscaleSelection& upscale);
  bool active() const { return saved_.has_value(); }

 private:
  struct Saved {
    RenderOverrides settings;
    UpscalerKind upscaler = UpscalerKind::Off;
    FrameGenerationKind frameGeneration = FrameGenerationKind::Off;
  };
  std::optional<Saved> saved_;
};

// Whether the effects show a view distortion: a shown effect instance whose
// definition name (longer than 5 characters) contains "viwdis".
bool IsViewDistortionEffect(std::string_view definitionName, bool hidden);
// Whether an effect instance of `runtime` distorts the view. The runtime
// hides no instance: every one with a definition counts.
bool DistortsView(const vfx::EffectRuntime& runtime);

// The view-distortion state from frame to frame: a change logs "upscale:
// view distortion {} (history reset, frame reactive while on)" and asks for
// a history reset (Update returns true); the frame-reactive flag follows
// the state.
class ViewDistortion {
 public:
  bool Update(bool active);
  bool frameReactive() const { return on_; }

 private:
  bool on_ = false;
};

}  // namespace hv
