// Whether the ray-traced passes can run on this device and build.
#pragma once

#include <string>

#include "gpu/types.h"

namespace hv {

// Whether ray tracing can run: on DirectX 12 (`info` says so) the device's
// DXR 1.1 support and a DirectX 12 ray tracer in the build; otherwise the
// Vulkan context's ray queries, the reason naming the missing extension
// ("<text> missing", or "no Vulkan ray queries" without one), and a Vulkan
// ray tracer in the build (`rayTracerBuilt` is the back end's). The reason
// is emptied on true.
bool RayTracingAvailability(const gpu::DeviceInfo* info, bool rayTracerBuilt, bool vulkanRayQueries,
                            const std::string& vulkanMissing, std::string& reason);

// This build has the ray-traced passes' shaders.
bool RayTracedPassShadersBuilt();

}  // namespace hv
