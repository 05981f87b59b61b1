// The guards around FidelityFX frame generation's library: import rewriting
// on synthetic PE images, the five wrappers over counting fakes, the present
// queue's submit filter over a fake vkQueueSubmit, and the device-wait hook.
#include "upscale/fsr_guards/fsr_guards.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/vulkan/context.h"
#include "platform/page_protection.h"
#include "support/common/log_capture.h"
#include "support/pe/pe_image.h"

namespace hv {
namespace {

// ------------------------------------------------------------ import rewriting

int g_wrapperTarget = 0;
// The address of an int is enough, because patching only stores the pointer and these tests never
// call through it.
void* const kWrapper = &g_wrapperTarget;
constexpr std::uint64_t kLoaded = 0x7FF812345678;  // the slot's value as the loader left it

// Stands in for the system call that changes page protection. A request is noted before it can be
// refused, and the old protection is given as read-only, which the patch is expected to restore.
// The returned function points back to this object, so the object must outlive it. One import slot
// is 8 bytes.
struct RecordingProtector {
  bool refuse = false;
  std::vector<std::uint32_t> asked;  // the protections asked for, in order
  PageProtector Get() {
    return [this](void*, std::size_t bytes, std::uint32_t protection, std::uint32_t* old) {
      EXPECT_EQ(bytes, 8u);
      asked.push_back(protection);
      if (refuse) return false;
      *old = kPageReadOnly;
      return true;
    };
  }
};

// Takes an offset into the image, not an address, and copies the bytes because such an offset need
// not be aligned for a 64-bit read.
std::uint64_t SlotValue(const std::vector<unsigned char>& image, std::uint32_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, image.data() + at, 8);
  return v;
}

// Another module's imports come first, so the search has to go past them. The module under test is
// therefore always at index 1 of the slot list.
test::PeImageLayout VulkanImports(const std::string& module, std::vector<test::PeImport> imports) {
  test::PeImageLayout layout;
  layout.debugDirectory = false;
  layout.imports.push_back({"KERNEL32.dll", true, {{"CreateFileW", {}, 0x1111}}});
  layout.imports.push_back({module, true, std::move(imports)});
  return layout;
}

// A case that is not patched must leave the image byte for byte as it was and the saved pointer
// null. A patched one changes a single slot, hands out the old value, and does nothing more when
// it is run again.
TEST(FsrGuardsPatch, Table) {
  struct Case {
    const char* what;
    test::PeImageLayout layout;
    bool refuse;
    bool patched;
  };
  // The wanted function is second, behind a neighbour, so its slot is slots[1][1] and a patch that
  // is off by one entry would hit 0x2222.
  const std::vector<test::PeImport> present = {{"vkQueueSubmit", {}, 0x2222}, {"vkQueuePresentKHR", {}, kLoaded}};
  test::PeImageLayout noNameTable = VulkanImports("vulkan-1.dll", present);
  noNameTable.imports[1].nameTable = false;
  test::PeImageLayout noDirectory = VulkanImports("vulkan-1.dll", present);
  noDirectory.imports.clear();
  const Case cases[] = {
      {"upper-case module name", VulkanImports("VULKAN-1.DLL", present), false, true},
      {"mixed-case module name", VulkanImports("Vulkan-1.Dll", present), false, true},
      {"by ordinal only", VulkanImports("vulkan-1.dll", {{"", 12, kLoaded}}), false, false},
      {"from another module", VulkanImports("vulkan-2.dll", present), false, false},
      {"no name table", noNameTable, false, false},
      {"no import directory", noDirectory, false, false},
      {"protection refused", VulkanImports("vulkan-1.dll", present), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<std::uint32_t>> slots;
    std::vector<unsigned char> image = test::BuildPeImage(c.layout, &slots);
    const std::vector<unsigned char> before = image;
    RecordingProtector protector{c.refuse, {}};
    void* previous = nullptr;
    EXPECT_EQ(PatchImageImport(image, "vkQueuePresentKHR", kWrapper, &previous, protector.Get()), c.patched);
    if (!c.patched) {
      EXPECT_EQ(image, before);  // nothing written
      EXPECT_EQ(previous, nullptr);
      continue;
    }
    // Indexed by module first and then by the import's place within it.
    const std::uint32_t slot = slots[1][1];
    EXPECT_EQ(SlotValue(image, slot), reinterpret_cast<std::uint64_t>(kWrapper));
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(previous), kLoaded);
    EXPECT_EQ(SlotValue(image, slots[1][0]), 0x2222u);  // the neighbour stays
    // Writable for the write, then the old protection back.
    EXPECT_EQ(protector.asked, (std::vector<std::uint32_t>{kPageReadWrite, kPageReadOnly}));

    // Again: the wrapper is in place; neither the slot, the saved pointer
    // nor the protection is touched.
    protector.asked.clear();
    void* again = reinterpret_cast<void*>(0x99);
    // Finding the wrapper already there counts as success. If the slot's value were saved again,
    // the wrapper would be stored as the function it should call, and it would end up calling
    // itself.
    EXPECT_TRUE(PatchImageImport(image, "vkQueuePresentKHR", kWrapper, &again, protector.Get()));
    EXPECT_EQ(again, reinterpret_cast<void*>(0x99));
    EXPECT_TRUE(protector.asked.empty());
  }
}

TEST(FsrGuardsPatch, OffsetsOutsideTheImageAreRefused) {
  std::vector<std::vector<std::uint32_t>> slots;
  const std::vector<unsigned char> whole =
      test::BuildPeImage(VulkanImports("vulkan-1.dll", {{"vkQueuePresentKHR", {}, kLoaded}}), &slots);
  RecordingProtector protector;
  // Every cut of the image before the slot's end is refused without a write
  // (a read past the copy's end would be caught by the address sanitizer).
  for (std::size_t size = 0; size < slots[1][0] + 8; size += 7) {
    // A copy of exactly this length, so that a read past the cut leaves the allocation instead of
    // finding the rest of the image.
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    void* previous = nullptr;
    EXPECT_FALSE(PatchImageImport(cut, "vkQueuePresentKHR", kWrapper, &previous, protector.Get())) << size;
  }
  EXPECT_TRUE(protector.asked.empty());
}

// Runs the patch with the real protection function on real pages. They are filled while writable
// and then made read-only, so the write into the slot would fault if the patch did not open the
// page first.
TEST(FsrGuardsPatch, TheSystemProtectionIsPutBack) {
  std::vector<std::vector<std::uint32_t>> slots;
  const std::vector<unsigned char> built =
      test::BuildPeImage(VulkanImports("vulkan-1.dll", {{"vkQueuePresentKHR", {}, kLoaded}}), &slots);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages, since protection applies to pages. With pages of 4096, an image of
  // 5000 bytes gives 9095 / 4096 = 2 pages, 8192 bytes.
  const std::size_t bytes = (built.size() + page - 1) / page * page;
  // A mapping of its own keeps the change of protection away from other data, which could share a
  // page with a heap buffer.
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  std::memcpy(map, built.data(), built.size());
  std::uint32_t old = 0;
  ASSERT_TRUE(ProtectPages(map, bytes, kPageReadOnly, &old));
  EXPECT_EQ(old, kPageReadWrite);

  void* previous = nullptr;
  std::span<unsigned char> image(static_cast<unsigned char*>(map), built.size());
  EXPECT_TRUE(PatchImageImport(image, "vkQueuePresentKHR", kWrapper, &previous, ProtectPages));
  EXPECT_EQ(reinterpret_cast<std::uint64_t>(previous), kLoaded);
  std::uint64_t slot = 0;
  std::memcpy(&slot, image.data() + slots[1][0], 8);
  EXPECT_EQ(slot, reinterpret_cast<std::uint64_t>(kWrapper));
  // Read-only again after the write.
  ASSERT_TRUE(ProtectPages(map, bytes, kPageReadWrite, &old));
  EXPECT_EQ(old, kPageReadOnly);
  munmap(map, bytes);

  // Unmapped memory, or a protection the system does not know, is refused.
  EXPECT_FALSE(ProtectPages(map, bytes, kPageReadWrite, &old));
  int local = 0;
  EXPECT_FALSE(ProtectPages(&local, 4, 0x1234, &old));
}

// The number is no handle of a loaded PE image, so the lookup finds nothing. Patching then fails
// without touching the saved pointer.
TEST(FsrGuardsPatch, ALibraryLoadedHereHasNoImageToPatch) {
  void* previous = nullptr;
  EXPECT_FALSE(LoadedModuleImage(reinterpret_cast<void*>(0x1000)));
  EXPECT_FALSE(PatchLibraryImport(reinterpret_cast<void*>(0x1000), "vkQueuePresentKHR", kWrapper, &previous));
  EXPECT_EQ(previous, nullptr);
}

// ------------------------------------------------------------------- wrappers

struct Calls {
  int count = 0;
  // Whether the calling thread held the queue lock at the moment the fake ran. This is how the
  // tests see the lock from inside the call.
  bool locked = false;
  // The queue or device the call was given. The second value depends on the fake: the present
  // info, the counter's address, the swapchain, or null for the waits.
  std::uintptr_t first = 0;
  const void* second = nullptr;
};
Calls g_calls;
// What the fakes return. Tests set it to codes other than success to see that a wrapper hands the
// result on.
VkResult g_result = VK_SUCCESS;

// Turns any Vulkan handle type into a number, so that one field can hold queues and devices alike.
template <class A>
std::uintptr_t Handle(A a) {
  return reinterpret_cast<std::uintptr_t>(a);
}

// Like the other fakes, it replaces the whole record and carries only the count forward. The
// fields therefore describe the latest call, while the count covers all since the last reset.
VKAPI_ATTR VkResult VKAPI_CALL FakePresent(VkQueue queue, const VkPresentInfoKHR* info) {
  g_calls = {g_calls.count + 1, FsrQueueLock().HeldByThisThread(), Handle(queue), info};
  return g_result;
}
VKAPI_ATTR VkResult VKAPI_CALL FakeQueueWait(VkQueue queue) {
  g_calls = {g_calls.count + 1, FsrQueueLock().HeldByThisThread(), Handle(queue), nullptr};
  return g_result;
}
VKAPI_ATTR VkResult VKAPI_CALL FakeDeviceWait(VkDevice device) {
  g_calls = {g_calls.count + 1, FsrQueueLock().HeldByThisThread(), Handle(device), nullptr};
  return g_result;
}
// The value is written even when the result is an error, so a written value alone does not show
// that the query succeeded.
VKAPI_ATTR VkResult VKAPI_CALL FakeCounter(VkDevice device, VkSemaphore, std::uint64_t* value) {
  g_calls = {g_calls.count + 1, FsrQueueLock().HeldByThisThread(), Handle(device), value};
  *value = 42;
  return g_result;
}
VKAPI_ATTR void VKAPI_CALL FakeDestroy(VkDevice device, VkSwapchainKHR swapchain, const VkAllocationCallbacks*) {
  g_calls = {g_calls.count + 1, FsrQueueLock().HeldByThisThread(), Handle(device),
             reinterpret_cast<const void*>(swapchain)};
}

// The wrappers call through the saved import pointers, which are filled with the fakes here and
// cleared afterwards. The order of the five entries has to match the order of the fields. The
// queue and device are made-up numbers that are only compared.
class FsrGuardsWrappers : public testing::Test {
 protected:
  void SetUp() override {
    g_calls = {};
    g_result = VK_SUCCESS;
    FsrSavedImports() = {FakePresent, FakeQueueWait, FakeDeviceWait, FakeCounter, FakeDestroy};
  }
  void TearDown() override { FsrSavedImports() = {}; }

