// What the start-up hands the services that need the DirectX 12 device once
// the renderer runs on it: DLSS Frame Generation's probe gets the adapter's
// ids, the scene renderer's frame-generation hook the renderer's choice, and
// the VR host its session on the device's native device and direct queue.
#pragma once

namespace hv {

class Renderer;
class UpscaleHost;
struct UpscaleDriverHooks;
namespace xr {
class Host;
}

// DLSS Frame Generation's DirectX 12 probe for the renderer's adapter (its
// vendor id, device id and LUID). Nothing without a DirectX 12 device.
void ProbeD3d12FrameGeneration(UpscaleHost& host, const Renderer& renderer);
// The scene renderer's upscaling set-up hands its frame-generation kind and
// the pause state to the renderer every frame.
void ConnectD3d12FrameGeneration(UpscaleDriverHooks& hooks, Renderer& renderer);
// The VR session on the renderer's native DirectX 12 device and queue; false
// (the host's error text says why) without a DirectX 12 device too.
bool BeginVrSessionD3d12(xr::Host& vr, const Renderer& renderer, float resolutionScale);

}  // namespace hv
