// The factory of the DirectX 12 ray tracer that the start-up installs when
// DirectX 12 is chosen. The device itself is the DirectX 12 back end's
// (gpu/d3d12/device.h); the DirectX 12 upscalers' factory is
// upscale/d3d12/upscale_factory.h.
#pragma once

#include <memory>

#include "gpu/d3d12/device.h"

namespace hv {
class RayTracing;
}  // namespace hv

namespace hv::gpu::d3d12 {

// The DirectX 12 ray tracer when the device can trace rays; else none.
std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device);

}  // namespace hv::gpu::d3d12
