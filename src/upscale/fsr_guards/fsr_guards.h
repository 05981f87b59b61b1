// The process-wide guards around FidelityFX frame generation's library on
// the program's own Vulkan device. The library presents from threads of its
// own on queues the program also uses, so:
// - five of its imports from vulkan-1.dll are rewritten in its import
//   address table: its presents and its queue and device waits take one
//   process-wide lock, a failed timeline query ends the program with a
//   report, and a destroy of a null swapchain is not passed on;
// - its present queue's submissions go through FsrPresentQueueSubmit, which
//   drops the zero-valued timeline signals of submissions without command
//   buffers and takes the same lock;
// - once frame generation made its swapchain, the program's vkDeviceWaitIdle
//   becomes FsrDeviceWaitIdleHook: the library's pending presents finish
//   first, then the wait runs under the lock.
// FSR frame generation decides when each is set up; this holds what they do.
#pragma once

#include <volk.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

namespace hv {

namespace vk {
class Context;
}

// A non-recursive mutex that knows its owner, so a call made under it can
// tell that it is (the wrapped calls never take it again).
class FsrQueueMutex {
 public:
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  void unlock() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }
  bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Serialises the library's presents, queue and device waits, every
// submission on its present queue and, once the hook is in, every
// vkDeviceWaitIdle of the program. Never held while presents are waited for.
FsrQueueMutex& FsrQueueLock();

// What can wait for the library's pending presents (FSR frame generation
// while its swapchain context exists).
class FsrPresentsWaiter {
 public:
  virtual void WaitForPendingPresents() = 0;

 protected:
  ~FsrPresentsWaiter() = default;
};

// The active presents-waiter; null clears it.
void SetFsrPresentsWaiter(FsrPresentsWaiter* waiter);
// The context whose device failed timeline queries are reported against;
// null clears it. Exchanged atomically.
void SetFsrTimelineContext(vk::Context* context);
// Clears the timeline context when it still is `context` (compare-exchange).
void ClearFsrTimelineContext(vk::Context* context);
// The queue FsrPresentQueueSubmit submits to.
void SetFsrPresentQueue(VkQueue queue);

// The library's imports as they were before their slots were rewritten
// (PatchLibraryImport saves each into its member); the wrappers call these.
struct FsrLibraryImports {
  PFN_vkQueuePresentKHR queuePresent = nullptr;
  PFN_vkQueueWaitIdle queueWaitIdle = nullptr;
  PFN_vkDeviceWaitIdle deviceWaitIdle = nullptr;
  PFN_vkGetSemaphoreCounterValue semaphoreCounter = nullptr;
  PFN_vkDestroySwapchainKHR destroySwapchain = nullptr;
};
FsrLibraryImports& FsrSavedImports();

// Changes the protection of a range (the system's ProtectPages, or a test's).
using PageProtector = std::function<bool(void* at, std::size_t bytes, std::uint32_t protection, std::uint32_t* old)>;

// Rewrites the by-name import `importName` from "vulkan-1.dll" (any letter
// case) in the PE image `image` (a loaded module as it lies in memory;
// addresses are offsets into it) to `wrapper`, saving the slot's pointer in
// `*previous`. True when the slot holds the wrapper afterwards (also when it
// did already: the slot and `*previous` are then left alone). False when the
// image has no import directory, imports the name only by ordinal or from
// another module, any offset points outside the image, or the slot cannot
// be made writable. The slot's protection is put back after the write.
bool PatchImageImport(std::span<unsigned char> image, std::string_view importName, void* wrapper, void** previous,
                      const PageProtector& protect);

// PatchImageImport on the loaded image of `module` (a LoadModuleByPath
// handle) with the system's page protection. False on this system, where a
// loaded library is an ELF object with no PE image.
bool PatchLibraryImport(void* module, std::string_view importName, void* wrapper, void** previous);

// The wrappers the five rewritten imports point to.
VKAPI_ATTR VkResult VKAPI_CALL FsrQueuePresentWrapper(VkQueue queue, const VkPresentInfoKHR* info);
VKAPI_ATTR VkResult VKAPI_CALL FsrQueueWaitIdleWrapper(VkQueue queue);
VKAPI_ATTR VkResult VKAPI_CALL FsrDeviceWaitIdleWrapper(VkDevice device);
VKAPI_ATTR VkResult VKAPI_CALL FsrSemaphoreCounterWrapper(VkDevice device, VkSemaphore semaphore, std::uint64_t* value);
VKAPI_ATTR void VKAPI_CALL FsrDestroySwapchainWrapper(VkDevice device, VkSwapchainKHR swapchain,
                                                      const VkAllocationCallbacks* allocator);

// The submit function handed to the library for its present queue.
VKAPI_ATTR VkResult VKAPI_CALL FsrPresentQueueSubmit(std::uint32_t count, const VkSubmitInfo* submits, VkFence fence);

// The first VkTimelineSemaphoreSubmitInfo in the structure chain starting at
// `chain`; null when there is none.
const VkTimelineSemaphoreSubmitInfo* FindTimelineSubmitInfo(const void* chain);

// Replaces the program's vkDeviceWaitIdle by FsrDeviceWaitIdleHook, keeping
// the replaced pointer. Once per process: later calls do nothing. (A later
// volkLoadDevice would load the plain entry point again.)
void InstallFsrDeviceWaitIdleHook();
VKAPI_ATTR VkResult VKAPI_CALL FsrDeviceWaitIdleHook(VkDevice device);

// The signals FsrPresentQueueSubmit dropped since the last call.
std::uint64_t TakeFsrDroppedSignals();

}  // namespace hv
