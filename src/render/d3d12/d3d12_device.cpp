#include "render/d3d12/d3d12_device.h"

#include "render/rt/ray_tracing.h"
#include "upscale/host/upscale_host.h"

namespace hv::gpu::d3d12 {

void MakeUpscaleBackend(std::unique_ptr<UpscaleBackend>& out, int, D3D12Device&) { out.reset(); }

std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device&) { return nullptr; }

}  // namespace hv::gpu::d3d12
