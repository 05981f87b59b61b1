#include "upscale/host/upscale_host.h"

#include <algorithm>

namespace hv {
namespace {

void Check(UpscaleHost& host) {
  host.dlssgAvailable = false;
  host.dlssgUnavailableReason = host.dlssgFailedAtStart ? "could not start and was turned off"
                                                        : "NVIDIA DLSS Frame Generation exists only on Windows";
}

}  // namespace

const char* UpscalerDisplayName(int upscaler) {
  static constexpr std::array<const char*, 7> kNames = {
      "Off", "AMD FSR 3", "NVIDIA DLSS", "Intel XeSS", "Spatial (test)", "AMD FSR 4", "Apple MetalFX"};
  return upscaler >= 0 && upscaler < static_cast<int>(kNames.size()) ? kNames[static_cast<std::size_t>(upscaler)]
                                                                      : kNames[0];
}

const std::array<UpscaleQualityMode, 6>& UpscaleQualityModes() {
  static const std::array<UpscaleQualityMode, 6> kModes = {{{"Native AA", "native", 1.0f},
                                                            {"Quality", "quality", 1.5f},
                                                            {"Balanced", "balanced", 1.7f},
                                                            {"Performance", "performance", 2.0f},
                                                            {"Ultra performance", "ultra_performance", 3.0f},
                                                            {"Custom", "custom", 1.0f}}};
  return kModes;
}

float UpscaleDivisor(int quality, float renderScale) {
  const int mode = std::clamp(quality, 0, 5);
  if (mode != 5) return UpscaleQualityModes()[static_cast<std::size_t>(mode)].divisor;
  if (!(renderScale <= 1.0f)) return 1.0f;  // above 1 (or not a number)
  return 1.0f / std::clamp(renderScale, 0.25f, 1.0f);
}

bool UpscaleHost::UpscalerUsable(int upscaler, std::string& reason) const {
  switch (upscaler) {
    case 2: reason = "NVIDIA DLSS exists only on Windows"; break;
    case 3: reason = "Intel XeSS exists only on Windows"; break;
    case 6: reason = "Apple MetalFX exists only on macOS"; break;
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
