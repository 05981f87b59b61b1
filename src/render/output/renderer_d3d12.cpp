// The DirectX 12 output: the device's start and release, the output format
// from the display's Windows HDR state, the swapchain set-up through the
// presenter of the allowed frame-generation kind, the rules that refuse a
// kind (remembered until the process ends), the test whether frame
// generation runs now, and the two full-window targets frame generation
// reads. The Vulkan output is in renderer.cpp and renderer_frame.cpp.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "platform/module_loader.h"
#include "platform/sdl_display.h"
#include "render/output/renderer.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using D3d12FgKind = gpu::d3d12::FrameGenerationKind;

const char* OutputModeName(std::int32_t mode) {
  return mode == 1 ? "HDR (scRGB)" : mode == 2 ? "HDR (HDR10)" : "SDR";
}

}  // namespace

const char* FrameGenerationKindName(std::uint8_t kind) {
  switch (kind) {
    case kFgXess: return "XeSS Frame Generation";
    case kFgFsr: return "FSR 3 frame generation";
    case kFgDlss: return "DLSS Frame Generation";
    default: return "frame generation";
  }
}

// The player's peak setting now (the HDR page's slider), not the start-up
// options': a remake after the slider moves takes the new peak.
std::uint32_t Renderer::SwapchainPeakSetting() const {
  return context_.hdrPeakSetting > 0 ? static_cast<std::uint32_t>(context_.hdrPeakSetting) : 0u;
}

float D3d12SwapchainPeakNits(std::uint32_t peakOverride, float displayPeakNits) {
  float nits = peakOverride > 0 ? static_cast<float>(peakOverride) : displayPeakNits > 0.0f ? displayPeakNits : 1000.0f;
  if (!std::isfinite(nits)) nits = 1000.0f;
  return std::clamp(nits, 400.0f, 4000.0f);
}

void* Renderer::NativeWindow() const {
  if (nativeWindowHandle) return nativeWindowHandle();
  return window != nullptr ? sdl::GetPointerWindowProperty(window, "SDL.window.win32.hwnd") : nullptr;
}