  const VkQueue queue_ = reinterpret_cast<VkQueue>(0x51);
  const VkDevice device_ = reinterpret_cast<VkDevice>(0x52);
};

// All three wrappers must return the result unchanged, including the suboptimal and out-of-date
// codes a caller acts on. Three results through three wrappers give the nine calls counted at the
// end.
TEST_F(FsrGuardsWrappers, PresentsAndWaitsCallThroughUnderTheLock) {
  const VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  for (const VkResult result : {VK_SUCCESS, VK_SUBOPTIMAL_KHR, VK_ERROR_OUT_OF_DATE_KHR}) {
    g_result = result;
    EXPECT_EQ(FsrQueuePresentWrapper(queue_, &info), result);
    EXPECT_TRUE(g_calls.locked);
    EXPECT_EQ(g_calls.first, Handle(queue_));
    EXPECT_EQ(g_calls.second, &info);
    EXPECT_EQ(FsrQueueWaitIdleWrapper(queue_), result);
    EXPECT_TRUE(g_calls.locked);
    EXPECT_EQ(g_calls.first, Handle(queue_));
    EXPECT_EQ(FsrDeviceWaitIdleWrapper(device_), result);
    EXPECT_TRUE(g_calls.locked);
    EXPECT_EQ(g_calls.first, Handle(device_));
  }
  EXPECT_EQ(g_calls.count, 9);
  // The lock was held during each call above and must be free again once the wrapper has returned.
  EXPECT_FALSE(FsrQueueLock().HeldByThisThread());
}

// The query only reads a counter and does not use a queue, so the wrapper does not take the lock
// for it.
TEST_F(FsrGuardsWrappers, TheTimelineQueryPassesSuccessThroughWithoutTheLock) {
  std::uint64_t value = 0;
  EXPECT_EQ(FsrSemaphoreCounterWrapper(device_, VK_NULL_HANDLE, &value), VK_SUCCESS);
  EXPECT_EQ(value, 42u);
  EXPECT_FALSE(g_calls.locked);
  EXPECT_EQ(g_calls.second, &value);
}

// Two null handles never reach the saved function and share one log line. A real handle is then
// passed on as usual, which makes the count 1.
TEST_F(FsrGuardsWrappers, ANullSwapchainDestroyIsSkippedAndToldOnce) {
  test::LogCapture log;
  FsrDestroySwapchainWrapper(device_, VK_NULL_HANDLE, nullptr);
  FsrDestroySwapchainWrapper(device_, VK_NULL_HANDLE, nullptr);
  EXPECT_EQ(g_calls.count, 0);
  const auto swapchain = reinterpret_cast<VkSwapchainKHR>(0x77);
  FsrDestroySwapchainWrapper(device_, swapchain, nullptr);
  EXPECT_EQ(g_calls.count, 1);
  EXPECT_EQ(g_calls.second, reinterpret_cast<const void*>(swapchain));
  EXPECT_EQ(log.LinesStartingWith("frame generation: FidelityFX's vkDestroySwapchainKHR of a null handle skipped "
                                  "(Vulkan capture layers such as Bandicam's crash on it)")
                .size(),
            1u);
}

using FsrGuardsWrappersDeathTest = FsrGuardsWrappers;

// A failed query does not return to its caller: the wrapper ends the program with exit code 3.
// What is logged first depends on the result and on whether the failing device belongs to the
// registered context.
TEST_F(FsrGuardsWrappersDeathTest, AFailedTimelineQueryEndsTheProgram) {
  // In this style GoogleTest starts the test program again for each death check instead of only
  // forking, which avoids trouble with threads that are already running. The child goes through
  // the fixture and the loop again until it reaches the checked statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    bool sameDevice;
    VkResult result;
    const char* expected;
  };
  // The expected texts are regular expressions, so brackets and dots of the message are escaped.
  // Vulkan's device-lost code is -4 and its out-of-device-memory code is -2.
  const Case cases[] = {
      // The context's device-lost report ends the program itself, with its
      // own text.
      {"the timeline context's device, lost", true, VK_ERROR_DEVICE_LOST,
       "error frame generation: SDK timeline query failed \\(-4\\)\n[^\n]*error vulkan: device lost at FSR SDK "
       "timeline query.*fatal: the graphics device was lost \\(FSR SDK timeline query\\)"},
      // Another device's context reports nothing: the fatal line follows at once.
      {"another device", false, VK_ERROR_DEVICE_LOST,
       "SDK timeline query failed \\(-4\\)\n[^\n]*fatal: FSR GPU timeline query failed \\(-4\\)"},
      {"out of memory", true, VK_ERROR_OUT_OF_DEVICE_MEMORY,
       "SDK timeline query failed \\(-2\\).*fatal: FSR GPU timeline query failed \\(-2\\)\\. See hv\\.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vk::Context context;
    // Only the handle is compared. With 0x99 the context does not match the device 0x52 that the
    // query uses, so it makes no report of its own.
    context.device = c.sameDevice ? device_ : reinterpret_cast<VkDevice>(0x99);
    SetFsrTimelineContext(&context);
    g_result = c.result;
    std::uint64_t value = 0;
    EXPECT_EXIT(FsrSemaphoreCounterWrapper(device_, VK_NULL_HANDLE, &value), testing::ExitedWithCode(3), c.expected);
    // The registered pointer refers to a local of this loop round and must be cleared before the
    // context goes away.
    SetFsrTimelineContext(nullptr);
  }
}

// ---------------------------------------------------------- the submit filter

struct Submitted {
  VkQueue queue = VK_NULL_HANDLE;
  bool locked = false;
  VkFence fence = VK_NULL_HANDLE;
  // One entry per submission of the call. The arrays are copied, because what a submission points
  // to is only sure to exist while the call runs.
  struct One {
    std::vector<VkSemaphore> signals;
    std::vector<VkStructureType> chain;
    std::vector<std::uint64_t> timelineValues;  // of the chain's timeline structure
    std::uint32_t deviceMask = 0;               // of a device-group structure in the chain
    // Kept for comparison only: an address equal to the caller's shows that the submission was
    // passed on as it was and not rebuilt.
    const VkSubmitInfo* address = nullptr;
  };
  std::vector<One> submits;
};
std::vector<Submitted> g_submitted;

// Adds one record per call, however many submissions it holds, so a test can tell whether the
// filter split a call up.
VKAPI_ATTR VkResult VKAPI_CALL FakeQueueSubmit(VkQueue queue, std::uint32_t count, const VkSubmitInfo* submits,
                                               VkFence fence) {
  Submitted& s = g_submitted.emplace_back();
  s.queue = queue;
  s.locked = FsrQueueLock().HeldByThisThread();
  s.fence = fence;
  for (std::uint32_t i = 0; i < count; ++i) {
    Submitted::One& one = s.submits.emplace_back();
    one.address = &submits[i];
    one.signals.assign(submits[i].pSignalSemaphores, submits[i].pSignalSemaphores + submits[i].signalSemaphoreCount);
    // Every structure in a Vulkan chain begins with its type and the next pointer, so the chain
    // can be walked without knowing the types. Only the two recognised ones are cast to read their
    // contents.
    for (auto* n = static_cast<const VkBaseInStructure*>(submits[i].pNext); n != nullptr; n = n->pNext) {
      one.chain.push_back(n->sType);
      if (n->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO) {
        const auto* t = reinterpret_cast<const VkTimelineSemaphoreSubmitInfo*>(n);
        one.timelineValues.assign(t->pSignalSemaphoreValues, t->pSignalSemaphoreValues + t->signalSemaphoreValueCount);
      }
      if (n->sType == VK_STRUCTURE_TYPE_DEVICE_GROUP_SUBMIT_INFO) {
        const auto* g = reinterpret_cast<const VkDeviceGroupSubmitInfo*>(n);
        // Despite its name the field holds the device index of the first signal, or 0 when there
        // are no signals.
        one.deviceMask = g->signalSemaphoreCount > 0 ? g->pSignalSemaphoreDeviceIndices[0] : 0;
      }
    }
  }
  return VK_SUBOPTIMAL_KHR;  // a result of its own, so the filter's is seen to be the submit's
}

// Makes a semaphore from a number, so the expected lists can name the signals that stay, such as
// Sem(1) and Sem(3).
VkSemaphore Sem(std::uintptr_t n) { return reinterpret_cast<VkSemaphore>(n); }

// vkQueueSubmit is a replaceable function pointer here. The filter sends its calls through it to
// the queue set with SetFsrPresentQueue, so both are set before each test and put back afterwards.
class FsrGuardsSubmit : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = vkQueueSubmit;
    vkQueueSubmit = FakeQueueSubmit;
    g_submitted.clear();
    SetFsrPresentQueue(queue_);
    // Taking the count also sets it to zero, which discards whatever an earlier test left.
    TakeFsrDroppedSignals();
  }
  void TearDown() override {
    vkQueueSubmit = saved_;
    SetFsrPresentQueue(VK_NULL_HANDLE);
  }

  PFN_vkQueueSubmit saved_ = nullptr;
  const VkQueue queue_ = reinterpret_cast<VkQueue>(0x61);
  const VkFence fence_ = reinterpret_cast<VkFence>(0x62);
  const VkSemaphore sems_[3] = {Sem(1), Sem(2), Sem(3)};
  const VkCommandBuffer buffer_ = reinterpret_cast<VkCommandBuffer>(0x63);
};

