#include "xr/host/xr_host.h"

namespace hv::xr {
namespace {
constexpr const char* kNotAvailable = "VR is not available in this build yet";
}  // namespace

bool Host::Start(std::string_view, bool) {
  error = kNotAvailable;
  return false;
}

void Host::RequiredAdapter(std::array<std::uint8_t, 8>& luid, int& minimumFeatureLevel) const {
  luid = {};
  minimumFeatureLevel = 0;
}

bool Host::CreateSessionD3d12(void*, void*, float) {
  error = kNotAvailable;
  return false;
}

bool Host::CreateSessionVulkan(vk::Context&, float) {
  error = kNotAvailable;
  return false;
}

void Host::End() {}

}  // namespace hv::xr
