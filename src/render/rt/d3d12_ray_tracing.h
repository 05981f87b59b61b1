// The factory of the DirectX 12 ray tracer, which the start-up installs
// with RayTracing::SetDirectX12Factory when DirectX 12 is chosen. The ray
// tracer itself (d3d12_ray_tracing.cpp) uses DirectX Raytracing 1.1 with
// inline ray queries: the scene's shaders trace against the slot's
// top-level structure, so there is no ray-tracing pipeline state and no
// shader table. What its per-frame build uses beyond the interface is
// d3d12_ray_tracing_parts.h.
#pragma once

#include <memory>

#include "gpu/d3d12/device.h"

namespace hv {
class RayTracing;
}  // namespace hv

namespace hv::gpu::d3d12 {

// The DirectX 12 ray tracer for a DirectX 12 device whose capability
// record says it can trace rays (raytracing tier 1.1 or higher); none for
// any other device.
std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device);

}  // namespace hv::gpu::d3d12
