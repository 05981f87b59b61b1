// The images of the DirectX 12 device as FidelityFX resources: the surface
// format of a DXGI format, the FidelityFX state of a Direct3D 12 resource
// state, and the resource record of an `hv::UpscaleImage` read from the
// native resource itself (its description) and the device's tracked state.
// Shared by the FSR upscaler and FSR Ray Regeneration on DirectX 12.
#pragma once

#include <cstdint>

#include "gpu/d3d12/native.h"
#include "upscale/backend/upscale_backend.h"
#include "upscale/vendors/ffx_upscale.h"

namespace hv::gpu {
class Device;
}

namespace hv::gpu::d3d12 {

// FidelityFX surface format numbers used in texts and tests.
inline constexpr std::uint32_t kFfxFormatR32Float = 28;
inline constexpr std::uint32_t kFfxFormatRgba16Float = 4;
// Usage bits beyond ffx_upscale.h's.
inline constexpr std::uint32_t kFfxUsageDepthStencilTarget = 36;

// The FidelityFX surface format of a DXGI format; 0 (none) for a format the
// table does not hold.
std::uint32_t DxgiToFfxFormat(DXGI_FORMAT format);

// The FidelityFX state of a Direct3D 12 state, tested in this order:
// unordered access 2, both shader-resource states 12, non-pixel shader
// resource 4, pixel shader resource 8, copy source 16, copy destination 32,
// anything else 1. Without `copyStates` (the denoiser) the copy states give 1.
std::uint32_t FfxStateOf(D3D12_RESOURCE_STATES state, bool copyStates = true);

// The FidelityFX description of a native resource's description, with
// `extraUsage` or'ed into its usage. Buffers are type 0 with usage 2;
// textures type 1 (1D), 4 (3D), 3 (2D with six slices) or 2, with the depth
// usages of the depth formats and 2 when unordered access is allowed.
FfxResourceDescription FfxDescriptionOf(const D3D12_RESOURCE_DESC& desc, std::uint32_t extraUsage);

// The resource record of `image` with `extraUsage` or'ed into its usage: all
// zero without a device image or native resource; its description by
// FfxDescriptionOf. `copyStates` as FfxStateOf.
FfxResource FsrResourceD3D12(const UpscaleImage& image, std::uint32_t extraUsage, bool copyStates = true);

// The native device of a DirectX 12 device; null for a device of another
// kind (a test double).
ID3D12Device* NativeDeviceOfAny(gpu::Device& device);

}  // namespace hv::gpu::d3d12
