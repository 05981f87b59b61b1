/*
 * Decides whether a windowed frame presents, at what size it renders and when a view distortion
 * asks for a history reset. The small classes remember the last state between frames, so that a
 * change is logged once and not on each frame. CaptureCrop's rectangle feeds
 * PhotoSizeFrame::Begin, whose overrides last until End, and DistortsView gives the kind of answer
 * that ViewDistortion::Update follows.
 */
#include "app/loop/frame_present.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "render/effects/effect_runtime.h"

namespace hv {

void BugScreenWatch::Update(bool uiPresent, bool still, std::uint64_t frameBefore) {
  if (!uiPresent || still == logged_) return;
  logged_ = still;
  LogInfo("ui: bug screen {} at frame {}", still ? "still, presenting stops" : "released", frameBefore);
}

bool WindowedFramePresents(const WindowedFrame& frame) {
  const bool overGame = frame.photoMode || frame.freeCamera || frame.menuOpen || frame.settingsShown ||
                        frame.debugPanelShown;
  return !frame.bugScreenStill || frame.vr || frame.capturePending || overGame;
}

CropRect CaptureCrop(bool photoMode, float outputAspect, float photoAspect) {
  CropRect crop;
  if (!photoMode || !(outputAspect > 0.0f) || !(photoAspect > 0.0f)) return crop;
  // Output 16:9 with photo 1:1 gives width 0.5625 and x 0.21875; equal aspects take the other
  // branch and keep the full frame.
  if (outputAspect > photoAspect) {
    crop.width = photoAspect / outputAspect;
    crop.x = (1.0f - crop.width) / 2.0f;
  } else {
    crop.height = outputAspect / photoAspect;
    crop.y = (1.0f - crop.height) / 2.0f;
  }
  return crop;
}

RenderOverrides ExclusiveModeCheck::Check(const WindowRenderState& window) {
  const bool exclusive = window.mode == 2;
  const bool sizeless = window.width < 1 || window.height < 1;
  int width = window.width;
  int height = window.height;
  if (exclusive && (window.minimised || sizeless)) {
    width = window.exclusiveWidth;
    height = window.exclusiveHeight;
  }
  // A sizeless window that is not minimised renders at the mode's size, so
  // only a window shown at a size of its own is told of.
  const bool mismatch = exclusive && !window.minimised && !sizeless &&
                        (window.width != window.exclusiveWidth || window.height != window.exclusiveHeight);
  // Minimising or leaving exclusive mode also forgets the size, so the same mismatch is logged
  // again afterwards.
  if (!mismatch) {
    loggedWidth_ = loggedHeight_ = 0;
  } else if (window.width != loggedWidth_ || window.height != loggedHeight_) {
    loggedWidth_ = window.width;
    loggedHeight_ = window.height;
    LogInfo("display: the window did not get the exclusive mode {}x{} ({}x{} pixels{}): frames render at the "
            "window's size",
            window.exclusiveWidth, window.exclusiveHeight, window.width, window.height,
            window.fullscreenFlag ? "" : ", no fullscreen flag");
  }
  // One missing side drops both, which also keeps negative sizes from the unsigned casts.
  if (width < 1 || height < 1) return {};
  return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

bool PhotoSizeFrame::Begin(const PhotoSizeRequest& request, bool vr, std::uint32_t outputWidth,
                           std::uint32_t outputHeight, RenderOverrides& settings, UpscaleSelection& upscale,
                           Camera& camera, CropRect& crop) {
  if (!request.photoMode || vr || !request.capturePending || !request.fourK) return false;
  const double width = static_cast<double>(crop.width) * outputWidth;
  const double height = static_cast<double>(crop.height) * outputHeight;
  const double longer = std::max(width, height);
  if (!(longer > 0.0)) return false;
  // Has to precede the overrides; a second Begin without End would save the overridden values.
  // Camera and crop are not saved, so End leaves them changed.
  saved_ = Saved{settings, upscale.upscaler, upscale.frameGeneration};
  // A 1:1 crop of 2560x1440 is 1440x1440 pixels; scale 2.667 makes it 3840x3840.
  const double scale = 3840.0 / longer;
  settings.width = static_cast<std::uint32_t>(std::lround(width * scale));
  settings.height = static_cast<std::uint32_t>(std::lround(height * scale));
  upscale.upscaler = UpscalerKind::Off;
  upscale.frameGeneration = FrameGenerationKind::Off;
  // Reads the crop height before the next line resets it. Trimming only the sides keeps the angle;
  // height 0.5 turns 90 degrees into about 53.
  camera.fieldOfView = 2.0f * std::atan(std::tan(camera.fieldOfView / 2.0f) * crop.height);
  crop = CropRect{};
  return true;
}

void PhotoSizeFrame::End(RenderOverrides& settings, UpscaleSelection& upscale) {
  // Does nothing unless Begin returned true, so ordinary frames may call it too.
  if (!saved_) return;
  settings = saved_->settings;
  upscale.upscaler = saved_->upscaler;
  upscale.frameGeneration = saved_->frameGeneration;
  saved_.reset();
}

bool IsViewDistortionEffect(std::string_view definitionName, bool hidden) {
  return !hidden && definitionName.size() > 5 && definitionName.find("viwdis") != std::string_view::npos;
}

bool DistortsView(const vfx::EffectRuntime& runtime) {
  for (const auto& [key, instance] : runtime.Instances())
    if (instance.def != nullptr && IsViewDistortionEffect(instance.def->name, false)) return true;
  return false;
}

// Both edges return true: from the start, the inputs false, true, true, false give false, true,
// false, true.
bool ViewDistortion::Update(bool active) {
  if (active == on_) return false;
  on_ = active;
  LogInfo("upscale: view distortion {} (history reset, frame reactive while on)", active ? "on" : "off");
  return true;
}

}  // namespace hv
