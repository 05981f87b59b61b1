// What the DirectX 12 device asks of its frame-generation presenters, which
// live above the GPU layer (XeSS-FG, FSR and DLSS-G under src/upscale, put
// together by the factory of src/upscale/fgfactory): each kind's own
// availability check and the factory that puts a presenter of the selected
// kind in place of the embedded DXGI presenter.
//
// The start-up installs the link before it makes the device; a device keeps
// the link that is current when it is constructed. Without one the device
// has only its DXGI presenter: kinds 1 to 3 are unavailable with
// kNoFrameGenerationPresenters.
//
// Threads: UseFrameGenerationLink is for set-up, before devices are made.
#pragma once

#include <functional>
#include <string>

#include "gpu/d3d12/device.h"
#include "gpu/d3d12/swapchain_owner.h"

namespace hv::d3d12 {
class Context;
}

namespace hv::gpu::d3d12 {

class DeviceImpl;

inline constexpr const char* kNoFrameGenerationPresenters =
    "this program has no frame-generation presenters for DirectX 12";

struct FrameGenerationLink {
  // The presenter's own check of kind 1, 2 or 3 on the device's context;
  // the device has checked what it knows itself first (for kind 1 the
  // Windows build and the shader model). False with the reason.
  std::function<bool(FrameGenerationKind kind, hv::d3d12::Context& context, std::string& reason)> available;
  // The factory the swapchain attachment asks when a kind is selected: on
  // success it has made its presenter current and the kind active; false
  // with the reason in `error`.
  std::function<bool(DeviceImpl& device, const hv::d3d12::SwapchainConfig& config, std::string& error)> create;
};

// Installs the link for the devices constructed from now on (an empty link
// takes it away).
void UseFrameGenerationLink(FrameGenerationLink link);
const FrameGenerationLink& CurrentFrameGenerationLink();

}  // namespace hv::gpu::d3d12
