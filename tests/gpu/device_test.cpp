// Contracts of the device and command-list interfaces that the abstract base
// supplies, checked on the fake device.
#include "gpu/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "support/gpu/fake_device.h"
#include "support/gpu/log_capture.h"

namespace hv::gpu {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::FakeCommand;
using test::FakeCommandList;
using test::FakeDevice;

// A device that implements only what the base leaves pure, to see the base's
// own bodies.
class BaseOnlyDevice : public FakeDevice {
 public:
  void FlushBuffer(const BufferResource& b, std::uint64_t o, std::uint64_t s) override { Device::FlushBuffer(b, o, s); }
};

TEST(DeviceBase, DefaultsOfTheOptionalOperations) {
  BaseOnlyDevice device;
  Device& base = device;
  EXPECT_EQ(base.MemoryAllocated(), 0u);
  std::uint64_t used = 7, budget = 9;
  base.MemoryBudget(used, budget);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(budget, 0u);
  const std::vector<std::string> names = {"a.frag", "b.vert"};
  EXPECT_TRUE(base.PreloadShaders(names));
  base.ReleaseShaders(names);
  base.InvalidateBuffer(BufferResource{}, 0, 16);
  base.FlushBuffer(BufferResource{}, 0, 16);
  EXPECT_THAT(device.flushes, IsEmpty());
}

TEST(DeviceBase, AllocateSetsFillsTheShorterOfLayoutsAndOuts) {
  FakeDevice device;
  const std::uint64_t pool = device.CreateDescriptorPool({});
  const std::uint64_t layout = device.CreateSetLayout({});
  const std::uint64_t layouts[3] = {layout, layout, layout};
  std::uint64_t outs[2] = {0, 0};
  EXPECT_TRUE(device.AllocateSets(pool, layouts, outs));
  EXPECT_EQ(device.allocateSetCalls, 2u);
  EXPECT_NE(outs[0], 0u);
  EXPECT_NE(outs[1], 0u);
  EXPECT_NE(outs[0], outs[1]);
}

TEST(DeviceBase, AllocateSetsStopsAtTheFirstFailure) {
  FakeDevice device;
  device.failSetAllocationCall = 2;
  const std::uint64_t pool = device.CreateDescriptorPool({});
  const std::uint64_t layout = device.CreateSetLayout({});
  const std::uint64_t layouts[4] = {layout, layout, layout, layout};
  std::uint64_t outs[4] = {0, 111, 222, 333};
  EXPECT_FALSE(device.AllocateSets(pool, layouts, outs));
  EXPECT_NE(outs[0], 0u);
  // The failing slot and the ones after it are left as they were.
  EXPECT_EQ(outs[1], 111u);
  EXPECT_EQ(outs[2], 222u);
  EXPECT_EQ(outs[3], 333u);
  EXPECT_EQ(device.allocateSetCalls, 2u);
}

TEST(DeviceBase, CreateGraphicsPipelinesGoesOnPastFailures) {
  FakeDevice device;
  device.failingShaders = {"broken.frag"};
  std::vector<GraphicsPipelineDesc> descs(3);
  descs[0].vertexShader = "a.vert";
  descs[1].vertexShader = "a.vert";
  descs[1].fragmentShader = "broken.frag";
  descs[2].vertexShader = "b.vert";
  std::uint64_t outs[3] = {1, 1, 1};
  EXPECT_FALSE(device.CreateGraphicsPipelines(descs, outs));
  EXPECT_NE(outs[0], 0u);
  EXPECT_EQ(outs[1], 0u);
  EXPECT_NE(outs[2], 0u);

  // Fewer outs than descriptions: only as many are made.
  std::uint64_t one[1] = {0};
  device.calls.clear();
  EXPECT_TRUE(device.CreateGraphicsPipelines(descs, one));
  EXPECT_NE(one[0], 0u);
  EXPECT_THAT(device.calls, ElementsAre("CreateGraphicsPipeline"));
}

TEST(UploadBuffer, CopiesThroughAFlushedStagingBufferAndFreesIt) {
  FakeDevice device;
  BufferDesc dstDesc;
  dstDesc.size = 64;
  dstDesc.usage = 0x2;
  BufferResource dst;
  ASSERT_TRUE(device.CreateBuffer(dstDesc, dst));
  EXPECT_EQ(dst.mapped, nullptr);  // device-local: neither upload nor readback

  std::vector<std::uint8_t> bytes(40);
  std::iota(bytes.begin(), bytes.end(), 1);
  device.calls.clear();
  ASSERT_TRUE(UploadBuffer(device, dst, bytes.data(), bytes.size()));

  EXPECT_THAT(device.calls, ElementsAre("CreateBuffer", "FlushBuffer", "Submit", "DestroyBuffer"));
  const BufferDesc& staging = device.bufferDescs.back();
  EXPECT_EQ(staging.size, 40u);
  EXPECT_EQ(staging.usage, 0x1u);  // transfer source
  EXPECT_TRUE(staging.upload);
  EXPECT_FALSE(staging.readback);
  EXPECT_EQ(staging.name, nullptr);
  EXPECT_THAT(device.flushes, ElementsAre(std::pair<std::uint64_t, std::uint64_t>{0, 40}));
  ASSERT_EQ(device.submitted.size(), 3u);  // the copy between its two barriers
  const FakeCommand& copy = device.submitted[1];
  EXPECT_EQ(copy.op, "CopyBuffer");
  EXPECT_EQ(copy.args[1], 0u);   // source offset
  EXPECT_EQ(copy.args[2], dst.handle);
  EXPECT_EQ(copy.args[3], 0u);   // destination offset
  EXPECT_EQ(copy.args[4], 40u);  // size

  const std::vector<std::uint8_t>& landed = *device.BufferMemory(dst.handle);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), landed.begin()));
  EXPECT_EQ(landed[40], 0u);
  EXPECT_EQ(device.LiveObjects(), 1u);  // only the destination is left
  EXPECT_THAT(device.misuse, IsEmpty());
}

