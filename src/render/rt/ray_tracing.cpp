#include "render/rt/ray_tracing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace hv {
namespace {
std::atomic<RayTracing::Factory> gFactory{nullptr};
}  // namespace

void RayTracing::SetFactory(Factory factory) { gFactory.store(factory); }

RayTracing::Factory RayTracing::GetFactory() { return gFactory.load(); }

}  // namespace hv

namespace hv {

bool DirectX12RayTracingPresent() { return false; }

std::unique_ptr<RayTracing> CreateRayTracing(gpu::Device& device) {
  std::unique_ptr<RayTracing> out;
  if (const RayTracing::Factory factory = RayTracing::GetFactory()) factory(out, device);
  return out;
}

}  // namespace hv

namespace hv {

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
