// The frame-generation presenters of the DirectX 12 device as the device
// reaches them through its link (gpu/d3d12/frame_generation.h): each kind's
// own availability check and the factory of its swapchain attachment. The
// start-up installs FrameGenerationPresenterLink when the renderer runs on
// DirectX 12.
//
// The factory keeps one presenter of each kind in the device (made on first
// use, on the device's own context) and reuses it at every later
// attachment: XeSS-FG's libraries are loaded the first time and kept, the
// FSR presenter comes from its maker with its library loaded, the DLSS-G
// presenter uses the Streamline the start-up set up.
//
// Threads: the thread that renders.
#pragma once

#include <string>

#include "gpu/d3d12/frame_generation.h"

namespace hv::gpu::d3d12 {

// The presenter's own check of kind 1 (XeSS-FG's two libraries in the
// program's folder), 2 (the FSR gate on the context) or 3 (DLSS-G through
// Streamline); false with an empty reason for any other kind.
bool FrameGenerationPresenterAvailable(FrameGenerationKind kind, hv::d3d12::Context& context, std::string& reason);

// Puts a presenter of the device's selected kind in place of its DXGI
// presenter: the kind's availability, the cached presenter (made and, for
// XeSS-FG, loaded), the DXGI presenter's swapchain destroyed, then Configure
// with `config` laid out for a separate UI. On success the presenter has the
// device's generate flag and is current, and the kind is active. False with
// the reason in `error` otherwise; a presenter whose Configure failed has
// been destroyed, and the caller configures the DXGI presenter again.
bool CreateFrameGenerationPresenter(DeviceImpl& device, const hv::d3d12::SwapchainConfig& config, std::string& error);

// The link of the two above.
FrameGenerationLink FrameGenerationPresenterLink();

}  // namespace hv::gpu::d3d12
