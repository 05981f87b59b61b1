/*
 * Maps between the rendering API numbers and their texts, one way for parsing and two ways for
 * output.
 */
#include "settings/rendering_api.h"

#include <string>

namespace hv {

// Dropping inner blanks too lets "DirectX 12" match as "directx12", so the texts of RenderingApiId
// and RenderingApiName both parse back.
std::optional<int> ParseRenderingApi(std::string_view text) {
  std::string s;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    s += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (s == "vulkan") return kRenderingApiVulkan;
  if (s == "d3d12" || s == "dx12" || s == "directx12") return kRenderingApiD3d12;
  return std::nullopt;
}

const char* RenderingApiId(int api) { return api == kRenderingApiD3d12 ? "d3d12" : "vulkan"; }

const char* RenderingApiName(int api) { return api == kRenderingApiD3d12 ? "DirectX 12" : "Vulkan"; }

}  // namespace hv
