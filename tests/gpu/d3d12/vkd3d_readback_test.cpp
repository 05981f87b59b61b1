// What the DirectX 12 device reads back, on vkd3d over lavapipe: timestamp
// pools whose results land in their mapped buffer, images read into tight
// rows from padded footprints (plain and block-compressed) and put back in
// the state their layout asks for, with the validation layer clean.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "gpu/d3d12/command_list.h"
#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/vkd3d_device.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

using gpu::d3d12::ImageOf;
using gpu::d3d12::QueryPoolOf;

using Vkd3dReadbackTest = Vkd3dDeviceTest;

TEST_F(Vkd3dReadbackTest, QueryResultsReadOnlyInsideThePool) {
  const std::uint64_t pool = device->CreateQueryPool(4);
  ASSERT_NE(pool, 0u);
  ASSERT_NE(QueryPoolOf(pool)->mapped, nullptr);
  // Four timestamps of eight bytes.
  EXPECT_EQ(QueryPoolOf(pool)->readback->GetDesc().Width, 32u);
  auto* mapped = static_cast<std::uint64_t*>(QueryPoolOf(pool)->mapped);
  // The results are written straight into the mapped buffer, with no GPU work, so the calls below
  // test the range rules alone.
  for (std::uint64_t i = 0; i < 4; ++i) mapped[i] = 0x1000 + i;

  // The sevens mark the elements that a call has left alone.
  std::uint64_t out[4] = {7, 7, 7, 7};
  // Queries 2 to 4 would be needed, but the last one is 3. The whole request is refused rather
  // than cut short.
  EXPECT_FALSE(device->QueryResults(pool, 2, 3, out));
  EXPECT_THAT(out, testing::ElementsAre(7u, 7u, 7u, 7u)) << "nothing written outside the pool";
  EXPECT_TRUE(device->QueryResults(pool, 1, 3, out));
  EXPECT_THAT(out, testing::ElementsAre(0x1001u, 0x1002u, 0x1003u, 7u));
  // An empty range at the very end is still inside the pool: 4 + 0 does not pass 4.
  EXPECT_TRUE(device->QueryResults(pool, 4, 0, out));
  EXPECT_FALSE(device->QueryResults(0, 0, 1, out));
  // In 32 bits the sum would wrap to 1 and seem to lie inside the pool.
  EXPECT_FALSE(device->QueryResults(pool, 0xFFFFFFFFu, 2, out)) << "first + count may not wrap past the pool";

  const std::size_t pendingBefore = device->PendingReleases().size();
  device->DestroyQueryPool(pool);
  ASSERT_EQ(device->PendingReleases().size(), pendingBefore + 1) << "the result buffer waits for the GPU";
  // The release carries the last value signalled at the time of destruction, so it can go once the
  // fence reaches that value.
  EXPECT_EQ(device->PendingReleases().back().fenceValue, device->LastSignalledValue());
  // Destroying handle 0 has to be harmless; the checks below still find nothing pending and no
  // memory held.
  device->DestroyQueryPool(0);
  device->WaitIdle();
  EXPECT_TRUE(device->PendingReleases().empty());
  EXPECT_EQ(device->MemoryAllocated(), 0u);
}

TEST_F(Vkd3dReadbackTest, TwoTimestampsAroundACopyComeBackInOrder) {
  const std::uint64_t pool = device->CreateQueryPool(2);
  ASSERT_NE(pool, 0u);
  gpu::BufferDesc desc;
  desc.size = 1 << 20;
  // Both buffers share one description, so its usage has to cover either end of the copy.
  desc.usage = 0x1 | 0x2;
  gpu::BufferResource a, b;
  ASSERT_TRUE(device->CreateBuffer(desc, a));
  ASSERT_TRUE(device->CreateBuffer(desc, b));
  // No wait stands between Submit and QueryResults, so the test also counts on the results being
  // there once Submit has returned.
  device->Submit([&](gpu::CommandList& list) {
    list.WriteTimestamp(pool, 0);
    list.CopyBuffer(a, 0, b, 0, desc.size);
    list.WriteTimestamp(pool, 1);
  });
  std::uint64_t stamps[2] = {};
  ASSERT_TRUE(device->QueryResults(pool, 0, 2, stamps));
  EXPECT_NE(stamps[0], 0u);
  // Equal stamps are accepted, since the clock may not tick between the two writes.
  EXPECT_LE(stamps[0], stamps[1]);
  device->DestroyBuffer(a);
  device->DestroyBuffer(b);
  device->DestroyQueryPool(pool);
  device->WaitIdle();
}

