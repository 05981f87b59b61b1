// The GPU memory allocator of the Vulkan back end: it chooses memory types,
// carves buffers and images out of large memory blocks, maps host-visible
// memory once for its whole life, flushes and invalidates non-coherent
// ranges, and reports per-heap budgets.
//
// What it does:
//   - memory types: GPU-only resources prefer device-local memory that the
//     host cannot see; host-access resources need host-visible memory and
//     prefer cached, coherent memory. Types that need device features the
//     program never enables (protected, AMD device-coherent) are never used.
//     When allocating from one type fails, the next suitable one is tried.
//   - blocks: small resources share blocks (256 MiB on heaps above 1 GiB,
//     an eighth of the heap otherwise; first blocks start smaller). Buffers
//     and images never share a block, so the buffer-image granularity never
//     matters. A resource larger than half a block, or one the driver wants
//     alone, gets memory of its own. One empty block per pool is kept for
//     reuse while the heap is within its budget.
//   - host access: blocks of host-access pools are mapped when made and stay
//     mapped; allocations in them carry their address. In non-coherent
//     memory they start and end on the device's non-coherent atom, so a
//     flush or invalidate (widened to whole atoms) never reaches another.
//   - the buffer-device-address flag goes on every allocation when asked.
//   - a heap size limit: memory blocks of a limited heap never add up to more
//     than the limit; an allocation that would pass it fails with
//     VK_ERROR_OUT_OF_DEVICE_MEMORY.
//   - budgets: from VK_EXT_memory_budget when enabled, else 80 % of each
//     heap (of its limit when one is set), with the allocator's own block
//     bytes as the usage.
// What it does not do: defragmentation, lazily allocated or protected
// memory, custom pools, aliasing.
//
// Threads: every operation may be called from any thread; one mutex guards
// the blocks and counters (it is held across vkAllocateMemory).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include <volk.h>

namespace hv::vk {

// Free ranges of one block: first-fit placement with alignment, and merging
// of neighbours on release. Sizes and offsets are bytes.
class BlockSpace {
 public:
  explicit BlockSpace(std::uint64_t size);

  // The offset of a new range of `size` bytes aligned to `alignment` (a power
  // of two), or nothing when no free range holds it. Size 0 is refused.
  std::optional<std::uint64_t> Allocate(std::uint64_t size, std::uint64_t alignment);
  // Returns a range that Allocate gave.
  void Free(std::uint64_t offset, std::uint64_t size);

  std::uint64_t Size() const { return size_; }
  std::uint64_t FreeBytes() const { return freeBytes_; }
  bool Empty() const { return freeBytes_ == size_; }
  // Free ranges by offset (for checks).
  const std::map<std::uint64_t, std::uint64_t>& FreeRanges() const { return free_; }

 private:
  std::uint64_t size_;
  std::uint64_t freeBytes_;
  std::map<std::uint64_t, std::uint64_t> free_;  // offset -> size
};

// How a resource is used.
enum class MemoryUse : std::uint8_t {
  GpuOnly,     // only the GPU reads and writes it
  HostAccess,  // the CPU writes or reads it through a persistent mapping
};

struct MemoryRequest {
  MemoryUse use = MemoryUse::GpuOnly;
  bool requireDeviceLocal = false;  // fail rather than take other memory
};

// The best memory type among `typeBits` for the request, or UINT32_MAX when
// none fits. Pure: the choice depends only on the arguments.
std::uint32_t ChooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, std::uint32_t typeBits,
                               const MemoryRequest& request);

// The preferred block size of a heap of `heapSize` bytes.
std::uint64_t PreferredBlockSize(std::uint64_t heapSize);

// The size of a new block for a pool whose largest block has `largestBlock`
// bytes, when an allocation of `size` bytes needs room: the preferred size,
// halved up to three times while the half is larger than the largest block
// and still at least twice the allocation.
std::uint64_t NewBlockSize(std::uint64_t preferred, std::uint64_t largestBlock, std::uint64_t size);

struct Allocation;
struct MemoryPool;

struct AllocationInfo {
  std::uint32_t memoryType = 0;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  void* mapped = nullptr;  // set for host-access allocations
};

struct HeapBudget {
  std::uint64_t blockBytes = 0;       // bytes of the allocator's memory objects in the heap
  std::uint64_t allocationBytes = 0;  // bytes of live allocations in them
  std::uint64_t usage = 0;            // the heap's use (the whole process's when the driver reports it)
  std::uint64_t budget = 0;           // what the process may use
};

