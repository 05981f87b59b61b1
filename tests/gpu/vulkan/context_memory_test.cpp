// Buffers, images and the GPU memory bookkeeping of the context: the
// allocation-failure switch, the rate-limited failure line, the out-of-memory
// path of a heap limit with its memory report, labels, and image views.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gpu/allocation_scope.h"
#include "gpu/vulkan/context.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv::vk {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr std::uint64_t kMiB = 1024ull * 1024;

// Which of the next `calls` creations the switch fails (1-based).
std::vector<int> FailingCalls(Context& c, int calls) {
  // Numbers count from the start of this loop, not from the context's first call, so the result of
  // a second round starts at 1 again. Nothing is allocated: only the switch is asked.
  std::vector<int> failed;
  for (int i = 1; i <= calls; ++i) {
    if (c.InjectAllocationFailure("vmaCreateBuffer")) failed.push_back(i);
  }
  return failed;
}

TEST(AllocationFailureSwitch, CountsFromNow) {
  // Create() is never called: the switch is plain bookkeeping in the context and needs no device.
  Context c;
  FailingCalls(c, 5);  // calls before the switch do not count towards it
  test::LogCapture log;
  ASSERT_TRUE(c.SetAllocationFailureInjection("3"));
  // Five calls came before the switch, so the third from now is call 5 + 3 = 8. In the next loop
  // that is i = 3, and calls 9 to 11 pass again.
  EXPECT_EQ(c.failAtCall, 8u);
  EXPECT_THAT(FailingCalls(c, 6), ElementsAre(3));
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("vulkan: allocation failure injection: allocation 3 from now (call 8) fails",
                          "vulkan: vmaCreateBuffer call 8 failed on purpose (allocation failure injection, tag other)"));
}

TEST(AllocationFailureSwitch, PlusFailsEveryLaterOneToo) {
  Context c;
  test::LogCapture log;
  ASSERT_TRUE(c.SetAllocationFailureInjection("3+"));
  // The threshold is call 3, and everything from there on fails, where a plain "3" would fail
  // once.
  EXPECT_THAT(FailingCalls(c, 5), ElementsAre(3, 4, 5));
  EXPECT_THAT(log.Lines("warn"),
              Contains("vulkan: allocation failure injection: allocation 3 and every later one from now (call 3) fails"));
  // The label of the calling thread names the failure.
  gpu::AllocationScope scope("shadow maps");
  // This is call 6 after the five above, so it fails too: images and buffers share one count.
  EXPECT_TRUE(c.InjectAllocationFailure("vmaCreateImage"));
  EXPECT_THAT(log.Lines("warn"),
              Contains("vulkan: vmaCreateImage call 6 failed on purpose (allocation failure injection, tag shadow maps)"));
}

TEST(AllocationFailureSwitch, ProbabilityFailsAboutThatShareRepeatably) {
  Context a;
  Context b;
  ASSERT_TRUE(a.SetAllocationFailureInjection("0.25"));
  ASSERT_TRUE(b.SetAllocationFailureInjection("0.25"));
  const std::vector<int> failedA = FailingCalls(a, 2000);
  EXPECT_EQ(failedA, FailingCalls(b, 2000));  // the generator starts from the same state
  // A quarter of 2000 is 500, with a standard deviation of about 19, so 400 to 600 is a wide band.
  // As the sequence repeats, the result does not change between runs.
  EXPECT_GT(failedA.size(), 400u);
  EXPECT_LT(failedA.size(), 600u);
  // The decimal point makes it a probability, here certain failure. A plain "1" would mean the
  // next allocation only.
  ASSERT_TRUE(a.SetAllocationFailureInjection("1.0"));
  EXPECT_EQ(FailingCalls(a, 10).size(), 10u);
}

