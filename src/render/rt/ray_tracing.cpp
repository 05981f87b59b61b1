#include "render/rt/ray_tracing.h"

#include <atomic>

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
