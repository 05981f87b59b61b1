// The renderer's frame-generation hooks and the techniques' per-frame
// switches. The hooks look the objects up through the host at every call,
// so a technique the host releases at shutdown is never called afterwards.
#include "render/scene/frame_generation_hooks.h"

#include <cerrno>
#include <cstdlib>

#include "render/output/renderer.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

// Written and read on the main thread only.
FrameGeneration* gRememberedProvider = nullptr;

// A null pointer or a zero handle gives a default vk::Image, so callers can pass on a technique's
// answer without testing it first.
vk::Image ToImage(const UpscaleImage* u) {
  vk::Image out;
  if (u == nullptr || u->image == 0) return out;
  out.image = reinterpret_cast<VkImage>(u->image);
  out.view = reinterpret_cast<VkImageView>(u->view);
  out.format = static_cast<VkFormat>(u->format);
  out.extent = {u->width, u->height, 1};
  out.usage = u->usage;
  return out;
}

void RemakeWhenAsked(Renderer& renderer, bool remake) {
  if (remake) renderer.MarkResizeIfChanged(0, 0);
}

// hudlessImage stands for all three hooks, since SetHudlessHooks fills them together. Hooks
// already in place are kept, which makes this cheap to call every frame.
void FillHudlessHooksIfEmpty(Renderer& renderer, UpscaleHost& host) {
  if (!renderer.hudlessImage) SetHudlessHooks(renderer, host);
}

}  // namespace

FrameGeneration* RememberedHudlessProvider() { return gRememberedProvider; }

// Overwrites the three hooks unconditionally. They keep a plain pointer to the host, so the host
// must outlive any call to hudlessImage.
void SetHudlessHooks(Renderer& renderer, UpscaleHost& host) {
  UpscaleHost* h = &host;
  renderer.hudlessImage = [h](std::uint32_t index) -> vk::Image {
    // Cleared before the search, so a call that finds no image leaves no provider from an earlier
    // frame and the UI hooks then answer with an empty image and false.
    gRememberedProvider = nullptr;
    for (FrameGeneration* fg : {h->GetFsrFrameGeneration(), h->GetXefgFrameGeneration(),
                                h->GetDlssFrameGeneration(), h->GetMetalfxFrameGeneration()}) {
      if (fg == nullptr) continue;
      const UpscaleImage* image = fg->HudlessImage(index);
      if (image == nullptr || !image->Present()) continue;
      gRememberedProvider = fg;
      return ToImage(image);
    }
    return {};
  };
  // The answer depends on the last hudlessImage call, so that hook has to run first for the same
  // swapchain image.
  renderer.fgUiImage = [](std::uint32_t index) -> vk::Image {
    return gRememberedProvider != nullptr ? ToImage(gRememberedProvider->UiImage(index)) : vk::Image{};
  };
  renderer.fgSeparateUi = [] { return gRememberedProvider != nullptr && gRememberedProvider->SeparateUi(); };
}

void UpdateDlssFrameGeneration(Renderer& renderer, UpscaleHost& host, bool on) {
  FrameGeneration* fg = host.GetDlssFrameGeneration();
  if (fg == nullptr) return;
  FillHudlessHooksIfEmpty(renderer, host);
  // frameStartAction is a single slot that the XeSS switch also fills when it finds it empty; the
  // first to fill it keeps it. swapchainRefused is set only together with it here.
  if (!renderer.frameStartAction) {
    UpscaleHost* h = &host;
    renderer.frameStartAction = [h](bool remakePending) {
      // Looked up again at each call instead of capturing fg, so once the host returns null the
      // frame simply continues.
      FrameGeneration* now = h->GetDlssFrameGeneration();
      return now != nullptr ? now->SetEnabled(remakePending) : FrameStartAction::Continue;
    };
    renderer.swapchainRefused = [h] {
      if (FrameGeneration* now = h->GetDlssFrameGeneration()) now->OnSwapchainRefused();
    };
  }
  // Start is called on every update, also with on false, so that switching off reaches the
  // technique too.
  RemakeWhenAsked(renderer, fg->Start(on));
}

void UpdateXefgFrameGeneration(Renderer& renderer, UpscaleHost& host, bool on) {
  FrameGeneration* fg = host.GetXefgFrameGeneration();
  if (fg == nullptr) return;
  std::string discarded;  // the technique and the settings page report it
  // Availability is asked only when the technique is switched on. When it is not wanted no hooks
  // are filled, but Start still receives false below.
  const bool wanted = on && fg->CheckAvailable(discarded);
  if (wanted) {
    FillHudlessHooksIfEmpty(renderer, host);
    if (!renderer.frameStartAction) {
      UpscaleHost* h = &host;
      renderer.frameStartAction = [h](bool remakePending) {
        FrameGeneration* now = h->GetXefgFrameGeneration();
        return now != nullptr ? now->SetEnabled(remakePending) : FrameStartAction::Continue;
      };
    }
  }
  RemakeWhenAsked(renderer, fg->Start(wanted));
}