// The copy waits for what earlier work reads of the destination and for
// earlier copies into it, and what later work reads waits for the copy:
// vertex and index input, uniform and storage reads in the vertex, fragment
// and compute shaders, and copies out of it; with ray tracing, the builds of
// acceleration structures too. Values are VkPipelineStageFlags2 and
// VkAccessFlags2.
TEST(UploadBuffer, TheCopyIsFencedByBarriersOnTheDestination) {
  constexpr std::uint64_t kVertexInput = 0x4, kVertexShader = 0x8, kFragmentShader = 0x80, kComputeShader = 0x800,
                          kTransfer = 0x1000, kBuild = 0x02000000;
  constexpr std::uint64_t kIndexRead = 0x2, kAttributeRead = 0x4, kUniformRead = 0x8, kShaderRead = 0x20,
                          kTransferRead = 0x800, kTransferWrite = 0x1000;
  const std::uint64_t readers = kVertexInput | kVertexShader | kFragmentShader | kComputeShader | kTransfer;
  const std::uint64_t reads = kIndexRead | kAttributeRead | kUniformRead | kShaderRead | kTransferRead;
  struct Case {
    const char* what;
    bool rayTracing;
    std::uint64_t stages;
  };
  for (const Case& c : {Case{"rasterising only", false, readers}, Case{"with ray tracing", true, readers | kBuild}}) {
    SCOPED_TRACE(c.what);
    FakeDevice device;
    device.info.rayTracing = c.rayTracing;
    BufferResource dst;
    ASSERT_TRUE(device.CreateBuffer(BufferDesc{64, 0x82}, dst));
    const std::uint8_t bytes[64] = {};
    ASSERT_TRUE(UploadBuffer(device, dst, bytes, sizeof bytes));
    ASSERT_EQ(device.submitted.size(), 3u);
    const FakeCommand& before = device.submitted[0];
    const FakeCommand& after = device.submitted[2];
    EXPECT_EQ(before.op, "BufferBarrier");
    EXPECT_THAT(before.args, ElementsAre(dst.handle, c.stages, kTransferWrite, kTransfer, kTransferWrite));
    EXPECT_EQ(device.submitted[1].op, "CopyBuffer");
    EXPECT_EQ(after.op, "BufferBarrier");
    EXPECT_THAT(after.args, ElementsAre(dst.handle, kTransfer, kTransferWrite, c.stages, reads | kTransferWrite));
  }
}