// A submission without command buffers loses each signal whose timeline value is zero or missing.
// With values 5, 0, 7 the second signal goes and the lists become Sem(1), Sem(3) and 5, 7. With
// the single value 5 for three signals, only the first stays and two are dropped. Any command
// buffer keeps the submission whole.
TEST_F(FsrGuardsSubmit, Table) {
  const std::uint64_t values570[] = {5, 0, 7};
  const std::uint64_t values5[] = {5};
  VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  timeline.signalSemaphoreValueCount = 3;
  timeline.pSignalSemaphoreValues = values570;
  VkTimelineSemaphoreSubmitInfo shortTimeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  shortTimeline.signalSemaphoreValueCount = 1;  // values for the first signal only
  shortTimeline.pSignalSemaphoreValues = values5;

  struct Case {
    const char* what;
    std::uint32_t buffers;
    std::uint32_t signals;
    const void* chain;
    std::vector<VkSemaphore> expectSignals;
    std::vector<std::uint64_t> expectValues;
    std::uint64_t dropped;
  };
  const Case cases[] = {
      {"command buffers: unchanged", 1, 3, &timeline, {Sem(1), Sem(2), Sem(3)}, {5, 0, 7}, 0},
      {"no signals: unchanged", 0, 0, &timeline, {}, {5, 0, 7}, 0},
      {"5, 0 and 7: the zero dropped", 0, 3, &timeline, {Sem(1), Sem(3)}, {5, 7}, 1},
      {"no timeline: every signal dropped", 0, 3, nullptr, {}, {}, 3},
      {"fewer values than signals", 0, 3, &shortTimeline, {Sem(1)}, {5}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_submitted.clear();
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO, c.chain};
    submit.commandBufferCount = c.buffers;
    submit.pCommandBuffers = c.buffers > 0 ? &buffer_ : nullptr;
    submit.signalSemaphoreCount = c.signals;
    submit.pSignalSemaphores = sems_;
    EXPECT_EQ(FsrPresentQueueSubmit(1, &submit, fence_), VK_SUBOPTIMAL_KHR);
    ASSERT_EQ(g_submitted.size(), 1u);
    const Submitted& s = g_submitted[0];
    EXPECT_EQ(s.queue, queue_);
    EXPECT_EQ(s.fence, fence_);
    EXPECT_TRUE(s.locked);
    ASSERT_EQ(s.submits.size(), 1u);
    EXPECT_EQ(s.submits[0].signals, c.expectSignals);
    EXPECT_EQ(s.submits[0].timelineValues, c.expectValues);
    if (c.dropped == 0) {
      EXPECT_EQ(s.submits[0].address, &submit);  // passed on as it came
    }
    // The first take returns what this call dropped; the second shows that the count was reset by
    // it.
    EXPECT_EQ(TakeFsrDroppedSignals(), c.dropped);
    EXPECT_EQ(TakeFsrDroppedSignals(), 0u);
    // The caller's submission and values are never changed.
    EXPECT_EQ(submit.signalSemaphoreCount, c.signals);
    EXPECT_EQ(values570[1], 0u);
  }
}

