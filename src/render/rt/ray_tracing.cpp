/*
 * Picks the ray tracer by the device's back end and holds the helpers that need no API calls.
 * Create reads a process-wide factory pointer, so a factory registered later does not help a ray
 * tracer already asked for. The scratch planner turns sizes into offsets and batch numbers without
 * touching device memory.
 */
#include "render/rt/ray_tracing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "gpu/device.h"
#include "render/rt/rt_build_rules.h"
#include "render/rt/vk_ray_tracing.h"

namespace hv {
namespace {
std::atomic<RayTracing::DirectX12Factory> gDirectX12Factory{nullptr};
}  // namespace

RayTracing::~RayTracing() = default;

std::unique_ptr<RayTracing> RayTracing::Create(gpu::Device& device) {
  const gpu::DeviceInfo* info = device.Capabilities();
  // A device without a capability record takes the Vulkan path.
  if (info != nullptr && info->backend == gpu::Backend::D3D12) {
    const DirectX12Factory factory = gDirectX12Factory.load();
    return factory != nullptr ? factory(device) : nullptr;
  }
  return std::make_unique<VkRayTracing>();
}

void RayTracing::SetDirectX12Factory(DirectX12Factory factory) { gDirectX12Factory.store(factory); }

bool RayTracing::HasDirectX12Factory() { return gDirectX12Factory.load() != nullptr; }

RtInstanceData MakeRtEffectsData(std::uint64_t vertices, std::uint64_t indices) {
  return RtInstanceData{.vertices = vertices, .indices = indices, .flags = kRtEffectsFlags};
}

RtScratchPlan PlanRtScratch(std::span<const std::uint64_t> scratchBytes, std::uint64_t alignment) {
  RtScratchPlan plan;
  plan.alignment = std::max<std::uint64_t>(alignment, 1);
  std::uint64_t sum = 0;
  std::uint64_t largest = 0;
  for (const std::uint64_t bytes : scratchBytes) {
    const std::uint64_t rounded = RtRoundUp(bytes, plan.alignment);
    sum += rounded;
    largest = std::max(largest, rounded);
  }
  // Raising the budget to the largest item lets one above the cap fill a batch alone.
  plan.budget = std::max(std::min(sum, kRtScratchBatchBudget), largest);
  plan.offsets.resize(scratchBytes.size());
  plan.batches.resize(scratchBytes.size());
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < scratchBytes.size(); ++i) {
    const std::uint64_t rounded = RtRoundUp(scratchBytes[i], plan.alignment);
    // The first item of a batch always joins it.
    if (plan.batchCount == 0 || (offset != 0 && offset + rounded > plan.budget)) {
      ++plan.batchCount;
      offset = 0;
    }
    plan.offsets[i] = offset;
    plan.batches[i] = plan.batchCount - 1;
    offset += rounded;
  }
  return plan;
}

float EnvFloatFrom(const char* text, float current, float lo, float hi) {
  if (text == nullptr) return current;
  char* end = nullptr;
  const double parsed = std::strtod(text, &end);
  // NaN is replaced here because clamp would pass it through. Trailing text is ignored, so "2.5x"
  // reads as 2.5.
  const double value = end == text || std::isnan(parsed) ? 0.0 : parsed;
  return static_cast<float>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

float EnvFloat(const char* name, float current, float lo, float hi) {
  return EnvFloatFrom(std::getenv(name), current, lo, hi);
}

}  // namespace hv
