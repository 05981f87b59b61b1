// The DirectX 12 command list on vkd3d over lavapipe, run on the real queue
// and read back: re-pitched image uploads and read-backs, staged uploads of
// dirty bytes, clears through render-target and unordered-access views,
// fills, timestamps and pass markers, with the validation layer clean.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/vkd3d_device.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

using gpu::d3d12::BufferOf;
using gpu::d3d12::CommandListImpl;
using gpu::d3d12::ImageOf;

// The tests reckon with four bytes per texel for this format: a row of 100 texels takes 400 bytes.
constexpr std::uint32_t kRgba8 = 37;

// Tests make their resources with Image and Buffer, record through Run, and then look at the
// mapped memory and at lastStaging.
class Vkd3dCommandListTest : public Vkd3dDeviceTest {
 protected:
  // The check covers a test that ends without a device. The resources have to go before the base
  // class's TearDown, because destroying them still needs the device.
  void TearDown() override {
    if (device) {
      for (gpu::ImageResource& i : images) device->DestroyImage(i);
      for (gpu::BufferResource& b : buffers) device->DestroyBuffer(b);
      device->WaitIdle();
    }
    Vkd3dDeviceTest::TearDown();
  }

  // Records with the device's first frame list, runs it and waits; the
  // list's staging buffers are released afterwards.
  void Run(const std::function<void(CommandListImpl&)>& record) {
    // Each Run uses the same frame context again. That works because Run waits for the GPU before
    // it returns: an allocator may be reset only when its lists have finished executing.
    const gpu::d3d12::FrameContext& frame = device->FrameContexts()[0];
    ASSERT_TRUE(SUCCEEDED(frame.allocator->Reset()));
    // The native list is opened again first, then the wrapper clears its own state; record must
    // find both ready.
    ASSERT_TRUE(SUCCEEDED(frame.list->Reset(frame.allocator.Get(), nullptr)));
    auto& list = static_cast<CommandListImpl&>(*frame.commandList);
    list.Reset();
    record(list);
    ASSERT_TRUE(SUCCEEDED(frame.list->Close()));
    ID3D12CommandList* lists[] = {frame.list.Get()};
    device->NativeQueue()->ExecuteCommandLists(1, lists);
    const std::uint64_t value = device->SignalFrameFence();
    // The staging buffers are read by the GPU until this fence value is reached, so they are
    // released only after the wait.
    ASSERT_TRUE(device->Environment().WaitFence(device->FrameFence(), value, 10000));
    lastStaging = 0;
    for (gpu::d3d12::RetainedStaging& s : list.TakeRetainedStaging()) {
      // The width of a buffer is its size in bytes, so the sum is the number of staging bytes this
      // Run needed. It has to be read before the resource is released.
      lastStaging += s.resource->GetDesc().Width;
      // The resource goes before the memory it lies in is given back to the allocator.
      s.resource.Reset();
      gpu::d3d12::MemoryAllocator::Free(s.allocation);
    }
  }

  // The returned reference points into a vector, and a later call that makes the vector grow would
  // leave it dangling. Tests therefore reserve room for all their images before the first call.
  gpu::ImageResource& Image(std::uint32_t usage, std::uint32_t width, std::uint32_t height, std::uint32_t layers = 1) {
    gpu::ImageDesc d;
    d.format = kRgba8;
    d.width = width;
    d.height = height;
    d.layerCount = layers;
    d.usage = usage;
    d.name = "hv test image";
    images.emplace_back();
    EXPECT_TRUE(device->CreateImage(d, images.back()));
    return images.back();
  }
  // The reference has the same limit as Image's: reserve buffers first. One of upload and readback
  // is set where a test uses the mapped memory.
  gpu::BufferResource& Buffer(std::uint64_t size, std::uint32_t usage, bool upload, bool readback,
                              std::uint8_t placement = 0) {
    gpu::BufferDesc d;
    d.size = size;
    d.usage = usage;
    d.upload = upload;
    d.readback = readback;
    d.placement = placement;
    d.name = "hv test buffer";
    buffers.emplace_back();
    EXPECT_TRUE(device->CreateBuffer(d, buffers.back()));
    return buffers.back();
  }
  // Only the extent is set. The tests lay the rows out tightly, one after another from the start
  // of the buffer.
  static gpu::BufferImageCopy Whole(std::uint32_t width, std::uint32_t height) {
    gpu::BufferImageCopy r;
    r.imageExtent = {width, height, 1};
    return r;
  }

