// The DirectX 12 device's images, buffers and samplers made on vkd3d over
// lavapipe and read back through the runtime: the resource descriptions
// and views the image rules give, a wrapped resource, the upload, readback
// and default buffers with a copy between them on the real queue, and
// samplers written into the real sampler heap, all with the validation
// layer clean.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/vkd3d_device.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

using gpu::d3d12::BufferHeap;
using gpu::d3d12::BufferOf;
using gpu::d3d12::ImageOf;
using gpu::d3d12::kNoDescriptor;

using Vkd3dResourcesTest = Vkd3dDeviceTest;

// What to ask for and what the resource should then look like. The width is missing because Desc
// fixes it at 32, and dsv stands for both depth views, which come together.
struct ImageCase {
  const char* name;
  gpu::ImageDesc desc;
  D3D12_RESOURCE_DIMENSION dimension;
  UINT height;
  UINT16 depthOrArray;
  DXGI_FORMAT format;
  D3D12_RESOURCE_FLAGS flags;
  bool rtv, dsv, uav;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

// The defaults describe a plain 2D image of one layer, so a table row names only what makes it
// special.
gpu::ImageDesc Desc(std::uint32_t format, std::uint32_t usage, std::uint32_t height = 32, std::uint32_t depth = 1,
                    std::uint32_t layers = 1, bool cube = false) {
  gpu::ImageDesc d;
  d.format = format;
  d.width = 32;
  d.height = height;
  d.depth = depth;
  d.layerCount = layers;
  d.usage = usage;
  d.cubeCompatible = cube;
  d.name = "hv test image";
  return d;
}

class Vkd3dImages : public Vkd3dResourcesTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(Vkd3dImages, AreMadeAsTheRulesSay) {
  const ImageCase& c = GetParam();
  gpu::ImageResource image;
  ASSERT_TRUE(device->CreateImage(c.desc, image));
  // The handle in the public record leads back to the device's own record, which holds the
  // resource, its tracked state and its descriptors.
  gpu::d3d12::Image* record = ImageOf(image.image);
  ASSERT_NE(record, nullptr);
  const D3D12_RESOURCE_DESC rd = record->resource->GetDesc();
  EXPECT_EQ(rd.Dimension, c.dimension);
  EXPECT_EQ(rd.Width, 32u);
  EXPECT_EQ(rd.Height, c.height);
  EXPECT_EQ(rd.DepthOrArraySize, c.depthOrArray);
  EXPECT_EQ(rd.Format, c.format);
  EXPECT_EQ(rd.Flags, c.flags);
  EXPECT_EQ(rd.SampleDesc.Count, 1u);
  // Whatever the usage, a new image is tracked in COMMON, and the first barrier has to start from
  // there.
  EXPECT_EQ(record->state, D3D12_RESOURCE_STATE_COMMON);
  EXPECT_EQ(record->rtv != kNoDescriptor, c.rtv);
  EXPECT_EQ(record->dsv != kNoDescriptor, c.dsv);
  // An image with a depth view also has a read-only one, and an image without has neither.
  EXPECT_EQ(record->dsvReadOnly != kNoDescriptor, c.dsv);
  EXPECT_EQ(record->cpuUav != kNoDescriptor, c.uav);
  // A storage image has two unordered access views, one in the CPU-only heap and one in the
  // shader-visible heap.
  EXPECT_EQ(record->visibleUav != kNoDescriptor, c.uav);
  // This matters for the height_0 case: the resource is made one row high, while the record still
  // says 0.
  EXPECT_EQ(image.height, c.desc.height) << "the record keeps the asked height";
  EXPECT_EQ(image.format, static_cast<gpu::Format>(c.desc.format));
  EXPECT_GT(device->ImageMemorySize(image), 0u);
  // The upscalers' view of the handle is the same record.
  EXPECT_EQ(reinterpret_cast<gpu::d3d12::D3D12Image*>(static_cast<std::uintptr_t>(image.image))->resource.Get(),
            gpu::d3d12::NativeResourceOf(image.image));
  device->DestroyImage(image);
  device->WaitIdle();
  EXPECT_TRUE(device->PendingReleases().empty());
}

constexpr auto kRt = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
constexpr auto kDs = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
constexpr auto kUa = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
// D3D12 accepts this flag only together with ALLOW_DEPTH_STENCIL, hence its single use beside kDs.
constexpr auto kDeny = D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE;

// The rows pair Vulkan format numbers with their DXGI formats. A depth image that shaders also
// read is made typeless, so that it can have both a depth view and an R32_FLOAT view; one that is
// never read keeps its depth format and denies shader access. The volume turns its depth, and the
// cube its six layers, into DepthOrArraySize.
INSTANTIATE_TEST_SUITE_P(
    Table, Vkd3dImages,
    ::testing::Values(
        ImageCase{"volume", Desc(37, 0x4, 32, 4), D3D12_RESOURCE_DIMENSION_TEXTURE3D, 32, 4,
                  DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE, false, false, false},
        ImageCase{"cube", Desc(37, 0x4, 32, 1, 6, true), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 32, 6,
                  DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE, false, false, false},
        ImageCase{"height_0", Desc(100, 0x4, 0), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 1, 1, DXGI_FORMAT_R32_FLOAT,
                  D3D12_RESOURCE_FLAG_NONE, false, false, false},
        ImageCase{"sampled_depth", Desc(126, 0x4 | 0x20), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 32, 1,
                  DXGI_FORMAT_R32_TYPELESS, kDs, false, true, false},
        ImageCase{"depth_never_read", Desc(126, 0x20), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 32, 1,
                  DXGI_FORMAT_D32_FLOAT, static_cast<D3D12_RESOURCE_FLAGS>(kDs | kDeny), false, true, false},
        ImageCase{"storage", Desc(97, 0x8 | 0x4), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 32, 1,
                  DXGI_FORMAT_R16G16B16A16_FLOAT, kUa, false, false, true},
        ImageCase{"colour_attachment", Desc(44, 0x10 | 0x4), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 32, 1,
                  DXGI_FORMAT_B8G8R8A8_UNORM, kRt, true, false, false},
        ImageCase{"block_compressed", Desc(145, 0x4), D3D12_RESOURCE_DIMENSION_TEXTURE2D, 32, 1,
                  DXGI_FORMAT_BC7_UNORM, D3D12_RESOURCE_FLAG_NONE, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vkd3dResourcesTest, ASampledDepthImageHasShaderViewsInR32FloatAndTwoDepthViews) {
  gpu::ImageResource image;
  ASSERT_TRUE(device->CreateImage(Desc(126, 0x4 | 0x20), image));
  gpu::d3d12::Image* record = ImageOf(image.image);
  // A shader view cannot use a depth format, so the record keeps the colour format that reads the
  // same 32 bits.
  EXPECT_EQ(record->viewFormat, DXGI_FORMAT_R32_FLOAT);
  // Two separate descriptors, since the read-only one is what allows the depth to be bound while
  // shaders read it.
  EXPECT_NE(record->dsv, record->dsvReadOnly);
  // A shader view in the real heap, as a set write makes it.
  const std::uint32_t index = device->ViewHeap().Allocate(1);
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = record->viewFormat;
  v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  v.Texture2D.MipLevels = 1;
  device->NativeDevice()->CreateShaderResourceView(record->resource.Get(), &v, device->ViewHeap().Cpu(index));
  // The slot can go back at once, as no command list refers to it.
  device->ViewHeap().Free(index, 1);
  device->DestroyImage(image);
}

TEST_F(Vkd3dResourcesTest, AWrappedResourceTakesOneReferenceAndAViewOnly) {
  gpu::ImageResource made;
  ASSERT_TRUE(device->CreateImage(Desc(44, 0x10), made));
  ID3D12Resource* resource = ImageOf(made.image)->resource.Get();
  // COM has no call that reads a reference count, but Release returns the new one. Adding a
  // reference and dropping it again gives the count unchanged.
  resource->AddRef();
  const ULONG before = resource->Release();
  const std::uint32_t rtvs = device->RtvHeap().Used();
  gpu::ImageResource wrapped;
  ASSERT_TRUE(device->WrapImage(resource, gpu::Format::B8G8R8A8_UNORM, {32, 32}, wrapped));
  resource->AddRef();
  EXPECT_EQ(resource->Release(), before + 1) << "one reference taken";
  gpu::d3d12::Image* record = ImageOf(wrapped.image);
  EXPECT_EQ(record->state, D3D12_RESOURCE_STATE_RENDER_TARGET);
  // The count shows that wrapping used a single render target slot; the two checks below rule out
  // depth and storage views.
  EXPECT_EQ(device->RtvHeap().Used(), rtvs + 1);
  EXPECT_EQ(record->dsv, kNoDescriptor);
  EXPECT_EQ(record->cpuUav, kNoDescriptor);
  EXPECT_EQ(wrapped.usage, 0x10u);
  // The wrapper holds a reference but none of the memory, which belongs to the image made first.
  // So it has no allocation and reports a size of 0.
  EXPECT_EQ(wrapped.allocation, nullptr);
  EXPECT_EQ(wrapped.depth, 1u);
  EXPECT_EQ(device->ImageMemorySize(wrapped), 0u);
  device->DestroyImage(wrapped);
  // The reference is given back through the deferred release, so the count is compared only after
  // the wait.
  device->WaitIdle();
  resource->AddRef();
  EXPECT_EQ(resource->Release(), before) << "the reference went back";
  device->DestroyImage(made);
}

TEST_F(Vkd3dResourcesTest, TheDeferredReleaseWaitsForTheRealFence) {
  gpu::ImageResource image;
  ASSERT_TRUE(device->CreateImage(Desc(97, 0x8 | 0x4), image));
  // Work submitted before the destruction and not finished yet: the real
  // frame fence is behind the last signalled value until the CPU signals it
  // (vkd3d cannot hold its queue on a fence nobody signalled yet).
  const std::uint64_t done = device->SignalFrameFence();
  ASSERT_TRUE(device->Environment().WaitFence(device->FrameFence(), done, 10000));
  // Raises the device's idea of the last signalled value and leaves the fence behind. With the
  // fence at 5 and a stamp of 6, whatever is destroyed now has to wait for 6.
  const std::uint64_t stamp = device->AdvanceSignalledValueForTests();
  // Taken before the destruction, so it still counts the image's own shader-visible view.
  const std::uint32_t visible = device->ViewHeap().Used();
  device->DestroyImage(image);
  // A CPU-only descriptor is read when commands are recorded and not by the GPU, so its slot needs
  // no fence.
  EXPECT_EQ(device->CpuViewHeap().Used(), 0u) << "the CPU-only view went at once";
  device->RetireFinished();
  // What the GPU could still use is kept: the resource and its slot in the shader-visible heap.
  EXPECT_EQ(device->PendingReleases().size(), 2u);
  EXPECT_EQ(device->ViewHeap().Used(), visible);
  EXPECT_EQ(device->PendingReleases()[0].fenceValue, stamp);
  // The CPU signals in place of the queue, and the next RetireFinished finds the stamp reached.
  ASSERT_TRUE(SUCCEEDED(device->FrameFence()->Signal(stamp)));
  EXPECT_EQ(device->FrameFence()->GetCompletedValue(), stamp);
  device->RetireFinished();
  EXPECT_TRUE(device->PendingReleases().empty());
  EXPECT_EQ(device->ViewHeap().Used(), visible - 1);
}

// Shares its name with the type it returns, so the type is written gpu::BufferDesc in this file.
gpu::BufferDesc BufferDesc(std::uint32_t usage, bool upload, bool readback, std::uint64_t size = 1024) {
  gpu::BufferDesc d;
  d.size = size;
  d.usage = usage;
  d.upload = upload;
  d.readback = readback;
  d.name = "hv test buffer";
  return d;
}

TEST_F(Vkd3dResourcesTest, UploadReadbackAndDefaultBuffersCarryBytesThroughTheQueue) {
  gpu::BufferResource upload, readback, middle;
  ASSERT_TRUE(device->CreateBuffer(BufferDesc(0x1 | 0x80, true, false), upload));
  ASSERT_TRUE(device->CreateBuffer(BufferDesc(0x2, true, false), readback));
  ASSERT_TRUE(device->CreateBuffer(BufferDesc(0x1 | 0x2 | 0x20, false, false), middle));
  EXPECT_EQ(BufferOf(upload.handle)->heap, BufferHeap::Upload);
  EXPECT_EQ(BufferOf(readback.handle)->heap, BufferHeap::Readback);
  EXPECT_EQ(BufferOf(middle.handle)->heap, BufferHeap::Default);
  ASSERT_NE(upload.mapped, nullptr);
  ASSERT_NE(readback.mapped, nullptr);
  // Memory in a default heap cannot be mapped by the CPU, so this buffer is filled and read only
  // through copies.
  EXPECT_EQ(middle.mapped, nullptr);
  EXPECT_EQ(BufferOf(middle.handle)->resource->GetDesc().Flags, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);

  std::vector<std::uint8_t> bytes(1024);
  // Because 7 is odd, 256 bytes in a row are all different, so shifted or zeroed data would not
  // compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  std::memcpy(upload.mapped, bytes.data(), bytes.size());

  ID3D12Device* native = device->NativeDevice();
  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
  ASSERT_TRUE(SUCCEEDED(native->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                                       reinterpret_cast<void**>(allocator.GetAddressOf()))));
  ASSERT_TRUE(SUCCEEDED(native->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                                  __uuidof(ID3D12GraphicsCommandList),
                                                  reinterpret_cast<void**>(list.GetAddressOf()))));
  ID3D12Resource* m = BufferOf(middle.handle)->resource.Get();
  // Only the middle buffer needs barriers. The heap type fixes the states of the other two,
  // generic read for upload and copy destination for readback.
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  b.Transition.pResource = m;
  b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  b.Transition.StateBefore = D3D12_RESOURCE_STATE_COMMON;
  b.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_DEST;
  list->ResourceBarrier(1, &b);
  list->CopyBufferRegion(m, 0, BufferOf(upload.handle)->resource.Get(), 0, 1024);
  b.Transition.StateBefore = D3D12_RESOURCE_STATE_COPY_DEST;
  b.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_SOURCE;
  // This barrier also orders the copies: the second one reads what the first one wrote and may not
  // overtake it.
  list->ResourceBarrier(1, &b);
  list->CopyBufferRegion(BufferOf(readback.handle)->resource.Get(), 0, m, 0, 1024);
  ASSERT_TRUE(SUCCEEDED(list->Close()));
  ID3D12CommandList* lists[] = {list.Get()};
  device->NativeQueue()->ExecuteCommandLists(1, lists);
  // The list went to the native queue behind the device's back, so the test signals the frame
  // fence itself. Reaching that value means that the copies are done and the mapped bytes may be
  // read.
  const std::uint64_t value = device->SignalFrameFence();
  ASSERT_TRUE(device->Environment().WaitFence(device->FrameFence(), value, 10000));
  EXPECT_EQ(std::memcmp(readback.mapped, bytes.data(), bytes.size()), 0) << "the bytes came back";

  device->DestroyBuffer(upload);
  device->DestroyBuffer(readback);
  device->DestroyBuffer(middle);
  // The caller's record is emptied at once, while the memory itself is given back only after the
  // wait below.
  EXPECT_TRUE(upload.Empty());
  device->WaitIdle();
  EXPECT_TRUE(device->PendingReleases().empty());
  EXPECT_EQ(device->MemoryAllocated(), 0u);
}

TEST_F(Vkd3dResourcesTest, AStagedBufferIsADefaultBufferWithAShadowCopy) {
  gpu::BufferDesc d = BufferDesc(0x20, true, false, 100);
  // Asks for a placement that would need a GPU upload heap. Without one the device falls back to a
  // default buffer and keeps a copy on the CPU.
  d.placement = 1;
  gpu::BufferResource staged;
  ASSERT_TRUE(device->CreateBuffer(d, staged)) << "vkd3d has no GPU upload heap";
  gpu::d3d12::Buffer* b = BufferOf(staged.handle);
  EXPECT_EQ(b->heap, BufferHeap::Default);
  // The caller writes into the shadow and not into GPU memory, so the bytes have to be copied over
  // before the GPU can see them.
  EXPECT_EQ(staged.mapped, b->shadow.data());
  // A new buffer counts as dirty up to its full size of 100 bytes.
  EXPECT_EQ(b->dirtyEnd, 100u);
  device->DestroyBuffer(staged);
}

TEST_F(Vkd3dResourcesTest, SamplersAreWrittenIntoTheRealSamplerHeap) {
  // The rows are positional, so their values follow the order of the fields in SamplerDesc. They
  // vary the filters, address modes, anisotropy, comparison and LOD range.
  for (const gpu::SamplerDesc& s : {
           gpu::SamplerDesc{1, 1, 1, 0, 0, 0, 16.0f, true, 1, 0.0f, 1000.0f, 0},
           gpu::SamplerDesc{0, 1, 1, 1, 2, 3, 0.5f, false, 0, 0.0f, 4.0f, 4},
           gpu::SamplerDesc{1, 0, 0, 3, 3, 3, 1.0f, true, 3, 1.0f, 2.0f, 2},
       }) {
    const std::uint64_t handle = device->CreateSampler(s);
    ASSERT_NE(handle, 0u);
    const std::uint32_t index = device->SamplerHeap().Allocate(1);
    ASSERT_NE(index, kNoDescriptor);
    // The handle is the address of a D3D12_SAMPLER_DESC and no object of the runtime. It has to
    // stay alive until this call has written the descriptor, so the sampler is destroyed last.
    device->NativeDevice()->CreateSampler(reinterpret_cast<const D3D12_SAMPLER_DESC*>(static_cast<std::uintptr_t>(handle)),
                                          device->SamplerHeap().Cpu(index));
    device->SamplerHeap().Free(index, 1);
    device->DestroySampler(handle);
  }
}

}  // namespace
}  // namespace hv::d3d12
