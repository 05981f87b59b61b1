// The process's upscale host as the start-up sets it up: the DirectX 12
// backend factory, the configured upscaler, the DLSS Frame Generation check,
// and its part in the Vulkan context's creation.
//
// The upscalers are not built yet: the host adds nothing to the Vulkan
// instance or device, makes no backend, has no frame-generation objects,
// answers every upscaler with the reason it cannot be used, and the
// frame-generation check finds DLSS Frame Generation unavailable with a
// reason. The upscalers and frame generations it will make implement the
// interfaces of upscale/backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gpu/vulkan/context.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/selection/upscale_selection.h"

namespace hv {

namespace gpu::d3d12 {
class D3D12Device;
}

// Makes the DirectX 12 upscaler backend of a kind, or leaves `out` empty for
// an unknown kind.
using D3d12UpscaleBackendFactory = void (*)(std::unique_ptr<UpscaleBackend>& out, int kind,
                                            gpu::d3d12::D3D12Device& device);

class UpscaleHost final : public vk::ContextHooks {
 public:
  // The process's host, made on first use.
  static UpscaleHost& Instance();

  D3d12UpscaleBackendFactory d3d12BackendFactory = nullptr;
  bool d3d12 = false;    // set up for DirectX 12
  UpscalerKind upscalerKind = UpscalerKind::Off;  // the configured upscaler
  // DLSS Frame Generation stopped an earlier start and was turned off.
  bool dlssgFailedAtStart = false;

  // The last frame-generation check.
  bool dlssgAvailable = false;
  std::string dlssgUnavailableReason;

  // The frame-generation objects: null, none is built into this executable.
  FrameGeneration* GetFsrFrameGeneration() { return nullptr; }
  FrameGeneration* GetXefgFrameGeneration() { return nullptr; }
  FrameGeneration* GetMetalfxFrameGeneration() { return nullptr; }

  // Whether an upscaler can run here; false with the reason. No upscaler is
  // built yet: always false.
  bool UpscalerUsable(UpscalerKind upscaler, std::string& reason) const;

  // Decides again whether DLSS Frame Generation can run (Vulkan).
  void ProbeDlssFrameGeneration();
  // The same on DirectX 12, for the adapter given.
  void ProbeDlssFrameGenerationD3d12(std::uint32_t vendorId, std::uint32_t deviceId, const std::string& description);

  // vk::ContextHooks: no upscaler asks anything of the context yet.
  void AddInstanceExtensions(VkInstanceCreateInfo& info, std::vector<const char*>& extensions) override;
  void AddDeviceExtensions(VkInstance instance, VkPhysicalDevice physicalDevice, std::vector<const char*>& extensions,
                           VkPhysicalDeviceFeatures2& features) override;
  void AddQueues(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, std::uint32_t graphicsFamily,
                 std::vector<VkDeviceQueueCreateInfo>& queues) override;
  void DeviceCreated(vk::Context& context) override;
};

}  // namespace hv
