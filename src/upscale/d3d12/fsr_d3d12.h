// AMD FSR upscaling on the DirectX 12 device: FSR 3 (upscaler kind 1) or
// FSR 4 (kind 5) through amd_fidelityfx_loader_dx12.dll with
// amd_fidelityfx_upscaler_dx12.dll beside it in the program's folder.
//
// The DirectX 12 twin of the Vulkan FSR backend (upscale/vendors/
// fsr_backend.h): the same provider choice, create and dispatch
// descriptors and FSR 4 proof, with the DirectX 12 backend descriptor, the
// native command list of the frame's list (`NativeListOf`), resources read
// from the native resources, and the list's own bindings restored after
// every dispatch. It owns the FSR Ray Regeneration object and answers the
// denoising slots of `hv::UpscaleBackend` with it (FSR 4 only probes it).
//
// The first `Init` decides once; later calls repeat its outcome without a
// library call. Everything runs on the thread that records GPU work.
#pragma once

#include <memory>

#include "upscale/backend/upscale_backend.h"

namespace hv::gpu {
class Device;
}

namespace hv::gpu::d3d12 {

inline constexpr const char* kFfxUpscalerD3d12 = "amd_fidelityfx_upscaler_dx12.dll";

// The FSR backend of `major` (4 for FSR 4, anything else FSR 3) on the
// DirectX 12 `device` (not owned; outlives the backend).
std::unique_ptr<UpscaleBackend> CreateFsrD3D12(gpu::Device& device, int major);

}  // namespace hv::gpu::d3d12
