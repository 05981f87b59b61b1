// The benchmarks' Vulkan device: one context for the whole run, on the tests' lavapipe
// unless the caller chose a driver, without validation (it would dominate
// the timings) and with the log sent nowhere.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/log.h"
#include "support/common/test_driver.h"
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
    UseTestVulkanDriver();
    hv::OpenLog("/dev/null");
    auto* b = new BenchVulkan;
    b->ok = b->context.Create(nullptr, false, false);
    if (b->ok) b->device = std::make_unique<hv::gpu::vk::Device>(b->context);
    return b;
  }();
  return *bench;
}

}  // namespace hv::test
