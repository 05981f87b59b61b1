// The DirectX 12 device's submissions and frames on vkd3d over lavapipe: the
// queue runs the lists and signals the frame fence, and what they wrote is
// read back: blocking submissions over the one-time pool, deferred ones with
// their retirement, and a run of frames through the frame contexts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/device_impl.h"
#include "support/d3d12/vkd3d_device.h"
#include "vkd3d_fixture.h"

namespace hv::d3d12 {
namespace {

class Vkd3dSubmissionTest : public Vkd3dDeviceTest {
 protected:
  void TearDown() override {
    if (device) {
      for (gpu::BufferResource& b : buffers) device->DestroyBuffer(b);
      device->WaitIdle();
    }
    Vkd3dDeviceTest::TearDown();
  }
  gpu::BufferResource& Buffer(std::uint64_t size, bool upload, bool readback) {
    gpu::BufferDesc d;
    d.size = size;
    d.usage = 0x1 | 0x2;
    d.upload = upload;
    d.readback = readback;
    d.name = "hv test buffer";
    buffers.emplace_back();
    EXPECT_TRUE(device->CreateBuffer(d, buffers.back()));
    return buffers.back();
  }
  static std::uint32_t Word(const gpu::BufferResource& b, std::size_t index) {
    std::uint32_t w = 0;
    std::memcpy(&w, static_cast<const std::uint8_t*>(b.mapped) + index * 4, 4);
    return w;
  }
  // Fills `target` with the word and copies it into the read-back buffer.
  static void FillAndCopy(gpu::CommandList& list, const gpu::BufferResource& target, const gpu::BufferResource& back,
                          std::uint32_t word) {
    list.FillBuffer(target, 0, 16, word);
    list.CopyBuffer(target, 0, back, 0, 16);
  }

  std::vector<gpu::BufferResource> buffers;
};

TEST_F(Vkd3dSubmissionTest, SubmitRunsOnAResetListAndThePoolGrowsOnlyWhenEmpty) {
  buffers.reserve(4);
  gpu::BufferResource& a = Buffer(16, false, false);
  gpu::BufferResource& backA = Buffer(16, false, true);
  gpu::BufferResource& b = Buffer(16, false, false);
  gpu::BufferResource& backB = Buffer(16, false, true);
  EXPECT_EQ(device->OneTimePoolSize(), 0u);

  device->Submit([&](gpu::CommandList& list) { FillAndCopy(list, a, backA, 0x11111111u); });
  EXPECT_EQ(Word(backA, 3), 0x11111111u) << "the GPU ran it before Submit returned";
  EXPECT_EQ(device->OneTimePoolSize(), 1u);

  device->Submit([&](gpu::CommandList& list) { FillAndCopy(list, a, backA, 0x22222222u); });
  EXPECT_EQ(Word(backA, 0), 0x22222222u) << "the reused list records anew";
  EXPECT_EQ(device->OneTimePoolSize(), 1u);

  // A submission inside a submission finds the pool empty.
  device->Submit([&](gpu::CommandList& outer) {
    device->Submit([&](gpu::CommandList& inner) { FillAndCopy(inner, b, backB, 0x33333333u); });
    FillAndCopy(outer, a, backA, 0x44444444u);
  });
  EXPECT_EQ(Word(backB, 1), 0x33333333u);
  EXPECT_EQ(Word(backA, 2), 0x44444444u);
  EXPECT_EQ(device->OneTimePoolSize(), 2u);

  device->Submit([&](gpu::CommandList& list) { FillAndCopy(list, b, backB, 0x55555555u); });
  EXPECT_EQ(device->OneTimePoolSize(), 2u) << "the pool never shrinks";
  EXPECT_EQ(device->Stats().blockingSubmissions, 5u);
  EXPECT_EQ(device->FrameFence()->GetCompletedValue(), device->LastSignalledValue());
}

TEST_F(Vkd3dSubmissionTest, DeferredSubmissionsRunInOrderAndRetireOnceWaitedFor) {
  buffers.reserve(2);
  gpu::BufferResource& target = Buffer(16, false, false);
  gpu::BufferResource& back = Buffer(16, false, true);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    gpu::BufferDesc d;
    d.size = 16;
    d.usage = 0x1;
    d.upload = true;
    gpu::BufferResource source;
    ASSERT_TRUE(device->CreateBuffer(d, source));
    const std::uint32_t words[4] = {i, i, i, i};
    std::memcpy(source.mapped, words, 16);
    device->SubmitDeferred(
        [&](gpu::CommandList& list) {
          list.CopyBuffer(source, 0, target, 0, 16);
          list.CopyBuffer(target, 0, back, 0, 16);
        },
        source);
  }
  device->RetireDeferred(true);
  EXPECT_TRUE(device->DeferredSubmissions().empty());
  EXPECT_EQ(Word(back, 0), 3u) << "the last submission ran last";
  EXPECT_EQ(device->FrameFence()->GetCompletedValue(), device->LastSignalledValue());
}

TEST_F(Vkd3dSubmissionTest, FramesCycleThroughTheContextsAndTheQueueSignalsEach) {
  buffers.reserve(2);
  gpu::BufferResource& target = Buffer(16, false, false);
  gpu::BufferResource& back = Buffer(16, false, true);
  std::uint64_t last = 0;
  for (std::uint32_t frame = 0; frame < 5; ++frame) {
    gpu::CommandList* list = device->BeginFrame(frame);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, device->FrameContexts()[frame % 2].commandList.get());
    FillAndCopy(*list, target, back, 0x100u + frame);
    EXPECT_TRUE(device->EndFrame(frame, nullptr, 0)) << "no image: executed, nothing presented";
    const std::uint64_t value = device->FrameContexts()[frame % 2].fenceValue;
    EXPECT_GT(value, last);
    last = value;
  }
  device->WaitIdle();
  EXPECT_EQ(device->FrameFence()->GetCompletedValue(), last);
  EXPECT_EQ(Word(back, 0), 0x104u);
  EXPECT_EQ(device->Stats().listsExecuted, 5u);
}

