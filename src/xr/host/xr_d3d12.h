// The records of the OpenXR extension XR_KHR_D3D12_enable, declared here:
// the SDK's platform header needs d3d12.h for them, which only Windows has.
// Same layout as the SDK's (a LUID is a 32-bit unsigned low part and a
// 32-bit signed high part; the device and queue are COM pointers).
#pragma once

#include <cstdint>

#ifndef XR_NO_PROTOTYPES
#define XR_NO_PROTOTYPES 1
#endif
#include <openxr/openxr.h>

namespace hv::xr {

inline constexpr const char* kD3D12ExtensionName = "XR_KHR_D3D12_enable";

struct D3D12Luid {
  std::uint32_t lowPart;
  std::int32_t highPart;
};

// XrGraphicsRequirementsD3D12KHR.
struct D3D12GraphicsRequirements {
  XrStructureType type;
  void* next;
  D3D12Luid adapterLuid;
  std::int32_t minFeatureLevel;  // a D3D_FEATURE_LEVEL
};

// XrGraphicsBindingD3D12KHR.
struct D3D12GraphicsBinding {
  XrStructureType type;
  const void* next;
  void* device;  // ID3D12Device*
  void* queue;   // ID3D12CommandQueue*
};

using PFN_GetD3D12GraphicsRequirements = XrResult(XRAPI_PTR*)(XrInstance instance, XrSystemId systemId,
                                                               D3D12GraphicsRequirements* requirements);

}  // namespace hv::xr