  std::vector<gpu::ImageResource> images;
  std::vector<gpu::BufferResource> buffers;
  // Staging bytes of the latest Run alone; each Run starts again from 0.
  std::uint64_t lastStaging = 0;
};

// Rows of 400 bytes are not a multiple of the 256 bytes Direct3D 12 needs, so both copies must go
// through staging rows of 512.
TEST_F(Vkd3dCommandListTest, AnImageWithUnalignedRowsGoesUpAndComesBackEqual) {
  images.reserve(1);
  buffers.reserve(2);
  gpu::ImageResource& image = Image(gpu::kUsageTransferDst | gpu::kUsageTransferSrc | gpu::kUsageSampled, 100, 7);
  gpu::BufferResource& source = Buffer(400 * 7, 0x1, true, false);
  gpu::BufferResource& back = Buffer(400 * 7, 0x2, false, true);
  std::vector<std::uint8_t> bytes(400 * 7);
  // The row number is added to the pattern: row 0 starts with 0, row 1 with 5200 + 1, which is 81
  // as a byte. Rows swapped or shifted by a wrong pitch do not compare equal.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 400);
  std::memcpy(source.mapped, bytes.data(), bytes.size());
  const gpu::BufferImageCopy region = Whole(100, 7);
  Run([&](CommandListImpl& list) {
    // The test records no barrier between the two copies, so the list itself has to take the image
    // from copy destination to copy source.
    list.CopyBufferToImage(source, image, 7, std::span(&region, 1));
    list.CopyImageToBuffer(image, 6, back, std::span(&region, 1));
  });
  // 512 * 7 is 3584 bytes for one direction, so 7168 for both.
  EXPECT_EQ(lastStaging, 2u * 512 * 7) << "both ways re-pitched to 512-byte rows";
  EXPECT_EQ(std::memcmp(back.mapped, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(ImageOf(image.image)->state, D3D12_RESOURCE_STATE_COPY_SOURCE);
}

// Layers of 768 bytes: the first lies on the placement alignment and is
// copied in place, the second is 256 bytes off it and goes through staging,
// both ways; the bytes come back as they went up.
TEST_F(Vkd3dCommandListTest, LayersOffThePlacementAlignmentGoUpAndComeBackEqual) {
  images.reserve(1);
  buffers.reserve(2);
  // A row of 64 texels is exactly 256 bytes, so the pitch is already right and only the offset can
  // force staging: 768 is 256 past a multiple of 512.
  constexpr std::size_t kLayer = 64 * 4 * 3;
  gpu::ImageResource& image = Image(gpu::kUsageTransferDst | gpu::kUsageTransferSrc | gpu::kUsageSampled, 64, 3, 2);
  gpu::BufferResource& source = Buffer(2 * kLayer, 0x1, true, false);
  gpu::BufferResource& back = Buffer(2 * kLayer, 0x2, false, true);
  std::vector<std::uint8_t> bytes(2 * kLayer);
  // 256 * 7 is a multiple of 256, so without i / 256 each row would hold the same bytes and a
  // mixed-up row would go unnoticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  std::memcpy(source.mapped, bytes.data(), bytes.size());
  gpu::BufferImageCopy region = Whole(64, 3);
  // One region covers both layers, which follow each other directly in the buffer.
  region.subresource.layerCount = 2;
  Run([&](CommandListImpl& list) {
    list.CopyBufferToImage(source, image, 7, std::span(&region, 1));
    list.CopyImageToBuffer(image, 6, back, std::span(&region, 1));
  });
  // One layer of 768 bytes up and one down make 1536; the first layer adds nothing.
  EXPECT_EQ(lastStaging, 2u * kLayer) << "the second layer staged each way";
  EXPECT_EQ(std::memcmp(back.mapped, bytes.data(), bytes.size()), 0);
}

TEST_F(Vkd3dCommandListTest, AStagedBufferUploadsExactlyItsDirtyBytes) {
  buffers.reserve(2);
  gpu::BufferResource& staged = Buffer(1024, 0x20 | 0x1, true, false, 1);
  gpu::BufferResource& back = Buffer(1024, 0x2, false, true);
  gpu::d3d12::Buffer& record = *BufferOf(staged.handle);
  // The test writes to this shadow copy, so without one there would be nothing to upload from and
  // no dirty range to check.
  ASSERT_FALSE(record.shadow.empty()) << "vkd3d has no GPU upload heap";
  for (std::size_t i = 0; i < 1024; ++i) record.shadow[i] = static_cast<std::uint8_t>(i);
  // Neither call names an upload; the staging bytes counted after Run show whether the list made
  // one.
  const auto copyBack = [&](CommandListImpl& list) {
    list.BufferBarrier(staged.handle, 0, 0, 0, 0x800);
    list.CopyBuffer(staged, 0, back, 0, 1024);
  };
  Run(copyBack);
  EXPECT_EQ(lastStaging, 1024u) << "a new buffer is dirty whole";
  EXPECT_EQ(std::memcmp(back.mapped, record.shadow.data(), 1024), 0);

  // Bytes 100 to 319 change, which FlushBuffer is told as offset 100 and size 220.
  for (std::size_t i = 100; i < 320; ++i) record.shadow[i] = 0xEE;
  device->FlushBuffer(staged, 100, 220);
  Run(copyBack);
  EXPECT_EQ(lastStaging, 220u);
  // An end of 0 stands for an empty range: the upload has used up what was marked.
  EXPECT_EQ(record.dirtyEnd, 0u);
  // Comparing all 1024 bytes also shows that those outside the range kept their earlier contents.
  EXPECT_EQ(std::memcmp(back.mapped, record.shadow.data(), 1024), 0) << "read back equal to the shadow copy";

  Run(copyBack);
  EXPECT_EQ(lastStaging, 0u) << "nothing dirty, nothing uploaded";
}

// The first image can be a colour attachment and the second only storage, so the two clears need
// different kinds of view.
TEST_F(Vkd3dCommandListTest, ClearsThroughEitherViewReadBackAsTheColour) {
  images.reserve(2);
  buffers.reserve(3);
  gpu::ImageResource& target =
      Image(gpu::kUsageColorAttachment | gpu::kUsageTransferSrc | gpu::kUsageSampled, 16, 16);
  gpu::ImageResource& storage = Image(gpu::kUsageStorage | gpu::kUsageTransferSrc | gpu::kUsageSampled, 16, 16);
  // 16 texels make rows of 64 bytes, so a buffer of 64 * 16 holds the image without padding.
  gpu::BufferResource& a = Buffer(64 * 16, 0x2, false, true);
  gpu::BufferResource& b = Buffer(64 * 16, 0x2, false, true);
  gpu::ClearColorValue red{};
  red.float32[0] = 1.0f;
  red.float32[3] = 1.0f;
  gpu::ClearColorValue green{};
  green.float32[1] = 1.0f;
  green.float32[3] = 1.0f;
  const gpu::BufferImageCopy region = Whole(16, 16);
  Run([&](CommandListImpl& list) {
    list.ClearColorImage(target, 6, red, 1, 1);
    list.ClearColorImage(storage, 6, green, 1, 1);
    list.CopyImageToBuffer(target, 6, a, std::span(&region, 1));
    list.CopyImageToBuffer(storage, 6, b, std::span(&region, 1));
  });
  EXPECT_EQ(ImageOf(target.image)->state, D3D12_RESOURCE_STATE_COPY_SOURCE) << "the layout's state after the clear";
  const auto* pa = static_cast<const std::uint8_t*>(a.mapped);
  const auto* pb = static_cast<const std::uint8_t*>(b.mapped);
  // The assertions stop at the first wrong texel and print its index, instead of reporting up to
  // 256 of them.
  for (int i = 0; i < 16 * 16; ++i) {
    ASSERT_EQ(pa[i * 4 + 0], 255) << i;
    ASSERT_EQ(pa[i * 4 + 1], 0) << i;
    ASSERT_EQ(pb[i * 4 + 0], 0) << i;
    ASSERT_EQ(pb[i * 4 + 1], 255) << i;
    ASSERT_EQ(pb[i * 4 + 3], 255) << i;
  }
}

TEST_F(Vkd3dCommandListTest, FillBufferWritesWholeWords) {
  buffers.reserve(2);
  // This buffer is neither upload nor readback, so its contents are seen only by copying them into
  // back.
  gpu::BufferResource& filled = Buffer(12, 0x2 | 0x1, false, false);
  gpu::BufferResource& back = Buffer(12, 0x2, false, true);
  std::memset(back.mapped, 0, 12);
  Run([&](CommandListImpl& list) { list.FillBuffer(filled, 0, 12, 0); });
  Run([&](CommandListImpl& list) {
    // The size of all ones means up to the end of the buffer: from byte 4 of 12 that is 8 bytes,
    // so words 1 and 2 change and word 0 keeps the zero of the first Run.
    list.FillBuffer(filled, 4, ~std::uint64_t{0}, 0x01020304u);
    list.CopyBuffer(filled, 0, back, 0, 12);
  });
  std::uint32_t words[3];
  std::memcpy(words, back.mapped, 12);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 0x01020304u);
  EXPECT_EQ(words[2], 0x01020304u);
}

TEST_F(Vkd3dCommandListTest, TimestampsAreResolvedIntoTheReadBackBuffer) {
  buffers.reserve(1);
  // The pool is put together by hand, so heap, count and readback have to agree: two queries, and
  // 16 bytes for two 64-bit results.
  gpu::d3d12::QueryPool pool;
  D3D12_QUERY_HEAP_DESC desc{};
  desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  desc.Count = 2;
  ASSERT_TRUE(SUCCEEDED(device->NativeDevice()->CreateQueryHeap(&desc, __uuidof(ID3D12QueryHeap),
                                                                reinterpret_cast<void**>(pool.heap.GetAddressOf()))));
  pool.count = 2;
  gpu::BufferResource& back = Buffer(16, 0x2, false, true);
  // The pool shares the resource of back, so the resolved stamps can be read through back.mapped.
  pool.readback = BufferOf(back.handle)->resource;
  // With the memory zeroed first, a stamp other than 0 proves that the GPU wrote it.
  std::memset(back.mapped, 0, 16);
  Run([&](CommandListImpl& list) {
    list.WriteTimestamp(gpu::d3d12::HandleOf(&pool), 0);
    list.WriteTimestamp(gpu::d3d12::HandleOf(&pool), 1);
    // Index 2 is one past the last query. Neither the heap nor the 16 bytes have room for a third
    // stamp, so the list has to leave this one out.
    list.WriteTimestamp(gpu::d3d12::HandleOf(&pool), 2);
  });
  std::uint64_t stamps[2];
  std::memcpy(stamps, back.mapped, 16);
  EXPECT_NE(stamps[0], 0u);
  EXPECT_GE(stamps[1], stamps[0]);
}

}  // namespace
}  // namespace hv::d3d12
