// Dear ImGui's DirectX 12 renderer on the device, through a recording
// stand-in of the seam: the init record, the descriptor callbacks over the
// views heap (a full heap among them), the failed set-up, the recording into
// a frame's list with the list's own bindings restored, and the shutdown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_context.h"
#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/fake_imgui_renderer.h"
#include "support/d3d12/fake_objects.h"

namespace hv::gpu::d3d12 {
namespace {

using test::d3d12::FakeImGuiRenderer;
using test::d3d12::FakeOf;
using test::d3d12::FakeQueue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One test compares this with the complete list of error lines, so it has to be the whole message
// and not a part of it.
constexpr const char* kInitFailed = "d3d12 backend: ImGui_ImplDX12_Init failed";

class ImGuiTest : public hv::d3d12::FakeRuntimeTest {
 protected:
  ImGuiTest() { fake.caps.gpuUploadHeap = false; }
  void SetUp() override { Make(DeviceDesc{}); }
  void Make(const DeviceDesc& desc) {
    device = std::make_unique<DeviceImpl>(desc);
    std::string error;
    ASSERT_TRUE(device->Init(error)) << error;
    // Drops the calls made by Init, so a test sees what its own steps record.
    fake.calls.clear();
  }
  void TearDown() override {
    // Releases a stalled fake GPU and runs the queue's pending work before the device is
    // destroyed.
    fake.gpuStalled = false;
    if (device) FakeOf<FakeQueue>(device->NativeQueue())->RunPending();
    device.reset();
  }
  // The calls of the frame lists' native interface, in order, with their
  // arguments.
  std::vector<std::string> ListCalls(const std::string& method) const {
    std::vector<std::string> found;
    for (const test::d3d12::FakeCall& call : fake.calls) {
      const std::size_t colons = call.name.find("::");
      // The interface is matched by prefix and the method exactly, so
      // ID3D12GraphicsCommandList4::SetDescriptorHeaps counts as SetDescriptorHeaps whatever the
      // interface's version number.
      if (call.name.rfind("ID3D12GraphicsCommandList", 0) == 0 && colons != std::string::npos &&
          call.name.substr(colons + 2) == method) {
        found.push_back(call.args);
      }
    }
    return found;
  }
  // The position of the first call named `name` at or after `from`; the
  // number of calls when there is none.
  std::size_t IndexOf(const std::string& suffix, std::size_t from = 0) const {
    for (std::size_t i = from; i < fake.calls.size(); ++i) {
      const std::string& name = fake.calls[i].name;
      // Compares the end of the name, so "::SetDescriptorHeaps" matches on any interface. The size
      // test comes first because the unsigned subtraction would wrap for a name shorter than the
      // suffix.
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return i;
      }
    }
    return fake.calls.size();
  }

