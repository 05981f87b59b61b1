#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

void Check(UpscaleHost& host) {
  host.dlssgAvailable = false;
  host.dlssgUnavailableReason = host.dlssgFailedAtStart ? "could not start and was turned off"
                                                        : "NVIDIA DLSS Frame Generation exists only on Windows";
}

}  // namespace

bool UpscaleHost::UpscalerUsable(UpscalerKind upscaler, std::string& reason) const {
  switch (upscaler) {
    case UpscalerKind::Dlss: reason = "NVIDIA DLSS exists only on Windows"; break;
    case UpscalerKind::Xess: reason = "Intel XeSS exists only on Windows"; break;
    case UpscalerKind::MetalFx: reason = "Apple MetalFX exists only on macOS"; break;
    default: reason = "not built into this executable"; break;
  }
  return false;
}

UpscaleHost& UpscaleHost::Instance() {
  static auto* host = new UpscaleHost;  // lives until the process ends
  return *host;
}

void UpscaleHost::ProbeDlssFrameGeneration() { Check(*this); }

void UpscaleHost::ProbeDlssFrameGenerationD3d12(std::uint32_t, std::uint32_t, const std::string&) { Check(*this); }

void UpscaleHost::AddInstanceExtensions(VkInstanceCreateInfo&, std::vector<const char*>&) {}

void UpscaleHost::AddDeviceExtensions(VkInstance, VkPhysicalDevice, std::vector<const char*>&,
                                      VkPhysicalDeviceFeatures2&) {}

void UpscaleHost::AddQueues(VkPhysicalDevice, VkSurfaceKHR, std::uint32_t, std::vector<VkDeviceQueueCreateInfo>&) {}

void UpscaleHost::DeviceCreated(vk::Context&) {}

}  // namespace hv
