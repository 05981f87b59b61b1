// The guards under contention: four library threads presenting, waiting and
// submitting through the wrappers and the submit filter while the render
// thread waits idle through the hook. Every fake bumps one plain counter, so
// a call made outside the lock is a data race the thread sanitizer reports.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/threads.h"
#include "upscale/fsr_guards/fsr_guards.h"

namespace hv {
namespace {

std::uint64_t g_underLock = 0;  // only ever touched under FsrQueueLock

VKAPI_ATTR VkResult VKAPI_CALL CountPresent(VkQueue, const VkPresentInfoKHR*) {
  ++g_underLock;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL CountQueueWait(VkQueue) {
  ++g_underLock;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL CountDeviceWait(VkDevice) {
  ++g_underLock;
  return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL CountSubmit(VkQueue, std::uint32_t, const VkSubmitInfo*, VkFence) {
  ++g_underLock;
  return VK_SUCCESS;
}

struct CountingWaiter final : FsrPresentsWaiter {
  std::atomic<int> waits{0};
  void WaitForPendingPresents() override { waits.fetch_add(1); }
};

TEST(FsrGuardsThreads, LibraryThreadsAndTheRenderThreadShareTheLock) {
  constexpr int kRounds = 2000;
  FsrSavedImports() = {CountPresent, CountQueueWait, CountDeviceWait, nullptr, nullptr};
  vkQueueSubmit = CountSubmit;
  vkDeviceWaitIdle = CountDeviceWait;
  InstallFsrDeviceWaitIdleHook();
  CountingWaiter waiter;
  SetFsrPresentsWaiter(&waiter);
  TakeFsrDroppedSignals();

  std::atomic<bool> go{false};
  std::vector<std::thread> library;
  for (int t = 0; t < 4; ++t) {
    library.push_back(StartThread([&go, t] {
      while (!go.load()) std::this_thread::yield();
      const std::uint64_t values[] = {0, 3};
      VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
      timeline.signalSemaphoreValueCount = 2;
      timeline.pSignalSemaphoreValues = values;
      const VkSemaphore sems[2] = {reinterpret_cast<VkSemaphore>(1), reinterpret_cast<VkSemaphore>(2)};
      VkSubmitInfo marker{VK_STRUCTURE_TYPE_SUBMIT_INFO, &timeline};
      marker.signalSemaphoreCount = 2;
      marker.pSignalSemaphores = sems;
      const VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          FsrQueuePresentWrapper(VK_NULL_HANDLE, &present);
          FsrQueueWaitIdleWrapper(VK_NULL_HANDLE);
        } else {
          FsrPresentQueueSubmit(1, &marker, VK_NULL_HANDLE);
          FsrDeviceWaitIdleWrapper(VK_NULL_HANDLE);
        }
      }
    }));
  }
  go.store(true);
  for (int i = 0; i < kRounds; ++i) vkDeviceWaitIdle(VK_NULL_HANDLE);
  for (std::thread& t : library) t.join();
  SetFsrPresentsWaiter(nullptr);

  EXPECT_EQ(g_underLock, std::uint64_t{kRounds} * (4 * 2 + 1));
  EXPECT_EQ(waiter.waits.load(), kRounds);
  EXPECT_EQ(TakeFsrDroppedSignals(), std::uint64_t{kRounds} * 2);  // one zero value per submission, two threads
  FsrSavedImports() = {};
}

}  // namespace
}  // namespace hv