// More bytes than the destination holds would be written past its end: no
// staging buffer, no copy.
TEST(UploadBuffer, RefusesMoreBytesThanTheDestinationHolds) {
  FakeDevice device;
  BufferResource dst;
  ASSERT_TRUE(device.CreateBuffer(BufferDesc{16, 0x2}, dst));
  const std::uint8_t bytes[17] = {};
  device.calls.clear();
  test::LogCapture log;
  EXPECT_FALSE(UploadBuffer(device, dst, bytes, sizeof bytes));
  EXPECT_THAT(device.calls, IsEmpty());
  EXPECT_THAT(log.Lines("error"), ElementsAre("gpu: upload of 17 bytes into a buffer of 16 bytes refused"));
  EXPECT_TRUE(UploadBuffer(device, dst, bytes, 16));  // exactly the buffer: copied
}

TEST(UploadBuffer, FailsWithoutAStagingBuffer) {
  FakeDevice device;
  BufferResource dst;
  ASSERT_TRUE(device.CreateBuffer(BufferDesc{16, 0x2}, dst));
  const std::uint8_t bytes[16] = {};

  device.failBufferCreates = 1;
  device.calls.clear();
  EXPECT_FALSE(UploadBuffer(device, dst, bytes, sizeof bytes));
  EXPECT_THAT(device.calls, ElementsAre("CreateBuffer"));
  EXPECT_EQ(device.submits, 0);

  // A staging buffer that came back unmapped cannot be written: no copy, and
  // the buffer is given back.
  device.mapUploadBuffers = false;
  device.calls.clear();
  test::LogCapture log;
  EXPECT_FALSE(UploadBuffer(device, dst, bytes, sizeof bytes));
  EXPECT_THAT(device.calls, ElementsAre("CreateBuffer", "DestroyBuffer"));
  EXPECT_EQ(device.submits, 0);
  EXPECT_EQ(device.LiveObjects(), 1u);
  EXPECT_THAT(log.Lines("error"), ElementsAre("gpu: staging buffer of 16 bytes is not mapped"));
}

// A submission that failed (no command buffer, an out-of-memory submit or
// wait) copied nothing: the upload says so and still frees its staging.
TEST(UploadBuffer, FailsWhenItsSubmissionFails) {
  FakeDevice device;
  BufferResource dst;
  ASSERT_TRUE(device.CreateBuffer(BufferDesc{16, 0x2}, dst));
  const std::uint8_t bytes[16] = {};
  device.failSubmits = true;
  device.calls.clear();
  test::LogCapture log;
  EXPECT_FALSE(UploadBuffer(device, dst, bytes, sizeof bytes));
  EXPECT_THAT(device.calls, ElementsAre("CreateBuffer", "FlushBuffer", "Submit", "DestroyBuffer"));
  EXPECT_EQ(device.LiveObjects(), 1u);
  EXPECT_THAT(log.Lines("error"), ElementsAre("gpu: upload of 16 bytes was not submitted"));
}

TEST(UploadBuffer, ZeroBytesDoNothing) {
  FakeDevice device;
  BufferResource dst;
  ASSERT_TRUE(device.CreateBuffer(BufferDesc{16, 0x2}, dst));
  device.calls.clear();
  EXPECT_TRUE(UploadBuffer(device, dst, nullptr, 0));
  EXPECT_THAT(device.calls, IsEmpty());
}

TEST(DeviceContract, DestroyedRecordsAreEmptyAndNullDestroysAreNoOps) {
  FakeDevice device;
  BufferResource buffer;
  ASSERT_TRUE(device.CreateBuffer(BufferDesc{8, 0x1, true}, buffer));
  EXPECT_NE(buffer.mapped, nullptr);
  device.DestroyBuffer(buffer);
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(buffer.size, 0u);
  device.DestroyBuffer(buffer);  // empty again: nothing happens

  ImageDesc desc;
  desc.format = 37;
  desc.width = 4;
  desc.height = 2;
  desc.depth = 0;
  ImageResource image;
  ASSERT_TRUE(device.CreateImage(desc, image));
  EXPECT_EQ(image.depth, 1u);
  EXPECT_EQ(device.DestroyedImageCount(), 0u);
  device.DestroyImage(image);
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.mipCount, 1u);
  EXPECT_EQ(device.DestroyedImageCount(), 1u);
  device.DestroyImage(image);  // empty: not counted
  EXPECT_EQ(device.DestroyedImageCount(), 1u);

  device.DestroySampler(0);
  device.DestroyPipeline(0);
  device.DestroyQueryPool(0);
  EXPECT_THAT(device.misuse, IsEmpty());
  EXPECT_EQ(device.LiveObjects(), 0u);
}

