/*
 * Offers no ray tracing: every device gets a null result.
 */
#include "render/d3d12/d3d12_device.h"

#include "render/rt/ray_tracing.h"

namespace hv::gpu::d3d12 {

std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device&) { return nullptr; }

}  // namespace hv::gpu::d3d12
