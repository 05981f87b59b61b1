/*
 * Puts wrappers between a library that presents from its own threads and the Vulkan entry points
 * it calls, and makes those calls take turns with the program's own. One part walks a PE image's
 * import table and swaps single slots for wrappers, with the replaced pointers kept in one shared
 * structure that the wrappers call through. Another filters submissions for the present queue: a
 * quick scan passes unaffected batches straight on, and a slower path rebuilds the others without
 * their dropped signals. The shared state is a set of process-wide atomics and one non-recursive
 * lock. The saved imports and the present queue must be set before the calls that use them arrive.
 */
#include "upscale/fsr_guards/fsr_guards.h"

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/crash/fatal.h"
#include "core/log.h"
#include "gpu/vulkan/context.h"
#include "platform/page_protection.h"

namespace hv {
namespace {

// These are atomics because the setters and the library's own threads may touch them at the same
// time. None of them owns what it points to, so whoever registers an object must clear it before
// the object goes.
std::atomic<FsrPresentsWaiter*> g_waiter{nullptr};
std::atomic<vk::Context*> g_timelineContext{nullptr};
std::atomic<VkQueue> g_presentQueue{VK_NULL_HANDLE};
std::atomic<std::uint64_t> g_droppedSignals{0};
std::atomic<bool> g_nullDestroyLogged{false};
std::atomic<bool> g_hookInstalled{false};
std::atomic<bool> g_unknownChainLogged{false};
// A plain pointer, written once by the install before the hook becomes reachable through
// vkDeviceWaitIdle.
PFN_vkDeviceWaitIdle g_replacedDeviceWaitIdle = nullptr;

// Little-endian reads inside the image; none when [at, at + n) leaves it.
template <class T>
std::optional<T> Read(std::span<const unsigned char> image, std::uint64_t at) {
  // The size is compared by subtraction so that a huge offset cannot wrap round. With a 100-byte
  // image and a 4-byte value, offset 96 is read, while 98 leaves 2 bytes and gives none.
  if (at > image.size() || image.size() - at < sizeof(T)) return std::nullopt;
  T value;
  // Copied bytewise because an offset taken from the image need not be aligned for T.
  std::memcpy(&value, image.data() + at, sizeof(T));
  return value;
}

// The zero-ended text at `at`, when it ends inside the image.
std::optional<std::string_view> ReadName(std::span<const unsigned char> image, std::uint64_t at) {
  if (at >= image.size()) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(image.data() + at);
  // The search is bounded by what is left of the image, so a text without its ending zero gives
  // none instead of running past the end.
  const void* end = std::memchr(text, 0, image.size() - at);
  if (end == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(static_cast<const char*>(end) - text));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded, which keeps the result independent of the process locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The slot of the by-name import `name` from vulkan-1.dll: its offset in
// the image, or none.
std::optional<std::uint64_t> FindImportSlot(std::span<const unsigned char> image, std::string_view name) {
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  const std::optional<std::uint32_t> header = Read<std::uint32_t>(image, 60);
  if (!header || *header == 0) return std::nullopt;
  const std::optional<std::uint32_t> signature = Read<std::uint32_t>(image, *header);
  if (!signature || *signature != 0x00004550u) return std::nullopt;  // "PE\0\0"
  // The optional header follows the 4-byte signature and the 20-byte file header. With the PE
  // header at 128 it starts at 152, its directory count lies at 260 and the import directory's
  // address at 272.
  const std::uint64_t optional = std::uint64_t{*header} + 24;
  // 64-bit images only: their name and address tables hold 64-bit entries.
  if (Read<std::uint16_t>(image, optional) != std::optional<std::uint16_t>(0x20B)) return std::nullopt;
  const std::optional<std::uint32_t> directories = Read<std::uint32_t>(image, optional + 108);
  // The import directory is the second entry, so an image that declares fewer than two has none to
  // read.
  if (!directories || *directories < 2) return std::nullopt;
  const std::optional<std::uint32_t> imports = Read<std::uint32_t>(image, optional + 112 + 8);
  if (!imports || *imports == 0) return std::nullopt;

  constexpr std::uint64_t kDescriptorBytes = 20;
  // The walk ends at the descriptor without a module name or at the first read that leaves the
  // image, so a table without its terminator ends as well.
  for (std::uint64_t d = *imports;; d += kDescriptorBytes) {
    const std::optional<std::uint32_t> nameTable = Read<std::uint32_t>(image, d);
    const std::optional<std::uint32_t> moduleName = Read<std::uint32_t>(image, d + 12);
    const std::optional<std::uint32_t> addressTable = Read<std::uint32_t>(image, d + 16);
    if (!nameTable || !moduleName || !addressTable || *moduleName == 0) return std::nullopt;
    const std::optional<std::string_view> module = ReadName(image, *moduleName);
    // A descriptor without a name table cannot be matched by name and is skipped. The walk goes on
    // after a match without the wanted name too, since a module may be listed more than once.
    if (!module || *nameTable == 0 || !EqualsIgnoringCase(*module, "vulkan-1.dll")) continue;
    for (std::uint64_t i = 0;; ++i) {
      const std::optional<std::uint64_t> entry = Read<std::uint64_t>(image, *nameTable + 8 * i);
      if (!entry || *entry == 0) break;
      // The top bit marks an import by ordinal. The continue still advances i, which keeps the
      // index in step with the address table.
      if ((*entry >> 63) != 0) continue;  // by ordinal: never matched
      // The entry points at a 2-byte hint that stands before the name, hence the 2 added.
      const std::optional<std::string_view> imported = ReadName(image, (*entry & 0x7FFFFFFFu) + 2);
      if (!imported || *imported != name) continue;
      // The name and address tables run in parallel: entry 3 of the names belongs to the slot 24
      // bytes into the addresses.
      const std::uint64_t slot = *addressTable + 8 * i;
      // Read only to prove that all 8 bytes of the slot lie inside the image, because the caller
      // writes there.
      if (!Read<std::uint64_t>(image, slot)) return std::nullopt;
      return slot;
    }
  }
}

// The sizes of the structures that may stand in a submission's chain before
// its timeline values (the copy of the chain needs each whole). The Windows
// ones are laid out here as the platform headers declare them.
struct D3d12FenceSubmitInfo {
  VkStructureType sType;
  const void* pNext;
  std::uint32_t waitSemaphoreValuesCount;
  const std::uint64_t* pWaitSemaphoreValues;
  std::uint32_t signalSemaphoreValuesCount;
  const std::uint64_t* pSignalSemaphoreValues;
};
struct Win32KeyedMutexAcquireReleaseInfo {
  VkStructureType sType;
  const void* pNext;
  std::uint32_t acquireCount;
  const VkDeviceMemory* pAcquireSyncs;
  const std::uint64_t* pAcquireKeys;
  const std::uint32_t* pAcquireTimeouts;
  std::uint32_t releaseCount;
  const VkDeviceMemory* pReleaseSyncs;
  const std::uint64_t* pReleaseKeys;
};

// Zero means unknown, which makes RebuildChain give up. The type is widened to a plain integer so
// that numeric labels can stand beside the enumerators.
std::size_t ChainStructureSize(VkStructureType type) {
  switch (static_cast<std::int64_t>(type)) {
    case VK_STRUCTURE_TYPE_DEVICE_GROUP_SUBMIT_INFO: return sizeof(VkDeviceGroupSubmitInfo);
    case VK_STRUCTURE_TYPE_PROTECTED_SUBMIT_INFO: return sizeof(VkProtectedSubmitInfo);
    case VK_STRUCTURE_TYPE_PERFORMANCE_QUERY_SUBMIT_INFO_KHR: return sizeof(VkPerformanceQuerySubmitInfoKHR);
    case VK_STRUCTURE_TYPE_AMIGO_PROFILING_SUBMIT_INFO_SEC: return sizeof(VkAmigoProfilingSubmitInfoSEC);
    case VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO: return sizeof(VkTimelineSemaphoreSubmitInfo);
    case 1000078002: return sizeof(D3d12FenceSubmitInfo);                // VK_..._D3D12_FENCE_SUBMIT_INFO_KHR
    case 1000075000:                                                     // ..._WIN32_KEYED_MUTEX_..._KHR
    case 1000058000: return sizeof(Win32KeyedMutexAcquireReleaseInfo);  // ..._WIN32_KEYED_MUTEX_..._NV
    default: return 0;
  }
}

// One changed submission's storage: its kept signals and values and the
// copies of its chain up to and including the timeline values.
struct ChangedSubmit {
  // The changed submission points into these vectors and into `timeline`, so this storage must
  // stay in place until vkQueueSubmit has returned.
  std::vector<VkSemaphore> semaphores;
  std::vector<std::uint64_t> values;
  std::vector<std::vector<unsigned char>> chain;
  VkTimelineSemaphoreSubmitInfo timeline{};
};

// Rebuilds the chain of `submit` with `timeline` in place of `original`, every
// structure before it copied. False when one of those is of a type whose
// size is not known (the chain cannot be copied then).
bool RebuildChain(VkSubmitInfo& submit, const VkTimelineSemaphoreSubmitInfo* original, ChangedSubmit& storage) {
  // `previous` is the structure whose pNext is to be set next. It starts at the submission itself,
  // which begins with sType and pNext like the nodes of its chain.
  void* previous = &submit;
  for (auto* node = static_cast<const VkBaseInStructure*>(submit.pNext); node != nullptr; node = node->pNext) {
    // Compared by address, not by type, so exactly the structure the caller found is replaced.
    // What follows it is linked on uncopied.
    if (node == reinterpret_cast<const VkBaseInStructure*>(original)) {
      storage.timeline.pNext = original->pNext;
      static_cast<VkBaseOutStructure*>(previous)->pNext = reinterpret_cast<VkBaseOutStructure*>(&storage.timeline);
      return true;
    }
    const std::size_t size = ChainStructureSize(node->sType);
    if (size == 0) {
      if (!g_unknownChainLogged.exchange(true)) {
        LogWarn("frame generation: a present-queue submission holds structure type {} before its timeline values; "
                "its signals are passed on unchanged",
                static_cast<std::int64_t>(node->sType));
      }
      // By now `submit` may already point at copies, so the caller has to throw its changed
      // submission away.
      return false;
    }
    // Growing the outer vector moves the inner ones but not their heap bytes, so `previous` and
    // the links already made stay valid.
    std::vector<unsigned char>& copy = storage.chain.emplace_back(size);
    std::memcpy(copy.data(), node, size);
    static_cast<VkBaseOutStructure*>(previous)->pNext = reinterpret_cast<VkBaseOutStructure*>(copy.data());
    previous = copy.data();
  }
  return false;
}

}  // namespace

FsrQueueMutex& FsrQueueLock() {
  // Built on first use, which the language makes thread-safe, so it exists whichever thread or
  // static initialiser asks first.
  static FsrQueueMutex lock;
  return lock;
}

void SetFsrPresentsWaiter(FsrPresentsWaiter* waiter) { g_waiter.store(waiter); }
void SetFsrTimelineContext(vk::Context* context) { g_timelineContext.exchange(context); }
// An owner that was already replaced leaves its successor's registration alone. On a mismatch the
// exchange writes only to the local parameter.
void ClearFsrTimelineContext(vk::Context* context) { g_timelineContext.compare_exchange_strong(context, nullptr); }
void SetFsrPresentQueue(VkQueue queue) { g_presentQueue.store(queue); }

FsrLibraryImports& FsrSavedImports() {
  static FsrLibraryImports imports;
  return imports;
}

bool PatchImageImport(std::span<unsigned char> image, std::string_view importName, void* wrapper, void** previous,
                      const PageProtector& protect) {
  const std::optional<std::uint64_t> at = FindImportSlot(image, importName);
  if (!at) return false;
  unsigned char* slot = image.data() + *at;
  void* current = nullptr;
  std::memcpy(&current, slot, sizeof current);
  // Patching twice must not save the wrapper as its own target: it would then call itself and
  // block on the non-recursive lock.
  if (current == wrapper) return true;
  std::uint32_t old = 0;
  if (!protect(slot, sizeof(void*), kPageReadWrite, &old)) return false;
  // Saved before the slot changes, so a call that comes through the slot right after the write
  // finds its real target.
  if (previous != nullptr) *previous = current;
  std::memcpy(slot, &wrapper, sizeof wrapper);
  std::uint32_t ignored = 0;
  // The result is not looked at, because the slot already holds the wrapper whether or not the old
  // protection came back.
  protect(slot, sizeof(void*), old, &ignored);
  return true;
}

bool PatchLibraryImport(void* module, std::string_view importName, void* wrapper, void** previous) {
  const ModuleImage image = LoadedModuleImage(module);
  if (!image) return false;
  return PatchImageImport({image.base, image.size}, importName, wrapper, previous, ProtectPages);
}

VKAPI_ATTR VkResult VKAPI_CALL FsrQueuePresentWrapper(VkQueue queue, const VkPresentInfoKHR* info) {
  const PFN_vkQueuePresentKHR call = FsrSavedImports().queuePresent;
  // Without a saved import there is nothing to call, and the error goes back before the lock is
  // taken.
  if (call == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  std::lock_guard lock(FsrQueueLock());
  return call(queue, info);
}

VKAPI_ATTR VkResult VKAPI_CALL FsrQueueWaitIdleWrapper(VkQueue queue) {
  const PFN_vkQueueWaitIdle call = FsrSavedImports().queueWaitIdle;
  if (call == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  std::lock_guard lock(FsrQueueLock());
  return call(queue);
}

// The library's own device wait takes only the lock. Unlike FsrDeviceWaitIdleHook, it does not
// wait for pending presents first.
VKAPI_ATTR VkResult VKAPI_CALL FsrDeviceWaitIdleWrapper(VkDevice device) {
  const PFN_vkDeviceWaitIdle call = FsrSavedImports().deviceWaitIdle;
  if (call == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  std::lock_guard lock(FsrQueueLock());
  return call(device);
}

VKAPI_ATTR VkResult VKAPI_CALL FsrSemaphoreCounterWrapper(VkDevice device, VkSemaphore semaphore, std::uint64_t* value) {
  const PFN_vkGetSemaphoreCounterValue call = FsrSavedImports().semaphoreCounter;
  // A missing import counts as a failed query and so ends the program too, where the other
  // wrappers just return or do nothing.
  const VkResult result = call != nullptr ? call(device, semaphore, value) : VK_ERROR_INITIALIZATION_FAILED;
  if (result == VK_SUCCESS) return result;
  const int code = static_cast<int>(result);
  LogError("frame generation: SDK timeline query failed ({})", code);
  vk::Context* context = g_timelineContext.load();
  // The loss is reported only when the registered context owns this very device; the fatal exit
  // below happens either way.
  if (context != nullptr && context->device == device) context->ReportDeviceLost(result, "FSR SDK timeline query");
  Fatal(fmt::format("FSR GPU timeline query failed ({}). See hv.log and the crash dump.", code), false, 3);
}

VKAPI_ATTR void VKAPI_CALL FsrDestroySwapchainWrapper(VkDevice device, VkSwapchainKHR swapchain,
                                                      const VkAllocationCallbacks* allocator) {
  if (swapchain == VK_NULL_HANDLE) {
    if (!g_nullDestroyLogged.exchange(true)) {
      LogInfo(
          "frame generation: FidelityFX's vkDestroySwapchainKHR of a null handle skipped (Vulkan capture layers such "
          "as Bandicam's crash on it)");
    }
    return;
  }
  if (const PFN_vkDestroySwapchainKHR call = FsrSavedImports().destroySwapchain) call(device, swapchain, allocator);
}

namespace {

inline const VkTimelineSemaphoreSubmitInfo* TimelineOf(const void* chain) {
  for (auto* node = static_cast<const VkBaseInStructure*>(chain); node != nullptr; node = node->pNext) {
    if (node->sType == VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO) {
      return reinterpret_cast<const VkTimelineSemaphoreSubmitInfo*>(node);
    }
  }
  return nullptr;
}

// Whether signal `j` stays: it has a timeline value, and the value is not 0
// (0 marks a present the library skipped).
inline bool Keeps(const VkTimelineSemaphoreSubmitInfo* timeline, std::uint32_t j) {
  // The order of the tests matters: the value array is read only once a timeline exists and its
  // count covers j.
  return timeline != nullptr && j < timeline->signalSemaphoreValueCount && timeline->pSignalSemaphoreValues[j] != 0;
}

// The signals a submission loses: only a submission without command buffers
// that signals (the library's marker of a present) loses any.
inline std::uint32_t Drops(const VkSubmitInfo& s) {
  if (s.commandBufferCount != 0 || s.signalSemaphoreCount == 0) return 0;
  const VkTimelineSemaphoreSubmitInfo* timeline = TimelineOf(s.pNext);
  std::uint32_t n = 0;
  // With two signals and the values 5 and 0 this gives 1. Without timeline values both are lost
  // and it gives 2.
  for (std::uint32_t j = 0; j < s.signalSemaphoreCount; ++j) n += Keeps(timeline, j) ? 0 : 1;
  return n;
}

// Whether Drops(s) is above 0, for the path where nothing drops.
inline bool LosesAny(const VkSubmitInfo& s) {
  if (s.commandBufferCount != 0 || s.signalSemaphoreCount == 0) return false;
  const VkTimelineSemaphoreSubmitInfo* timeline = TimelineOf(s.pNext);
  // Fewer values than signals means that the last signals have none, which Keeps counts as lost.
  // This test must agree with Drops, or a batch would take the wrong path.
  if (timeline == nullptr || timeline->signalSemaphoreValueCount < s.signalSemaphoreCount) return true;
  const std::uint64_t* values = timeline->pSignalSemaphoreValues;
  for (std::uint32_t j = 0; j < s.signalSemaphoreCount; ++j) {
    if (values[j] == 0) return true;
  }
  return false;
}

// The submission with the signals it loses taken out; only a submission that
// loses signals is copied, the rest go as they came.
[[gnu::noinline]] VkResult SubmitWithoutDroppedSignals(std::uint32_t count, const VkSubmitInfo* submits,
                                                       VkFence fence) {
  // A shallow copy: the arrays and chains still belong to the caller, whose structures are never
  // written to.
  std::vector<VkSubmitInfo> copies(submits, submits + count);
  std::vector<ChangedSubmit> storage;
  storage.reserve(count);  // the copies point into it: it must not move
  std::uint64_t dropped = 0;
  for (VkSubmitInfo& copy : copies) {
    const std::uint32_t lost = Drops(copy);
    if (lost == 0) continue;
    const VkTimelineSemaphoreSubmitInfo* timeline = TimelineOf(copy.pNext);
    ChangedSubmit& kept = storage.emplace_back();
    // Signals A, B and C with the values 7, 0 and 9 leave A and C with 7 and 9, and `lost` is 1.
    for (std::uint32_t j = 0; j < copy.signalSemaphoreCount; ++j) {
      if (!Keeps(timeline, j)) continue;
      kept.semaphores.push_back(copy.pSignalSemaphores[j]);
      kept.values.push_back(timeline->pSignalSemaphoreValues[j]);
    }
    // Worked on apart from `copy`, so that a chain that cannot be rebuilt leaves the submission
    // with its original signals and links.
    VkSubmitInfo changed = copy;
    if (timeline != nullptr) {
      // The chain keeps every structure; only the timeline values change.
      kept.timeline = *timeline;
      // Count and pointer are taken after the vectors are filled, since adding elements can move
      // their data.
      kept.timeline.signalSemaphoreValueCount = static_cast<std::uint32_t>(kept.values.size());
      kept.timeline.pSignalSemaphoreValues = kept.values.data();
      if (!RebuildChain(changed, timeline, kept)) continue;  // passed on as it came
    }
    // The count may fall to 0. The submission is still sent, so its semaphore waits and the
    // batch's fence keep their effect.
    changed.signalSemaphoreCount = static_cast<std::uint32_t>(kept.semaphores.size());
    changed.pSignalSemaphores = kept.semaphores.data();
    copy = changed;
    dropped += lost;
  }
  if (dropped != 0) g_droppedSignals.fetch_add(dropped);
  // Taken only now, so other threads are not held up while the copies are built.
  std::lock_guard lock(FsrQueueLock());
  return vkQueueSubmit(g_presentQueue.load(std::memory_order_relaxed), count, copies.data(), fence);
}

}  // namespace

const VkTimelineSemaphoreSubmitInfo* FindTimelineSubmitInfo(const void* chain) { return TimelineOf(chain); }

VKAPI_ATTR VkResult VKAPI_CALL FsrPresentQueueSubmit(std::uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
  for (std::uint32_t i = 0; i < count; ++i) {
    // One affected submission sends the whole batch down the copying path, which keeps the order
    // and the single fence. Otherwise the caller's array is passed on without any allocation.
    if (LosesAny(submits[i])) return SubmitWithoutDroppedSignals(count, submits, fence);
  }
  std::lock_guard lock(FsrQueueLock());
  return vkQueueSubmit(g_presentQueue.load(std::memory_order_relaxed), count, submits, fence);
}

void InstallFsrDeviceWaitIdleHook() {
  // A second install would save the hook as the replaced function, and the hook would then call
  // itself while it holds the lock.
  if (g_hookInstalled.exchange(true)) return;
  g_replacedDeviceWaitIdle = vkDeviceWaitIdle;
  vkDeviceWaitIdle = FsrDeviceWaitIdleHook;
}

VKAPI_ATTR VkResult VKAPI_CALL FsrDeviceWaitIdleHook(VkDevice device) {
  // Done before the lock is taken: the pending presents need that same lock in the wrappers, so
  // waiting for them under it could never end.
  if (FsrPresentsWaiter* waiter = g_waiter.load()) waiter->WaitForPendingPresents();
  if (g_replacedDeviceWaitIdle == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  std::lock_guard lock(FsrQueueLock());
  return g_replacedDeviceWaitIdle(device);
}

// Read and cleared in one step, so a signal counted by another thread in between is neither lost
// nor reported twice.
std::uint64_t TakeFsrDroppedSignals() { return g_droppedSignals.exchange(0); }

}  // namespace hv
