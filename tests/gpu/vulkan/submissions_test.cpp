// Work the context submits outside the frame: the upload round trip, deferred
// submissions and their retirement in order, and the bound on staging data
// in flight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gpu/device.h"

#include "gpu/vulkan/context.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::vk {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kMiB = 1024ull * 1024;

class Submissions : public test::VulkanContextTest {
 protected:
  // The bytes of a device buffer, copied out through a host-visible one.
  std::vector<std::uint8_t> ReadBack(const Buffer& source) {
    Buffer host;
    EXPECT_TRUE(ctx->CreateBuffer(host, source.size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true));
    ctx->SubmitOneTime([&](VkCommandBuffer cmd) {
      const VkBufferCopy region{0, 0, source.size};
      vkCmdCopyBuffer(cmd, source.buffer, host.buffer, 1, &region);
      VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
      barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
      barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
      VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
      dependency.memoryBarrierCount = 1;
      dependency.pMemoryBarriers = &barrier;
      vkCmdPipelineBarrier2(cmd, &dependency);
    });
    ctx->allocator->Invalidate(host.allocation, 0, VK_WHOLE_SIZE);
    const auto* bytes = static_cast<const std::uint8_t*>(host.mapped);
    std::vector<std::uint8_t> out(bytes, bytes + source.size);
    ctx->DestroyBuffer(host);
    return out;
  }

  static std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
  }

  static constexpr VkBufferUsageFlags kDeviceUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
};

TEST_F(Submissions, UploadRoundTrip) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 65536 + 12, kDeviceUsage, false));
  const std::vector<std::uint8_t> data = Pattern(destination.size, 3);
  ASSERT_TRUE(ctx->Upload(destination, data.data(), data.size()));
  EXPECT_EQ(ReadBack(destination), data);
  // The staging buffer is gone again.
  {
    std::lock_guard lock(ctx->allocationMutex);
    EXPECT_EQ(ctx->allocationMap.size(), 1u);
  }
  ctx->DestroyBuffer(destination);
}

TEST_F(Submissions, LargeUploadInPiecesRoundTrip) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 40 * kMiB + 5, kDeviceUsage, false));
  const std::vector<std::uint8_t> data = Pattern(destination.size, 11);
  ASSERT_TRUE(ctx->Upload(destination, data.data(), data.size()));
  const std::vector<std::uint8_t> back = ReadBack(destination);
  ASSERT_EQ(back.size(), data.size());
  // Compare piece by piece so that a failure names the first bad offset.
  const auto mismatch = std::mismatch(back.begin(), back.end(), data.begin());
  EXPECT_EQ(mismatch.first, back.end()) << "first difference at byte " << (mismatch.first - back.begin());
  ctx->DestroyBuffer(destination);
}

TEST_F(Submissions, UploadRefusesWhatDoesNotFitAndKeepsTheDestinationOnFailure) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 256, kDeviceUsage, false));
  const std::vector<std::uint8_t> first = Pattern(256, 1);
  ASSERT_TRUE(ctx->Upload(destination, first.data(), first.size()));
  test::LogCapture log;
  const std::vector<std::uint8_t> big = Pattern(257, 2);
  EXPECT_FALSE(ctx->Upload(destination, big.data(), big.size()));
  EXPECT_THAT(log.Lines("error"), ElementsAre("vulkan: upload of 257 bytes into a buffer of 256 bytes refused"));
  // The staging buffer cannot be made: false, and the old bytes stay.
  ASSERT_TRUE(ctx->SetAllocationFailureInjection("1"));
  const std::vector<std::uint8_t> second = Pattern(256, 9);
  EXPECT_FALSE(ctx->Upload(destination, second.data(), second.size()));
  ctx->SetAllocationFailureInjection("0");
  EXPECT_EQ(ReadBack(destination), first);
  EXPECT_TRUE(ctx->Upload(destination, nullptr, 0));
  ctx->DestroyBuffer(destination);
}

