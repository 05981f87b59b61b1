/*
 * A missing DirectX 12 device is handled here in two ways: the probe ends early, while the VR host
 * is called with null pointers and reports the failure itself.
 */
#include "app/startup_d3d12.h"

#include "render/output/renderer.h"
#include "render/scene/upscale_setup.h"
#include "upscale/host/upscale_host.h"
#include "xr/host/xr_host.h"

namespace hv {

void ProbeD3d12FrameGeneration(UpscaleHost& host, const Renderer& renderer) {
  if (renderer.d3d12 == nullptr) return;
  const gpu::DeviceInfo* info = renderer.d3d12->Capabilities();
  if (info == nullptr) return;
  host.ProbeDlssFrameGenerationD3d12(info->vendorId, info->deviceId, info->adapterLuid);
}

void ConnectD3d12FrameGeneration(UpscaleDriverHooks& hooks, Renderer& renderer) {
  // The hook keeps a reference, so the renderer must outlive it. Kinds outside 0 to 255 become
  // kFgOff before the narrowing cast, which would turn 256 into 0.
  hooks.setD3d12FrameGeneration = [&renderer](int kind, bool paused) {
    renderer.SetD3d12FrameGeneration(kind >= 0 && kind <= 255 ? static_cast<std::uint8_t>(kind) : kFgOff, paused);
  };
}

bool BeginVrSessionD3d12(xr::Host& vr, const Renderer& renderer, float resolutionScale) {
  void* device = renderer.d3d12 != nullptr ? static_cast<void*>(renderer.d3d12->NativeDevice()) : nullptr;
  void* queue = renderer.d3d12 != nullptr ? static_cast<void*>(renderer.d3d12->NativeQueue()) : nullptr;
  return vr.BeginSessionD3D12(device, queue, resolutionScale);
}

}  // namespace hv
