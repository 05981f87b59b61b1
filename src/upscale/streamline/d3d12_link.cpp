/*
 * Binds the wrapper's functions into a link the device can call later; building it runs none of
 * them and keeps no state.
 */
#include "upscale/streamline/d3d12_link.h"

#include "upscale/streamline/streamline.h"

namespace hv::streamline {

gpu::d3d12::StreamlineLink D3d12DeviceLink() {
  gpu::d3d12::StreamlineLink link;
  link.loadedForD3d12 = LoadedForD3d12;
  link.deviceCreated = [](ID3D12Device* device, const std::uint64_t* adapterLuid) {
    SetD3d12Device(device, adapterLuid);
  };
  link.shutdown = Shutdown;
  return link;
}

}  // namespace hv::streamline
