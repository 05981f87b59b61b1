// The Direct3D 12 declarations of the DirectX 12 back end: the headers of
// Debian's directx-headers-dev (1.606.4) through their Linux adapter, and
// what that version lacks, declared here from the public documentation of
// later versions:
//   - D3D12_FEATURE_D3D12_OPTIONS16 and its record (dynamic depth bias, GPU
//     upload heaps);
//   - the GPU-upload heap type;
//   - the dynamic-depth-bias pipeline state flag;
//   - ID3D12GraphicsCommandList9 (RSSetDepthBias, IASetIndexBufferStripCutValue);
//   - the __uuidof identifier of ID3D10Blob (ID3DBlob), which the package's
//     identifier list leaves out.
// Every file of the back end includes this one instead of the package's.
// There is no dxgi.h here: the DXGI calls go through dxgi_layer.h.
#pragma once

// clang-format off: the adapter must come before the headers it adapts.
#include <wsl/winadapter.h>
#include <directx/d3d12.h>
#include <directx/d3d12sdklayers.h>
#include <dxguids/dxguids.h>
// clang-format on

namespace hv::d3d12 {

// D3D12_FEATURE value of the OPTIONS16 query.
inline constexpr D3D12_FEATURE kFeatureOptions16 = static_cast<D3D12_FEATURE>(45);

// The record of the OPTIONS16 query.
struct FeatureDataOptions16 {
  BOOL DynamicDepthBiasSupported;
  BOOL GPUUploadHeapSupported;
};

// D3D12_HEAP_TYPE of video memory that the CPU writes directly.
inline constexpr D3D12_HEAP_TYPE kHeapTypeGpuUpload = static_cast<D3D12_HEAP_TYPE>(5);

// D3D12_PIPELINE_STATE_FLAGS bit: the depth bias is set on the command list.
inline constexpr D3D12_PIPELINE_STATE_FLAGS kPipelineStateFlagDynamicDepthBias =
    static_cast<D3D12_PIPELINE_STATE_FLAGS>(0x4);

// A transition of every subresource of `resource` from `before` to `after`.
inline D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                         D3D12_RESOURCE_STATES after) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

}  // namespace hv::d3d12

// Declared at global scope like its siblings of d3d12.h, so that __uuidof
// and IID_PPV_ARGS work on it.
MIDL_INTERFACE("34ed2808-ffe6-4c2b-b11a-cabd2b0c59e1")
ID3D12GraphicsCommandList9 : public ID3D12GraphicsCommandList8 {
 public:
  virtual void STDMETHODCALLTYPE RSSetDepthBias(FLOAT DepthBias, FLOAT DepthBiasClamp, FLOAT SlopeScaledDepthBias) = 0;
  virtual void STDMETHODCALLTYPE IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE CutValue) = 0;
};
__CRT_UUID_DECL(ID3D12GraphicsCommandList9, 0x34ed2808, 0xffe6, 0x4c2b, 0xb1, 0x1a, 0xca, 0xbd, 0x2b, 0x0c, 0x59, 0xe1)

__CRT_UUID_DECL(ID3D10Blob, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02)
