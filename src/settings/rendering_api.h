// Names of the rendering APIs hv.ini's [display] rendering_api holds: 0 Vulkan, 1 DirectX 12.
#pragma once

#include <optional>
#include <string_view>

namespace hv {

inline constexpr int kRenderingApiVulkan = 0;
inline constexpr int kRenderingApiD3d12 = 1;

// Removes every whitespace character, lowers ASCII letters, then accepts
// "vulkan" (0) and "d3d12", "dx12", "directx12" (1).
std::optional<int> ParseRenderingApi(std::string_view text);

// "vulkan" / "d3d12"; any value other than 1 is Vulkan.
const char* RenderingApiId(int api);
// "Vulkan" / "DirectX 12".
const char* RenderingApiName(int api);

}  // namespace hv
