// The one root signature of every DirectX 12 pipeline (version 1.1, input
// layouts allowed, no static samplers, every parameter visible to all
// stages):
//   0      32 root constants at b0 space 64: the push block
//   1..4   set i's table in space i: t0-t15 (offset 0), u0-u15 (16), b0-b15 (32)
//   5..8   set i's 16 samplers s0-s15 in space i
//   9..18  one-range tables of particular array bindings, register 0 of
//          space 100 + 16 x set position + binding (kArrayBindings)
// A set's 48 views and 16 samplers (descriptor_heap.h) are laid out to match.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/d3d12/native.h"

namespace hv::gpu::d3d12 {

// One array binding with a table of its own.
struct ArrayBinding {
  std::uint32_t setPosition;
  std::uint32_t binding;
  D3D12_DESCRIPTOR_RANGE_TYPE type;
  std::uint32_t count;  // UINT32_MAX: unbounded
};

inline constexpr std::uint32_t kUnbounded = 0xFFFFFFFFu;

inline constexpr std::array<ArrayBinding, 10> kArrayBindings = {{
    {0, 0, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kUnbounded},
    {0, 2, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kUnbounded},
    {1, 2, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 62},
    {1, 3, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 4},
    {2, 2, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kUnbounded},
    {2, 3, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, kUnbounded},
    {2, 9, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 15},
    {2, 10, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 2},
    {2, 11, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 4},
    {2, 12, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 11},
}};

// The description with its parameter and range arrays; made once.
struct RootSignatureLayout {
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{};
  std::array<D3D12_ROOT_PARAMETER1, 19> parameters{};
  std::array<std::array<D3D12_DESCRIPTOR_RANGE1, 3>, 4> setRanges{};
  std::array<D3D12_DESCRIPTOR_RANGE1, 4> samplerRanges{};
  std::array<D3D12_DESCRIPTOR_RANGE1, 10> arrayRanges{};
};

const RootSignatureLayout& GlobalRootSignatureDesc();

}  // namespace hv::gpu::d3d12
