// The VR host as the start-up uses it: started when VR is asked for, given a
// session once the renderer's device exists, ended at shutdown.
//
// The OpenXR side is not built yet: Start fails with a reason the start-up
// logs, so every run goes on without VR. Replaced whole when VR lands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::vk {
class Context;
}

namespace hv::xr {

class Host {
 public:
  // Loads the OpenXR runtime and gets the headset system for the API; false
  // with the reason in `error`.
  bool Start(std::string_view applicationName, bool d3d12);
  // The DirectX 12 adapter the runtime requires.
  void RequiredAdapter(std::array<std::uint8_t, 8>& luid, int& minimumFeatureLevel) const;
  bool CreateSessionD3d12(void* nativeDevice, void* nativeQueue, float resolutionScale);
  bool CreateSessionVulkan(vk::Context& context, float resolutionScale);
  // Ends the session and the runtime.
  void End();

  std::string error;  // the last failure
};

}  // namespace hv::xr