// vkd3d has no ID3D12Device3: frames run without marker lists. The
// statistics window is the runtime's clock, set by the test.
TEST_F(Vkd3dSubmissionTest, FramesRunWithoutPassMarkersAndTheirStatisticsCountWhatTheyDid) {
  EXPECT_TRUE(device->MarkerLists().empty());
  EXPECT_EQ(device->MarkerMemoryHeld(), 0u);
  EXPECT_TRUE(log.Contains("info  d3d12 backend: no pass markers: the device has no ID3D12Device3"));
  buffers.reserve(2);
  gpu::BufferResource& target = Buffer(16, false, false);
  gpu::BufferResource& back = Buffer(16, false, true);
  struct ClockReset {
    test::d3d12::Vkd3dRuntime& runtime;
    ~ClockReset() { runtime.testClockNs = 0; }
  } reset{vkd3d};
  constexpr std::uint64_t kSecond = 1'000'000'000;
  const std::uint64_t t0 = 1000 * kSecond;
  const std::uint64_t ends[] = {t0, t0 + 3 * kSecond, t0 + 6 * kSecond, t0 + 9 * kSecond, t0 + 10 * kSecond};
  std::uint64_t barriers = 0;
  for (std::uint32_t frame = 0; frame < 5; ++frame) {
    if (frame % 2 == 0) device->Submit([&](gpu::CommandList& list) { FillAndCopy(list, target, back, frame); });
    gpu::CommandList* list = device->BeginFrame(frame);
    ASSERT_NE(list, nullptr);
    list->BeginLabel("fill");
    FillAndCopy(*list, target, back, 0x100u + frame);
    list->EndLabel();
    if (frame == 4) barriers = device->FrameBarriers();
    vkd3d.testClockNs = ends[frame];
    EXPECT_TRUE(device->EndFrame(frame, nullptr, 0));
    if (frame == 3) {
      EXPECT_FALSE(log.Contains("frames in")) << "9 s is not yet 10";
    }
  }
  device->WaitIdle();
  EXPECT_EQ(Word(back, 0), 0x104u);
  // Each fill and copy takes the target to COPY_DEST (from COMMON the first
  // time, from COPY_SOURCE after) and on to COPY_SOURCE: two barriers; the
  // read-back buffer stays in COPY_DEST.
  EXPECT_EQ(barriers, 2u * 8) << "five frames and three submissions";
  const std::vector<std::string> lines = log.LinesStartingWith("d3d12 backend: 5 frames in");
  ASSERT_EQ(lines.size(), 1u);
  // Whether a frame waits for its context depends on how fast lavapipe ran.
  EXPECT_THAT(lines[0], ::testing::MatchesRegex("d3d12 backend: 5 frames in 10\\.0 s, per frame: 0\\.00 pipeline "
                                                "states made, [0-9]+\\.[0-9]{2} fence waits \\([0-9]+\\.[0-9]{2} "
                                                "ms\\), 0\\.60 blocking submissions, 1\\.60 command lists "
                                                "executed, 3\\.2 barriers"));
  // Four 16-byte buffers are well under a MiB in either segment.
  EXPECT_THAT(log.LinesStartingWith("d3d12 backend: video memory"),
              ::testing::ElementsAre(fmt::format("d3d12 backend: video memory 0 MB used of {} MB budget (0 MB "
                                                 "allocated), system memory 0 MB used (0 MB allocated)",
                                                 vkd3d.Adapter().localMemory >> 20)));
  EXPECT_EQ(device->Stats().listsExecuted, 0u) << "the counters restart after the pair";
}

}  // namespace
}  // namespace hv::d3d12
