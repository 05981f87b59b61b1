/*
 * Turns a kind number into a newly made backend that the caller owns; both FSR generations go
 * through one maker and differ in the number passed, and a kind without a case gives null.
 */
#include "upscale/d3d12/upscale_factory.h"

#include "gpu/d3d12/device.h"
#include "upscale/d3d12/dlss_d3d12.h"
#include "upscale/d3d12/fsr_d3d12.h"
#include "upscale/d3d12/xess_d3d12.h"
#include "upscale/selection/upscale_selection.h"

namespace hv::gpu::d3d12 {

std::unique_ptr<UpscaleBackend> CreateUpscaleBackend(int kind, D3D12Device& device) {
  switch (static_cast<UpscalerKind>(kind)) {
    case UpscalerKind::Fsr3: return CreateFsrD3D12(device, 3);
    case UpscalerKind::Dlss: return CreateDlssD3D12(device);
    case UpscalerKind::Xess: return CreateXessD3D12(device);
    case UpscalerKind::Fsr4: return CreateFsrD3D12(device, 4);
    default: return nullptr;
  }
}

}  // namespace hv::gpu::d3d12