void UpdateFsrFrameGeneration(Renderer& renderer, UpscaleHost& host, bool on) {
  FrameGeneration* fg = host.GetFsrFrameGeneration();
  if (fg == nullptr) return;
  std::string discarded;
  const bool wanted = on && fg->CheckAvailable(discarded);
  // A technique that is still active falls through to Start(false), which is how switching off
  // reaches it. The early return needs both context hooks to be null and no release to be owed.
  if (!wanted && !fg->IsActive()) {
    // An idle technique is left alone, unless it still holds the objects of
    // a swapchain the context has since made again without its hooks.
    const vk::Context& context = renderer.VulkanContext();
    if (context.frameGenerationHooks == nullptr && context.activeSwapchainHooks == nullptr && !fg->OwesRelease()) {
      return;
    }
  }
  FillHudlessHooksIfEmpty(renderer, host);
  RemakeWhenAsked(renderer, fg->Start(wanted));
}

void UpdateMetalfxFrameGeneration(Renderer&, UpscaleHost&, bool) {}

// The order of the tests sets the priority: with XeSS selected and Streamline loaded the result is
// Dlss, while a MetalFx selection wins even then.
FedTechnique FrameGenerationToFeed(FrameGenerationKind selected, bool streamlineLoaded) {
  if (selected == FrameGenerationKind::MetalFx) return FedTechnique::MetalFx;
  if (streamlineLoaded) return FedTechnique::Dlss;
  if (selected == FrameGenerationKind::Xess) return FedTechnique::Xess;
  return FedTechnique::Fsr;
}

// The result is null when the host has no such object, so callers must test it. Having no default
// case lets compilers warn when a new enumerator is not handled.
FrameGeneration* FedObject(UpscaleHost& host, FedTechnique technique) {
  switch (technique) {
    case FedTechnique::MetalFx: return host.GetMetalfxFrameGeneration();
    case FedTechnique::Dlss: return host.GetDlssFrameGeneration();
    case FedTechnique::Xess: return host.GetXefgFrameGeneration();
    case FedTechnique::Fsr: return host.GetFsrFrameGeneration();
  }
  return nullptr;
}

bool LensInputsSwitch(const char* text) {
  if (text == nullptr) return true;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would
  // otherwise turn the switch off.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Text without leading digits, such as "off", leaves end at text and reads as off. Trailing
  // characters are accepted, so "1x" is on.
  return end != text && errno == 0 && v != 0;
}

bool LensInputsWanted(const LensInputConditions& c) {
  return c.distortionSwitch && c.sceneRecord && c.effectsFlag && c.distortionFlag && c.envSwitch && !c.metalfx &&
         c.pipeline && !c.eyeView;
}

void SubstituteLensInputs(FrameGenerationInputs& inputs, const UpscaleImage& lensDepth,
                          const UpscaleImage& lensMotion, std::uint32_t outputWidth, std::uint32_t outputHeight) {
  constexpr float kLensScale = 0.9f;
  // Both ratios must be taken before renderWidth and renderHeight are overwritten below;
  // afterwards they would be 1. A render size of 0 counts as 1 to avoid dividing by zero.
  const float toOutputX =
      static_cast<float>(outputWidth) / static_cast<float>(inputs.renderWidth != 0 ? inputs.renderWidth : 1u);
  const float toOutputY =
      static_cast<float>(outputHeight) / static_cast<float>(inputs.renderHeight != 0 ? inputs.renderHeight : 1u);
  inputs.depth = lensDepth;
  inputs.motionVectors = lensMotion;
  inputs.renderWidth = outputWidth;
  inputs.renderHeight = outputHeight;
  inputs.motionScaleX = static_cast<float>(outputWidth);
  inputs.motionScaleY = static_cast<float>(outputHeight);
  // With a render width of 1920, an output width of 3840 and a jitter of 0.45, the result is 0.45
  // * 2 / 0.9 = 1 output pixel.
  inputs.jitterX = inputs.jitterX * toOutputX / kLensScale;
  inputs.jitterY = inputs.jitterY * toOutputY / kLensScale;
}

}  // namespace hv