// The first submission has a command buffer and keeps its signal. The second has values 0 and 9,
// so it loses Sem(2) and keeps Sem(3) with 9. The third has no values and loses its only signal.
// That makes two dropped, still within a single call to the queue.
TEST_F(FsrGuardsSubmit, SeveralSubmissionsKeepTheirOrder) {
  const std::uint64_t values[] = {0, 9};
  VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  timeline.signalSemaphoreValueCount = 2;
  timeline.pSignalSemaphoreValues = values;
  VkSubmitInfo submits[3] = {{VK_STRUCTURE_TYPE_SUBMIT_INFO}, {VK_STRUCTURE_TYPE_SUBMIT_INFO, &timeline},
                             {VK_STRUCTURE_TYPE_SUBMIT_INFO}};
  submits[0].commandBufferCount = 1;
  submits[0].pCommandBuffers = &buffer_;
  submits[0].signalSemaphoreCount = 1;
  submits[0].pSignalSemaphores = &sems_[0];
  submits[1].signalSemaphoreCount = 2;
  submits[1].pSignalSemaphores = &sems_[1];
  submits[2].signalSemaphoreCount = 1;
  submits[2].pSignalSemaphores = &sems_[2];
  FsrPresentQueueSubmit(3, submits, VK_NULL_HANDLE);
  ASSERT_EQ(g_submitted.size(), 1u);
  const auto& s = g_submitted[0].submits;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].signals, std::vector<VkSemaphore>{Sem(1)});
  EXPECT_EQ(s[1].signals, std::vector<VkSemaphore>{Sem(3)});
  EXPECT_EQ(s[1].timelineValues, std::vector<std::uint64_t>{9});
  EXPECT_TRUE(s[2].signals.empty());  // no timeline: dropped
  EXPECT_EQ(TakeFsrDroppedSignals(), 2u);
}