struct MemoryAllocatorConfig {
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  bool bufferDeviceAddress = false;  // the feature is enabled on the device
  bool memoryBudget = false;         // VK_EXT_memory_budget is enabled
  std::array<std::uint64_t, VK_MAX_MEMORY_HEAPS> heapSizeLimit{};  // 0: no limit
};

class MemoryAllocator {
 public:
  // Reads the memory properties; cannot fail.
  explicit MemoryAllocator(const MemoryAllocatorConfig& config);
  // Frees the blocks. Every allocation must have been freed; the ones left
  // are logged as leaks and their memory freed with the blocks (those with
  // memory of their own included, records and all).
  ~MemoryAllocator();
  MemoryAllocator(const MemoryAllocator&) = delete;
  MemoryAllocator& operator=(const MemoryAllocator&) = delete;

  // Creates the buffer or image, allocates its memory and binds it. On
  // failure nothing is left behind and the outputs are null.
  VkResult CreateBuffer(const VkBufferCreateInfo& info, const MemoryRequest& request, VkBuffer* buffer,
                        Allocation** allocation);
  VkResult CreateImage(const VkImageCreateInfo& info, const MemoryRequest& request, VkImage* image,
                       Allocation** allocation);
  // Destroy the object (when set) and free the allocation (when set).
  void DestroyBuffer(VkBuffer buffer, Allocation* allocation);
  void DestroyImage(VkImage image, Allocation* allocation);

  AllocationInfo Info(const Allocation* allocation) const;
  // Flush or invalidate [offset, offset + size) of a host-access allocation
  // (VK_WHOLE_SIZE: to its end); nothing to do for coherent memory.
  VkResult Flush(const Allocation* allocation, VkDeviceSize offset, VkDeviceSize size) const;
  VkResult Invalidate(const Allocation* allocation, VkDeviceSize offset, VkDeviceSize size) const;

  // One entry per heap (Properties().memoryHeapCount of them).
  std::vector<HeapBudget> Budgets() const;
  // The device's memory properties with every limited heap's size lowered
  // to its limit.
  const VkPhysicalDeviceMemoryProperties& Properties() const { return properties_; }
  std::uint64_t LiveAllocations() const;
  std::uint64_t BlockCount() const;

 private:
  VkResult Allocate(const VkMemoryRequirements& requirements, bool dedicatedWanted, const MemoryRequest& request,
                    bool linear, VkBuffer dedicatedBuffer, VkImage dedicatedImage, Allocation** out);
  VkResult AllocateFromType(std::uint32_t type, const VkMemoryRequirements& requirements, bool dedicated,
                            const MemoryRequest& request, bool linear, VkBuffer dedicatedBuffer,
                            VkImage dedicatedImage, Allocation** out);
  VkResult AllocateMemoryLocked(std::uint32_t type, VkDeviceSize size, bool map, VkBuffer dedicatedBuffer,
                                VkImage dedicatedImage, VkDeviceMemory* memory, void** mapped);
  void FreeMemoryLocked(std::uint32_t type, VkDeviceMemory memory, VkDeviceSize size, bool mapped);
  bool FreeSpareBlocksLocked(std::uint32_t heap);
  void Free(Allocation* allocation);
  VkResult FlushOrInvalidate(const Allocation* allocation, VkDeviceSize offset, VkDeviceSize size,
                             bool flush) const;
  std::uint64_t BudgetOfLocked(std::uint32_t heap) const;

  MemoryAllocatorConfig config_;
  VkPhysicalDeviceMemoryProperties properties_{};
  std::uint64_t nonCoherentAtom_ = 1;
  std::array<std::uint64_t, VK_MAX_MEMORY_HEAPS> preferredBlock_{};

  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::unique_ptr<MemoryPool>> pools_;  // by pool key
  std::array<std::uint64_t, VK_MAX_MEMORY_HEAPS> blockBytes_{};
  std::array<std::uint64_t, VK_MAX_MEMORY_HEAPS> allocationBytes_{};
  std::uint64_t liveAllocations_ = 0;
  // The live allocations with memory of their own, which no block holds:
  // the destructor frees what is left of them.
  std::unordered_set<Allocation*> dedicated_;
};

}  // namespace hv::vk
