// The DirectX 12 device on vkd3d over lavapipe, for real: CreateDevice
// stops at the environment (no 12_0 there); the tests' maker opens it at
// 11_0, where the requirement check names what vkd3d lacks, the five heaps
// are made and the capability line gives vkd3d's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/vkd3d_device.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Both ways of choosing an adapter are tried: an empty description leaves the choice to the
// environment, and a LUID names one adapter. The two messages differ accordingly, and neither call
// returns a device.
TEST_F(Vkd3dTest, CreateDeviceFailsAtTheEnvironmentWithTheAdapterName) {
  std::string error;
  EXPECT_EQ(gpu::d3d12::CreateDevice({}, error), nullptr);
  EXPECT_EQ(error, "no hardware adapter has a DirectX 12 device at feature level 0xc000");
  gpu::d3d12::DeviceDesc desc;
  desc.hasAdapterLuid = 1;
  // Byte i takes bits 8i to 8i+7, so the lowest byte comes first: a LUID of 0x0102 is stored as
  // 02, 01 and six zeros.
  for (int i = 0; i < 8; ++i) desc.adapterLuid[static_cast<std::size_t>(i)] = (vkd3d.Adapter().luid >> (8 * i)) & 0xFF;
  EXPECT_EQ(gpu::d3d12::CreateDevice(desc, error), nullptr);
  EXPECT_EQ(error, vkd3d.Adapter().name + " has no DirectX 12 device at feature level 12_0 (0x80070057)");
}

// The missing features are only logged here, because the maker runs the requirement check as a
// test runtime. The rest of the test depends on the device being made all the same.
TEST_F(Vkd3dTest, AtFeatureLevel11_0TheDeviceNamesWhatVkd3dLacksAndMakesItsHeaps) {
  std::string error;
  std::unique_ptr<gpu::d3d12::DeviceImpl> device = test::d3d12::MakeVkd3dDevice(error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_THAT(log.LinesStartingWith("d3d12 backend: the GPU"),
              ElementsAre("d3d12 backend: the GPU or its driver lacks ID3D12Device2 (pipeline state streams), shader "
                          "model 6.6 (the backend's DXIL) and root signature version 1.1 (a test runtime: going on)"));

  // One row of expected values. The heap is held by reference, so a row is good only while the
  // device lives.
  struct Heap {
    gpu::d3d12::DescriptorHeap& heap;
    D3D12_DESCRIPTOR_HEAP_TYPE type;
    std::uint32_t count;
    bool visible;
  };
  // The two CBV_SRV_UAV heaps differ in size and visibility: the large one is bound for shaders,
  // the small one holds CPU-only views.
  for (const Heap& h : {Heap{device->ViewHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 262144, true},
                        Heap{device->SamplerHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2048, true},
                        Heap{device->RtvHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4096, false},
                        Heap{device->DsvHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1024, false},
                        Heap{device->CpuViewHeap(), D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4096, false}}) {
    // An assertion, since the next line dereferences the native heap.
    ASSERT_NE(h.heap.Native(), nullptr);
    const D3D12_DESCRIPTOR_HEAP_DESC desc = h.heap.Native()->GetDesc();
    EXPECT_EQ(desc.Type, h.type);
    EXPECT_EQ(desc.NumDescriptors, h.count);
    EXPECT_EQ((desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) != 0, h.visible);
    EXPECT_EQ(h.heap.Capacity(), h.count);
    // Descriptor sizes belong to the device and differ by heap type, so the expected step is asked
    // of the device rather than written down.
    EXPECT_EQ(h.heap.Increment(), device->NativeDevice()->GetDescriptorHandleIncrementSize(h.type));
    EXPECT_EQ(h.heap.Cpu(0).ptr, h.heap.Native()->GetCPUDescriptorHandleForHeapStart().ptr);
    // Only a shader-visible heap has GPU handles, so the other three are not asked for one.
    if (h.visible) {
      EXPECT_EQ(h.heap.Gpu(0).ptr, h.heap.Native()->GetGPUDescriptorHandleForHeapStart().ptr);
    }
  }
  EXPECT_EQ(device->RootSignature(), nullptr) << "the maker leaves it out";
  EXPECT_EQ(device->FrameContexts().size(), 2u);

  const gpu::DeviceInfo& info = *device->Capabilities();
  EXPECT_EQ(info.backend, gpu::Backend::D3D12);
  EXPECT_EQ(info.adapterName, vkd3d.Adapter().name);
  EXPECT_EQ(info.vendorId, vkd3d.Adapter().vendorId);
  EXPECT_FALSE(info.rayTracing);
  EXPECT_FALSE(info.dynamicDepthBias);
  // The period is 1e9 divided by the ticks per second, so 1e9 ticks give 1.0 ns.
  EXPECT_DOUBLE_EQ(info.timestampPeriodNs, 1.0) << "a timestamp frequency of 1e9";
  EXPECT_FALSE(device->UsesGpuUploadHeaps());
  // Name and memory size come from the device at hand, so the line fits whatever lavapipe reports.
  // The shift by 20 turns bytes into whole MB: 3 GiB prints as 3072.
  EXPECT_THAT(log.Lines("info"),
              Contains(fmt::format("d3d12 backend: {} (D3D12Core.dll not loaded), shader model 6.6, binding tier 3, ray "
                                   "tracing tier 0x0, depth bounds no, dynamic depth bias no, GPU upload heap no, {} MB",
                                   vkd3d.Adapter().name, info.videoMemoryBytes >> 20)));
  EXPECT_THAT(log.Lines("info"), Contains("d3d12 backend: no pass markers: the device has no ID3D12Device3"));

  // A real buffer in the default heap, then the device taken down.
  ID3D12Resource* resource = nullptr;
  gpu::d3d12::Allocation* allocation = nullptr;
  ASSERT_TRUE(device->CreateBufferResource(4096, D3D12_RESOURCE_STATE_COMMON, true, &resource, &allocation,
                                           "hv test buffer"));
  EXPECT_EQ(resource->GetDesc().Width, 4096u);
  // A lower bound, since an allocation may take up more than the 4096 bytes asked for.
  EXPECT_GE(device->MemoryAllocated(), 4096u);
  // The resource and its allocation came back as raw pointers that the test owns, so both are
  // given up by hand before the device is reset.
  gpu::d3d12::MemoryAllocator::Free(allocation);
  resource->Release();
  device.reset();
  // Read after the reset, so an error logged while the device is taken down fails the test too.
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace hv::d3d12