// A case gives an image and the outcome of reading it. For block-compressed formats rowBytes and
// rows count rows of blocks, not of pixels.
struct ReadCase {
  const char* name;
  std::uint32_t format;
  std::uint32_t width, height;
  std::uint32_t layout;          // of the render target handed in
  std::size_t rowBytes, rows;    // what comes back
  D3D12_RESOURCE_STATES after;   // the image's state afterwards
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Vkd3dReadImage : public Vkd3dReadbackTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(Vkd3dReadImage, TightRowsOfTheImagesBytes) {
  const ReadCase& c = GetParam();
  gpu::ImageDesc desc;
  desc.format = c.format;
  desc.width = c.width;
  desc.height = c.height;
  desc.usage = 0x1 | 0x2 | 0x4;
  desc.name = "hv test image";
  gpu::ImageResource image;
  ASSERT_TRUE(device->CreateImage(desc, image));

  // The bytes go up in tight rows; the GPU lays them out in its own pitch.
  std::vector<std::uint8_t> bytes(c.rowBytes * c.rows);
  // i * 13 alone repeats every 256 bytes, so rows shifted by a 4,096-byte pitch would look right.
  // The second term breaks that: byte 0 is 0, byte 4096 is 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 4093);
  gpu::BufferDesc upload;
  upload.size = bytes.size();
  upload.usage = 0x1;
  upload.upload = true;
  gpu::BufferResource source;
  ASSERT_TRUE(device->CreateBuffer(upload, source));
  std::memcpy(source.mapped, bytes.data(), bytes.size());
  device->Submit([&](gpu::CommandList& list) {
    gpu::BufferImageCopy region;
    region.subresource.aspectMask = 1;
    region.imageExtent = {c.width, c.height, 1};
    list.CopyBufferToImage(source, image, 7, std::span(&region, 1));
  });
  device->DestroyBuffer(source);
  // The starting point for the states below: a case whose layout asks for no other state has to
  // end here again.
  ASSERT_EQ(ImageOf(image.image)->state, D3D12_RESOURCE_STATE_COPY_DEST);

  gpu::RenderTarget target;
  // Copies just the ImageResource part, so target and image name the same image and only one of
  // them is destroyed. The layout belongs to the render target and is set separately.
  static_cast<gpu::ImageResource&>(target) = image;
  target.layout = c.layout;
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(device->ReadImage(target, out));
  ASSERT_EQ(out.size(), c.rowBytes * c.rows);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the vectors, 2,400,000 bytes long
  // in the first case.
  EXPECT_TRUE(out == bytes) << "the rows came back without the footprint's padding";
  EXPECT_EQ(ImageOf(image.image)->state, c.after);

  device->DestroyImage(image);
  device->WaitIdle();
  EXPECT_EQ(device->MemoryAllocated(), 0u) << "the read-back buffer is gone";
}

// BC1 stores 4 x 4 pixels in 8 bytes, so 100 x 60 pixels are 25 x 15 blocks: 15 rows of 200 bytes,
// padded to 256 in the footprint. 0xC0 joins the pixel (0x80) and non-pixel (0x40) shader resource
// states.
INSTANTIATE_TEST_SUITE_P(
    Cases, Vkd3dReadImage,
    testing::Values(
        // 4,000-byte rows in a footprint pitch of 4,096.
        ReadCase{"Rgba8UndefinedKeepsTrackedState", 37, 1000, 600, 0, 4000, 600, D3D12_RESOURCE_STATE_COPY_DEST},
        ReadCase{"Bc1BlockRowsShaderReadOnly", 133, 100, 60, 5, 200, 15,
                 static_cast<D3D12_RESOURCE_STATES>(0xC0)}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A target without an image is refused before the output is touched, so the three bytes the caller
// had are still there.
TEST_F(Vkd3dReadbackTest, AnEmptyImageIsNotRead) {
  gpu::RenderTarget target;
  std::vector<std::uint8_t> out{1, 2, 3};
  EXPECT_FALSE(device->ReadImage(target, out));
  EXPECT_EQ(out.size(), 3u);
}

}  // namespace
}  // namespace hv::d3d12
