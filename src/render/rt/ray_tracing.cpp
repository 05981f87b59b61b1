#include "render/rt/ray_tracing.h"

#include <atomic>

namespace hv {
namespace {
std::atomic<RayTracing::Factory> gFactory{nullptr};
}  // namespace

void RayTracing::SetFactory(Factory factory) { gFactory.store(factory); }

RayTracing::Factory RayTracing::GetFactory() { return gFactory.load(); }

}  // namespace hv