TEST(DeviceContract, ReadImageOfAFourByTwoTarget) {
  FakeDevice device;
  ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(Format::R8G8B8A8_UNORM);
  desc.width = 4;
  desc.height = 2;
  RenderTarget target;
  ASSERT_TRUE(device.CreateImage(desc, target));
  target.layout = 5;
  std::vector<std::uint8_t> pixels;
  ASSERT_TRUE(device.ReadImage(target, pixels));
  EXPECT_EQ(pixels.size(), 32u);
  EXPECT_EQ(target.layout, 5u);

  // No image, or a block-compressed format: false, the array untouched.
  std::vector<std::uint8_t> untouched = {1, 2, 3};
  EXPECT_FALSE(device.ReadImage(RenderTarget{}, untouched));
  RenderTarget bc = target;
  bc.format = Format::BC7_UNORM_BLOCK;
  EXPECT_FALSE(device.ReadImage(bc, untouched));
  EXPECT_THAT(untouched, ElementsAre(1, 2, 3));
}

TEST(CommandListContract, BeginPassClampsTooManyColourTargetsAndLogs) {
  std::vector<ImageResource> images(10);
  std::vector<PassColorTarget> targets(10);
  for (std::size_t i = 0; i < images.size(); ++i) {
    images[i].image = 100 + i;
    images[i].view = 200 + i;
    targets[i].target = &images[i];
  }
  test::LogCapture log;
  FakeCommandList list;
  list.BeginPass(Rect2D{0, 0, 16, 16}, targets, nullptr, false, kLoadOpClear);
  const auto passes = list.Find("BeginPass");
  ASSERT_EQ(passes.size(), 1u);
  // Eight colour views, then depth view 0, read-only 0, load op 1.
  EXPECT_THAT(passes[0].args, ElementsAre(200, 201, 202, 203, 204, 205, 206, 207, 0, 0, 1));
  EXPECT_THAT(log.Lines("warn"), ElementsAre("gpu: BeginPass given 10 colour targets; drawing into the first 8"));
  // The pass then sets viewport and scissor, cull mode none, counter-clockwise.
  ASSERT_EQ(list.Find("SetViewport").size(), 1u);
  EXPECT_THAT(list.Find("SetViewport")[0].args, ElementsAre(0, 0, 16, 16));
  EXPECT_THAT(list.Find("SetCullMode")[0].args, ElementsAre(0));
  EXPECT_THAT(list.Find("SetFrontFace")[0].args, ElementsAre(0));
}

TEST(CommandListContract, ClampKeepsEightOrFewerWithoutALogLine) {
  std::vector<PassColorTarget> targets(8);
  test::LogCapture log;
  EXPECT_EQ(ClampPassColorTargets(targets).size(), 8u);
  EXPECT_EQ(ClampPassColorTargets({}).size(), 0u);
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
}

TEST(CommandListContract, TransitionImagesSkipsEmptyTargetsAndTracksLayouts) {
  RenderTarget a, b, empty;
  a.image = 1;
  a.layout = 0;
  b.image = 2;
  b.layout = 7;
  const ImageTransition list[] = {{&a, 5}, {nullptr, 5}, {&empty, 5}, {&b, 1}};
  FakeCommandList cmd;
  cmd.TransitionImages(list);
  EXPECT_EQ(a.layout, 5u);
  EXPECT_EQ(b.layout, 1u);
  EXPECT_EQ(empty.layout, 0u);
  EXPECT_EQ(cmd.Find("Transition").size(), 2u);
}

TEST(CommandListContract, UpdateSetsResolvesEachWritesList) {
  FakeDevice device;
  const DescriptorImageInfo images[2] = {};
  DescriptorWrite w;
  w.set = 9;
  w.binding = 3;
  w.descriptorType = 7;  // storage buffer, but only images given
  w.images = images;
  device.UpdateSets(std::span<const DescriptorWrite>(&w, 1));
  ASSERT_EQ(device.writes.size(), 1u);
  EXPECT_EQ(device.writes[0].list, DescriptorList::Images);
  EXPECT_EQ(device.writes[0].count, 2u);
}

}  // namespace
}  // namespace hv::gpu
