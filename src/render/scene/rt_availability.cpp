// Whether the running device can trace rays, with the reason the settings
// pages show when it cannot.
#include "gpu/device.h"
#include "gpu/vulkan/context.h"
#include "render/output/renderer.h"
#include "render/rt/ray_tracing.h"
#include "render/scene/scene_renderer.h"

namespace hv {

bool RayTracingAvailability(const gpu::DeviceInfo* info, bool rayTracerBuilt, bool vulkanRayQueries,
                            const std::string& vulkanMissing, std::string& reason) {
  if (info != nullptr && info->backend == gpu::Backend::D3D12) {
    // On DirectX 12 the device's ray-tracing flag is its DXR 1.1 support.
    if (!info->rayTracing) {
      reason = "no DirectX Raytracing 1.1 on this GPU";
      return false;
    }
    if (!rayTracerBuilt) {
      reason = "ray tracing is not available on DirectX 12 in this build";
      return false;
    }
  } else if (!vulkanRayQueries) {
    reason = vulkanMissing.empty() ? std::string("no Vulkan ray queries") : vulkanMissing + " missing";
    return false;
  } else if (!rayTracerBuilt) {
    reason = "ray tracing is not available on Vulkan in this build";
    return false;
  }
  reason.clear();
  return true;
}

bool SceneRenderer::RayTracingAvailable(std::string& reason) const {
  const gpu::DeviceInfo* info = device_ != nullptr ? device_->Capabilities() : nullptr;
  bool queries = false;
  std::string missing;
  if (output_ != nullptr) {
    queries = output_->VulkanContext().rayQueriesSupported;
    missing = output_->VulkanContext().rayQueryMissing;
  }
  const bool d3d12 = info != nullptr && info->backend == gpu::Backend::D3D12;
  // The ray tracer is there on Vulkan; without the passes' shaders nothing
  // would trace.
  const bool built = (!d3d12 || RayTracing::HasDirectX12Factory()) && rayTracedPassShaders;
  return RayTracingAvailability(info, built, queries, missing, reason);
}

vk::Context& SceneRenderer::VulkanContext() const { return output_->VulkanContext(); }

}  // namespace hv
