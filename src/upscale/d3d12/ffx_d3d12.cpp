/*
 * Builds FidelityFX resource records from the device's native images. FsrResourceD3D12 leads: it
 * goes from the image to its handle and native resource, then passes the tracked state through
 * FfxStateOf and the native description through FfxDescriptionOf, which in turn uses
 * DxgiToFfxFormat. No record is cached, so each one shows the state tracked at the moment of the
 * call.
 */
#include "upscale/d3d12/ffx_d3d12.h"

#include "gpu/d3d12/device.h"
#include "gpu/d3d12/resources.h"

namespace hv::gpu::d3d12 {

std::uint32_t DxgiToFfxFormat(DXGI_FORMAT format) {
  // The labels are raw DXGI_FORMAT values. Several of them can share one result, so the mapping
  // cannot be reversed: 19, 20, 21, 40 and 41 all give 28, kFfxFormatR32Float.
  switch (static_cast<int>(format)) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 2;
    case 9: return 30;
    case 10: return 4;
    case 15: return 31;
    case 16: return 6;
    case 19:
    case 20:
    case 21:
    case 40:
    case 41: return 28;
    case 22:
    case 47:
    case 62: return 7;
    case 23: return 32;
    case 24: return 17;
    case 26: return 16;
    case 27: return 9;
    case 28: return 10;
    case 29: return 12;
    case 31: return 11;
    case 33: return 33;
    case 34: return 18;
    case 36: return 19;
    case 39: return 37;
    case 42:
    case 44:
    case 45:
    case 46: return 8;
    case 48: return 36;
    case 49: return 26;
    case 50: return 27;
    case 53: return 34;
    case 54: return 21;
    case 55:
    case 56: return 23;
    case 57: return 22;
    case 58: return 24;
    case 60: return 35;
    case 61:
    case 65: return 25;
    case 63: return 39;
    case 67: return 29;
    case 87: return 14;
    case 90: return 13;
    case 91: return 15;
    default: return 0;
  }
}

std::uint32_t FfxStateOf(D3D12_RESOURCE_STATES state, bool copyStates) {
  const auto s = static_cast<std::uint32_t>(state);
  if ((s & 0x8u) != 0) return 2;
  // Must come before the single-bit tests: a state of 0xC0 would otherwise stop at 0x40 and give 4
  // instead of 12.
  if ((s & 0xC0u) == 0xC0u) return 12;
  if ((s & 0x40u) != 0) return 4;
  if ((s & 0x80u) != 0) return 8;
  if (copyStates && (s & 0x800u) != 0) return 16;
  if (copyStates && (s & 0x400u) != 0) return 32;
  return 1;
}

FfxResourceDescription FfxDescriptionOf(const D3D12_RESOURCE_DESC& desc, std::uint32_t extraUsage) {
  FfxResourceDescription d;
  d.format = DxgiToFfxFormat(desc.Format);
  if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    d.type = 0;
    d.width = static_cast<std::uint32_t>(desc.Width);
    d.height = desc.Height;
    d.usage = kFfxUsageUav | extraUsage;
    return d;
  }
  d.width = static_cast<std::uint32_t>(desc.Width);
  d.height = desc.Height;
  d.depth = desc.DepthOrArraySize;
  d.mipCount = desc.MipLevels;
  d.flags = 0;
  switch (desc.Dimension) {
    case D3D12_RESOURCE_DIMENSION_TEXTURE1D: d.type = 1; break;
    case D3D12_RESOURCE_DIMENSION_TEXTURE3D: d.type = 4; break;
    default: d.type = desc.DepthOrArraySize == 6 ? 3 : 2; break;
  }
  std::uint32_t usage = extraUsage;
  // Only these four formats add a depth usage by themselves. For a depth image held in another
  // format the caller has to pass the usage in `extraUsage`, as the FSR upscaler does for its
  // depth input.
  switch (desc.Format) {
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_D16_UNORM: usage |= kFfxUsageDepthTarget; break;
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    case DXGI_FORMAT_D24_UNORM_S8_UINT: usage |= kFfxUsageDepthStencilTarget; break;
    default: break;
  }
  if ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0) usage |= kFfxUsageUav;
  d.usage = usage;
  return d;
}

FfxResource FsrResourceD3D12(const UpscaleImage& image, std::uint32_t extraUsage, bool copyStates) {
  FfxResource r;
  // A missing image becomes an empty record, not an error, so callers can pass optional inputs
  // straight through.
  if (image.d3d12Image == nullptr) return r;
  const std::uint64_t handle = HandleOf(image.d3d12Image);
  ID3D12Resource* resource = NativeResourceOf(handle);
  if (resource == nullptr) return r;
  r.resource = resource;
  r.state = FfxStateOf(ResourceStateOf(handle), copyStates);
  r.description = FfxDescriptionOf(resource->GetDesc(), extraUsage);
  return r;
}

ID3D12Device* NativeDeviceOfAny(gpu::Device& device) {
  auto* d3d12 = dynamic_cast<D3D12Device*>(&device);
  return d3d12 != nullptr ? d3d12->NativeDevice() : nullptr;
}

}  // namespace hv::gpu::d3d12
