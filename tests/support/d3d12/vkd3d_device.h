// A DirectX 12 device of the back end on vkd3d over the tests' Vulkan
// driver, for the device-side tests of the back end: opened at feature
// level 11_0 (0xb000, the most vkd3d 1.2 gives there), its requirement check
// written to the log as a warning instead of failing (vkd3d lacks
// ID3D12Device2, shader model 6.6 and root signature 1.1), and without the
// global root signature (vkd3d refuses its unbounded ranges, 0x80004001).
// Everything else is made as the program makes it.
//
// The current runtime must be a Vkd3dRuntime (the vkd3d tests' fixture).
#pragma once

#include <memory>
#include <string>

#include "gpu/d3d12/device_impl.h"

namespace hv::test::d3d12 {

// The device, or null with the reason in `error`.
std::unique_ptr<gpu::d3d12::DeviceImpl> MakeVkd3dDevice(std::string& error);

}  // namespace hv::test::d3d12