// The timeline structure sits between two others. To replace it without changing the caller's
// chain, the structure in front must be copied too, so that its next pointer can lead to the new
// one. The one behind must stay attached.
TEST_F(FsrGuardsSubmit, TheWholeChainStaysWhenTheTimelineValuesAreSecond) {
  const std::uint64_t values[] = {4, 0};
  // Both entries are 1, so the device index seen by the fake is 1 whichever signal is dropped.
  const std::uint32_t deviceIndices[] = {1, 1};
  VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  timeline.signalSemaphoreValueCount = 2;
  timeline.pSignalSemaphoreValues = values;
  VkProtectedSubmitInfo after{VK_STRUCTURE_TYPE_PROTECTED_SUBMIT_INFO};
  timeline.pNext = &after;
  VkDeviceGroupSubmitInfo group{VK_STRUCTURE_TYPE_DEVICE_GROUP_SUBMIT_INFO, &timeline};
  group.signalSemaphoreCount = 2;
  group.pSignalSemaphoreDeviceIndices = deviceIndices;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO, &group};
  submit.signalSemaphoreCount = 2;
  submit.pSignalSemaphores = sems_;
  FsrPresentQueueSubmit(1, &submit, VK_NULL_HANDLE);
  ASSERT_EQ(g_submitted.size(), 1u);
  const Submitted::One& one = g_submitted[0].submits[0];
  EXPECT_EQ(one.chain, (std::vector<VkStructureType>{VK_STRUCTURE_TYPE_DEVICE_GROUP_SUBMIT_INFO,
                                                     VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO,
                                                     VK_STRUCTURE_TYPE_PROTECTED_SUBMIT_INFO}));
  EXPECT_EQ(one.deviceMask, 1u);  // the device-group structure's contents came along
  EXPECT_EQ(one.signals, std::vector<VkSemaphore>{Sem(1)});
  EXPECT_EQ(one.timelineValues, std::vector<std::uint64_t>{4});
  // The caller's chain is as it was.
  EXPECT_EQ(group.pNext, &timeline);
  EXPECT_EQ(timeline.signalSemaphoreValueCount, 2u);
}

