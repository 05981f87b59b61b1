// The factories of the DirectX 12 upscalers and ray tracer that the start-up
// installs when DirectX 12 is chosen. The device itself is the DirectX 12
// back end's (gpu/d3d12/device.h).
#pragma once

#include <memory>

#include "gpu/d3d12/device.h"

namespace hv {
class RayTracing;
class UpscaleBackend;
}  // namespace hv

namespace hv::gpu::d3d12 {

// The DirectX 12 upscaler backend of a kind; none for an unknown kind.
void MakeUpscaleBackend(std::unique_ptr<UpscaleBackend>& out, int kind, D3D12Device& device);

// The DirectX 12 ray tracer when the device can trace rays; else none.
std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device);

}  // namespace hv::gpu::d3d12