TEST_F(Submissions, DeferredCopiesLandAndRetireWithTheirStaging) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 3 * 4096, kDeviceUsage, false));
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 3; ++i) {
    Buffer staging;
    ASSERT_TRUE(ctx->CreateBuffer(staging, 4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
    const std::vector<std::uint8_t> part = Pattern(4096, static_cast<std::uint8_t>(40 * i));
    std::memcpy(staging.mapped, part.data(), part.size());
    expected.insert(expected.end(), part.begin(), part.end());
    const VkBuffer source = staging.buffer;
    ctx->SubmitDeferred(
        [&, i](VkCommandBuffer cmd) {
          const VkBufferCopy region{0, static_cast<VkDeviceSize>(i) * 4096, 4096};
          vkCmdCopyBuffer(cmd, source, destination.buffer, 1, &region);
        },
        staging);
  }
  // What is still pending is counted; finished ones may have retired already.
  EXPECT_EQ(ctx->inFlightStagingBytes, 4096u * ctx->deferredSubmissions.size());
  ctx->RetireDeferred(true);
  EXPECT_THAT(ctx->deferredSubmissions, IsEmpty());
  EXPECT_EQ(ctx->inFlightStagingBytes, 0u);
  EXPECT_EQ(ReadBack(destination), expected);
  {
    std::lock_guard lock(ctx->allocationMutex);
    EXPECT_EQ(ctx->allocationMap.size(), 1u) << "staging buffers left behind";
  }
  ctx->DestroyBuffer(destination);
}

TEST_F(Submissions, StagingLargerThanTheBoundWaitsForEveryEarlierSubmission) {
  for (int i = 0; i < 2; ++i) {
    Buffer staging;
    ASSERT_TRUE(ctx->CreateBuffer(staging, 1024, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
    ctx->SubmitDeferred([](VkCommandBuffer) {}, staging);
  }
  Buffer big;
  ASSERT_TRUE(ctx->CreateBuffer(big, kMaxInFlightStaging + kMiB, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
  ctx->SubmitDeferred([](VkCommandBuffer) {}, big);
  ASSERT_EQ(ctx->deferredSubmissions.size(), 1u);
  EXPECT_EQ(ctx->inFlightStagingBytes, kMaxInFlightStaging + kMiB);
  ctx->RetireDeferred(true);
  EXPECT_EQ(ctx->inFlightStagingBytes, 0u);
}

// One-time, upload and deferred submissions take their command buffers and
// fences from the finished ones: a run of submissions, one after another,
// makes one of each, and a batch in flight together makes as many as were in
// flight, reused afterwards. Each reused command buffer records afresh: every
// copy lands. (The suite's tests share one context: its earlier tests' spares
// are counted in.)
TEST_F(Submissions, FinishedSubmissionsHandTheirCommandBuffersAndFencesOn) {
  const std::size_t before = std::max<std::size_t>(ctx->spareCommandBuffers.size(), 1);
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 64 * 4, kDeviceUsage, false));
  std::vector<std::uint8_t> expected;
  for (std::uint32_t i = 0; i < 64; ++i) {
    const std::vector<std::uint8_t> word = Pattern(4, static_cast<std::uint8_t>(i));
    expected.insert(expected.end(), word.begin(), word.end());
    std::uint32_t value = 0;
    std::memcpy(&value, word.data(), 4);
    ASSERT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cmd) { vkCmdFillBuffer(cmd, destination.buffer, i * 4, 4, value); }));
    EXPECT_EQ(ctx->spareCommandBuffers.size(), before) << "submission " << i;
    EXPECT_EQ(ctx->spareFences.size(), before) << "submission " << i;
  }
  EXPECT_EQ(ReadBack(destination), expected);
  const std::vector<VkCommandBuffer> kept = ctx->spareCommandBuffers;
  ASSERT_TRUE(ctx->SubmitOneTime([](VkCommandBuffer) {}));
  EXPECT_EQ(ctx->spareCommandBuffers, kept);

  // An upload of 40 MiB goes in five pieces, all in flight before the first
  // wait: up to five of each are there then, and serve the next upload.
  const std::size_t inFlight = std::max<std::size_t>(before, 5);
  Buffer large;
  ASSERT_TRUE(ctx->CreateBuffer(large, 40 * kMiB, kDeviceUsage, false));
  for (std::uint8_t seed : {5, 6}) {
    const std::vector<std::uint8_t> data = Pattern(large.size, seed);
    ASSERT_TRUE(ctx->Upload(large, data.data(), data.size()));
    EXPECT_EQ(ctx->spareCommandBuffers.size(), inFlight);
    EXPECT_EQ(ctx->spareFences.size(), inFlight);
    EXPECT_TRUE(ReadBack(large) == data) << "upload " << int{seed};
  }
  ctx->DestroyBuffer(large);
  ctx->DestroyBuffer(destination);
}

