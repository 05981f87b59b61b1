// The global root signature's layout.
#include "gpu/d3d12/root_signature.h"

namespace hv::gpu::d3d12 {
namespace {

// Version 1.1 otherwise lets the driver treat descriptors as static once a table is set. These
// flags allow descriptors to be rewritten until the list executes, and the data behind them to
// change as well.
constexpr D3D12_DESCRIPTOR_RANGE_FLAGS kViewFlags = static_cast<D3D12_DESCRIPTOR_RANGE_FLAGS>(
    D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE | D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE);

D3D12_DESCRIPTOR_RANGE1 Range(D3D12_DESCRIPTOR_RANGE_TYPE type, std::uint32_t count, std::uint32_t space,
                              std::uint32_t offset) {
  D3D12_DESCRIPTOR_RANGE1 r{};
  r.RangeType = type;
  r.NumDescriptors = count;
  r.BaseShaderRegister = 0;
  r.RegisterSpace = space;
  // Sampler ranges have no data behind them, and Direct3D 12 rejects a data flag on one, so they
  // get the descriptor flag alone.
  r.Flags = type == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER ? D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE : kViewFlags;
  r.OffsetInDescriptorsFromTableStart = offset;
  return r;
}

D3D12_ROOT_PARAMETER1 Table(const D3D12_DESCRIPTOR_RANGE1* ranges, std::uint32_t count) {
  D3D12_ROOT_PARAMETER1 p{};
  p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  p.DescriptorTable.NumDescriptorRanges = count;
  // Only the pointer is stored, so the ranges must stay in place as long as the parameter is used.
  p.DescriptorTable.pDescriptorRanges = ranges;
  p.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return p;
}

void Fill(RootSignatureLayout& l) {
  D3D12_ROOT_PARAMETER1& push = l.parameters[0];
  push.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  push.Constants.ShaderRegister = 0;
  push.Constants.RegisterSpace = 64;
  // 32 values are 128 bytes. With one DWORD for each of the 18 tables, the signature costs 50 of
  // the 64 DWORDs allowed.
  push.Constants.Num32BitValues = 32;
  push.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  for (std::uint32_t set = 0; set < 4; ++set) {
    // The last argument is where the range starts in the set's table: u3 is descriptor 16 + 3 =
    // 19, b5 is 32 + 5 = 37.
    l.setRanges[set] = {Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 16, set, 0),
                        Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 16, set, 16),
                        Range(D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 16, set, 32)};
    l.parameters[1 + set] = Table(l.setRanges[set].data(), 3);
    l.samplerRanges[set] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 16, set, 0);
    l.parameters[5 + set] = Table(&l.samplerRanges[set], 1);
  }
  for (std::size_t i = 0; i < kArrayBindings.size(); ++i) {
    const ArrayBinding& b = kArrayBindings[i];
    // Sixteen spaces per set keep bindings 0 to 15 of different sets apart. Entry 6, set 2 binding
    // 9, gets space 100 + 32 + 9 = 141 and root parameter 15, so reordering kArrayBindings
    // renumbers the root parameters.
    l.arrayRanges[i] = Range(b.type, b.count, 100 + 16 * b.setPosition + b.binding, 0);
    l.parameters[9 + i] = Table(&l.arrayRanges[i], 1);
  }
  l.desc.Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
  l.desc.Desc_1_1.NumParameters = static_cast<UINT>(l.parameters.size());
  l.desc.Desc_1_1.pParameters = l.parameters.data();
  l.desc.Desc_1_1.NumStaticSamplers = 0;
  l.desc.Desc_1_1.pStaticSamplers = nullptr;
  l.desc.Desc_1_1.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
}

}  // namespace

const RootSignatureLayout& GlobalRootSignatureDesc() {
  // The pointers inside point into the object itself: it is filled in place,
  // once, and never moves.
  static const RootSignatureLayout* layout = [] {
    auto* l = new RootSignatureLayout;
    Fill(*l);
    return l;
  }();
  return *layout;
}

}  // namespace hv::gpu::d3d12
