// Names of the DirectX 12 back end's records for code that only passes
// their addresses on (the upscaler inputs): an image handle of the DirectX
// 12 device is the address of its image record, and a DirectX 12 command
// list is the back end's command-list object.
#pragma once

namespace hv::gpu::d3d12 {

struct Image;
class CommandListImpl;
using D3D12Image = Image;
using D3D12CommandList = CommandListImpl;

}  // namespace hv::gpu::d3d12