// Stands in for the fence and device waits while alive: the first fence wait
// fails at once (as when the driver runs out of host memory), the device
// wait fails when asked to, and the waits and the frees of fences, command
// buffers and buffers are noted in order; the buffers made are noted apart.
// Everything else reaches the driver.
class FailingFenceWait {
 public:
  explicit FailingFenceWait(bool failIdle) : failIdle_(failIdle) {
    current_ = this;
    realWait_ = std::exchange(vkWaitForFences, &WaitForFences);
    realIdle_ = std::exchange(vkDeviceWaitIdle, &DeviceWaitIdle);
    realDestroyFence_ = std::exchange(vkDestroyFence, &DestroyFence);
    realFree_ = std::exchange(vkFreeCommandBuffers, &FreeCommandBuffers);
    realDestroyBuffer_ = std::exchange(vkDestroyBuffer, &DestroyBuffer);
    realCreateBuffer_ = std::exchange(vkCreateBuffer, &CreateBuffer);
  }
  ~FailingFenceWait() {
    vkWaitForFences = realWait_;
    vkDeviceWaitIdle = realIdle_;
    vkDestroyFence = realDestroyFence_;
    vkFreeCommandBuffers = realFree_;
    vkDestroyBuffer = realDestroyBuffer_;
    vkCreateBuffer = realCreateBuffer_;
    current_ = nullptr;
  }
  FailingFenceWait(const FailingFenceWait&) = delete;
  FailingFenceWait& operator=(const FailingFenceWait&) = delete;

  std::vector<std::string> calls;
  VkFence failedFence = VK_NULL_HANDLE;  // the fence of the failed wait
  std::vector<VkBuffer> madeBuffers;

 private:
  static VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice device, std::uint32_t count, const VkFence* fences,
                                                      VkBool32 all, std::uint64_t timeout) {
    FailingFenceWait& self = *current_;
    self.calls.emplace_back("vkWaitForFences");
    if (self.failedFence == VK_NULL_HANDLE) {
      self.failedFence = fences[0];
      return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    return self.realWait_(device, count, fences, all, timeout);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice device) {
    FailingFenceWait& self = *current_;
    self.calls.emplace_back("vkDeviceWaitIdle");
    return self.failIdle_ ? VK_ERROR_OUT_OF_HOST_MEMORY : self.realIdle_(device);
  }
  static VKAPI_ATTR void VKAPI_CALL DestroyFence(VkDevice device, VkFence fence, const VkAllocationCallbacks* a) {
    current_->calls.emplace_back("vkDestroyFence");
    current_->realDestroyFence_(device, fence, a);
  }
  static VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice device, VkCommandPool pool, std::uint32_t count,
                                                       const VkCommandBuffer* buffers) {
    current_->calls.emplace_back("vkFreeCommandBuffers");
    current_->realFree_(device, pool, count, buffers);
  }
  static VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks* a) {
    current_->calls.emplace_back("vkDestroyBuffer");
    current_->realDestroyBuffer_(device, buffer, a);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                                     const VkAllocationCallbacks* a, VkBuffer* buffer) {
    const VkResult made = current_->realCreateBuffer_(device, info, a, buffer);
    if (made == VK_SUCCESS) current_->madeBuffers.push_back(*buffer);
    return made;
  }

  static inline FailingFenceWait* current_ = nullptr;
  bool failIdle_;
  PFN_vkWaitForFences realWait_ = nullptr;
  PFN_vkDeviceWaitIdle realIdle_ = nullptr;
  PFN_vkDestroyFence realDestroyFence_ = nullptr;
  PFN_vkFreeCommandBuffers realFree_ = nullptr;
  PFN_vkDestroyBuffer realDestroyBuffer_ = nullptr;
  PFN_vkCreateBuffer realCreateBuffer_ = nullptr;
};