TEST(AllocationFailureSwitch, OffAndRefusedTexts) {
  Context c;
  test::LogCapture log;
  // Armed first, so that the "0" after it has something to cancel: without that, calls 2 to 5
  // below would fail.
  ASSERT_TRUE(c.SetAllocationFailureInjection("2+"));
  EXPECT_TRUE(c.SetAllocationFailureInjection("0"));
  EXPECT_THAT(FailingCalls(c, 5), IsEmpty());
  EXPECT_TRUE(c.SetAllocationFailureInjection(""));
  EXPECT_THAT(log.Lines("info"), ElementsAre("vulkan: allocation failure injection off",
                                             "vulkan: allocation failure injection off"));
  // The refused forms mark the limits of the syntax: probabilities above one or equal to zero,
  // leading blanks, signs, trailing characters and exponents. Off is written "0", not "00" or
  // "0.0".
  for (const char* text : {"00", "1.5", "0.", "0.0", "abc", "3x", "-3", "+", "3++", " 3", "1.2.3", ".", "1e-1"}) {
    EXPECT_FALSE(c.SetAllocationFailureInjection(text)) << text;
  }
  // A refused text also leaves the switch off.
  EXPECT_TRUE(c.SetAllocationFailureInjection("1"));
  // The "1" just before would fail the next call. The refused text cancels it, and the three calls
  // below all pass.
  EXPECT_FALSE(c.SetAllocationFailureInjection("abc"));
  EXPECT_THAT(FailingCalls(c, 3), IsEmpty());
  // The digit before the point may be left out, while "0." above, with none after it, is refused.
  EXPECT_TRUE(c.SetAllocationFailureInjection(".5"));
  // 0.5 has an exact binary form, so comparing with == is sound here.
  EXPECT_EQ(c.failProbability, 0.5);
}

TEST(AllocationFailureReport, RateLimitsLinesAndCountsTheSkippedOnes) {
  Context c;
  std::int64_t now = 5'000'000'000;
  // Captures now by reference, so changing the variable moves the context's clock and the test
  // never has to wait.
  c.clock = [&] { return now; };
  test::LogCapture log;
  // All 65 calls happen at the same clock value: 64 lines are written and the last call is only
  // counted.
  for (int i = 0; i < 65; ++i) c.ReportAllocationFailure("vmaCreateBuffer", VK_ERROR_OUT_OF_DEVICE_MEMORY, "1.00 MB");
  std::vector<std::string> errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 64u);
  EXPECT_EQ(errors[0],
            "vulkan: vmaCreateBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2) for 1.00 MB (tag other)");
  EXPECT_EQ(c.failuresSuppressed, 1u);
  now += 999'999'999;  // not more than the interval yet
  c.ReportAllocationFailure("vmaCreateImage", VK_ERROR_OUT_OF_DEVICE_MEMORY, "8x8x1");
  // One unit short of the interval of 1'000'000'000, so this failure is skipped as well and the
  // count of skipped ones becomes 2.
  EXPECT_EQ(log.Lines("error").size(), 64u);
  now += 1;
  c.ReportAllocationFailure("vmaCreateImage", VK_ERROR_OUT_OF_HOST_MEMORY, "8x8x1 format 37 mips 1 layers 1");
  errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 65u);
  // The line describes the failure that was just reported; the skipped ones appear only as a
  // number. Their own calls and error codes are not kept in it.
  EXPECT_EQ(errors.back(), "vulkan: vmaCreateImage failed: VK_ERROR_OUT_OF_HOST_MEMORY (-1) for 8x8x1 format 37 "
                           "mips 1 layers 1 (tag other), 2 more failures since the last line");
  // Skipped failures count too: 65 + 1 + 1 = 67.
  EXPECT_EQ(c.failureCount, 67u);
}

// ------------------------------------------------------------- on lavapipe

class ContextMemory : public test::VulkanContextTest {};

