// Dear ImGui's DirectX 12 renderer on the device: its set-up on the
// device's queue and shader-visible views heap, the frame, the recording
// into a frame's list and the shutdown, through the seam of
// imgui_renderer.h. Outside a successful InitImGui and its ShutdownImGui the
// other operations do nothing.
#include "core/log.h"
#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "gpu/d3d12/formats.h"
#include "gpu/d3d12/imgui_renderer.h"

namespace hv::gpu::d3d12 {
namespace {

// The system's seam: no Dear ImGui DirectX 12 renderer on this system.
class NoImGuiRenderer final : public ImGuiRenderer {
 public:
  bool Init(const ImGuiRendererInit&) override { return false; }
  void NewFrame() override {}
  void RenderDrawData(ImDrawData*, ID3D12GraphicsCommandList*) override {}
  void Shutdown() override {}
};

ImGuiRenderer*& Current() {
  static ImGuiRenderer* current = nullptr;
  return current;
}

DescriptorHeap& ViewsOf(const ImGuiRendererInit* init) { return static_cast<DeviceImpl*>(init->userData)->ViewHeap(); }

bool AllocateDescriptor(ImGuiRendererInit* init, D3D12_CPU_DESCRIPTOR_HANDLE* cpu, D3D12_GPU_DESCRIPTOR_HANDLE* gpu) {
  *cpu = D3D12_CPU_DESCRIPTOR_HANDLE{0};
  *gpu = D3D12_GPU_DESCRIPTOR_HANDLE{0};
  DescriptorHeap& heap = ViewsOf(init);
  const std::uint32_t index = heap.Allocate(1);
  if (index == kNoDescriptor) {
    LogWarn("d3d12 backend: the views heap has no free descriptor for ImGui ({} in use)", heap.Used());
    return false;
  }
  *cpu = heap.Cpu(index);
  *gpu = heap.Gpu(index);
  return true;
}

void FreeDescriptor(ImGuiRendererInit* init, D3D12_CPU_DESCRIPTOR_HANDLE cpu, D3D12_GPU_DESCRIPTOR_HANDLE) {
  DescriptorHeap& heap = ViewsOf(init);
  const std::size_t start = heap.Cpu(0).ptr;
  const std::size_t increment = heap.Increment();
  if (increment == 0 || cpu.ptr < start || (cpu.ptr - start) % increment != 0) return;
  const std::size_t index = (cpu.ptr - start) / increment;
  if (index >= heap.Capacity()) return;
  heap.Free(static_cast<std::uint32_t>(index), 1);
}

}  // namespace

ImGuiRenderer::~ImGuiRenderer() = default;

void UseImGuiRenderer(ImGuiRenderer* renderer) { Current() = renderer; }

ImGuiRenderer& CurrentImGuiRenderer() {
  static NoImGuiRenderer system;
  return Current() != nullptr ? *Current() : system;
}

bool DeviceImpl::InitImGui(Format renderTargetFormat) {
  // Dear ImGui's renderer is set up once; a second call keeps it.
  if (imguiInitialised_) return true;
  ImGuiRendererInit init;
  init.device = context_.Device();
  init.commandQueue = context_.Queue();
  init.framesInFlight = static_cast<int>(frames_.size());
  init.renderTargetFormat = ToDxgiFormat(static_cast<std::uint32_t>(renderTargetFormat));
  init.depthStencilFormat = DXGI_FORMAT_UNKNOWN;
  init.userData = this;
  init.descriptorHeap = views_.Native();
  init.allocateDescriptor = AllocateDescriptor;
  init.freeDescriptor = FreeDescriptor;
  if (!imgui_->Init(init)) {
    LogError("d3d12 backend: ImGui_ImplDX12_Init failed");
    return false;
  }
  imguiInitialised_ = true;
  return true;
}

void DeviceImpl::ImGuiNewFrame() {
  if (imguiInitialised_) imgui_->NewFrame();
}

void DeviceImpl::RenderImGui(CommandList& list, ImDrawData* drawData) {
  if (!imguiInitialised_ || drawData == nullptr) return;
  auto* d3d12 = dynamic_cast<CommandListImpl*>(&list);
  if (d3d12 == nullptr) return;
  imgui_->RenderDrawData(drawData, d3d12->Native());
  // ImGui leaves its own heaps, root signature and pipeline bound.
  d3d12->RebindAfterForeignRecording();
}

void DeviceImpl::ShutdownImGui() {
  if (!imguiInitialised_) return;
  WaitIdle();
  imgui_->Shutdown();
  imguiInitialised_ = false;
}

}  // namespace hv::gpu::d3d12
