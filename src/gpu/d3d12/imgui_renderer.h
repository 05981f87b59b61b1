// Dear ImGui's DirectX 12 renderer behind a seam: the developer and settings
// panels draw through it on the device's queue and shader-visible views
// heap (DeviceImpl::InitImGui and the three operations after it).
//
// The seam takes the renderer's init record of current Dear ImGui: device,
// queue, frames in flight, render-target and depth formats, the views heap
// and two callbacks through which the renderer takes and returns single
// descriptors of that heap (the font texture's among them). The allocation
// callback answers false, with both handles 0, when the heap has no free
// descriptor; a renderer whose descriptor is refused fails its Init.
//
// This system has no implementation: Dear ImGui's DirectX 12 renderer is not
// part of the Dear ImGui the build links, and no DirectX 12 device opens
// here, so the system's seam fails every Init. Tests put a recording one in
// place (tests/support/d3d12/fake_imgui_renderer.h).
//
// Threads: UseImGuiRenderer is for set-up, before devices are made; the
// renderer is used from the thread that renders.
#pragma once

#include "gpu/d3d12/native.h"

struct ImDrawData;

namespace hv::gpu::d3d12 {

struct ImGuiRendererInit {
  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* commandQueue = nullptr;
  int framesInFlight = 0;
  DXGI_FORMAT renderTargetFormat = DXGI_FORMAT_UNKNOWN;
  DXGI_FORMAT depthStencilFormat = DXGI_FORMAT_UNKNOWN;
  void* userData = nullptr;  // the device
  ID3D12DescriptorHeap* descriptorHeap = nullptr;
  // One descriptor of `descriptorHeap`; false, both handles 0, when the heap
  // has none free.
  bool (*allocateDescriptor)(ImGuiRendererInit* init, D3D12_CPU_DESCRIPTOR_HANDLE* cpu,
                             D3D12_GPU_DESCRIPTOR_HANDLE* gpu) = nullptr;
  // Gives a descriptor that allocateDescriptor answered back; a handle that
  // is none of the heap's is ignored.
  void (*freeDescriptor)(ImGuiRendererInit* init, D3D12_CPU_DESCRIPTOR_HANDLE cpu,
                         D3D12_GPU_DESCRIPTOR_HANDLE gpu) = nullptr;
};

// ImGui_ImplDX12_Init, _NewFrame, _RenderDrawData and _Shutdown.
class ImGuiRenderer {
 public:
  virtual ~ImGuiRenderer();
  // The renderer keeps its own copy of `init`; its callbacks get that copy.
  virtual bool Init(const ImGuiRendererInit& init) = 0;
  virtual void NewFrame() = 0;
  // Records the draw data into the list with the renderer's own heaps, root
  // signature and pipeline.
  virtual void RenderDrawData(ImDrawData* drawData, ID3D12GraphicsCommandList* list) = 0;
  virtual void Shutdown() = 0;
};

// The renderer devices constructed from now on use (not owned; it must
// outlive them); null puts the system's seam back.
void UseImGuiRenderer(ImGuiRenderer* renderer);
ImGuiRenderer& CurrentImGuiRenderer();

}  // namespace hv::gpu::d3d12