  FakeImGuiRenderer renderer;
  test::d3d12::ImGuiRendererScope rendererScope{renderer};
  std::unique_ptr<DeviceImpl> device;
  ImDrawData drawData;
};

TEST_F(ImGuiTest, TheInitRecordIsTheDevicesQueueFramesFormatAndViewsHeap) {
  DeviceDesc desc;
  desc.framesInFlight = 3;
  ASSERT_NO_FATAL_FAILURE(Make(desc));
  ASSERT_TRUE(device->InitImGui(Format::B8G8R8A8_UNORM));
  EXPECT_TRUE(device->ImGuiInitialised());
  EXPECT_THAT(renderer.calls, ElementsAre("Init"));
  const ImGuiRendererInit& init = renderer.init;
  EXPECT_EQ(init.device, device->NativeDevice());
  EXPECT_EQ(init.commandQueue, device->NativeQueue());
  EXPECT_EQ(init.framesInFlight, 3);
  EXPECT_EQ(init.renderTargetFormat, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(init.depthStencilFormat, DXGI_FORMAT_UNKNOWN);
  // The descriptor callbacks get the init record alone, so this pointer is their way back to the
  // device and its views heap.
  EXPECT_EQ(init.userData, device.get());
  EXPECT_EQ(init.descriptorHeap, device->ViewHeap().Native());
  EXPECT_NE(init.descriptorHeap, nullptr);
  EXPECT_TRUE(renderer.fontDescriptor);
}

TEST_F(ImGuiTest, TheFormatIsTranslatedForTheRenderTarget) {
  ASSERT_TRUE(device->InitImGui(Format::R16G16B16A16_SFLOAT));
  EXPECT_EQ(renderer.init.renderTargetFormat, DXGI_FORMAT_R16G16B16A16_FLOAT);
}

TEST_F(ImGuiTest, TheCallbacksTakeAndReturnOneDescriptorOfTheViewsHeap) {
  ASSERT_TRUE(device->InitImGui(Format::B8G8R8A8_UNORM));
  DescriptorHeap& heap = device->ViewHeap();
  ASSERT_NE(heap.Increment(), 0u);
  // Includes the font's descriptor, which is why the count ends one lower after the shutdown.
  const std::uint32_t usedBefore = heap.Used();
  // The lowest free descriptor is the one the callback gets.
  const std::uint32_t index = heap.Allocate(1);
  ASSERT_NE(index, kNoDescriptor);
  heap.Free(index, 1);
  const D3D12_CPU_DESCRIPTOR_HANDLE cpuStart = heap.Cpu(0);
  const D3D12_GPU_DESCRIPTOR_HANDLE gpuStart = heap.Gpu(0);

  ImGuiRendererInit& init = renderer.init;
  D3D12_CPU_DESCRIPTOR_HANDLE cpu{0};
  D3D12_GPU_DESCRIPTOR_HANDLE gpu{0};
  ASSERT_TRUE(init.allocateDescriptor(&init, &cpu, &gpu));
  // A handle is the heap's start plus index times increment: index 3 with an increment of 32 lies
  // 96 bytes in. The index is widened before the multiplication so that it is not done in 32 bits.
  EXPECT_EQ(cpu.ptr, cpuStart.ptr + std::size_t{index} * heap.Increment());
  EXPECT_EQ(gpu.ptr, gpuStart.ptr + std::uint64_t{index} * heap.Increment());
  EXPECT_EQ(heap.Used(), usedBefore + 1);

  init.freeDescriptor(&init, cpu, gpu);
  EXPECT_EQ(heap.Used(), usedBefore);
  // Handles that are none of the heap's change nothing.
  init.freeDescriptor(&init, D3D12_CPU_DESCRIPTOR_HANDLE{cpuStart.ptr - heap.Increment()}, gpu);
  // The handle before this one lay below the heap's start; this one lies a byte past the font's.
  // Rounded down it would name the font's descriptor and free it while in use, so an offset that
  // is no multiple of the increment has to be rejected.
  init.freeDescriptor(&init, D3D12_CPU_DESCRIPTOR_HANDLE{renderer.fontCpu.ptr + 1}, gpu);
  EXPECT_EQ(heap.Used(), usedBefore);
  device->ShutdownImGui();
  EXPECT_EQ(heap.Used(), usedBefore - 1) << "the font's descriptor went back at the shutdown";
}

TEST_F(ImGuiTest, AFullViewsHeapGivesNoHandleAndTheSetUpFails) {
  DescriptorHeap& heap = device->ViewHeap();
  std::vector<std::uint32_t> taken;
  // Takes descriptors one at a time until none is left, so that no gap remains for the font.
  for (std::uint32_t index = heap.Allocate(1); index != kNoDescriptor; index = heap.Allocate(1)) {
    taken.push_back(index);
  }
  ASSERT_EQ(heap.Used(), heap.Capacity());

  EXPECT_FALSE(device->InitImGui(Format::B8G8R8A8_UNORM));
  EXPECT_FALSE(device->ImGuiInitialised());
  EXPECT_FALSE(renderer.fontDescriptor);
  // The heap reports failure with a special index. Turned into a handle like any other index, it
  // would point far outside the heap, so the callback has to give zero instead.
  EXPECT_EQ(renderer.fontCpu.ptr, 0u) << "no handle, never one at index all ones";
  EXPECT_EQ(renderer.fontGpu.ptr, 0u);
  EXPECT_EQ(heap.Used(), heap.Capacity());
  EXPECT_TRUE(log.Contains(kInitFailed));
  EXPECT_TRUE(log.Contains("d3d12 backend: the views heap has no free descriptor for ImGui"));
  for (std::uint32_t index : taken) heap.Free(index, 1);
}

TEST_F(ImGuiTest, AFailedSetUpLeavesTheOtherOperationsDoingNothing) {
  renderer.initFails = true;
  const std::uint32_t usedBefore = device->ViewHeap().Used();
  EXPECT_FALSE(device->InitImGui(Format::B8G8R8A8_UNORM));
  // Compares the complete list: the failure is logged as one error line and nothing else is.
  EXPECT_EQ(log.Lines("error"), std::vector<std::string>{kInitFailed});
  EXPECT_FALSE(device->ImGuiInitialised());

  CommandList* list = device->BeginFrame(0);
  ASSERT_NE(list, nullptr);
  // Cleared after BeginFrame, whose own calls would otherwise count against the empty list
  // expected below.
  fake.calls.clear();
  device->ImGuiNewFrame();
  device->RenderImGui(*list, &drawData);
  device->ShutdownImGui();
  // No Shutdown follows an Init that failed, so the renderer is not asked to release what it never
  // set up.
  EXPECT_THAT(renderer.calls, ElementsAre("Init"));
  EXPECT_THAT(fake.calls, IsEmpty());
  EXPECT_EQ(device->ViewHeap().Used(), usedBefore);
  device->EndFrame(0, nullptr, 0);
}

TEST_F(ImGuiTest, NothingIsDrawnBeforeTheSetUpOrWithoutDrawData) {
  CommandList* list = device->BeginFrame(0);
  ASSERT_NE(list, nullptr);
  fake.calls.clear();
  device->ImGuiNewFrame();
  device->RenderImGui(*list, &drawData);
  EXPECT_THAT(renderer.calls, IsEmpty());

  ASSERT_TRUE(device->InitImGui(Format::B8G8R8A8_UNORM));
  fake.calls.clear();
  // Null draw data must be caught before the renderer is called and before any binding is touched.
  device->RenderImGui(*list, nullptr);
  EXPECT_THAT(renderer.calls, ElementsAre("Init"));
  EXPECT_THAT(fake.calls, IsEmpty());
  device->ImGuiNewFrame();
  EXPECT_THAT(renderer.calls, ElementsAre("Init", "NewFrame"));
  device->EndFrame(0, nullptr, 0);
}

// ImGui's renderer sets its own heap, root signature and topology on the list. The device must put
// the list's bindings back afterwards, or the next draw or dispatch would run with ImGui's.
TEST_F(ImGuiTest, DrawingRecordsIntoTheFramesListAndRestoresItsBindings) {
  ASSERT_TRUE(device->InitImGui(Format::B8G8R8A8_UNORM));
  renderer.runtime = &fake;
  CommandList* list = device->BeginFrame(0);
  ASSERT_NE(list, nullptr);
  fake.calls.clear();

  device->RenderImGui(*list, &drawData);

  EXPECT_THAT(renderer.calls, ElementsAre("Init", "RenderDrawData"));
  EXPECT_EQ(renderer.drawData, &drawData);
  EXPECT_EQ(renderer.list, device->FrameContexts()[0].list.Get());
  const std::size_t drawn = IndexOf("ImGui_ImplDX12_RenderDrawData");
  ASSERT_LT(drawn, fake.calls.size());
  // The stand-in's own heap, root signature and strip topology, then the
  // list's own again.
  EXPECT_THAT(ListCalls("SetDescriptorHeaps"), ElementsAre("1", "2"));
  EXPECT_THAT(ListCalls("IASetPrimitiveTopology"),
              ElementsAre(std::to_string(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP),
                          std::to_string(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST)));
  const std::vector<std::string> roots = ListCalls("SetGraphicsRootSignature");
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_NE(roots[0], roots[1]);
  EXPECT_EQ(ListCalls("SetComputeRootSignature").size(), 1u);
  const std::size_t heaps = IndexOf("::SetDescriptorHeaps", drawn + 1);
  // If the first search found nothing, this one starts past the end and gives the list's size, so
  // the check below fails as it should.
  const std::size_t heapsAgain = IndexOf("::SetDescriptorHeaps", heaps + 1);
  EXPECT_LT(heapsAgain, fake.calls.size()) << "the list's heaps come after the renderer's";
  EXPECT_LT(IndexOf("::SetComputeRootSignature"), fake.calls.size());
  // A missing call would pass this comparison too, as its position is the list's size; the line
  // before rules that out.
  EXPECT_GT(IndexOf("::SetComputeRootSignature"), heapsAgain);
  device->EndFrame(0, nullptr, 0);
}

TEST_F(ImGuiTest, ShutdownWaitsForTheGpuAndHappensOnce) {
  ASSERT_TRUE(device->InitImGui(Format::B8G8R8A8_UNORM));
  const std::uint32_t usedWithFont = device->ViewHeap().Used();
  renderer.runtime = &fake;
  // Adds the device's own operations, such as DeviceImpl::WaitIdle, to the call list.
  fake.recordBackendCalls = true;
  fake.calls.clear();

  device->ShutdownImGui();

  const std::size_t idle = IndexOf("DeviceImpl::WaitIdle");
  const std::size_t shutdown = IndexOf("ImGui_ImplDX12_Shutdown");
  // With the shutdown known to be in the list, the comparison below also proves that the wait was
  // found.
  ASSERT_LT(shutdown, fake.calls.size());
  EXPECT_LT(idle, shutdown) << "the GPU is idle before ImGui lets go of its objects";
  EXPECT_FALSE(device->ImGuiInitialised());
  EXPECT_EQ(device->ViewHeap().Used(), usedWithFont - 1);

  // The second shutdown must not even wait for the GPU, so the whole call list stays empty.
  fake.calls.clear();
  device->ShutdownImGui();
  device->ImGuiNewFrame();
  EXPECT_THAT(fake.calls, IsEmpty());
  EXPECT_THAT(renderer.calls, ElementsAre("Init", "Shutdown"));
}

TEST_F(ImGuiTest, ASecondSetUpKeepsTheFirst) {
  ASSERT_TRUE(device->InitImGui(Format::B8G8R8A8_UNORM));
  const std::uint32_t used = device->ViewHeap().Used();
  // Reports success because ImGui is set up, although the other format is not taken over: the
  // renderer sees no second Init and no second font descriptor is used.
  EXPECT_TRUE(device->InitImGui(Format::R16G16B16A16_SFLOAT));
  EXPECT_THAT(renderer.calls, ElementsAre("Init"));
  EXPECT_EQ(device->ViewHeap().Used(), used);
}

TEST_F(ImGuiTest, ADeviceDestroyedWithImGuiSetUpShutsItDownFirst) {
  ASSERT_TRUE(device->InitImGui(Format::B8G8R8A8_UNORM));
  device.reset();
  EXPECT_THAT(renderer.calls, ElementsAre("Init", "Shutdown"));
}

TEST_F(ImGuiTest, ThisSystemsRendererFailsTheSetUp) {
  hv::gpu::d3d12::UseImGuiRenderer(nullptr);
  ASSERT_NO_FATAL_FAILURE(Make(DeviceDesc{}));
  EXPECT_FALSE(device->InitImGui(Format::B8G8R8A8_UNORM));
  EXPECT_TRUE(log.Contains(kInitFailed));
  EXPECT_THAT(renderer.calls, IsEmpty());
}

}  // namespace
}  // namespace hv::gpu::d3d12