// A fence wait that fails without a lost device leaves the work possibly
// running: the device is waited for before the command buffer and fence are
// reused (the work has then finished), and when that fails too they are
// never freed.
TEST_F(Submissions, AFailedFenceWaitFreesNothingTheGpuMayStillUse) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 4096, kDeviceUsage, false));
  for (const bool failIdle : {false, true}) {
    SCOPED_TRACE(failIdle ? "the device wait fails too" : "the device wait succeeds");
    test::LogCapture log;
    VkFence fence = VK_NULL_HANDLE;
    bool done = true;
    {
      FailingFenceWait waits(failIdle);
      done = ctx->SubmitOneTime([&](VkCommandBuffer cmd) { vkCmdFillBuffer(cmd, destination.buffer, 0, 4096, 7); });
      fence = waits.failedFence;
      EXPECT_THAT(waits.calls, ElementsAre("vkWaitForFences", "vkDeviceWaitIdle"));
    }
    EXPECT_EQ(done, !failIdle) << "only a device known idle has finished the work";
    ASSERT_NE(fence, VK_NULL_HANDLE);
    EXPECT_THAT(log.Lines("error"), Contains("vulkan: vkWaitForFences failed: VK_ERROR_OUT_OF_HOST_MEMORY (-1)"));
    const bool spare = std::find(ctx->spareFences.begin(), ctx->spareFences.end(), fence) != ctx->spareFences.end();
    EXPECT_EQ(spare, !failIdle) << "a fence known signalled is reused, one that is not stays out of use";
    if (failIdle) {
      EXPECT_THAT(log.Lines("error"),
                  Contains("vulkan: one-time submit wait: the fence wait failed and the device wait too "
                           "(VK_ERROR_OUT_OF_HOST_MEMORY); the work's command buffer, fence and staging are never "
                           "freed"));
      // The program would keep it for good; the shared context must not.
      vkDeviceWaitIdle(ctx->device);
      vkDestroyFence(ctx->device, fence, nullptr);
    }
  }
  ctx->DestroyBuffer(destination);
}

