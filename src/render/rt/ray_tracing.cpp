#include "render/rt/ray_tracing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "gpu/device.h"
#include "render/rt/vk_ray_tracing.h"

namespace hv {
namespace {
std::atomic<RayTracing::DirectX12Factory> gDirectX12Factory{nullptr};
}  // namespace

RayTracing::~RayTracing() = default;

std::unique_ptr<RayTracing> RayTracing::Create(gpu::Device& device) {
  const gpu::DeviceInfo* info = device.Capabilities();
  if (info != nullptr && info->backend == gpu::Backend::D3D12) {
    const DirectX12Factory factory = gDirectX12Factory.load();
    return factory != nullptr ? factory(device) : nullptr;
  }
  return std::make_unique<VkRayTracing>();
}

void RayTracing::SetDirectX12Factory(DirectX12Factory factory) { gDirectX12Factory.store(factory); }

bool RayTracing::HasDirectX12Factory() { return gDirectX12Factory.load() != nullptr; }

std::uint32_t PackRtTint(float channel) {
  // std::round rounds halves away from zero; a NaN channel packs as 0.
  const float scaled = std::isnan(channel) ? 0.0f : std::round(channel * 32.0f);
  const int t = static_cast<int>(std::clamp(scaled, 0.0f, 63.0f)) - 32;
  return static_cast<std::uint32_t>(t) & 0x3Fu;
}

std::uint32_t PackRtInstanceFlags(const RtInstance& r) {
  std::uint32_t flags = 0;
  if (r.nonOpaqueOverride != 0) flags |= r.nonOpaqueMaterial != 0 ? 3u : 1u;
  if (r.skin != -1) flags |= 1u << 2;
  if (r.nonOpaqueMaterial != 0) flags |= 1u << 3;
  flags |= (r.shaderValue & 0x3Fu) << 4;
  if (r.shaderFlag != 0) flags |= 1u << 10;
  flags |= PackRtTint(r.tint[0]) << 12;
  flags |= PackRtTint(r.tint[1]) << 18;
  flags |= PackRtTint(r.tint[2]) << 24;
  return flags;
}

RtInstanceData MakeRtInstanceData(const RtInstance& instance, std::uint64_t vertices, std::uint64_t indices,
                                  std::uint32_t firstIndex, std::uint32_t vertexOffset) {
  return RtInstanceData{.vertices = vertices,
                        .indices = indices,
                        .firstIndex = firstIndex,
                        .vertexOffset = vertexOffset,
                        .material = instance.material,
                        .flags = PackRtInstanceFlags(instance)};
}

RtInstanceData MakeRtEffectsData(std::uint64_t vertices, std::uint64_t indices) {
  return RtInstanceData{.vertices = vertices, .indices = indices, .flags = kRtEffectsFlags};
}

float EnvFloatFrom(const char* text, float current, float lo, float hi) {
  if (text == nullptr) return current;
  char* end = nullptr;
  const double parsed = std::strtod(text, &end);
  const double value = end == text || std::isnan(parsed) ? 0.0 : parsed;
  return static_cast<float>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

float EnvFloat(const char* name, float current, float lo, float hi) {
  return EnvFloatFrom(std::getenv(name), current, lo, hi);
}

}  // namespace hv
