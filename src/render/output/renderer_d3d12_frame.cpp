// The DirectX 12 frame: its start (the window output kept in step through
// the swapchain set-up, the targets, the device's frame list), the composite
// recorded into the device's list (with frame generation's hudless picture
// and UI layer, and a letterboxed window target when the picture's size is
// not the window's), and its end, which hands the device the picture to
// present. The Vulkan frame is renderer_frame.cpp and composite.cpp.

#include <chrono>

#include "core/log.h"
#include "render/output/composite_steps.h"
#include "render/output/renderer.h"

namespace hv {
namespace {

using namespace composite_steps;

float MillisecondsBetween(std::int64_t fromNs, std::int64_t toNs) {
  return static_cast<float>(static_cast<double>(toNs - fromNs) * 1e-6);
}

gpu::RenderTarget TargetRecord(const gpu::ImageResource& image, std::uint32_t layout) {
  gpu::RenderTarget out;
  static_cast<gpu::ImageResource&>(out) = image;
  out.layout = layout;
  out.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  return out;
}

}  // namespace

bool Renderer::BeginFrameD3d12(bool toWindow) {
  timings = {};
  grain[0] = 0.0f;
  if (toWindow && window != nullptr) {
    int width = 0;
    int height = 0;
    WindowSize(width, height);
    const std::array<std::int32_t, 2> size{width, height};
    // The set-up clears the pending remake once the swapchain is made, so a
    // minimised window or a refused swapchain keeps it for a later frame. A
    // refused one is tried again a second later, not every frame (each try
    // waits for the GPU); a new window size is tried at once, and one that
    // was refused is no longer new.
    if (NewWindowSize(size, d3d12WindowSize)) remakePending = true;
    if (remakePending && (!SwapchainTryDue(size, d3d12WindowSize) || !SetupD3d12Swapchain())) return false;
  }
  // A failed remake's retry, the render size and the scene format.
  if (!KeepTargetsInStep()) return false;
  if (sceneColour.Empty()) return false;

  presentThisFrame = window != nullptr && toWindow;
  const std::int64_t start = Now();
  gpu::CommandList* list = d3d12->BeginFrame(slotIndex);
  timings[0] = MillisecondsBetween(start, Now());
  if (list == nullptr) return false;
  ++frameCount;
  activeList = list;
  d3d12->RetireDeferred(false);
  frameOpen_ = true;
  letterboxDrawn_ = false;

  // The scene's colour starts each frame opaque black.
  const gpu::ImageTransition toAttachment{&sceneColour, kAttachment};
  activeList->TransitionImages(std::span(&toAttachment, 1));
  const gpu::PassColorTarget clear{&sceneColour, gpu::kLoadOpClear, {{0.0f, 0.0f, 0.0f, 1.0f}}};
  activeList->BeginPass({0, 0, sceneColour.width, sceneColour.height}, std::span(&clear, 1), nullptr, false,
                        gpu::kLoadOpLoad);
  activeList->EndRendering();
  return true;
}

void Renderer::EndFrameD3d12(bool withPanels) {
  const std::int64_t start = Now();
  RecordCompositeD3d12(*activeList, withPanels);
  timings[3] = MillisecondsBetween(start, Now());
  activeList = nullptr;
  gpu::RenderTarget* present = nullptr;
  if (presentThisFrame) {
    if (letterboxDrawn_) {
      present = &letterboxRecord_;
    } else {
      windowTarget = TargetRecord(captureImage, captureLayout_);
      present = &windowTarget;
    }
  }
  const std::int64_t presentStart = Now();
  d3d12->EndFrame(slotIndex, present, 0);
  const bool executed = d3d12->FrameExecuted();
  timings[5] = MillisecondsBetween(presentStart, Now());
  // The device moved what it was handed into its own state.
  if (present == &windowTarget) captureLayout_ = windowTarget.layout;
  if (present == &letterboxRecord_) letterboxLayout_ = letterboxRecord_.layout;
  if (!executed) {
    ForgetUnsubmittedComposite();
    if (frameDropped) frameDropped(slotIndex);
  }
  fgTargetsForDevice = {};
  if (present != nullptr) {
    ++counts.presents;
    ++framesPresented_;
  }
  frameOpen_ = false;
  frameRendered_ = true;
  slotIndex ^= 1u;
}

bool Renderer::EnsureLetterboxTarget(std::uint32_t width, std::uint32_t height) {
  if (!letterboxTarget.Empty() && letterboxTarget.width == width && letterboxTarget.height == height &&
      letterboxTarget.format == outputFormat) {
    return true;
  }
  if (!letterboxTarget.Empty()) {
    WaitIdle();
    device_->DestroyImage(letterboxTarget);
    letterboxTarget = gpu::ImageResource{};
  }
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(outputFormat);
  desc.width = width;
  desc.height = height;
  desc.usage = gpu::kUsageTransferSrc | gpu::kUsageColorAttachment;
  desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  if (!device_->CreateImage(desc, letterboxTarget)) {
    letterboxTarget = gpu::ImageResource{};
    LogError("renderer: no {}x{} window target", width, height);
    return false;
  }
  letterboxLayout_ = kUndefined;
  return true;
}

void Renderer::RecordCompositeD3d12(gpu::CommandList& list, bool withPanels) {
  if (sceneColour.Empty() || compositeTarget.Empty()) return;
  const gpu::Extent2D E{sceneColour.width, sceneColour.height};
  const gpu::Rect2D whole{0, 0, E.width, E.height};

  // The scene's colour is read from here on.
  const gpu::ImageTransition toRead{&sceneColour, kShaderRead};
  list.TransitionImages(std::span(&toRead, 1));

  // The VR copy request is this frame's only; the overlay's split.
  const bool vrRequest = vrCopyRequested;
  const xr::VrTarget* const vrEye = vrEyeTarget;
  const xr::VrTarget* const vrHud = vrHudTarget;
  vrCopyRequested = false;
  vrEyeTarget = vrHudTarget = nullptr;
  if (!uiOverGrain_) uiOverGrain_ = UiOverGrainFrom(Env("HV_UI_OVER_GRAIN"));
  splitOverlay_ = *uiOverGrain_ && overlay && !vrRequest;

  RecordUiLayer(list, E, false, false);

  // Frame generation's inputs: the scene renderer recorded them this frame,
  // generation runs, and the picture is the window's size.
  const bool inputsRecorded = fgInputsRecorded;
  fgInputsRecorded = false;
  const bool windowSized = static_cast<std::int64_t>(E.width) == d3d12WindowSize[0] &&
                           static_cast<std::int64_t>(E.height) == d3d12WindowSize[1];
  const bool fgFrame = presentThisFrame && !vrRequest && inputsRecorded && FrameGenerationActive() && windowSized &&
                       EnsureFrameGenerationTargets(E.width, E.height);

  // The scene composite into the composite target.
  Move(list, compositeTarget.image, compositeLayout_, kAttachment);
  Begin(list, whole, compositeTarget.view, gpu::kLoadOpDontCare);
  DrawComposite(list, compositeSets[0], 0.0f, E, layerFormat, whole, false, false);
  // The game UI, unless the hudless picture must be taken first.
  if (!fgFrame && (!vrRequest || vrHudInPicture)) RecordOverlayOnComposite(list, E, false);
  // The developer panels, drawn by the device.
  if (withPanels && presentThisFrame && (drawPanels || d3d12ImGui_)) RecordPanels(list, E);
  list.EndRendering();
  Move(list, compositeTarget.image, compositeLayout_, kShaderRead);

  // The hudless picture (no grain), then the game UI on the composite.
  if (fgFrame) {
    Move(list, hudlessTarget.image, hudlessLayout_, kAttachment);
    Begin(list, whole, hudlessTarget.view, gpu::kLoadOpDontCare);
    DrawComposite(list, compositeSets[1], 1.0f, E, outputFormat, whole, false, true);
    list.EndRendering();
    Move(list, hudlessTarget.image, hudlessLayout_, kShaderRead);
    RecordOverlayOnComposite(list, E, true);
  }

  RecordUiLayer(list, E, splitOverlay_ && uiVisible ? uiVisible() : false, true);

  // Frame generation's UI layer, over the hudless picture's set.
  if (fgFrame) {
    RecordFrameGenerationUi(list, whole, E, uiLayerTarget.image, uiLayerTarget.view, uiLayerTargetLayout_,
                            hudlessTarget.view);
    fgDeviceTargets_[0] = TargetRecord(hudlessTarget, hudlessLayout_);
    fgDeviceTargets_[1] = TargetRecord(uiLayerTarget, uiLayerTargetLayout_);
    fgTargetsForDevice = {&fgDeviceTargets_[0], &fgDeviceTargets_[1]};
    fgRecord.hudless = fgTargetsForDevice[0];
    fgRecord.ui = fgTargetsForDevice[1];
    d3d12->SetFrameConstants(fgRecord);
  }

  // The VR copy, into the runtime's images.
  if (vrRequest) RecordVrCopy(list, vrEye, vrHud);

  // The final composite into the capture image, which screenshots read.
  if (captureImage.Empty()) return;
  Move(list, captureImage.image, captureLayout_, kAttachment);
  Begin(list, whole, captureImage.view, gpu::kLoadOpDontCare);
  DrawComposite(list, compositeSets[1], 1.0f, E, captureImage.format, whole, true, false);
  list.EndRendering();
  Move(list, captureImage.image, captureLayout_, kTransferSrc);
  captureValid = true;

  // A window of another size gets the picture letterboxed in a target of
  // its own size; without one the capture image is presented.
  if (!presentThisFrame || d3d12WindowSize[0] < 1 || d3d12WindowSize[1] < 1 || windowSized) return;
  const std::uint32_t W = static_cast<std::uint32_t>(d3d12WindowSize[0]);
  const std::uint32_t H = static_cast<std::uint32_t>(d3d12WindowSize[1]);
  if (!EnsureLetterboxTarget(W, H)) return;
  Move(list, letterboxTarget.image, letterboxLayout_, kAttachment);
  Begin(list, {0, 0, W, H}, letterboxTarget.view, gpu::kLoadOpClear);
  const gpu::Rect2D fitted = LetterboxRect(W, H, E.width, E.height);
  DrawComposite(list, compositeSets[1], 1.0f, {fitted.width, fitted.height}, outputFormat, fitted, true, false);
  list.EndRendering();
  Move(list, letterboxTarget.image, letterboxLayout_, kTransferSrc);
  letterboxRecord_ = TargetRecord(letterboxTarget, letterboxLayout_);
  letterboxDrawn_ = true;
}

void Renderer::RecordPanelsD3d12(gpu::CommandList& list) {
  // The renderer's laid-out frame; null when it drew nothing.
  d3d12->RenderImGui(list, imgui_.host().DrawData());
}

}  // namespace hv