TEST_F(Submissions, AFailedFenceWaitKeepsTheStagingUntilTheDeviceIsIdle) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 4096, kDeviceUsage, false));
  const std::vector<std::uint8_t> data = Pattern(4096, 21);
  {
    FailingFenceWait waits(false);
    EXPECT_TRUE(ctx->Upload(destination, data.data(), data.size()));
    EXPECT_THAT(waits.calls, ElementsAre("vkWaitForFences", "vkDeviceWaitIdle", "vkDestroyBuffer"));
  }
  EXPECT_EQ(ReadBack(destination), data);

  Buffer staging;
  ASSERT_TRUE(ctx->CreateBuffer(staging, 4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
  const VkBuffer source = staging.buffer;
  ctx->SubmitDeferred(
      [&](VkCommandBuffer cmd) {
        const VkBufferCopy region{0, 0, 4096};
        vkCmdCopyBuffer(cmd, source, destination.buffer, 1, &region);
      },
      staging);
  ASSERT_EQ(ctx->deferredSubmissions.size(), 1u);
  {
    FailingFenceWait waits(false);
    ctx->RetireDeferred(true);
    EXPECT_THAT(waits.calls, ElementsAre("vkWaitForFences", "vkDeviceWaitIdle", "vkDestroyBuffer"));
  }
  EXPECT_THAT(ctx->deferredSubmissions, IsEmpty());
  EXPECT_EQ(ctx->inFlightStagingBytes, 0u);
  ctx->DestroyBuffer(destination);
}

// The device's upload and image read-back free their staging or read-back
// buffer once the GPU is known done with it: after a failed fence wait, when
// the device wait succeeds. When that fails too the copy may still read or
// write the buffer, and it is kept for good.
TEST_F(Submissions, DeviceCopiesKeepTheirBufferWhileTheGpuMayStillUseIt) {
  gpu::BufferDesc bufferDesc;
  bufferDesc.size = 64;
  bufferDesc.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  gpu::BufferResource destination;
  ASSERT_TRUE(device->CreateBuffer(bufferDesc, destination));
  gpu::ImageDesc imageDesc;
  imageDesc.format = static_cast<std::uint32_t>(gpu::Format::R8G8B8A8_UNORM);
  imageDesc.width = 4;
  imageDesc.height = 4;
  imageDesc.usage = gpu::kUsageTransferSrc | gpu::kUsageTransferDst;
  imageDesc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  gpu::RenderTarget target;
  ASSERT_TRUE(device->CreateImage(imageDesc, target));
  target.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  const std::vector<std::uint8_t> data = Pattern(64, 4);
  std::vector<std::uint8_t> read;
  auto allocations = [&] {
    std::lock_guard lock(ctx->allocationMutex);
    std::set<const Allocation*> live;
    for (const auto& [allocation, record] : ctx->allocationMap) live.insert(allocation);
    return live;
  };

  struct Copy {
    const char* name;
    std::function<bool()> run;
    const char* keptLine;  // the error line of a buffer kept for good
  };
  const Copy copies[] = {
      {"upload", [&] { return gpu::UploadBuffer(*device, destination, data.data(), data.size()); },
       "gpu: upload of 64 bytes may still be copying; its staging buffer is never freed"},
      {"image read-back", [&] { return device->ReadImage(target, read); },
       "vulkan: image read-back of 4x4 failed; the copy may still run, its buffer is never freed"},
  };
  for (const Copy& copy : copies) {
    for (const bool failIdle : {false, true}) {
      SCOPED_TRACE(std::string(copy.name) + (failIdle ? ", the device wait fails too" : ", the device wait succeeds"));
      test::LogCapture log;
      const std::set<const Allocation*> before = allocations();
      read.clear();
      bool copied = false;
      std::vector<std::string> calls;
      std::vector<VkBuffer> made;
      VkFence fence = VK_NULL_HANDLE;
      {
        FailingFenceWait waits(failIdle);
        copied = copy.run();
        calls = waits.calls;
        made = waits.madeBuffers;
        fence = waits.failedFence;
      }
      ASSERT_EQ(made.size(), 1u);
      if (!failIdle) {
        EXPECT_TRUE(copied) << "the device known idle has finished the copy";
        EXPECT_THAT(calls, ElementsAre("vkWaitForFences", "vkDeviceWaitIdle", "vkDestroyBuffer"));
        EXPECT_EQ(allocations(), before);
        continue;
      }
      EXPECT_FALSE(copied);
      EXPECT_THAT(calls, ElementsAre("vkWaitForFences", "vkDeviceWaitIdle")) << "the buffer was freed";
      EXPECT_THAT(log.Lines("error"), Contains(copy.keptLine));
      EXPECT_THAT(read, IsEmpty());
      // The program would keep the fence and the buffer for good; the shared
      // context must not.
      vkDeviceWaitIdle(ctx->device);
      vkDestroyFence(ctx->device, fence, nullptr);
      const std::set<const Allocation*> after = allocations();
      std::vector<const Allocation*> kept;
      std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(kept));
      if (kept.size() == 1) {
        Buffer buffer{made[0], const_cast<Allocation*>(kept[0])};
        ctx->DestroyBuffer(buffer);
      } else {
        ADD_FAILURE() << kept.size() << " allocations kept";
      }
    }
  }
  device->DestroyImage(target);
  device->DestroyBuffer(destination);
}

