// The DirectX 12 upscalers as the upscale host makes them: one backend per
// upscaler kind on the DirectX 12 device. The start-up installs
// `CreateUpscaleBackend` as the host's DirectX 12 factory when the renderer
// runs on DirectX 12.
#pragma once

#include <memory>

#include "upscale/backend/upscale_backend.h"

namespace hv::gpu::d3d12 {

class D3D12Device;

// The backend of upscaler kind `kind` (the `UpscalerKind` numbers) on
// `device` (not owned; outlives the backend): 1 FSR 3 and 5 FSR 4, each with
// its own FSR Ray Regeneration object; 2 DLSS through NGX; 3 XeSS. None for
// every other kind (off, spatial, MetalFX and unknown numbers).
std::unique_ptr<UpscaleBackend> CreateUpscaleBackend(int kind, D3D12Device& device);

}  // namespace hv::gpu::d3d12