bool Renderer::InitD3d12() {
  if (!options.makeD3d12Device) {
    LogError("renderer: DirectX 12 asked for, but this executable cannot make its device");
    return false;
  }
  std::string error;
  std::unique_ptr<gpu::d3d12::D3D12Device> made = options.makeD3d12Device(error);
  if (made == nullptr) {
    LogError("renderer: no DirectX 12 device: {}", error);
    return false;
  }
  ownedDevice_.reset();
  d3d12Device_ = std::move(made);
  d3d12 = d3d12Device_.get();
  device_ = d3d12;
  LogInfo("renderer: DirectX 12 on {} ({})", d3d12->Capabilities()->adapterName, d3d12->RuntimeDescription());
  outputFormat = gpu::Format::R8G8B8A8_UNORM;
  layerFormat = gpu::Format::R16G16B16A16_SFLOAT;
  hdrMode = 0;

  std::uint32_t width = options.targetSize[0];
  std::uint32_t height = options.targetSize[1];
  if (window == nullptr) {
    const HeadlessOutput headless = HeadlessOutputFrom(Env("HV_HDR_HEADLESS"));
    outputFormat = headless.format;
    hdrMode = headless.hdrMode;
  } else {
    int w = 0;
    int h = 0;
    WindowSize(w, h);
    void* handle = NativeWindow();
    outputFormat = ChooseD3d12OutputFormat(handle);
    const float peak = D3d12SwapchainPeakNits(SwapchainPeakSetting(), displayPeakNits);
    width = static_cast<std::uint32_t>(std::max(w, 1));
    height = static_cast<std::uint32_t>(std::max(h, 1));
    std::string swapchainError;
    if (!d3d12->AttachFrameGenerationSwapchain(handle, width, height, static_cast<std::uint32_t>(outputFormat),
                                               options.vsync, swapchainError, peak)) {
      LogError("renderer: DirectX 12 swapchain: {}", swapchainError);
      return false;
    }
    d3d12WindowSize = {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    outputSize = {w, h};
  }
  outputWidth_ = static_cast<int>(width);
  outputHeight_ = static_cast<int>(height);

  if (!MakeSamplers()) return false;
  if (!MakeOutputTargets(width, height)) {
    DestroyOutputTargets();
    return false;
  }
  if (!MakeCompositePipelines(outputFormat)) return false;
  if (window != nullptr && !StartImGuiD3d12()) return false;
  return true;
}

bool Renderer::StartImGuiD3d12() {
  // The context, layout file, style and platform backend are the Vulkan
  // overlay's; the device's renderer draws.
  if (!imgui_.host().Start(window, ImGuiGraphicsApi::D3d12)) return false;
  // The developer panels go on the composite target, in the layer format.
  if (!d3d12->InitImGui(layerFormat)) {
    LogError("renderer: Dear ImGui's DirectX 12 renderer could not start");
    imgui_.Stop();
    return false;
  }
  d3d12ImGui_ = true;
  return true;
}

void Renderer::ImGuiNewFrame() {
  if (d3d12 == nullptr) {
    imgui_.NewFrame();
    return;
  }
  if (!d3d12ImGui_ || !imgui_.host().MakeCurrent()) return;
  d3d12->ImGuiNewFrame();
}

void Renderer::DestroyFrameGenerationTargets() {
  if (device_ != nullptr) {
    if (!hudlessTarget.Empty()) device_->DestroyImage(hudlessTarget);
    if (!uiLayerTarget.Empty()) device_->DestroyImage(uiLayerTarget);
  }
  hudlessTarget = uiLayerTarget = gpu::ImageResource{};
  fgTargetsForDevice = {};
}

void Renderer::ShutdownD3d12() {
  // The device's renderer, then the platform backend and the context.
  if (d3d12ImGui_) d3d12->ShutdownImGui();
  d3d12ImGui_ = false;
  imgui_.Stop();
  DestroyFrameGenerationTargets();
  DestroyVrCopyD3d12();
  if (!letterboxTarget.Empty()) device_->DestroyImage(letterboxTarget);
  letterboxTarget = gpu::ImageResource{};
}

void Renderer::ReleaseD3d12Device() {
  const char* obsExit = Env("HV_TEST_OBS_EXIT");
  const bool hooked = captureHookLoaded ? captureHookLoaded() : ProcessHasModule("graphics-hook64.dll");
  if (hooked || obsExit != nullptr) {
    // The capture hook holds the swapchains; releasing them under it hangs
    // or crashes the process at exit, so the device stays to the end.
    LogInfo("renderer: OBS's game capture hook is loaded: the DirectX 12 swapchains and device are left to the "
            "process's end");
    (void)d3d12Device_.release();
  } else {
    d3d12->RestoreDxgiPresenter();
    LogInfo("renderer: DirectX 12 debug layer errors: {}", d3d12->FrameIndex());
    d3d12Device_.reset();
  }
  d3d12 = nullptr;
  device_ = nullptr;
}

// ------------------------------------------------------------ output format

gpu::Format Renderer::ChooseD3d12OutputFormat(void* nativeWindow) {
  float reported = 0.0f;
  const bool windowsHdr = d3d12 != nullptr && d3d12->FindWindowOutput(nativeWindow, reported);
  displayPeakNits = reported;
  // The context's peak (scene constants, the flash, composite constant 17)
  // takes the display's value from here, as the Vulkan swapchain gives it.
  context_.displayMaxNits = reported;
  if (windowsHdr && options.hdr) {
    hdrMode = fgKind == kFgDlss ? 2 : 1;
    LogInfo("d3d12: Windows HDR on for this display, it reports {:.0f} nits at most: {} output", reported,
            hdrMode == 2 ? "HDR10" : "scRGB");
    return hdrMode == 2 ? gpu::Format::A2B10G10R10_UNORM_PACK32 : gpu::Format::R16G16B16A16_SFLOAT;
  }
  if (options.hdr) LogInfo("d3d12: HDR asked for, but Windows HDR is off for this display: SDR output");
  hdrMode = 0;
  return gpu::Format::R8G8B8A8_UNORM;
}

// ------------------------------------------------------------ swapchain

bool Renderer::SetupD3d12Swapchain() {
  if (d3d12 == nullptr) return false;
  int width = 0;
  int height = 0;
  WindowSize(width, height);
  if (width < 1 || height < 1) return false;
  // Should this try fail, the next waits a second; a made swapchain clears
  // the pending remake, so this time then no longer counts.
  NoteSwapchainTry({width, height});

  WaitIdle();
  d3d12->RestoreDxgiPresenter();
  void* handle = NativeWindow();
  const gpu::Format oldFormat = outputFormat;
  const std::int32_t oldMode = hdrMode;
  outputFormat = ChooseD3d12OutputFormat(handle);
  if (outputFormat != oldFormat) {
    device_->DestroyPipeline(compositePipelines[0]);
    compositePipelines[0] = 0;
  }
  // The final composite's pipeline follows the output format. One that could
  // not be made on an earlier try is made now: the format then no longer
  // differs, and without it every frame would go out undrawn.
  if (compositePipelines[0] == 0 && !MakeFullscreenPipeline(outputFormat, compositePipelines[0], "composite.frag")) {
    return false;
  }
  if (hdrMode != oldMode) LogInfo("display: output {} while running", OutputModeName(hdrMode));

  const float peak = D3d12SwapchainPeakNits(SwapchainPeakSetting(), displayPeakNits);
  std::string error;
  const bool made = d3d12->AttachFrameGenerationSwapchain(handle, static_cast<std::uint32_t>(width),
                                                          static_cast<std::uint32_t>(height),
                                                          static_cast<std::uint32_t>(outputFormat), options.vsync,
                                                          error, peak);
  if (fgKind != kFgOff && static_cast<std::uint8_t>(d3d12->FrameGenerationActive()) != fgKind) {
    LogWarn("frame generation: {} could not start on DirectX 12; off for this session",
            FrameGenerationKindName(fgKind));
    fgStartFailed[fgKind - 1] = 1;
    fgKind = kFgOff;
    d3d12->SetFrameGenerationAllowed(D3d12FgKind::None);
    // HDR10 was chosen only for that kind: the output goes to scRGB.
    if (hdrMode == 2) return SetupD3d12Swapchain();
  }
  if (!made) {
    LogError("renderer: DirectX 12 swapchain: {}", error);
    return false;
  }
  // The remake asked for is done; targets that cannot be made are tried
  // again on their own a second later.
  remakePending = false;
  swapchainRetryAt = 0;

  d3d12WindowSize = {width, height};
  outputSize = {width, height};
  DestroyOutputTargets();
  const bool renderSizeSet = renderSize[0] > 0 && renderSize[1] > 0;
  const std::uint32_t targetWidth = renderSizeSet ? renderSize[0] : static_cast<std::uint32_t>(width);
  const std::uint32_t targetHeight = renderSizeSet ? renderSize[1] : static_cast<std::uint32_t>(height);
  const bool targets = MakeOutputTargets(targetWidth, targetHeight);
  remakeFailed = !targets;
  if (targets) return true;
  DestroyOutputTargets();
  retryAt = Now() + 1'000'000'000;
  return false;
}

// ------------------------------------------------------------ frame generation

std::string Renderer::FrameGenerationUnavailableReason(std::uint8_t kind) const {
  if (d3d12 == nullptr || kind == kFgOff) return {};
  if (window == nullptr) return "needs a window";
  if (FrameGenerationStartFailed(kind)) return "could not start this session; restart to try again";
  std::string reason;
  if (d3d12->FrameGenerationAvailable(static_cast<D3d12FgKind>(kind), reason)) return {};
  return reason;
}

void Renderer::SetD3d12FrameGeneration(std::uint8_t kind, bool paused) {
  if (d3d12 == nullptr || window == nullptr) return;
  const auto logOnce = [&](std::uint8_t k) {
    if (k < 1 || k > 3 || fgRefusalLogged[k - 1] != 0) return false;
    fgRefusalLogged[k - 1] = 1;
    return true;
  };
  if (kind != kFgOff && kind != kFgDlss && hdrMode != 0) {
    if (logOnce(kind)) {
      LogWarn("frame generation: {} off while the native HDR output is on", FrameGenerationKindName(kind));
    }
    kind = kFgOff;
  } else if (kind != kFgOff) {
    const std::string reason = FrameGenerationUnavailableReason(kind);
    if (!reason.empty()) {
      if (logOnce(kind)) {
        LogInfo("frame generation: {} unavailable on DirectX 12: {}", FrameGenerationKindName(kind), reason);
      }
      kind = kFgOff;
    }
  }
  if (kind != fgKind) {
    LogInfo("frame generation: {} on DirectX 12, the swapchain is made again",
            kind == kFgOff ? "off" : FrameGenerationKindName(kind));
    fgKind = kind;
    d3d12->SetFrameGenerationAllowed(static_cast<D3d12FgKind>(kind));
    remakePending = true;
  }
  d3d12->SetGenerationPaused(!paused);
  fgPaused = paused;
}

bool Renderer::FrameGenerationActive() const {
  if (d3d12 == nullptr || window == nullptr || fgPaused) return false;
  const std::uint8_t active = static_cast<std::uint8_t>(d3d12->FrameGenerationActive());
  if (active == kFgOff || active != fgKind) return false;
  if (!(hdrMode == 0 || (active == kFgDlss && hdrMode == 2))) return false;
  return layerPipeline != 0;
}

bool Renderer::EnsureFrameGenerationTargets(std::uint32_t width, std::uint32_t height) {
  if (device_ == nullptr) return false;
  if (!hudlessTarget.Empty() && hudlessTarget.width == width && hudlessTarget.height == height &&
      hudlessTarget.format == outputFormat) {
    return true;
  }
  WaitIdle();
  DestroyFrameGenerationTargets();
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(outputFormat);
  desc.width = width;
  desc.height = height;
  desc.usage = gpu::kUsageTransferSrc | gpu::kUsageSampled | gpu::kUsageColorAttachment;
  desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  if (!device_->CreateImage(desc, hudlessTarget)) {
    hudlessTarget = gpu::ImageResource{};
    LogError("frame generation: no HUD-less target at {}x{}", width, height);
    return false;
  }
  desc.format = static_cast<std::uint32_t>(gpu::Format::R16G16B16A16_SFLOAT);
  if (!device_->CreateImage(desc, uiLayerTarget)) {
    uiLayerTarget = gpu::ImageResource{};
    LogError("frame generation: no UI layer target at {}x{}", width, height);
    device_->DestroyImage(hudlessTarget);
    hudlessTarget = gpu::ImageResource{};
    return false;
  }
  return true;
}

}  // namespace hv
