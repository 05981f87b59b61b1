// The DirectX 12 device's link to the Streamline wrappers
// (gpu/d3d12/streamline_link.h): whether Streamline was set up for DirectX
// 12, handing it the new device with the adapter's LUID (SetD3d12Device),
// and its shutdown before the device goes. The start-up installs it when
// DirectX 12 is chosen.
#pragma once

#include "gpu/d3d12/streamline_link.h"

namespace hv::streamline {

gpu::d3d12::StreamlineLink D3d12DeviceLink();

}  // namespace hv::streamline
