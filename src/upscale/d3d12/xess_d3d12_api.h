// Intel XeSS on DirectX 12 as the DirectX 12 XeSS backend calls it: the
// records handed to libxess.dll's xessD3D12* entry points and their shapes.
// The result codes, the context handle, the version record, the logging
// callback and the entry points shared with Vulkan (xessGetVersion,
// xessDestroyContext, xessSetVelocityScale, xessSetLoggingCallback) are those
// of upscale/vendors/xess_api.h.
//
// Direct3D 12 objects appear only as pointers to their declared interfaces,
// so the tests' fake runtime can share the records without the Direct3D
// headers.
#pragma once

#include <cstdint>

#include "upscale/vendors/xess_api.h"

struct ID3D12Device;
struct ID3D12GraphicsCommandList;
struct ID3D12Resource;
struct ID3D12Heap;
struct ID3D12PipelineLibrary;
struct ID3D12DescriptorHeap;

namespace hv {

struct XessD3d12InitParams {
  XessCoord outputResolution;
  std::int32_t qualitySetting = 0;
  std::uint32_t initFlags = 0;
  std::uint32_t creationNodeMask = 0;
  std::uint32_t visibleNodeMask = 0;
  ID3D12Heap* tempBufferHeap = nullptr;
  std::uint64_t bufferHeapOffset = 0;
  ID3D12Heap* tempTextureHeap = nullptr;
  std::uint64_t textureHeapOffset = 0;
  ID3D12PipelineLibrary* pipelineLibrary = nullptr;
};

struct XessD3d12ExecuteParams {
  ID3D12Resource* colorTexture = nullptr;
  ID3D12Resource* velocityTexture = nullptr;
  ID3D12Resource* depthTexture = nullptr;
  ID3D12Resource* exposureScaleTexture = nullptr;
  ID3D12Resource* responsivePixelMaskTexture = nullptr;
  ID3D12Resource* outputTexture = nullptr;
  float jitterOffsetX = 0.0f;
  float jitterOffsetY = 0.0f;
  float exposureScale = 0.0f;
  std::uint32_t resetHistory = 0;
  std::uint32_t inputWidth = 0;
  std::uint32_t inputHeight = 0;
  XessCoord inputColorBase;
  XessCoord inputMotionVectorBase;
  XessCoord inputDepthBase;
  XessCoord inputResponsiveMaskBase;
  XessCoord reserved0;
  XessCoord outputColorBase;
  ID3D12DescriptorHeap* descriptorHeap = nullptr;
  std::uint32_t descriptorHeapOffset = 0;
};

using PfnXessD3d12CreateContext = XessResult (*)(ID3D12Device* device, XessContext* context);
using PfnXessD3d12Init = XessResult (*)(XessContext context, const XessD3d12InitParams* params);
using PfnXessD3d12Execute = XessResult (*)(XessContext context, ID3D12GraphicsCommandList* commandList,
                                           const XessD3d12ExecuteParams* params);

}  // namespace hv
