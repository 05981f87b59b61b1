// The DirectX 12 device's side of frame generation: the link to the
// presenters, the availability of each kind, the pause switch and the
// cached presenters. The swapchain attachment that asks the factory is in
// device_frames.cpp.
#include <fmt/format.h>

#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/frame_generation.h"

namespace hv::gpu::d3d12 {
namespace {

// Built on the first call, so a link can be installed from any start-up code without depending on
// static initialisation order.
FrameGenerationLink& Link() {
  static FrameGenerationLink link;
  return link;
}

// XeSS Frame Generation needs Windows 10 21H1 and Shader Model 6.4.
constexpr std::uint32_t kXefgWindowsBuild = 19043;
// The high hex digit is the major version and the low one the minor: 0x64 is 6.4.
constexpr std::uint32_t kXefgShaderModel = 0x64;

}  // namespace

void UseFrameGenerationLink(FrameGenerationLink link) { Link() = std::move(link); }
const FrameGenerationLink& CurrentFrameGenerationLink() { return Link(); }

// `reason` is only filled on a refusal, and a kind outside the switch is refused with it empty.
// The XeSS checks run before the link is asked, so an old Windows build is reported even when no
// presenters are linked.
bool DeviceImpl::FrameGenerationAvailable(FrameGenerationKind kind, std::string& reason) {
  reason.clear();
  switch (kind) {
    case FrameGenerationKind::None: return true;
    case FrameGenerationKind::XessFg: {
      const std::uint32_t build = context_.RuntimeInUse().WindowsBuild();
      if (build < kXefgWindowsBuild) {
        reason = fmt::format("needs Windows 10 version 21H1 (build {}) or newer; this is build {}", kXefgWindowsBuild,
                             build);
        return false;
      }
      if (!context_.SupportsShaderModel(kXefgShaderModel)) {
        reason = fmt::format("needs a DirectX 12 GPU with Shader Model 6.4 ({} has less)", context_.AdapterName());
        return false;
      }
      break;
    }
    case FrameGenerationKind::FsrFg:
    case FrameGenerationKind::DlssG: break;
    default: return false;
  }
  if (!frameGenerationLink_.available) {
    reason = kNoFrameGenerationPresenters;
    return false;
  }
  return frameGenerationLink_.available(kind, context_, reason);
}

void DeviceImpl::SetGenerationPaused(bool generate) {
  generate_ = generate;
  // The DXGI presenter is left out. A cached presenter that is not current is not told either; the
  // value stays in `generate_`.
  if (presenter_ != nullptr && presenter_ != dxgiPresenter_.get()) presenter_->SetGenerationPaused(generate);
}

// Hands out the owning pointer itself, so a caller can fill or replace the slot. Kind value 1 maps
// to element 0; value 0 and values past the array have no slot.
std::unique_ptr<hv::d3d12::SwapchainOwner>* DeviceImpl::FrameGenerationSlot(FrameGenerationKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index < 1 || index > frameGenerationPresenters_.size()) return nullptr;
  return &frameGenerationPresenters_[index - 1];
}

// Null means either no slot or an empty one. The device keeps ownership, and ReleaseSubmissions
// ends the pointer's life.
hv::d3d12::SwapchainOwner* DeviceImpl::CachedFrameGenerationPresenter(FrameGenerationKind kind) const {
  const auto index = static_cast<std::size_t>(kind);
  if (index < 1 || index > frameGenerationPresenters_.size()) return nullptr;
  return frameGenerationPresenters_[index - 1].get();
}

}  // namespace hv::gpu::d3d12
