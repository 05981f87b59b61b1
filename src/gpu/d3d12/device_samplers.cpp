// Samplers of the DirectX 12 device: a sampler handle is a stored native
// description; descriptor sets copy it into the sampler heap when written.
#include <algorithm>

#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"

namespace hv::gpu::d3d12 {
namespace {

// Translates the interface's sampler numbers into a D3D12_SAMPLER_DESC and keeps it on the heap,
// with its pointer as the handle. No descriptor is made here: set writes read the description
// through the handle, so it must live until they are done. Address modes other than 1 to 3 wrap.
D3D12_TEXTURE_ADDRESS_MODE Address(std::uint32_t mode) {
  switch (mode) {
    case 1: return D3D12_TEXTURE_ADDRESS_MODE_MIRROR;
    case 2: return D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    case 3: return D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    default: return D3D12_TEXTURE_ADDRESS_MODE_WRAP;
  }
}

}  // namespace

D3D12_SAMPLER_DESC TranslateSampler(const SamplerDesc& desc) {
  D3D12_SAMPLER_DESC s{};
  // Anisotropic filtering replaces the separate min, mag and mip choices, which are then ignored.
  if (desc.maxAnisotropy > 1.0f) {
    s.Filter = desc.compareEnable ? D3D12_FILTER_COMPARISON_ANISOTROPIC : D3D12_FILTER_ANISOTROPIC;
  } else {
    // Builds the native filter value bit by bit: linear min, mag and mip give 0x15, and a
    // comparison makes it 0x95.
    std::uint32_t bits = 0;
    if (desc.minFilter == 1) bits |= 0x10;
    if (desc.magFilter == 1) bits |= 0x4;
    if (desc.mipmapMode == 1) bits |= 0x1;
    if (desc.compareEnable) bits |= 0x80;
    s.Filter = static_cast<D3D12_FILTER>(bits);
  }
  s.AddressU = Address(desc.addressU);
  s.AddressV = Address(desc.addressV);
  s.AddressW = Address(desc.addressW);
  s.MipLODBias = 0.0f;
  // Never below 1, and fractions are cut: 0 gives 1, 2.5 gives 2.
  s.MaxAnisotropy = static_cast<UINT>(std::max(desc.maxAnisotropy, 1.0f));
  s.ComparisonFunc = desc.compareEnable ? ToComparisonFunc(desc.compareOp) : D3D12_COMPARISON_FUNC_NEVER;
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Values other than 0 and 4 give opaque black.
  const float* border = desc.borderColor == 4 ? white : desc.borderColor == 0 ? transparent : black;
  std::copy(border, border + 4, s.BorderColor);
  s.MinLOD = desc.minLod;
  s.MaxLOD = desc.maxLod;
  return s;
}

std::uint64_t DeviceImpl::CreateSampler(const SamplerDesc& desc) {
  return HandleOf(new D3D12_SAMPLER_DESC(TranslateSampler(desc)));
}

void DeviceImpl::DestroySampler(std::uint64_t sampler) {
  delete reinterpret_cast<D3D12_SAMPLER_DESC*>(static_cast<std::uintptr_t>(sampler));
}

}  // namespace hv::gpu::d3d12
