/*
 * Answers the spatial sound calls for a system without audio endpoints. Thread setup and the
 * enumerator succeed, so the refusal comes one step later, when a look-up clears the caller's
 * pointer and returns kNotFound. CreateEvent gives null, which a caller has to test for.
 */
#include "platform/spatial_audio.h"

namespace hv::spatial {
namespace {

// No Windows audio endpoints exist here: every look-up finds no device.
class NoEndpoints : public DeviceEnumerator {
 public:
  Result GetDevice(const std::string&, std::unique_ptr<Endpoint>* endpoint) override {
    endpoint->reset();
    return kNotFound;
  }
  Result GetDefaultRenderEndpoint(std::unique_ptr<Endpoint>* endpoint) override {
    endpoint->reset();
    return kNotFound;
  }
};

class NoSpatialSystem : public SpatialSystem {
 public:
  Result InitializeThread() override { return kOk; }
  void UninitializeThread() override {}
  Result CreateDeviceEnumerator(std::unique_ptr<DeviceEnumerator>* enumerator) override {
    *enumerator = std::make_unique<NoEndpoints>();
    return kOk;
  }
  std::unique_ptr<Event> CreateEvent() override { return nullptr; }
};

}  // namespace

SpatialSystem& SystemSpatialSystem() {
  // Built on the first call; later calls return the same object, which holds no state.
  static NoSpatialSystem system;
  return system;
}

}  // namespace hv::spatial