// Stands in for vkBeginCommandBuffer or vkEndCommandBuffer while alive and
// fails it (as when the driver runs out of memory), and counts the
// submissions that reach the driver. The failed end does end the recording
// in the driver, so that the command buffer may begin afresh later.
class FailingRecording {
 public:
  explicit FailingRecording(bool failBegin) : failBegin_(failBegin) {
    current_ = this;
    realBegin_ = std::exchange(vkBeginCommandBuffer, &BeginCommandBuffer);
    realEnd_ = std::exchange(vkEndCommandBuffer, &EndCommandBuffer);
    realSubmit_ = std::exchange(vkQueueSubmit2, &QueueSubmit2);
  }
  ~FailingRecording() {
    vkBeginCommandBuffer = realBegin_;
    vkEndCommandBuffer = realEnd_;
    vkQueueSubmit2 = realSubmit_;
    current_ = nullptr;
  }
  FailingRecording(const FailingRecording&) = delete;
  FailingRecording& operator=(const FailingRecording&) = delete;

  int submits = 0;

 private:
  static VKAPI_ATTR VkResult VKAPI_CALL BeginCommandBuffer(VkCommandBuffer buffer,
                                                           const VkCommandBufferBeginInfo* info) {
    if (current_->failBegin_) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return current_->realBegin_(buffer, info);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL EndCommandBuffer(VkCommandBuffer buffer) {
    const VkResult ended = current_->realEnd_(buffer);
    return current_->failBegin_ ? ended : VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  static VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit2(VkQueue queue, std::uint32_t count, const VkSubmitInfo2* submits,
                                                     VkFence fence) {
    ++current_->submits;
    return current_->realSubmit_(queue, count, submits, fence);
  }

  static inline FailingRecording* current_ = nullptr;
  bool failBegin_;
  PFN_vkBeginCommandBuffer realBegin_ = nullptr;
  PFN_vkEndCommandBuffer realEnd_ = nullptr;
  PFN_vkQueueSubmit2 realSubmit_ = nullptr;
};

// A command buffer that could not begin or end recording holds no work to
// run: it is not submitted, the submission fails, and the command buffer and
// fence go back for the next submission, which records and runs.
TEST_F(Submissions, ACommandBufferThatFailsToRecordIsNeverSubmitted) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 4096, kDeviceUsage, false));
  for (const bool failBegin : {true, false}) {
    SCOPED_TRACE(failBegin ? "begin fails" : "end fails");
    ASSERT_TRUE(ctx->SubmitOneTime([](VkCommandBuffer) {}));  // leaves a spare of each
    const std::vector<VkCommandBuffer> spareBuffers = ctx->spareCommandBuffers;
    const std::vector<VkFence> spareFences = ctx->spareFences;
    test::LogCapture log;
    bool recorded = false;
    bool done = true;
    {
      FailingRecording recording(failBegin);
      done = ctx->SubmitOneTime([&](VkCommandBuffer cmd) {
        recorded = true;
        vkCmdFillBuffer(cmd, destination.buffer, 0, 4096, 5);
      });
      EXPECT_EQ(recording.submits, 0);
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(recorded, !failBegin) << "commands go only into a command buffer that began recording";
    EXPECT_THAT(log.Lines("error"),
                ElementsAre(failBegin ? "vulkan: vkBeginCommandBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)"
                                      : "vulkan: vkEndCommandBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)"));
    EXPECT_EQ(ctx->spareCommandBuffers, spareBuffers);
    EXPECT_EQ(ctx->spareFences, spareFences);
    EXPECT_TRUE(ctx->SubmitOneTime([&](VkCommandBuffer cmd) { vkCmdFillBuffer(cmd, destination.buffer, 0, 4096, 6); }));
  }
  ctx->DestroyBuffer(destination);
}

