// Intel XeSS super resolution on the DirectX 12 device (upscaler kind 3),
// the DirectX 12 twin of the Vulkan XeSS backend (upscale/vendors/
// xess_backend.h): the same quality-setting rule, init flags, velocity scale
// and failure texts, with the native device, the native command list of the
// frame's list (`NativeListOf`), the images' native resources, and the
// list's own bindings restored after every execution.
//
// libxess.dll is looked for in the program's folder only and loaded by its
// full path into a process-wide record of its own (separate from the Vulkan
// backend's): the first load that finds the six required DirectX 12 entry
// points keeps the module for the process; a file lacking one is unloaded
// again, so a later `Init` tries afresh. xessSetLoggingCallback is optional.
//
// Calling order: `CheckSupported` (the file only) or `Init` (which makes the
// XeSS context), `Configure` per size and quality (remaking the context after
// `Release`), `Evaluate` per frame while configured, `Release`. Everything
// runs on the thread that records GPU work.
#pragma once

#include <memory>

#include "upscale/backend/upscale_backend.h"

namespace hv::gpu::d3d12 {

class D3D12Device;

// The XeSS backend on `device` (not owned; outlives the backend).
std::unique_ptr<UpscaleBackend> CreateXessD3D12(D3D12Device& device);

// Tests only: unloads the DirectX 12 record's module and empties it.
void ForgetXessD3d12LibraryForTests();

}  // namespace hv::gpu::d3d12
