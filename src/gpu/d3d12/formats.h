// The tables from the device interface's Vulkan numbering to Direct3D 12:
// formats (the resource's, and its shader views'), image layouts to
// resource states, and compare operations.
//
// Only the formats the program uses are listed; any other gives
// DXGI_FORMAT_UNKNOWN (0). The one depth format, D32_SFLOAT (126), is made
// R32_TYPELESS when shaders read it, so that its shader views can be
// R32_FLOAT while its depth views stay D32_FLOAT.
//
// Threads: any; these are pure functions.
#pragma once

#include <cstdint>

#include "gpu/d3d12/native.h"

namespace hv::gpu::d3d12 {

// The DXGI format of a Format value; UNKNOWN for an unlisted one. Render-
// target and depth-stencil views use it.
DXGI_FORMAT ToDxgiFormat(std::uint32_t format);
// The resource's format: R32_TYPELESS for 126 read by shaders (sampled or
// storage), else ToDxgiFormat.
DXGI_FORMAT ToResourceFormat(std::uint32_t format, bool readByShaders);
// The format of shader-resource and unordered-access views: R32_FLOAT for
// 126, else ToDxgiFormat.
DXGI_FORMAT ToViewFormat(std::uint32_t format);
// The resource state of an image layout; COMMON for layouts without one
// (UNDEFINED, PRESENT_SRC, ...).
D3D12_RESOURCE_STATES ToResourceState(std::uint32_t layout);
// D3D12_COMPARISON_FUNC of a Vulkan compare operation (NEVER 0 -> 1, ...,
// ALWAYS 7 -> 8).
D3D12_COMPARISON_FUNC ToComparisonFunc(std::uint32_t op);

}  // namespace hv::gpu::d3d12
