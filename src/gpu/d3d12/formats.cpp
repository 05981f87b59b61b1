// The format, state and compare tables.
#include "gpu/d3d12/formats.h"

namespace hv::gpu::d3d12 {

// Switches turn the numeric formats, image layouts and compare operations of the device interface
// into Direct3D 12 values, with no state kept between calls. The three format functions work as a
// set: the plain table serves target and depth views, and the other two override it for depth
// format 126 alone, so that one image can be both depth-tested and read by shaders. An unlisted
// format or layout falls to a neutral default without any log, so a caller has to notice
// DXGI_FORMAT_UNKNOWN itself.
DXGI_FORMAT ToDxgiFormat(std::uint32_t format) {
  switch (format) {
    case 9: return DXGI_FORMAT_R8_UNORM;
    case 16: return DXGI_FORMAT_R8G8_UNORM;
    case 37: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case 41: return DXGI_FORMAT_R8G8B8A8_UINT;
    case 43: return DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    case 44: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case 50: return DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    case 64: return DXGI_FORMAT_R10G10B10A2_UNORM;
    case 76: return DXGI_FORMAT_R16_FLOAT;
    case 83: return DXGI_FORMAT_R16G16_FLOAT;
    case 97: return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case 98: return DXGI_FORMAT_R32_UINT;
    case 100: return DXGI_FORMAT_R32_FLOAT;
    case 103: return DXGI_FORMAT_R32G32_FLOAT;
    case 106: return DXGI_FORMAT_R32G32B32_FLOAT;
    case 109: return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case 126: return DXGI_FORMAT_D32_FLOAT;
    // DXGI has a single BC1 family, so the variants with and without alpha share one format: 131
    // and 133 both give BC1_UNORM.
    case 131:
    case 133: return DXGI_FORMAT_BC1_UNORM;
    case 132:
    case 134: return DXGI_FORMAT_BC1_UNORM_SRGB;
    case 135: return DXGI_FORMAT_BC2_UNORM;
    case 136: return DXGI_FORMAT_BC2_UNORM_SRGB;
    case 137: return DXGI_FORMAT_BC3_UNORM;
    case 138: return DXGI_FORMAT_BC3_UNORM_SRGB;
    case 139: return DXGI_FORMAT_BC4_UNORM;
    case 140: return DXGI_FORMAT_BC4_SNORM;
    case 141: return DXGI_FORMAT_BC5_UNORM;
    case 142: return DXGI_FORMAT_BC5_SNORM;
    case 143: return DXGI_FORMAT_BC6H_UF16;
    case 144: return DXGI_FORMAT_BC6H_SF16;
    case 145: return DXGI_FORMAT_BC7_UNORM;
    case 146: return DXGI_FORMAT_BC7_UNORM_SRGB;
    default: return DXGI_FORMAT_UNKNOWN;
  }
}

DXGI_FORMAT ToResourceFormat(std::uint32_t format, bool readByShaders) {
  // A typeless resource accepts both a D32_FLOAT depth view and an R32_FLOAT shader view; a depth
  // image that shaders never read keeps its typed format.
  if (format == 126 && readByShaders) return DXGI_FORMAT_R32_TYPELESS;
  return ToDxgiFormat(format);
}

DXGI_FORMAT ToViewFormat(std::uint32_t format) {
  if (format == 126) return DXGI_FORMAT_R32_FLOAT;
  return ToDxgiFormat(format);
}

D3D12_RESOURCE_STATES ToResourceState(std::uint32_t layout) {
  constexpr auto kShaderRead = static_cast<D3D12_RESOURCE_STATES>(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
                                                                  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  switch (layout) {
    case 1: return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    case 2: return D3D12_RESOURCE_STATE_RENDER_TARGET;
    case 3:
    case 1000241000: return D3D12_RESOURCE_STATE_DEPTH_WRITE;
    case 4:
    // Read states may be combined, so a read-only depth image can be depth-tested and sampled at
    // once; a write state such as DEPTH_WRITE has to stand alone.
    case 1000241001: return static_cast<D3D12_RESOURCE_STATES>(D3D12_RESOURCE_STATE_DEPTH_READ | kShaderRead);
    case 5: return kShaderRead;
    case 6: return D3D12_RESOURCE_STATE_COPY_SOURCE;
    case 7: return D3D12_RESOURCE_STATE_COPY_DEST;
    default: return D3D12_RESOURCE_STATE_COMMON;
  }
}

// Nothing checks the range, so `op` must be 0 to 7.
D3D12_COMPARISON_FUNC ToComparisonFunc(std::uint32_t op) { return static_cast<D3D12_COMPARISON_FUNC>(op + 1); }

}  // namespace hv::gpu::d3d12