// The size of a structure of unknown type is not known, so it cannot be copied to lead to a
// shortened timeline. The submission then goes through whole, and even a signal with value 0 stays
// and is not counted as dropped. Two such calls give one log line.
TEST_F(FsrGuardsSubmit, AnUnknownStructureBeforeTheTimelineLeavesTheSubmissionAsItCame) {
  const std::uint64_t values[] = {0};
  VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  timeline.signalSemaphoreValueCount = 1;
  timeline.pSignalSemaphoreValues = values;
  VkBaseInStructure unknown{static_cast<VkStructureType>(1000999000),
                            reinterpret_cast<const VkBaseInStructure*>(&timeline)};
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO, &unknown};
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = sems_;
  test::LogCapture log;
  FsrPresentQueueSubmit(1, &submit, VK_NULL_HANDLE);
  FsrPresentQueueSubmit(1, &submit, VK_NULL_HANDLE);
  ASSERT_EQ(g_submitted.size(), 2u);
  EXPECT_EQ(g_submitted[0].submits[0].signals, std::vector<VkSemaphore>{Sem(1)});
  EXPECT_EQ(TakeFsrDroppedSignals(), 0u);
  EXPECT_EQ(log.LinesStartingWith("frame generation: a present-queue submission holds structure type 1000999000 "
                                  "before its timeline values; its signals are passed on unchanged")
                .size(),
            1u);
}

