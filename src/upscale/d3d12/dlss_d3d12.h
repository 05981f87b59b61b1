// DLSS on the DirectX 12 device through NVIDIA NGX (upscaler kind 2): super
// resolution (feature 1) or Ray Reconstruction (feature 13) through NGX's
// DirectX 12 entry points (`NgxD3d12Api`, upscale/vendors/ngx.h). The twin of
// the Vulkan DLSS backend (upscale/vendors/dlss_backend.h): the same quality
// and model mappings, creation flags and evaluation values
// (upscale/vendors/dlss_parameters.h), with the native device, the native
// command list of each list handed in (`NativeListOf`), images as their
// native resources, and the list's own bindings restored after every NGX
// call that records into it.
//
// NGX starts once per object: the first `Init` that gets past the vendor and
// file checks initialises it with the native device (held until the object
// goes) and takes the capability parameters; later calls find it up. A
// processor fault inside NGX's start keeps DLSS off on DirectX 12 for the
// rest of the process, as the player is told. Destruction shuts NGX down
// after the GPU is idle, unless Streamline runs on DirectX 12: its DLSS Frame
// Generation still needs NGX, and slShutdown ends it.
//
// Without an installed table (this build) NGX's start fails with "NGX did
// not initialise (driver without DLSS support?)". Everything runs on the
// thread that records rendering.
#pragma once

#include <memory>

#include "upscale/backend/upscale_backend.h"

namespace hv::gpu::d3d12 {

class D3D12Device;

// The DLSS backend on `device` (not owned; outlives the backend). Reads
// HV_DLSS_AUTO_EXPOSURE once, here.
std::unique_ptr<UpscaleBackend> CreateDlssD3D12(D3D12Device& device);

// Tests only: forgets a driver fault of an earlier NGX start.
void ForgetDlssD3d12DriverFaultForTests();

}  // namespace hv::gpu::d3d12