TEST_F(ContextMemory, HostVisibleBuffersAreMappedOthersAreNot) {
  Buffer host;
  Buffer gpu;
  ASSERT_TRUE(ctx->CreateBuffer(host, 100, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
  ASSERT_TRUE(ctx->CreateBuffer(gpu, 100, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  EXPECT_NE(host.mapped, nullptr);
  // A buffer that is not asked to be host visible has a null pointer here, so code must not write
  // through mapped without knowing how the buffer was made.
  EXPECT_EQ(gpu.mapped, nullptr);
  EXPECT_EQ(host.size, 100u);
  {
    // The map is shared under this mutex. The block ends the lock before the buffers are
    // destroyed, since destroying them changes the map.
    std::lock_guard lock(ctx->allocationMutex);
    ASSERT_EQ(ctx->allocationMap.count(host.allocation), 1u);
    EXPECT_STREQ(ctx->allocationMap.at(host.allocation).label, "other");
    // The buffer keeps the 100 bytes asked for, but the memory behind it may be larger, so only a
    // lower bound holds.
    EXPECT_GE(ctx->allocationMap.at(host.allocation).size, 100u);
  }
  ctx->DestroyBuffer(host);
  ctx->DestroyBuffer(gpu);
  EXPECT_EQ(host.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(host.mapped, nullptr);
  std::lock_guard lock(ctx->allocationMutex);
  // Both entries are gone. This also needs every other user of the context to have released its
  // memory, so a test that leaves a buffer behind would show up here.
  EXPECT_TRUE(ctx->allocationMap.empty());
}

TEST_F(ContextMemory, EmptyRecordsAreOnlyClearedAndZeroSizesRefused) {
  Buffer buffer;
  Image image;
  // Neither record was ever created. Destroying them must be harmless, and it leaves the counts at
  // 1, not 0.
  ctx->DestroyBuffer(buffer);
  ctx->DestroyImage(image);
  EXPECT_EQ(image.mipLevels, 1u);
  EXPECT_EQ(image.arrayLayers, 1u);
  test::LogCapture log;
  EXPECT_FALSE(ctx->CreateBuffer(buffer, 0, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  // One zero side is enough to refuse the image. The creation returns false with an error line and
  // leaves the handle null.
  EXPECT_FALSE(ctx->CreateImage(image, VK_FORMAT_R8G8B8A8_UNORM, {0, 4, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 1,
                                VK_IMAGE_ASPECT_COLOR_BIT, false));
  EXPECT_THAT(log.Lines("error"), ElementsAre("vulkan: buffer of 0 bytes asked for (usage 0x2)",
                                              StartsWith("vulkan: image of 0x4x1 with 1 mips and 1 layers")));
  EXPECT_EQ(image.image, VK_NULL_HANDLE);
}

TEST_F(ContextMemory, ImagesGetTheViewTheirShapeAsksFor) {
  struct Shape {
    VkExtent3D extent;
    std::uint32_t mips;
    std::uint32_t layers;
    bool cube;
  };
  // The four shapes are a full mip chain (16, 8, 4, 2, 1 makes 5 levels), six layers as an array,
  // the same six as a cube, and a volume of depth 4.
  for (const Shape& s : {Shape{{16, 16, 1}, 5, 1, false}, Shape{{16, 16, 1}, 1, 6, false},
                         Shape{{16, 16, 1}, 1, 6, true}, Shape{{8, 8, 4}, 1, 1, false}}) {
    Image image = ctx->CreateImage(VK_FORMAT_R8G8B8A8_UNORM, s.extent, VK_IMAGE_USAGE_SAMPLED_BIT, s.mips, s.layers,
                                   VK_IMAGE_ASPECT_COLOR_BIT, s.cube);
    ASSERT_NE(image.image, VK_NULL_HANDLE);
    EXPECT_NE(image.view, VK_NULL_HANDLE);
    EXPECT_EQ(image.mipLevels, s.mips);
    EXPECT_EQ(image.arrayLayers, s.layers);
    EXPECT_EQ(image.extent.depth, s.extent.depth);
    ctx->DestroyImage(image);
  }
  // An image only copied to and from has no view to make.
  Image staging = ctx->CreateImage(VK_FORMAT_R8G8B8A8_UNORM, {4, 4, 1},
                                   VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1, 1,
                                   VK_IMAGE_ASPECT_COLOR_BIT, false);
  EXPECT_NE(staging.image, VK_NULL_HANDLE);
  EXPECT_EQ(staging.view, VK_NULL_HANDLE);
  ctx->DestroyImage(staging);
  // The arguments are depth, layers and the cube flag. Six layers alone do not make a cube: the
  // flag decides between this and the array below.
  EXPECT_EQ(ViewTypeFor(1, 6, true), VK_IMAGE_VIEW_TYPE_CUBE);
  EXPECT_EQ(ViewTypeFor(1, 6, false), VK_IMAGE_VIEW_TYPE_2D_ARRAY);
  EXPECT_EQ(ViewTypeFor(1, 1, false), VK_IMAGE_VIEW_TYPE_2D);
  EXPECT_EQ(ViewTypeFor(4, 1, false), VK_IMAGE_VIEW_TYPE_3D);
}

TEST_F(ContextMemory, MemoryReportGroupsByLabelLargestFirst) {
  Buffer a;
  Buffer b;
  Buffer c;
  {
    // The label applies to allocations made while the scope lives. It ends with the block, so
    // buffer c falls under "other".
    gpu::AllocationScope scope("shadow maps");
    ASSERT_TRUE(ctx->CreateBuffer(a, 2 * kMiB, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
    ASSERT_TRUE(ctx->CreateBuffer(b, 2 * kMiB, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  }
  ASSERT_TRUE(ctx->CreateBuffer(c, 1 * kMiB, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  double used = 0;
  double budget = 0;
  ctx->VideoMemoryUsage(used, budget);
  // At least the 5 MiB made here; other memory in use may come on top.
  EXPECT_GE(used, 5.0 * kMiB);
  // The driver's budget with VK_EXT_memory_budget (at most the heap), else
  // 80 % of the heap.
  const std::uint64_t heap = ctx->LargestDeviceLocalHeap();
  // Dividing before multiplying is part of the expected value: integer division drops the
  // remainder, and the comparison is exact. A heap of 8388608 gives 838860 * 8 = 6710880.
  EXPECT_EQ(budget, static_cast<double>(ctx->memoryBudgetExt
                                            ? std::min(test::DriverDeviceLocalBudget(ctx->physicalDevice), heap)
                                            : heap / 10 * 8));
  test::LogCapture log;
  ctx->LogVideoMemory("test");
  // Each group shows its total and, in brackets, its number of allocations: two buffers of 2 MB
  // give "4 MB (2)", which comes before the smaller group.
  EXPECT_THAT(log.Lines("info"),
              ElementsAre(MatchesRegex(R"(vulkan: video memory \(test\): device local [0-9]+ of [0-9]+ MB budget; )"
                                       R"(allocations in video memory: shadow maps 4 MB \(2\), other 1 MB \(1\))")));
  ctx->DestroyBuffer(a);
  ctx->DestroyBuffer(b);
  ctx->DestroyBuffer(c);
}

TEST(ContextMemoryLimit, ReachingTheHeapLimitTakesTheOutOfMemoryPath) {
  test::TestContext t;
  ::setenv("HV_VRAM_BUDGET_MB", "8", 1);
  // The limit is read during creation, so the variable is needed only for this call. It is removed
  // before the result is checked, because a failed ASSERT would leave the test and keep it set for
  // later ones.
  const bool created = t.Create();
  ::unsetenv("HV_VRAM_BUDGET_MB");
  ASSERT_TRUE(created);
  Context& c = t.context;
  test::LogCapture log;
  gpu::AllocationScope scope("heap test");
  std::vector<Buffer> buffers;
  // Sixteen attempts are twice what fits, so the loop ends by a failure and still stops if the
  // limit has no effect.
  for (int i = 0; i < 16; ++i) {
    Buffer b;
    if (!c.CreateBuffer(b, kMiB, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false)) break;
    buffers.push_back(b);
  }
  // Each megabyte is memory of its own under an 8 MB heap: eight fit.
  EXPECT_EQ(buffers.size(), 8u);
  const std::vector<std::string> errors = log.Lines("error");
  // The loop stops at the first failure, so exactly one line is due, with the label of the scope
  // above as its tag.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "vulkan: vmaCreateBuffer failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2) for 1.00 MB usage 0x2 "
                       "(tag heap test)");
  // The budget: the whole limited heap where the driver reports budgets
  // (its own is far larger), else 80 % of it.
  EXPECT_THAT(log.Lines("info"),
              Contains(AllOf(StartsWith("vulkan: video memory (allocation failed): device local "),
                             HasSubstr(c.memoryBudgetExt ? " of 8 MB budget; allocations in video memory: heap test "
                                                         : " of 6 MB budget; allocations in video memory: heap test "))));
  // Lavapipe's one heap is device local, so host-visible memory meets the
  // limit as well.
  Buffer host;
  // The eight buffers are still held at this point, so 4 MiB more cannot fit. Releasing them first
  // would void the check.
  EXPECT_FALSE(c.CreateBuffer(host, 4 * kMiB, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true));
  for (Buffer& b : buffers) c.DestroyBuffer(b);
  EXPECT_THAT(t.recorder.Take(), IsEmpty());
}

}  // namespace
}  // namespace hv::vk
