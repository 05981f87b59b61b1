// What the DirectX 12 device asks of the Streamline wrappers, which live
// above the GPU layer: whether Streamline runs on DirectX 12, handing it the
// new device, and its shutdown before the device goes. The start-up
// installs the link to the wrappers; without one Streamline counts as not
// loaded.
#pragma once

#include <cstdint>
#include <functional>

struct ID3D12Device;

namespace hv::gpu::d3d12 {

struct StreamlineLink {
  std::function<bool()> loadedForD3d12;
  std::function<void(ID3D12Device* device, const std::uint64_t* adapterLuid)> deviceCreated;
  std::function<void()> shutdown;
};

// Installs the link for the devices made from now on (the start-up, before
// the first device; tests).
void UseStreamlineLink(StreamlineLink link);
const StreamlineLink& CurrentStreamlineLink();

}  // namespace hv::gpu::d3d12