// The head of the chain counts as part of it, and with two timeline structures the nearer one is
// returned. An empty chain gives null.
TEST(FsrGuardsTimeline, FindsTheFirstTimelineStructureAnywhereInTheChain) {
  VkTimelineSemaphoreSubmitInfo second{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  VkTimelineSemaphoreSubmitInfo first{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO, &second};
  VkProtectedSubmitInfo head{VK_STRUCTURE_TYPE_PROTECTED_SUBMIT_INFO, &first};
  EXPECT_EQ(FindTimelineSubmitInfo(&head), &first);
  EXPECT_EQ(FindTimelineSubmitInfo(&second), &second);
  VkProtectedSubmitInfo alone{VK_STRUCTURE_TYPE_PROTECTED_SUBMIT_INFO};
  EXPECT_EQ(FindTimelineSubmitInfo(&alone), nullptr);
  EXPECT_EQ(FindTimelineSubmitInfo(nullptr), nullptr);
}

// ----------------------------------------------------------- device-wait hook

struct Waiter final : FsrPresentsWaiter {
  int waits = 0;
  // Once false it stays false, so a single wait made under the lock is enough to fail the test.
  bool lockFree = true;
  // The number of device waits seen when the waiter ran; -1 means it has not run.
  int callsBefore = -1;
  void WaitForPendingPresents() override {
    ++waits;
    // FsrQueuePresentWrapper holds the same lock while it presents. Waiting for presents with the
    // lock taken could therefore block the very presents being waited for.
    lockFree = lockFree && !FsrQueueLock().HeldByThisThread();
    callsBefore = g_calls.count;
  }
};

TEST(FsrGuardsHook, ThePlainCallUntilInstalledThenTheLockAndTheWaiterFirst) {
  // One walk through the hook's life: installation is once per process.
  g_calls = {};
  g_result = VK_SUCCESS;
  // The pointer belongs to the whole process, so it is put back at the end for the tests that
  // follow.
  const PFN_vkDeviceWaitIdle saved = vkDeviceWaitIdle;
  vkDeviceWaitIdle = FakeDeviceWait;
  const auto device = reinterpret_cast<VkDevice>(0x71);

  EXPECT_EQ(vkDeviceWaitIdle(device), VK_SUCCESS);  // before: the plain call
  EXPECT_EQ(g_calls.count, 1);
  EXPECT_FALSE(g_calls.locked);

  InstallFsrDeviceWaitIdleHook();
  ASSERT_EQ(vkDeviceWaitIdle, &FsrDeviceWaitIdleHook);
  // A result other than success shows that the hook returns what the device wait gave it.
  g_result = VK_TIMEOUT;
  EXPECT_EQ(vkDeviceWaitIdle(device), VK_TIMEOUT);  // no waiter: the call under the lock
  EXPECT_EQ(g_calls.count, 2);
  EXPECT_TRUE(g_calls.locked);
  EXPECT_EQ(g_calls.first, Handle(device));

  Waiter waiter;
  SetFsrPresentsWaiter(&waiter);
  g_result = VK_SUCCESS;
  EXPECT_EQ(vkDeviceWaitIdle(device), VK_SUCCESS);
  EXPECT_EQ(waiter.waits, 1);
  EXPECT_TRUE(waiter.lockFree);
  EXPECT_EQ(waiter.callsBefore, 2);  // the waiter ran before the call
  EXPECT_EQ(g_calls.count, 3);
  EXPECT_TRUE(g_calls.locked);
  // The waiter is a local, so the hook must forget it before it goes out of scope. The last call
  // below also checks that it is no longer run.
  SetFsrPresentsWaiter(nullptr);

  // A second install changes nothing: the hook still reaches the same call once.
  InstallFsrDeviceWaitIdleHook();
  // If the second install saved the current pointer as the plain call, the hook would have itself
  // as its target and never return. The count rising by exactly one, to 4, shows that it still
  // reaches the fake directly.
  EXPECT_EQ(vkDeviceWaitIdle, &FsrDeviceWaitIdleHook);
  EXPECT_EQ(vkDeviceWaitIdle(device), VK_SUCCESS);
  EXPECT_EQ(g_calls.count, 4);
  EXPECT_EQ(waiter.waits, 1);
  vkDeviceWaitIdle = saved;
}

}  // namespace
}  // namespace hv
