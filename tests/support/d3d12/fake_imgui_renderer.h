// A recording stand-in for Dear ImGui's DirectX 12 renderer behind the
// device's seam (gpu/d3d12/imgui_renderer.h). Each call is appended to
// `calls`; Init keeps the init record and, as the renderer does, takes the
// font texture's descriptor through the allocation callback (no descriptor:
// Init fails); RenderDrawData binds heaps, a root signature and a topology of
// its own on the list; Shutdown gives the font descriptor back through the
// free callback. With `runtime` set, each call is also recorded there as
// "ImGui_ImplDX12_Init" and so on, among the device's own calls.
#pragma once

#include <string>
#include <vector>

#include "gpu/d3d12/imgui_renderer.h"
#include "support/d3d12/fake_runtime.h"

namespace hv::test::d3d12 {

class FakeImGuiRenderer final : public hv::gpu::d3d12::ImGuiRenderer {
 public:
  // ---- script
  bool initFails = false;  // Init answers false before it takes a descriptor
  FakeRuntime* runtime = nullptr;

  // ---- observations
  std::vector<std::string> calls;
  hv::gpu::d3d12::ImGuiRendererInit init;
  bool fontDescriptor = false;  // the font descriptor is held
  D3D12_CPU_DESCRIPTOR_HANDLE fontCpu{0};
  D3D12_GPU_DESCRIPTOR_HANDLE fontGpu{0};
  ImDrawData* drawData = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;

  bool Init(const hv::gpu::d3d12::ImGuiRendererInit& given) override {
    Call("Init");
    init = given;
    if (initFails) return false;
    fontDescriptor = init.allocateDescriptor(&init, &fontCpu, &fontGpu);
    return fontDescriptor;
  }
  void NewFrame() override { Call("NewFrame"); }
  void RenderDrawData(ImDrawData* data, ID3D12GraphicsCommandList* native) override {
    Call("RenderDrawData");
    drawData = data;
    list = native;
    ID3D12DescriptorHeap* heaps[] = {init.descriptorHeap};
    native->SetDescriptorHeaps(1, heaps);
    native->SetGraphicsRootSignature(nullptr);
    native->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  }
  void Shutdown() override {
    Call("Shutdown");
    if (fontDescriptor) init.freeDescriptor(&init, fontCpu, fontGpu);
    fontDescriptor = false;
  }

 private:
  void Call(const char* name) {
    calls.push_back(name);
    if (runtime != nullptr) runtime->Record(std::string("ImGui_ImplDX12_") + name);
  }
};

// Makes the renderer the one devices constructed during its life use.
class ImGuiRendererScope {
 public:
  explicit ImGuiRendererScope(hv::gpu::d3d12::ImGuiRenderer& renderer) { hv::gpu::d3d12::UseImGuiRenderer(&renderer); }
  ~ImGuiRendererScope() { hv::gpu::d3d12::UseImGuiRenderer(nullptr); }
  ImGuiRendererScope(const ImGuiRendererScope&) = delete;
  ImGuiRendererScope& operator=(const ImGuiRendererScope&) = delete;
};

}  // namespace hv::test::d3d12