// A deferred submission that fails runs nothing, but the staging buffer it
// was to release may still be read by earlier work (an empty record is how a
// buffer is released behind the frames that use it): the buffer goes only
// once the device is idle, and is kept for good when that wait fails too.
TEST_F(Submissions, AFailedDeferredSubmitFreesItsStagingOnlyOnceTheDeviceIsIdle) {
  Buffer destination;
  ASSERT_TRUE(ctx->CreateBuffer(destination, 4096, kDeviceUsage, false));
  for (const bool failIdle : {false, true}) {
    SCOPED_TRACE(failIdle ? "the device wait fails" : "the device wait succeeds");
    Buffer staging;
    ASSERT_TRUE(ctx->CreateBuffer(staging, 4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
    const Allocation* const allocation = staging.allocation;
    const VkBuffer source = staging.buffer;
    // The earlier work reads the buffer and holds nothing of its own.
    ctx->SubmitDeferred(
        [&](VkCommandBuffer cmd) {
          const VkBufferCopy region{0, 0, 4096};
          vkCmdCopyBuffer(cmd, source, destination.buffer, 1, &region);
        },
        Buffer{});
    test::LogCapture log;
    std::vector<std::string> calls;
    {
      FailingRecording recording(false);
      FailingFenceWait waits(failIdle);
      ctx->SubmitDeferred([](VkCommandBuffer) {}, staging);
      calls = waits.calls;
      EXPECT_EQ(recording.submits, 0);
    }
    bool live = false;
    {
      std::lock_guard lock(ctx->allocationMutex);
      live = ctx->allocationMap.contains(allocation);
    }
    const std::string endFailed = "vulkan: vkEndCommandBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2)";
    if (!failIdle) {
      EXPECT_THAT(calls, ElementsAre("vkDeviceWaitIdle", "vkDestroyBuffer"));
      EXPECT_FALSE(live) << "the staging buffer of a failed submission was kept";
      EXPECT_THAT(log.Lines("error"), ElementsAre(endFailed));
      continue;
    }
    EXPECT_THAT(calls, ElementsAre("vkDeviceWaitIdle")) << "the buffer was freed";
    EXPECT_TRUE(live);
    EXPECT_THAT(log.Lines("error"),
                ElementsAre(endFailed, "vulkan: deferred submit: the submission failed and the device wait too "
                                       "(VK_ERROR_OUT_OF_HOST_MEMORY); its staging buffer of 4096 bytes is never "
                                       "freed"));
    // The program would keep it for good; the shared context must not.
    vkDeviceWaitIdle(ctx->device);
    if (live) ctx->DestroyBuffer(staging);
  }
  ctx->RetireDeferred(true);
  ctx->DestroyBuffer(destination);
}

TEST(StagingBound, WaitsOnlyWhileSomethingIsPendingAndTheBoundWouldPass) {
  EXPECT_FALSE(MustWaitForStaging(0, 200 * kMiB, 0));
  EXPECT_TRUE(MustWaitForStaging(0, 129 * kMiB, 1));
  EXPECT_FALSE(MustWaitForStaging(100 * kMiB, 28 * kMiB, 3));  // exactly 128 MiB is allowed
  EXPECT_TRUE(MustWaitForStaging(100 * kMiB, 28 * kMiB + 1, 3));
  EXPECT_TRUE(MustWaitForStaging(kMaxInFlightStaging + 1, 0, 1));
  EXPECT_FALSE(MustWaitForStaging(5, UINT64_MAX, 0));
  EXPECT_TRUE(MustWaitForStaging(5, UINT64_MAX, 1));
}

TEST(DeferredRetirement, RetiresOnlyFinishedOnesAndKeepsTheOrder) {
  std::vector<DeferredSubmission> list(3);
  for (std::size_t i = 0; i < list.size(); ++i) list[i].staging.size = i + 1;
  std::vector<std::uint64_t> retired;
  RetireFinished(
      list, [](const DeferredSubmission& s) { return s.staging.size == 2; },
      [&](DeferredSubmission& s) { retired.push_back(s.staging.size); });
  EXPECT_THAT(retired, ElementsAre(2u));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].staging.size, 1u);
  EXPECT_EQ(list[1].staging.size, 3u);
  RetireFinished(
      list, [](const DeferredSubmission&) { return true; },
      [&](DeferredSubmission& s) { retired.push_back(s.staging.size); });
  EXPECT_THAT(retired, ElementsAre(2u, 1u, 3u));
  EXPECT_THAT(list, IsEmpty());
}

}  // namespace
}  // namespace hv::vk
