// The DirectX 12 device's frame-generation factory and the link that hands
// it, with the presenters' availability checks, down to the device.
#include "upscale/fgfactory/frame_generation_factory.h"

#include <memory>

#include "gpu/d3d12/device_impl.h"
#include "upscale/fsrfg/fsr_fg_presenter.h"
#include "upscale/sldlssg/sl_dlssg_presenter.h"
#include "upscale/xefg/xefg_presenter.h"

namespace hv::gpu::d3d12 {

bool FrameGenerationPresenterAvailable(FrameGenerationKind kind, hv::d3d12::Context& context, std::string& reason) {
  switch (kind) {
    case FrameGenerationKind::XessFg: return hv::d3d12::XefgLibrariesPresent(reason);
    case FrameGenerationKind::FsrFg: return FsrFgAvailable(context, reason);
    case FrameGenerationKind::DlssG: return hv::d3d12::DlssgAvailable(reason);
    default:
      reason.clear();
      return false;
  }
}

bool CreateFrameGenerationPresenter(DeviceImpl& device, const hv::d3d12::SwapchainConfig& config, std::string& error) {
  const FrameGenerationKind kind = device.SelectedFrameGeneration();
  if (!device.FrameGenerationAvailable(kind, error)) return false;

  hv::d3d12::Context& context = device.Environment();
  // The slot lives in the device, so a presenter made here stays cached even when a later step
  // returns false, and the next attempt finds it instead of making another. It is dereferenced
  // only after the switch, which leaves early for a kind without a presenter.
  std::unique_ptr<hv::d3d12::SwapchainOwner>* slot = device.FrameGenerationSlot(kind);
  switch (kind) {
    case FrameGenerationKind::DlssG:
      if (!*slot) *slot = std::make_unique<hv::d3d12::SlDlssgPresenter>(context);
      break;
    case FrameGenerationKind::XessFg:
      if (!*slot) *slot = std::make_unique<hv::d3d12::XefgPresenter>(context);
      // Only this factory fills the slots, each with its own kind's presenter.
      if (!hv::d3d12::LoadXefgApi(static_cast<hv::d3d12::XefgPresenter&>(**slot), error)) return false;
      break;
    case FrameGenerationKind::FsrFg:
      if (!*slot) {
        // The maker hands back null when its library does not load. The slot then stays empty, so
        // a later call tries the whole load again.
        std::unique_ptr<FsrFgPresenter> made = MakeFsrFgPresenter(context, error);
        if (made == nullptr) return false;
        *slot = std::move(made);
      }
      break;
    default:
      error = "no such frame generation on DirectX 12";
      return false;
  }
  hv::d3d12::SwapchainOwner& presenter = **slot;

  // The window gets one swapchain only.
  if (hv::d3d12::SwapchainOwner* dxgi = device.EmbeddedPresenter(); dxgi != nullptr) dxgi->Destroy();
  // The caller's layout is const and stays as it was for its own fallback, so the separate UI is
  // asked for in a copy.
  hv::d3d12::SwapchainConfig separateUi = config;
  separateUi.separateUi = true;
  if (!presenter.Configure(separateUi, error)) {
    presenter.Destroy();
    return false;
  }
  // Despite the method's name, true means that frames are generated: the device's generate flag
  // goes in without being inverted.
  presenter.SetGenerationPaused(device.GenerateFrames());
  // Made current only after Configure has succeeded, so the device is never pointed at a presenter
  // that was destroyed above.
  device.MakePresenterCurrent(&presenter, kind);
  return true;
}

FrameGenerationLink FrameGenerationPresenterLink() {
  FrameGenerationLink link;
  link.available = FrameGenerationPresenterAvailable;
  link.create = CreateFrameGenerationPresenter;
  return link;
}

}  // namespace hv::gpu::d3d12
