// The benchmarks' Vulkan device: one context for the whole run, on lavapipe
// unless the caller chose a driver, without validation (it would dominate
// the timings) and with the log sent nowhere.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/log.h"
#include "gpu/vulkan/context.h"
#include "gpu/vulkan/device.h"

namespace hv::test {

struct BenchVulkan {
  hv::vk::Context context;
  std::unique_ptr<hv::gpu::vk::Device> device;
  bool ok = false;
};

inline BenchVulkan& SharedBenchVulkan() {
  static BenchVulkan* bench = [] {
    const char* icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    if (std::getenv("VK_ICD_FILENAMES") == nullptr && std::filesystem::exists(icd)) {
      ::setenv("VK_ICD_FILENAMES", icd, 1);
    }
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    hv::OpenLog("/dev/null");
    auto* b = new BenchVulkan;
    b->ok = b->context.Create(nullptr, false, false);
    if (b->ok) b->device = std::make_unique<hv::gpu::vk::Device>(b->context);
    return b;
  }();
  return *bench;
}

}  // namespace hv::test
